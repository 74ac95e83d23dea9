// Mines' heaviest step, with the game itself compiled in: a reveal that
// opens the whole board and wins.
#include "apps/mines.cpp"

#include "bench/kernel/bench.h"

namespace {

constexpr int STATUS_BYTES = 90 * 8 * 16; // the status line's text area

// 32 mines in columns 15 to 17 with one revealed safe cell among them, so
// that no mines are laid: a reveal at (0, 0) opens the other 165 safe
// cells, one level of recursion each, and wins, which flags every mine.
void lay_board()
{
    for (int i = 0; i < CELL_COUNT; i++) {
        cell_type[i] = 0;
        cell_state[i] = HIDDEN;
    }
    for (int col = 15; col < 18; col++)
        for (int row = 0; row < ROWS; row++)
            cell_type[cell_index(col, row)] = MINE;
    int spared = cell_index(17, 10);
    cell_type[spared] = 3;
    cell_state[spared] = REVEALED;
}

} // namespace

void bench_mines()
{
    gui_run_app(&app_mines);
    lay_board();
    update_status();
    // 165 cells revealed and 32 flagged, and the status line with the win.
    int bytes = (165 + 32) * 17 * 17 + STATUS_BYTES;
    gui_fb_flush();
    bench_step([] { reveal_cell(0, 0); });
    bench_report_operation("Mines: a reveal that opens the whole board and wins",
                           bench_copy_floor(bytes), "rep movsd of the bytes repainted");
    bench_close_all();
}
