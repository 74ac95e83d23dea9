// Tetris' heaviest step, through the game's own interface (apps/tetris.h)
// and its window's tick: a lock that removes four rows.
#include "apps/tetris.h"

#include "apps/apps.h"
#include "bench/kernel/bench.h"
#include "gui/main.h"
#include "gui/wm.h"

namespace {

constexpr int STATUS_BYTES = 90 * 8 * 16; // the status line's text area

// Rows 16 to 19 full but for column 9, where a vertical line stands: the
// gravity step locks it, removes the four rows one at a time, each time
// redrawing the rows down to the one removed, and brings the next piece.
const char *const well[APP_TETRIS_ROWS] = {
    "..........", "..........", "..........", "..........", "..........",
    "..........", "..........", "..........", "..........", "..........",
    "..........", "..........", "..........", "..........", "..........",
    "..........", "#########.", "#########.", "#########.", "#########.",
};
constexpr int LINE = 0; // the straight line, upright in its first turn
gui_window *window;

} // namespace

void bench_tetris()
{
    gui_run_app(&app_tetris);
    window = gui_wm_top_window();
    app_tetris_lay(well, LINE, 0, 16, 8);
    // 4 x 20 rows of 10 cells and the new piece's 4; the status line after
    // the lock and after each row.
    int bytes = (4 * 20 * 10 + 4) * 14 * 14 + 5 * STATUS_BYTES;
    gui_fb_flush();
    bench_step([] { window->on_tick(window); });
    bench_report_operation("Tetris: a lock that removes four rows", bench_copy_floor(bytes),
                           "rep movsd of the bytes repainted");
    bench_close_all();
}
