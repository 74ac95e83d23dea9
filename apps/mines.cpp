// Mines: 32 mines hidden under a board of 18 x 11 cells. The primary button
// reveals a cell, the secondary one flags it; a cell with no mine around it
// opens its whole neighbourhood. The mines are laid at the first reveal of a
// game, never under the cell revealed. Played with the pointer only.
#include "apps/mines.h"

#include "apps/apps.h"
#include "data/images.h"
#include "gui/button.h"
#include "gui/grid.h"
#include "gui/status.h"
#include "gui/window.h"
#include "gui/wm.h"
#include "lib/rand.h"

namespace {

constexpr int WIDTH = 325, HEIGHT = 222;
constexpr int COLS = APP_MINES_COLS, ROWS = APP_MINES_ROWS;
constexpr int CELL_COUNT = COLS * ROWS;
constexpr int MINE_COUNT = 32;
constexpr gui_color BG_COLOR = 0; // the gaps between the cells
constexpr gui_color CELL_COLOR = 7, PRESSED_COLOR = 8, INK = 0;

constexpr uint8_t MINE = 9; // a cell type; 0 to 8 count the mines around

enum cell_state_value : uint8_t { HIDDEN = 0, REVEALED = 1, FLAGGED = 2 };
enum game_state { PLAYING = 0, WON = 1, LOST = 2 };

uint8_t window_pixels[WIDTH * HEIGHT];
gui_surface window_surface;
gui_window window;
gui_widget title_bar;
gui_widget close_button;
gui_widget *widgets[2 + CELL_COUNT];
gui_grid grid;
gui_widget cell_widgets[CELL_COUNT]; // row-major: data1 = row * COLS + col

// Column-major, unlike the widgets: col * ROWS + row. A count is stored only
// when its cell is revealed; until then a cell without a mine holds 0.
uint8_t cell_type[CELL_COUNT];
uint8_t cell_state[CELL_COUNT];

int cell_index(int col, int row)
{
    return col * ROWS + row;
}

gui_widget *widget_of(int col, int row)
{
    return &cell_widgets[row * COLS + col];
}

bool on_board(int col, int row)
{
    return col >= 0 && col < COLS && row >= 0 && row < ROWS;
}

int count_cells(const uint8_t *cells, uint8_t value)
{
    int n = 0;
    for (int i = 0; i < CELL_COUNT; i++)
        n += cells[i] == value;
    return n;
}

game_state get_game_state()
{
    for (int i = 0; i < CELL_COUNT; i++)
        if (cell_type[i] == MINE && cell_state[i] == REVEALED)
            return LOST;
    if (count_cells(cell_state, REVEALED) == CELL_COUNT - MINE_COUNT)
        return WON;
    return PLAYING;
}

void draw_cell(gui_widget *widget)
{
    gui_rect r = widget->rect;
    gui_surface *s = &window_surface;
    int i = cell_index(widget->data1 % COLS, widget->data1 / COLS);
    uint8_t type = cell_type[i], state = cell_state[i];

    if (window.pressed_widget == widget && state == HIDDEN) {
        gui_surface_draw_rect(s, r, PRESSED_COLOR);
    } else {
        gui_surface_draw_rect(s, r, CELL_COLOR);
        if (state == FLAGGED) {
            gui_surface_draw_bitmap_centered(s, r, &sprite_flag, INK);
        } else if (state == REVEALED && type == MINE) {
            gui_surface_draw_bitmap_centered(s, r, &sprite_mine, INK);
        } else if (state == REVEALED && type == 0) {
            gui_surface_draw_rect(s, {r.x + r.width / 2 - 1, r.y + r.height / 2, 2, 1}, INK);
        } else if (state == REVEALED) {
            char digit[2] = {static_cast<char>('0' + type), 0};
            gui_surface_draw_str_centered(s, {r.x + 1, r.y, r.width - 1, r.height}, &fonts[1],
                                          digit, INK, CELL_COLOR);
        }
    }
    gui_wm_render_window_region(&window, r);
}

void redraw(int col, int row)
{
    gui_widget_draw(widget_of(col, row));
}

void clear_cells()
{
    for (int row = 0; row < ROWS; row++)
        for (int col = 0; col < COLS; col++) {
            cell_type[cell_index(col, row)] = 0;
            cell_state[cell_index(col, row)] = HIDDEN;
            redraw(col, row);
        }
}

// The line belongs to the active window: a secondary click reaches a game
// below another window without raising it, and its activation posts the
// count again.
void update_status()
{
    switch (get_game_state()) {
    case LOST:
        gui_status_set_for(&window, "Game Over! Press any cell to start a new game");
        break;
    case WON:
        gui_status_set_for(&window, "You Win! Press any cell to start a new game");
        break;
    case PLAYING: {
        int flags = count_cells(cell_state, FLAGGED);
        gui_status_set_for(&window, "Remaining mines: %u",
                           flags >= MINE_COUNT ? 0u : unsigned(MINE_COUNT - flags));
        break;
    }
    }
}

void update_all_mines(uint8_t state)
{
    for (int row = 0; row < ROWS; row++)
        for (int col = 0; col < COLS; col++)
            if (cell_type[cell_index(col, row)] == MINE) {
                cell_state[cell_index(col, row)] = state;
                redraw(col, row);
            }
}

// Column first, then row; a draw that hits the spared cell or a mine is
// drawn again. 197 cells take the 32 mines, so this ends.
void place_mines(int spared_col, int spared_row)
{
    for (int placed = 0; placed < MINE_COUNT;) {
        int col = static_cast<int>(rand() % COLS);
        int row = static_cast<int>(rand() % ROWS);
        int i = cell_index(col, row);
        if ((col == spared_col && row == spared_row) || cell_type[i] == MINE)
            continue;
        cell_type[i] = MINE;
        placed++;
    }
}

int count_neighbour_mines(int col, int row)
{
    int n = 0;
    for (int dr = -1; dr <= 1; dr++)
        for (int dc = -1; dc <= 1; dc++)
            if ((dc || dr) && on_board(col + dc, row + dr) &&
                cell_type[cell_index(col + dc, row + dr)] == MINE)
                n++;
    return n;
}

// Recursive: a cell without mines around opens its hidden neighbours, row
// by row. Flags stop the opening. At most one level per safe cell.
void open_cell(int col, int row)
{
    int i = cell_index(col, row);
    int count = count_neighbour_mines(col, row);
    cell_type[i] = static_cast<uint8_t>(count);
    cell_state[i] = REVEALED;
    redraw(col, row);
    if (count != 0)
        return;
    for (int r = row - 1; r <= row + 1; r++)
        for (int c = col - 1; c <= col + 1; c++)
            if ((c != col || r != row) && on_board(c, r) && cell_state[cell_index(c, r)] == HIDDEN)
                open_cell(c, r);
}

// The whole opening comes before the look at the outcome, so that a win
// flags the mines once, not once per level of the opening.
void reveal_cell(int col, int row)
{
    if (count_cells(cell_state, REVEALED) == 0)
        place_mines(col, row);
    if (cell_type[cell_index(col, row)] == MINE) {
        update_all_mines(REVEALED);
        update_status();
        return;
    }
    open_cell(col, row);
    if (get_game_state() == WON)
        update_all_mines(FLAGGED);
    update_status();
}

void on_cell_pointer_down(gui_widget *widget, krn_event, int, int)
{
    gui_widget_draw(widget);
}

void on_cell_pointer_up(gui_widget *widget, krn_event, int, int)
{
    if (get_game_state() != PLAYING) {
        clear_cells();
        update_status();
        return;
    }
    int col = widget->data1 % COLS, row = widget->data1 / COLS;
    if (cell_state[cell_index(col, row)] != HIDDEN)
        return;
    reveal_cell(col, row);
}

void on_cell_pointer_alt(gui_widget *widget, krn_event, int, int)
{
    if (get_game_state() != PLAYING)
        return;
    uint8_t &state = cell_state[cell_index(widget->data1 % COLS, widget->data1 / COLS)];
    if (state == REVEALED)
        return;
    state = state == HIDDEN ? FLAGGED : HIDDEN;
    gui_widget_draw(widget);
    update_status();
}

void init_app()
{
    window.on_activate = [](gui_window *) { update_status(); };
    gui_window_init(&window, &window_surface, window_pixels, {WIDTH, HEIGHT}, "Mines", BG_COLOR,
                    widgets, 2 + CELL_COUNT, &title_bar, &close_button);
    grid = {17, 17, COLS, ROWS, 1, 24};

    for (int i = 0; i < CELL_COUNT; i++) {
        gui_widget *cell = &cell_widgets[i];
        gui_button_init(cell);
        cell->rect = gui_grid_cell_rect(&grid, i % COLS, i / COLS);
        cell->draw = draw_cell;
        cell->data1 = i;
        cell->on_pointer_down = on_cell_pointer_down;
        cell->on_pointer_up = on_cell_pointer_up;
        cell->on_pointer_alt = on_cell_pointer_alt;
        gui_window_add_widget(&window, cell);
    }
    clear_cells();
    update_status();
}

void show_app()
{
    gui_wm_add_window(&window);
}

} // namespace

gui_app app_mines = {&icon_mines, init_app, show_app};

void app_mines_lay(const char *const rows[APP_MINES_ROWS])
{
    for (int row = 0; row < ROWS; row++)
        for (int col = 0; col < COLS; col++) {
            char c = rows[row][col];
            cell_type[cell_index(col, row)] = c == '*' ? MINE : 0;
            cell_state[cell_index(col, row)] = c == 'o' ? REVEALED : HIDDEN;
        }
    // Counted once every mine lies.
    for (int i = 0; i < CELL_COUNT; i++)
        if (cell_state[i] == REVEALED)
            cell_type[i] = static_cast<uint8_t>(count_neighbour_mines(i / ROWS, i % ROWS));
    update_status();
}

void app_mines_reveal(int col, int row)
{
    reveal_cell(col, row);
}
