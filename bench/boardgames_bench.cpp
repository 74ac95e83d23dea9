// The heaviest steps of the board games, each against a memcpy of the bytes
// it repaints in the back buffer: a Mines opening over the whole board and a
// Tetris lock that removes four rows.
#include <algorithm>
#include <vector>

#include "apps/apps.h"
#include "bench/bench.h"
#include "data/images.h"
#include "gui/button.h"
#include "gui/fb.h"
#include "gui/grid.h"
#include "gui/status.h"
#include "gui/wm.h"
#include "tests/host/runtime.h"

// The games' copies call the system's generator under its name here.
#define rand vos_rand
#include "lib/rand.h"
namespace mines {
#include "apps/mines.cpp"
}
namespace tetris {
#include "apps/tetris.cpp"
}
#undef rand

namespace {

constexpr int STATUS_BYTES = 90 * 8 * 16; // the status line's text area
constexpr int BACK_BUFFER = sizeof gui_fb_pixels;
uint8_t source[BACK_BUFFER];

// The floor: the bytes written once, in pieces of the back buffer's size.
void copy_bytes(int bytes)
{
    for (int left = bytes; left > 0; left -= BACK_BUFFER)
        vos_memcpy(gui_fb_pixels, source, std::min(left, BACK_BUFFER));
}

// 32 mines in columns 15 to 17 with one revealed safe cell among them, so
// that no mines are laid: a reveal at (0, 0) opens the other 165 safe
// cells, one level of recursion each, and wins, which flags every mine.
void lay_mines_board()
{
    for (int i = 0; i < mines::CELL_COUNT; i++) {
        mines::cell_type[i] = 0;
        mines::cell_state[i] = mines::HIDDEN;
    }
    for (int col = 15; col < 18; col++)
        for (int row = 0; row < 11; row++)
            mines::cell_type[mines::cell_index(col, row)] = mines::MINE;
    int spared = mines::cell_index(17, 10);
    mines::cell_type[spared] = 3;
    mines::cell_state[spared] = mines::REVEALED;
}

void bench_mines()
{
    gui_run_app(&mines::app_mines);
    // Each run redraws 165 cells revealed and 32 flagged, and the status
    // line twice: the count before, the win after.
    int bytes = (165 + 32) * 17 * 17 + 2 * STATUS_BYTES;
    report("Mines: a reveal that opens the whole board and wins", "memcpy of the bytes repainted",
           ratio([] {
               lay_mines_board();
               mines::update_status();
               mines::reveal_cell(0, 0);
           },
                 [=] {
                     copy_bytes(bytes);
                 }),
           0);
    gui_wm_remove_window(&mines::window);
}

// Rows 16 to 19 full but for column 9, where a vertical line stands: the
// gravity step locks it, removes the four rows one at a time, each time
// redrawing the rows down to the one removed, and brings the next piece.
void lay_tetris_well()
{
    for (int i = 0; i < tetris::ROWS * tetris::COLS; i++)
        tetris::board[i] = i >= 16 * tetris::COLS && i % tetris::COLS != 9;
    tetris::cur_piece = 0;
    tetris::cur_rot = 0;
    tetris::cur_row = 16;
    tetris::cur_col = 8;
    tetris::score = 0;
    tetris::count = tetris::GRAVITY_TICKS - 1;
}

void bench_tetris()
{
    gui_run_app(&tetris::app_tetris);
    // 4 x 20 rows of 10 cells and the new piece's 4; the status line after
    // the lock and after each row.
    int bytes = (4 * 20 * 10 + 4) * 14 * 14 + 5 * STATUS_BYTES;
    report("Tetris: a lock that removes four rows", "memcpy of the bytes repainted",
           ratio([] {
               lay_tetris_well();
               tetris::on_tick(&tetris::window);
           },
                 [=] {
                     copy_bytes(bytes);
                 }),
           0);
    gui_wm_remove_window(&tetris::window);
}

} // namespace

int main()
{
    start_desktop();
    rand_seed = 1;
    bench_mines();
    bench_tetris();
    return 0;
}
