// Tetris: pieces of four cells fall into a well of 10 x 20 cells, one row
// every 30 ticks; the player slides, turns and drops them, and full rows
// go. The falling piece is drawn over the board and joins it only when it
// locks. Played with the keyboard; losing the active state pauses the game.
#include "apps/tetris.h"

#include "apps/apps.h"
#include "data/images.h"
#include "gui/grid.h"
#include "gui/status.h"
#include "gui/window.h"
#include "gui/wm.h"
#include "lib/rand.h"

namespace {

constexpr int WIDTH = 151, HEIGHT = 324;
constexpr int COLS = APP_TETRIS_COLS, ROWS = APP_TETRIS_ROWS;
constexpr int PIECE_COUNT = 7;
constexpr gui_color FILLED = 0, EMPTY = 7;
constexpr uint32_t GRAVITY_TICKS = 30; // about 0.3 s a row
constexpr int SPAWN_COL = 4;
constexpr uint32_t LOCK_POINTS = 5, LINE_POINTS = 20;

constexpr uint8_t SCANCODE_P = 0x19;
constexpr uint8_t SCANCODE_SPACE = 0x39;
constexpr uint8_t SCANCODE_UP = 0x48;
constexpr uint8_t SCANCODE_LEFT = 0x4B;
constexpr uint8_t SCANCODE_RIGHT = 0x4D;
constexpr uint8_t SCANCODE_DOWN = 0x50;

// Each rotation a 4 x 4 block: bit 15 - (4 * row + column) marks a cell.
// Rotation k + 1 is rotation k turned clockwise.
constexpr uint16_t pieces[PIECE_COUNT][4] = {
    {0x4444, 0x0F00, 0x4444, 0x0F00}, // the straight line of four
    {0x44C0, 0x8E00, 0x6440, 0x0E20}, // an L
    {0x4460, 0x0E80, 0xC440, 0x2E00}, // the other L
    {0x0CC0, 0x0CC0, 0x0CC0, 0x0CC0}, // the square
    {0x06C0, 0x4620, 0x06C0, 0x4620}, // a skew
    {0x4E00, 0x4640, 0x0E40, 0x4C40}, // the T
    {0x0C60, 0x2640, 0x0C60, 0x2640}, // the other skew
};

uint8_t window_pixels[WIDTH * HEIGHT];
gui_surface window_surface;
gui_window window;
gui_widget title_bar;
gui_widget close_button;
gui_widget *widgets[2];
gui_grid grid;

uint8_t board[ROWS * COLS]; // row-major; 1 where a piece locked
int cur_piece, cur_rot, cur_row, cur_col; // the block's top-left may lie off the board
uint32_t score, best_score;
int game_over, game_paused;
uint32_t count; // ticks since the last gravity step

bool piece_has_cell(int piece, int rot, int i)
{
    return pieces[piece][rot] & (0x8000 >> i);
}

void draw_cell(int row, int col, int value)
{
    gui_rect r = gui_grid_cell_rect(&grid, col, row);
    gui_surface_draw_rect(&window_surface, r, value ? FILLED : EMPTY);
    gui_wm_render_window_region(&window, r);
}

void draw_current_piece(int value)
{
    for (int i = 0; i < 16; i++) {
        int row = cur_row + i / 4, col = cur_col + i % 4;
        if (piece_has_cell(cur_piece, cur_rot, i) && row >= 0 && row < ROWS && col >= 0 &&
            col < COLS)
            draw_cell(row, col, value);
    }
}

bool is_piece_valid(int piece, int row, int col, int rot)
{
    for (int i = 0; i < 16; i++) {
        if (!piece_has_cell(piece, rot, i))
            continue;
        int r = row + i / 4, c = col + i % 4;
        if (r < 0 || r >= ROWS || c < 0 || c >= COLS || board[r * COLS + c])
            return false;
    }
    return true;
}

// Only while the window is shown and active: a new game is set up before the
// window opens, and the game pauses as the window loses the active state.
void update_status()
{
    if (game_over) {
        gui_status_set_for(&window, "Game Over!  Score: %u  Best: %u", score, best_score);
        return;
    }
    gui_status_set_for(&window, "Score: %u  Best: %u%s", score, best_score,
                       game_paused ? "  \xB3  Press 'p' to resume" : "");
}

// No wall kicks: a move or turn that does not fit is refused.
int move_current_piece(int drow, int dcol, int drot)
{
    int row = cur_row + drow, col = cur_col + dcol, rot = (cur_rot + drot) % 4;
    if (!is_piece_valid(cur_piece, row, col, rot))
        return 0;
    draw_current_piece(0);
    cur_row = row;
    cur_col = col;
    cur_rot = rot;
    draw_current_piece(1);
    return 1;
}

// A piece that does not fit where pieces start ends the game.
void spawn_piece()
{
    cur_piece = static_cast<int>(rand() % PIECE_COUNT);
    cur_rot = 0;
    cur_col = SPAWN_COL;
    cur_row = 0;
    if (!is_piece_valid(cur_piece, cur_row, cur_col, cur_rot)) {
        game_over = 1;
        if (score > best_score)
            best_score = score;
        update_status();
        return;
    }
    draw_current_piece(1);
}

void restart_game()
{
    game_over = 0;
    score = 0;
    for (int row = 0; row < ROWS; row++)
        for (int col = 0; col < COLS; col++) {
            board[row * COLS + col] = 0;
            draw_cell(row, col, 0);
        }
    spawn_piece();
    game_paused = 0;
    update_status();
}

bool is_row_full(int row)
{
    for (int col = 0; col < COLS; col++)
        if (!board[row * COLS + col])
            return false;
    return true;
}

void lock_piece()
{
    for (int i = 0; i < 16; i++) {
        int row = cur_row + i / 4, col = cur_col + i % 4;
        if (piece_has_cell(cur_piece, cur_rot, i) && row >= 0 && row < ROWS && col >= 0 &&
            col < COLS)
            board[row * COLS + col] = 1;
    }
    score += LOCK_POINTS;
    update_status();
}

// From the bottom up; a removed row pulls everything above it down one,
// and the row is looked at again. Row 0 comes in empty, so this ends.
void clear_lines()
{
    for (int row = ROWS - 1; row >= 0;) {
        if (!is_row_full(row)) {
            row--;
            continue;
        }
        for (int k = row; k >= 1; k--)
            for (int col = 0; col < COLS; col++)
                board[k * COLS + col] = board[(k - 1) * COLS + col];
        for (int col = 0; col < COLS; col++)
            board[col] = 0;
        for (int k = 0; k <= row; k++)
            for (int col = 0; col < COLS; col++)
                draw_cell(k, col, board[k * COLS + col]);
        score += LINE_POINTS;
        update_status();
    }
}

void on_keyboard(gui_window *, krn_event event)
{
    if (game_over) {
        restart_game();
        return;
    }
    uint8_t scancode = event.data & 0xFF;
    if (scancode == SCANCODE_P) {
        game_paused = !game_paused;
        update_status();
        return;
    }
    if (game_paused)
        return;
    switch (scancode) {
    case SCANCODE_SPACE:
        // Down as far as it goes; it locks at the next gravity step and can
        // slide sideways until then.
        while (move_current_piece(1, 0, 0))
            ;
        break;
    case SCANCODE_UP:
        move_current_piece(0, 0, 1);
        break;
    case SCANCODE_LEFT:
        move_current_piece(0, -1, 0);
        break;
    case SCANCODE_RIGHT:
        move_current_piece(0, 1, 0);
        break;
    case SCANCODE_DOWN:
        move_current_piece(1, 0, 0);
        break;
    }
}

void on_tick(gui_window *w)
{
    if (!w->visible || game_over || game_paused)
        return;
    if (++count < GRAVITY_TICKS)
        return;
    count = 0;
    if (move_current_piece(1, 0, 0))
        return;
    lock_piece();
    clear_lines();
    spawn_piece();
}

// Losing the active state pauses the game, which never resumes by itself.
void on_active_change(gui_window *w)
{
    if (!w->active)
        game_paused = 1;
}

void init_app()
{
    window.on_key_down = on_keyboard;
    window.on_tick = on_tick;
    window.on_active_change = on_active_change;
    window.on_activate = [](gui_window *) { update_status(); };
    gui_window_init(&window, &window_surface, window_pixels, {WIDTH, HEIGHT}, "Tetris", EMPTY,
                    widgets, 2, &title_bar, &close_button);
    grid = {14, 14, COLS, ROWS, 1, 24};
    restart_game();
}

void show_app()
{
    gui_wm_add_window(&window);
}

} // namespace

gui_app app_tetris = {&icon_tetris, init_app, show_app};

void app_tetris_lay(const char *const rows[APP_TETRIS_ROWS], int piece, int turn, int row, int col)
{
    for (int r = 0; r < ROWS; r++)
        for (int c = 0; c < COLS; c++) {
            board[r * COLS + c] = rows[r][c] == '#';
            draw_cell(r, c, board[r * COLS + c]);
        }
    cur_piece = piece;
    cur_rot = turn;
    cur_row = row;
    cur_col = col;
    draw_current_piece(1);
    score = 0;
    game_over = 0;
    game_paused = 0;
    count = GRAVITY_TICKS - 1;
    update_status();
}
