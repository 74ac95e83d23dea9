// Snake's heaviest steps, with the game itself compiled in: a step of a
// snake nearly as long as the board, and the crash that redraws the board.
#include "apps/snake.cpp"

#include "bench/kernel/bench.h"

namespace {

constexpr int LENGTH = 300;
point cycle[CELL_COUNT];
int at; // the head's place on the cycle

// A closed path through every cell: along row 0, then back and forth over
// rows 1 to 13 in columns 23 to 1, and up column 0.
void make_cycle()
{
    int n = 0;
    for (int col = 0; col < COLS; col++)
        cycle[n++] = {col, 0};
    for (int row = 1; row < ROWS; row++)
        for (int i = 0; i < COLS - 1; i++)
            cycle[n++] = {row % 2 ? COLS - 1 - i : 1 + i, row};
    for (int row = ROWS - 1; row >= 1; row--)
        cycle[n++] = {0, row};
}

int direction_to(point from, point to)
{
    if (to.row < from.row)
        return UP;
    if (to.row > from.row)
        return DOWN;
    return to.col < from.col ? LEFT : RIGHT;
}

} // namespace

void bench_snake()
{
    gui_run_app(&app_snake);
    // A snake of 300 cells on the cycle, no food: every step empties the
    // tail's cell and draws the head's.
    make_cycle();
    for (int i = 0; i < CELL_COUNT; i++)
        draw_cell(i / ROWS, i % ROWS, EMPTY);
    for (int i = 0; i < LENGTH; i++) {
        body.points[i] = cycle[LENGTH - 1 - i];
        draw_cell(cycle[i].col, cycle[i].row, SNAKE);
    }
    body.head = &body.points[0];
    body.tail = &body.points[LENGTH - 1];
    body.grow = 0;
    at = LENGTH - 1;
    auto one_step = [] {
        int next = (at + 1) % CELL_COUNT;
        prev_dir = next_dir = direction_to(cycle[at], cycle[next]);
        step();
        at = next;
    };
    one_step();
    // What the game pays for each cell it repaints: the cell drawn into the
    // window and recomposed into the back buffer.
    bench_report("Snake: one 12x12 cell drawn and recomposed",
                 bench_count([] { draw_cell(0, 0, EMPTY); }), bench_copy_floor(2 * 12 * 12),
                 "rep stosd + rep movsd of its bytes");
    bench_cost("gui_wm_render_window_region, the top window",
               [] { gui_wm_render_window_region(&window, bench_shape); });
    gui_fb_flush(); // the board as laid out, shown before the steps
    bench_step(one_step);
    bench_report_operation("Snake: a step of a 300-cell snake", bench_copy_floor(2 * 12 * 12),
                           "rep movsd of the bytes repainted", 0, 200);

    // A crash into the right wall, which starts a new game: every cell and
    // the food redrawn, and the status line.
    bench_step([] {
        body.points[0] = {COLS - 1, 7};
        next_dir = RIGHT;
        step();
    });
    bench_report_operation("Snake: a crash that redraws the board",
                           bench_copy_floor((CELL_COUNT + 1) * 12 * 12),
                           "rep movsd of the cells repainted");
    bench_close_all();
}
