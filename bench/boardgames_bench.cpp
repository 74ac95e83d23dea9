// The heaviest steps of the board games, each against a memcpy of the bytes
// it repaints in the back buffer: a Mines opening over the whole board.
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

} // namespace

int main()
{
    start_desktop();
    rand_seed = 1;
    bench_mines();
    return 0;
}
