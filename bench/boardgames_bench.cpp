// The heaviest steps of the three board games, each against a memcpy of the
// bytes it repaints in the back buffer: a Mines opening over the whole
// board, a Tetris lock that removes four rows, and a Snake step of a snake
// nearly as long as the board, with the crash that redraws the board.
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
namespace snake {
#include "apps/snake.cpp"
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

// A closed path through every cell: along row 0, then back and forth over
// rows 1 to 13 in columns 23 to 1, and up column 0.
std::vector<snake::point> board_cycle()
{
    std::vector<snake::point> cycle;
    for (int col = 0; col < 24; col++)
        cycle.push_back({col, 0});
    for (int row = 1; row < 14; row++)
        for (int i = 0; i < 23; i++)
            cycle.push_back({row % 2 ? 23 - i : 1 + i, row});
    for (int row = 13; row >= 1; row--)
        cycle.push_back({0, row});
    return cycle;
}

int direction(snake::point from, snake::point to)
{
    if (to.row < from.row)
        return snake::UP;
    if (to.row > from.row)
        return snake::DOWN;
    return to.col < from.col ? snake::LEFT : snake::RIGHT;
}

void bench_snake()
{
    gui_run_app(&snake::app_snake);
    // A snake of 300 cells on the cycle, no food: every step empties the
    // tail's cell and draws the head's, and moves all 300 positions.
    static std::vector<snake::point> cycle = board_cycle();
    constexpr int LENGTH = 300;
    for (int i = 0; i < 336; i++)
        snake::draw_cell(i / 14, i % 14, snake::EMPTY);
    for (int i = 0; i < LENGTH; i++) {
        snake::body.points[i] = cycle[LENGTH - 1 - i];
        snake::draw_cell(cycle[i].col, cycle[i].row, snake::SNAKE);
    }
    snake::body.head = &snake::body.points[0];
    snake::body.tail = &snake::body.points[LENGTH - 1];
    snake::body.grow = 0;
    static int at = LENGTH - 1; // the head's place on the cycle
    report("Snake: a step of a 300-cell snake", "memcpy of the bytes repainted",
           ratio([] {
               int next = (at + 1) % 336;
               snake::prev_dir = snake::next_dir = direction(cycle[at], cycle[next]);
               snake::step();
               at = next;
           },
                 [] { copy_bytes(2 * 12 * 12); }),
           0);

    // A crash into the right wall, which starts a new game: every cell and
    // the food redrawn.
    report("Snake: a crash that redraws the board", "memcpy of the bytes repainted",
           ratio([] {
               snake::body.points[0] = {23, 7};
               snake::next_dir = snake::RIGHT;
               snake::step();
           },
                 [] { copy_bytes((336 + 1) * 12 * 12); }),
           0);
    gui_wm_remove_window(&snake::window);
}

} // namespace

int main()
{
    start_desktop();
    rand_seed = 1;
    bench_mines();
    bench_tetris();
    bench_snake();
    return 0;
}
