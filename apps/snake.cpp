// Snake: a snake steered with the cursor keys across a board of 24 x 14
// cells, one cell every 12 ticks. Food makes it longer and scores; a wall or
// its own body starts a new game at once. Losing the active state pauses the
// game until P.
#include "apps/snake.h"

#include "apps/apps.h"
#include "data/images.h"
#include "gui/grid.h"
#include "gui/status.h"
#include "gui/window.h"
#include "gui/wm.h"
#include "lib/rand.h"

namespace {

constexpr int WIDTH = 313, HEIGHT = 206;
constexpr int COLS = APP_SNAKE_COLS, ROWS = APP_SNAKE_ROWS;
constexpr int CELL_COUNT = COLS * ROWS;
constexpr gui_color BG_COLOR = 7;
constexpr uint32_t STEP_TICKS = 12; // about 0.12 s a cell
constexpr int START_COL = 12, START_ROW = 7;
constexpr int START_GROWTH = 7, FOOD_GROWTH = 2, FOOD_POINTS = 5;
// Draws for food before the free cells are taken in order instead, so that
// placement ends however few of them are left.
constexpr int MAX_FOOD_DRAWS = 4096;

enum cell_value : uint8_t { EMPTY = 0, SNAKE = 2, FOOD = 3 };
enum direction { UP = 0, DOWN = 1, LEFT = 2, RIGHT = 3 };

constexpr uint8_t SCANCODE_P = 0x19;
constexpr uint8_t SCANCODE_UP = 0x48;
constexpr uint8_t SCANCODE_LEFT = 0x4B;
constexpr uint8_t SCANCODE_RIGHT = 0x4D;
constexpr uint8_t SCANCODE_DOWN = 0x50;

using point = app_snake_point;

uint8_t window_pixels[WIDTH * HEIGHT];
gui_surface window_surface;
gui_window window;
gui_widget title_bar;
gui_widget close_button;
gui_widget *widgets[2];
gui_grid grid;

uint8_t cells[CELL_COUNT]; // column-major: col * ROWS + row
gui_color cell_colors[4];

// points[0] is the head; the snake runs from there to tail. Its first
// position, (12, 7), is never drawn: the snake shows from its first step.
struct {
    point points[CELL_COUNT];
    point *head;
    point *tail;
    int grow; // steps left in which the snake gets longer
} body;

int next_dir, prev_dir;
int score, best_score;
int game_paused;
uint32_t count; // ticks since the last step

uint8_t &cell_at(point p)
{
    return cells[p.col * ROWS + p.row];
}

// The way from one cell to the next one in a row or column.
int direction_to(point from, point to)
{
    if (to.row != from.row)
        return to.row < from.row ? UP : DOWN;
    return to.col < from.col ? LEFT : RIGHT;
}

void draw_cell(int col, int row, uint8_t value)
{
    cells[col * ROWS + row] = value;
    gui_rect r = gui_grid_cell_rect(&grid, col, row);
    gui_surface_draw_rect(&window_surface, r, cell_colors[value]);
    gui_wm_render_window_region(&window, r);
}

// Only while the window is shown and active: a new game is set up before the
// window opens, and the game pauses as the window loses the active state.
void update_status()
{
    gui_status_set_for(&window, "Score: %d  Best: %d%s", score, best_score,
                       game_paused ? "  \xB3  Press 'p' to resume" : "");
}

// A random empty cell, column drawn first; none when the snake covers the
// whole board.
void place_food()
{
    for (int i = 0; i < MAX_FOOD_DRAWS; i++) {
        int col = static_cast<int>(rand() % COLS);
        int row = static_cast<int>(rand() % ROWS);
        if (cells[col * ROWS + row] == EMPTY) {
            draw_cell(col, row, FOOD);
            return;
        }
    }
    for (int i = 0; i < CELL_COUNT; i++)
        if (cells[i] == EMPTY) {
            draw_cell(i / ROWS, i % ROWS, FOOD);
            return;
        }
}

void restart_game()
{
    if (score > best_score)
        best_score = score;
    score = 0;
    body.points[0] = {START_COL, START_ROW};
    body.head = body.tail = &body.points[0];
    body.grow = START_GROWTH;
    prev_dir = next_dir = RIGHT;
    for (int row = 0; row < ROWS; row++)
        for (int col = 0; col < COLS; col++)
            draw_cell(col, row, EMPTY);
    place_food();
    game_paused = 0;
    update_status();
}

// The tail's cell is emptied only when it shows the snake and no other
// position of the snake lies there: the undrawn first position may hold
// food, or the head may have passed over it since.
void drop_tail()
{
    point t = *body.tail;
    if (cell_at(t) != SNAKE)
        return;
    for (point *p = body.points; p < body.tail; p++)
        if (p->col == t.col && p->row == t.row)
            return;
    draw_cell(t.col, t.row, EMPTY);
}

void step()
{
    point head = *body.head;
    switch (next_dir) {
    case UP: head.row--; break;
    case DOWN: head.row++; break;
    case LEFT: head.col--; break;
    case RIGHT: head.col++; break;
    }
    if (head.col < 0 || head.col >= COLS || head.row < 0 || head.row >= ROWS) {
        restart_game();
        return;
    }
    // The tail's cell counts as taken: the snake dies moving into it.
    bool ate = cell_at(head) == FOOD;
    if (ate) {
        body.grow += FOOD_GROWTH;
        score += FOOD_POINTS;
        update_status();
    } else if (cell_at(head) != EMPTY) {
        restart_game();
        return;
    }
    // With every slot in use the snake cannot get longer.
    if (body.grow > 0 && body.tail < &body.points[CELL_COUNT - 1]) {
        body.tail++;
        body.grow--;
        update_status();
    } else {
        drop_tail();
    }
    for (point *p = body.tail; p > body.points; p--)
        *p = *(p - 1);
    body.points[0] = head;
    draw_cell(head.col, head.row, SNAKE);
    if (ate)
        place_food();
    prev_dir = next_dir;
}

// Turns are checked against the last step, so no keys within one step can
// turn the snake back onto itself.
void on_keyboard(gui_window *, krn_event event)
{
    switch (event.data & 0xFF) {
    case SCANCODE_P:
        game_paused = !game_paused;
        update_status();
        break;
    case SCANCODE_UP:
        if (prev_dir != DOWN)
            next_dir = UP;
        break;
    case SCANCODE_DOWN:
        if (prev_dir != UP)
            next_dir = DOWN;
        break;
    case SCANCODE_LEFT:
        if (prev_dir != RIGHT)
            next_dir = LEFT;
        break;
    case SCANCODE_RIGHT:
        if (prev_dir != LEFT)
            next_dir = RIGHT;
        break;
    }
}

void on_tick(gui_window *w)
{
    if (!w->visible || game_paused)
        return;
    if (++count < STEP_TICKS)
        return;
    count = 0;
    step();
}

// Losing the active state pauses the game, which never resumes by itself.
void on_active_change(gui_window *w)
{
    if (!w->active)
        game_paused = 1;
}

void init_app()
{
    cell_colors[EMPTY] = BG_COLOR;
    cell_colors[1] = 0;
    cell_colors[SNAKE] = 0;
    cell_colors[FOOD] = 14;
    window.on_key_down = on_keyboard;
    window.on_tick = on_tick;
    window.on_active_change = on_active_change;
    window.on_activate = [](gui_window *) { update_status(); };
    gui_window_init(&window, &window_surface, window_pixels, {WIDTH, HEIGHT}, "Snake", BG_COLOR,
                    widgets, 2, &title_bar, &close_button);
    grid = {12, 12, COLS, ROWS, 1, 24};
    restart_game();
}

void show_app()
{
    gui_wm_add_window(&window);
}

} // namespace

gui_app app_snake = {&icon_snake, init_app, show_app};

void app_snake_lay(const app_snake_point *cells, int length)
{
    for (int i = 0; i < CELL_COUNT; i++)
        draw_cell(i / ROWS, i % ROWS, EMPTY);
    for (int i = 0; i < length; i++) {
        body.points[i] = cells[i];
        draw_cell(cells[i].col, cells[i].row, SNAKE);
    }
    body.head = &body.points[0];
    body.tail = &body.points[length - 1];
    body.grow = 0;
    if (length > 1)
        prev_dir = next_dir = direction_to(cells[1], cells[0]);
}

void app_snake_step()
{
    step();
}

void app_snake_clear_cell(int col, int row)
{
    draw_cell(col, row, EMPTY);
}
