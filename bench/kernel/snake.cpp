// Snake's heaviest steps, through the game's own interface (apps/snake.h)
// and its window's keys: a step of a snake nearly as long as the board, and
// the crash that redraws the board.
#include "apps/snake.h"

#include "apps/apps.h"
#include "bench/kernel/bench.h"
#include "gui/main.h"
#include "gui/wm.h"

namespace {

constexpr int COLS = APP_SNAKE_COLS, ROWS = APP_SNAKE_ROWS, CELL_COUNT = COLS * ROWS;
constexpr int LENGTH = 300;
constexpr uint8_t SCANCODE_UP = 0x48, SCANCODE_LEFT = 0x4B, SCANCODE_RIGHT = 0x4D,
                  SCANCODE_DOWN = 0x50;

gui_window *window;
app_snake_point cycle[CELL_COUNT];
app_snake_point body[LENGTH];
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

// The key that turns the snake from one cell towards the next.
uint8_t key_towards(app_snake_point from, app_snake_point to)
{
    if (to.row != from.row)
        return to.row < from.row ? SCANCODE_UP : SCANCODE_DOWN;
    return to.col < from.col ? SCANCODE_LEFT : SCANCODE_RIGHT;
}

void press(uint8_t scancode)
{
    window->on_key_down(window, {KRN_EVENT_KEY_DOWN, scancode});
}

// Steers the head along the cycle, for the step to come.
void steer()
{
    int next = (at + 1) % CELL_COUNT;
    press(key_towards(cycle[at], cycle[next]));
    at = next;
}

} // namespace

void bench_snake()
{
    gui_run_app(&app_snake);
    window = gui_wm_top_window();
    // A snake of 300 cells on the cycle, no food: every step empties the
    // tail's cell and draws the head's.
    make_cycle();
    for (int i = 0; i < LENGTH; i++)
        body[i] = cycle[LENGTH - 1 - i];
    app_snake_lay(body, LENGTH);
    at = LENGTH - 1;
    steer();
    app_snake_step();
    // What the game pays for each cell it repaints: the cell drawn into the
    // window and recomposed into the back buffer.
    bench_report("Snake: one 12x12 cell drawn and recomposed",
                 bench_count([] { app_snake_clear_cell(0, 0); }), bench_copy_floor(2 * 12 * 12),
                 "rep stosd + rep movsd of its bytes");
    bench_cost("gui_wm_render_window_region, the top window",
               [] { gui_wm_render_window_region(window, bench_shape); });
    steer();
    gui_fb_flush(); // the board as laid out, shown before the steps
    bench_step(app_snake_step);
    bench_report_operation("Snake: a step of a 300-cell snake", bench_copy_floor(2 * 12 * 12),
                           "rep movsd of the bytes repainted", 0, 200);

    // A crash into the right wall, which starts a new game: every cell and
    // the food redrawn, and the status line.
    static const app_snake_point at_the_wall[2] = {{COLS - 1, 7}, {COLS - 2, 7}};
    app_snake_lay(at_the_wall, 2);
    press(SCANCODE_RIGHT);
    gui_fb_flush();
    bench_step(app_snake_step);
    bench_report_operation("Snake: a crash that redraws the board",
                           bench_copy_floor((CELL_COUNT + 1) * 12 * 12),
                           "rep movsd of the cells repainted");
    bench_close_all();
}
