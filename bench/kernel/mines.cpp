// Mines' heaviest step, through the game's own interface (apps/mines.h): a
// reveal that opens the whole board and wins.
#include "apps/mines.h"

#include "apps/apps.h"
#include "bench/kernel/bench.h"
#include "gui/main.h"

namespace {

constexpr int STATUS_BYTES = 90 * 8 * 16; // the status line's text area

// 32 mines in columns 15 to 17 with one revealed safe cell among them, so
// that no mines are laid: a reveal at (0, 0) opens the other 165 safe
// cells, one level of recursion each, and wins, which flags every mine.
const char *const board[APP_MINES_ROWS] = {
    "...............***",
    "...............***",
    "...............***",
    "...............***",
    "...............***",
    "...............***",
    "...............***",
    "...............***",
    "...............***",
    "...............***",
    "...............**o",
};

} // namespace

void bench_mines()
{
    gui_run_app(&app_mines);
    app_mines_lay(board);
    // 165 cells revealed and 32 flagged, and the status line with the win.
    int bytes = (165 + 32) * 17 * 17 + STATUS_BYTES;
    gui_fb_flush();
    bench_step([] { app_mines_reveal(0, 0); });
    bench_report_operation("Mines: a reveal that opens the whole board and wins",
                           bench_copy_floor(bytes), "rep movsd of the bytes repainted");
    bench_close_all();
}
