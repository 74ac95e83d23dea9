// Tetris' heaviest step, with the game itself compiled in: a lock that
// removes four rows.
#include "apps/tetris.cpp"

#include "bench/kernel/bench.h"

namespace {

constexpr int STATUS_BYTES = 90 * 8 * 16; // the status line's text area

// Rows 16 to 19 full but for column 9, where a vertical line stands: the
// gravity step locks it, removes the four rows one at a time, each time
// redrawing the rows down to the one removed, and brings the next piece.
void lay_well()
{
    for (int i = 0; i < ROWS * COLS; i++)
        board[i] = i >= 16 * COLS && i % COLS != 9;
    cur_piece = 0;
    cur_rot = 0;
    cur_row = 16;
    cur_col = 8;
    score = 0;
    count = GRAVITY_TICKS - 1;
    game_over = 0;
    game_paused = 0; // paused when it lost the active state at the last close
}

} // namespace

void bench_tetris()
{
    gui_run_app(&app_tetris);
    lay_well();
    // 4 x 20 rows of 10 cells and the new piece's 4; the status line after
    // the lock and after each row.
    int bytes = (4 * 20 * 10 + 4) * 14 * 14 + 5 * STATUS_BYTES;
    gui_fb_flush();
    bench_step([] { on_tick(&window); });
    bench_report_operation("Tetris: a lock that removes four rows", bench_copy_floor(bytes),
                           "rep movsd of the bytes repainted");
    bench_close_all();
}
