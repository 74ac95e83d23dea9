// Mahjong solitaire: 144 tiles of 36 kinds, four of each, stacked in four
// layers. A tile is free when nothing lies on it and one of its sides in its
// own row is open; two free tiles of one kind leave the board together. The
// board is drawn straight into the window's surface, tile by tile, and only
// the tiles a change touches are drawn again. S shuffles, R deals anew.
#include "apps/mahjong.h"

#include "apps/apps.h"
#include "data/images.h"
#include "gui/card.h" // the shuffle of a deck, here of tiles
#include "gui/status.h"
#include "gui/window.h"
#include "gui/wm.h"

namespace {

constexpr int WIDTH = 355, HEIGHT = 228;
constexpr gui_color BG_COLOR = 7, FACE = 15, SELECTED_FACE = 8, EDGE = 0;

constexpr int LAYERS = 4, ROWS = 8, COLS = 14;
constexpr int CELLS = LAYERS * ROWS * COLS;
constexpr int LAYER_CELLS = ROWS * COLS;
constexpr int TILE_KINDS = 36, COPIES = 4;
constexpr int PAIRS = TILE_KINDS * COPIES / 2;

// A face is 26 pixels square; its thickness adds a 2-pixel shadow right and
// below. Neighbours in a layer share their outline, and each layer sits 2
// pixels up and left of the one below.
constexpr int FACE_SIZE = 26, TILE_SIZE = 28, PITCH = 25, LAYER_SHIFT = 2;
constexpr int BOARD_X = 1, BOARD_Y = 24;
constexpr gui_rect BOARD_RECT = {BOARD_X, BOARD_Y, 353, 203};

constexpr uint8_t SCANCODE_R = 0x13, SCANCODE_S = 0x1F;

enum game_state { STATE_PLAYING = 0, STATE_WON = 1, STATE_STUCK = 2 };

// The starting position, 1 where a tile lies: layer 0 (the bottom) in the
// first eight rows, then layers 1, 2 and 3. Cells run layer, row, column.
constexpr auto board_layout = gui_art_8bpp<COLS, LAYERS * ROWS>(R"(
    ...11111111...
    ..1111111111..
    .111111111111.
    11111111111111
    11111111111111
    .111111111111.
    ..1111111111..
    ...11111111...
    ..............
    ....111111....
    ...11111111...
    ...11111111...
    ...11111111...
    ...11111111...
    ....111111....
    ..............
    ..............
    ..............
    ..............
    .....1111.....
    .....1111.....
    ..............
    ..............
    ..............
    ..............
    ..............
    ..............
    ......11......
    ......11......
    ..............
    ..............
    ..............
)",
                                                                    0);

// Indexed by kind; kind 0 is an empty cell.
const gui_bitmap *const tile_bitmaps[TILE_KINDS + 1] = {
    nullptr,
    &sprite_mj_ci_1, &sprite_mj_ci_2, &sprite_mj_ci_3, &sprite_mj_ci_4, &sprite_mj_ci_5,
    &sprite_mj_ci_6, &sprite_mj_ci_7, &sprite_mj_ci_8, &sprite_mj_ci_9,
    &glyph_mn_bbchick,
    &sprite_mj_ba_2, &sprite_mj_ba_3, &sprite_mj_ba_4, &sprite_mj_ba_5,
    &sprite_mj_ba_6, &sprite_mj_ba_7, &sprite_mj_ba_8, &sprite_mj_ba_9,
    &glyph_mn_num_1, &glyph_mn_num_2, &glyph_mn_num_3, &glyph_mn_num_4, &glyph_mn_num_5,
    &glyph_mn_num_6, &glyph_mn_num_7, &glyph_mn_num_8, &glyph_mn_num_9,
    &glyph_mn_east, &glyph_mn_south, &glyph_mn_west, &glyph_mn_north,
    &glyph_mn_white, &glyph_mn_issue, &glyph_mn_central,
    &glyph_mn_tulip, &glyph_mn_herb,
};

uint8_t window_pixels[WIDTH * HEIGHT];
gui_surface window_surface;
gui_window window;
gui_widget title_bar;
gui_widget close_button;
gui_widget board_widget;
gui_widget *widgets[3];

uint8_t board[CELLS]; // the kind of tile in each cell, 0 for none
uint8_t dirty[CELLS]; // cells to draw again
int sel_layer, sel_row, sel_col; // sel_col -1: nothing selected
int remaining_pairs;
int valid_moves;
game_state state;

int cell(int layer, int row, int col)
{
    return layer * LAYER_CELLS + row * COLS + col;
}

bool occupied(int layer, int row, int col)
{
    return board[cell(layer, row, col)] != 0;
}

int tile_x(int layer, int col)
{
    return PITCH * col + BOARD_X - LAYER_SHIFT * layer;
}

int tile_y(int layer, int row)
{
    return PITCH * row + BOARD_Y - LAYER_SHIFT * layer;
}

bool is_topmost(int layer, int row, int col)
{
    for (int above = layer + 1; above < LAYERS; above++)
        if (occupied(above, row, col))
            return false;
    return true;
}

// Only a tile right on top covers; tiles of other layers never block sideways.
bool is_tile_free(int layer, int col, int row)
{
    if (!is_topmost(layer, row, col))
        return false;
    if (col == 0 || col == COLS - 1)
        return true;
    return !occupied(layer, row, col - 1) || !occupied(layer, row, col + 1);
}

// Pairs that can leave the board now: three free tiles of a kind make one.
int count_valid_moves()
{
    int free_tiles[TILE_KINDS + 1] = {};
    for (int layer = 0; layer < LAYERS; layer++)
        for (int row = 0; row < ROWS; row++)
            for (int col = 0; col < COLS; col++)
                if (occupied(layer, row, col) && is_tile_free(layer, col, row))
                    free_tiles[board[cell(layer, row, col)]]++;
    int moves = 0;
    for (int kind = 1; kind <= TILE_KINDS; kind++)
        moves += free_tiles[kind] / 2;
    return moves;
}

// The status line belongs to the active window.
void update_status()
{
    if (state == STATE_WON)
        gui_status_set_for(&window, "You Won! Press R to play again");
    else
        gui_status_set_for(&window, "Pairs: %d  Moves: %d  |  S: Shuffle  R: Restart",
                           remaining_pairs, valid_moves);
}

bool is_selected(int layer, int row, int col)
{
    return sel_col == col && sel_row == row && sel_layer == layer;
}

// While the whole board is drawn, what the tiles cover is gathered here and
// reaches the screen once at the end, instead of tile by tile.
gui_rect *board_drawn;

void show_area(gui_rect area)
{
    if (board_drawn)
        *board_drawn = gui_rect_enclose(*board_drawn, area);
    else
        gui_wm_render_window_region(&window, area);
}

// The face, and the black thickness right and below where no neighbour of
// the same layer hides it. Six pixels at the shadow's ends are never drawn,
// so what lies below shows there and the shadow looks bevelled.
void draw_tile(int layer, int col, int row)
{
    int x = tile_x(layer, col), y = tile_y(layer, row);
    gui_rect area = {x, y, TILE_SIZE, TILE_SIZE};
    uint8_t kind = board[cell(layer, row, col)];
    if (kind == 0) {
        gui_surface_draw_rect(&window_surface, area, BG_COLOR);
        show_area(area);
        return;
    }
    gui_rect face = {x, y, FACE_SIZE, FACE_SIZE};
    gui_surface_draw_rect(&window_surface, face, is_selected(layer, row, col) ? SELECTED_FACE : FACE);
    gui_surface_draw_border(&window_surface, face, EDGE);
    gui_surface_draw_bitmap_centered(&window_surface, face, tile_bitmaps[kind], EDGE);

    bool right = col + 1 < COLS && occupied(layer, row, col + 1);
    bool below = row + 1 < ROWS && occupied(layer, row + 1, col);
    bool corner = col + 1 < COLS && row + 1 < ROWS && occupied(layer, row + 1, col + 1);
    if (!right) {
        gui_surface_draw_rect(&window_surface, {x + FACE_SIZE, y + 2, 2, FACE_SIZE - 2}, EDGE);
        gui_surface_draw_h_seg(&window_surface, x + FACE_SIZE, y + 1, 1, EDGE);
    }
    if (!below) {
        gui_surface_draw_rect(&window_surface, {x + 2, y + FACE_SIZE, FACE_SIZE - 2, 2}, EDGE);
        gui_surface_draw_h_seg(&window_surface, x + 1, y + FACE_SIZE, 1, EDGE);
    }
    if (!corner)
        gui_surface_draw_rect(&window_surface, {x + FACE_SIZE, y + FACE_SIZE, 2, 2}, EDGE);
    show_area(area);
}

// The tile and every higher one that overlaps it from the right or below,
// which its drawing would otherwise paint over.
void mark_tile_dirty(int layer, int col, int row)
{
    if (col >= COLS || row >= ROWS || !occupied(layer, row, col))
        return;
    dirty[cell(layer, row, col)] = 1;
    static constexpr int offsets[3][2] = {{1, 0}, {0, 1}, {1, 1}};
    for (const auto &offset : offsets) {
        int c = col + offset[0], r = row + offset[1];
        if (c >= COLS || r >= ROWS)
            continue;
        for (int above = layer + 1; above < LAYERS; above++)
            mark_tile_dirty(above, c, r);
    }
}

// Erased cells first, then the tiles bottom layer first, so that each
// covers what it should.
void draw_dirty_tiles()
{
    for (int pass = 0; pass < 2; pass++)
        for (int layer = 0; layer < LAYERS; layer++)
            for (int row = 0; row < ROWS; row++)
                for (int col = 0; col < COLS; col++) {
                    int i = cell(layer, row, col);
                    if (dirty[i] && (pass == 1 || board[i] == 0)) {
                        draw_tile(layer, col, row);
                        dirty[i] = 0;
                    }
                }
}

// Empties the cell and marks what its erasure touches: every tile of every
// layer around it.
void mark_removed_tile(int layer, int col, int row)
{
    board[cell(layer, row, col)] = 0;
    dirty[cell(layer, row, col)] = 1;
    for (int l = 0; l < LAYERS; l++)
        for (int r = row - 1; r <= row + 1; r++)
            for (int c = col - 1; c <= col + 1; c++)
                if (r >= 0 && r < ROWS && c >= 0 && c < COLS)
                    mark_tile_dirty(l, c, r);
}

void remove_tile(int layer, int col, int row)
{
    mark_removed_tile(layer, col, row);
    draw_dirty_tiles();
}

// The whole board afresh, bottom layer first.
void draw_board()
{
    gui_surface_draw_rect(&window_surface, BOARD_RECT, BG_COLOR);
    for (int i = 0; i < CELLS; i++)
        dirty[i] = board[i] != 0;
    gui_rect drawn = BOARD_RECT;
    board_drawn = &drawn;
    draw_dirty_tiles();
    board_drawn = nullptr;
    gui_wm_render_window_region(&window, drawn);
}

// The tiles on the board change places; the occupied cells stay. Nothing
// makes the deal solvable: S is the way on.
void shuffle_tiles()
{
    if (state == STATE_WON)
        return;
    uint8_t kinds[CELLS];
    int n = 0;
    for (uint8_t kind : board)
        if (kind)
            kinds[n++] = kind;
    card_deck_shuffle(kinds, n);
    n = 0;
    for (uint8_t &kind : board)
        if (kind)
            kind = kinds[n++];

    sel_col = -1;
    valid_moves = count_valid_moves();
    state = valid_moves <= 0 ? STATE_STUCK : STATE_PLAYING;
    draw_board();
    update_status();
}

// The starting position with the kinds in order, four by four, then shuffled.
void init_tiles()
{
    int k = 0;
    for (int i = 0; i < CELLS; i++)
        board[i] = board_layout.bytes[i] ? static_cast<uint8_t>(k++ / COPIES + 1) : 0;
    shuffle_tiles();
}

void new_game()
{
    sel_col = -1;
    remaining_pairs = PAIRS;
    state = STATE_PLAYING;
    init_tiles();
}

void redraw_tile(int layer, int col, int row)
{
    mark_tile_dirty(layer, col, row);
    draw_dirty_tiles();
}

void take_pair(int layer, int col, int row)
{
    remaining_pairs--;
    remove_tile(layer, col, row);
    remove_tile(sel_layer, sel_col, sel_row);
    sel_col = -1;
    valid_moves = count_valid_moves();
    if (remaining_pairs == 0)
        state = STATE_WON;
    else if (valid_moves == 0)
        state = STATE_STUCK;
    update_status();
}

// The highest face under the point, the first in row and column order
// among those of one layer; false where there is none.
bool find_tile_at(int x, int y, int *layer, int *row, int *col)
{
    for (*layer = LAYERS - 1; *layer >= 0; --*layer)
        for (*row = 0; *row < ROWS; ++*row)
            for (*col = 0; *col < COLS; ++*col) {
                gui_rect face = {tile_x(*layer, *col), tile_y(*layer, *row), FACE_SIZE, FACE_SIZE};
                if (occupied(*layer, *row, *col) && gui_rect_contains_point(face, x, y))
                    return true;
            }
    return false;
}

void on_board_pointer_up(gui_widget *, krn_event, int x, int y)
{
    int layer, row, col;
    if (state != STATE_PLAYING || !find_tile_at(x, y, &layer, &row, &col))
        return;
    // The face found may be one that lies under another's shadow: a tile
    // that is not free takes no click.
    if (!is_tile_free(layer, col, row))
        return;
    if (is_selected(layer, row, col)) {
        sel_col = -1;
        redraw_tile(layer, col, row);
        update_status();
    } else if (sel_col < 0) {
        sel_layer = layer, sel_row = row, sel_col = col;
        redraw_tile(layer, col, row);
        update_status();
    } else if (board[cell(layer, row, col)] == board[cell(sel_layer, sel_row, sel_col)]) {
        take_pair(layer, col, row);
    } else {
        int selected_col = sel_col;
        sel_col = -1;
        redraw_tile(sel_layer, selected_col, sel_row);
        gui_status_set_for(&window, "No match");
    }
}

void on_key_down(gui_window *, krn_event event)
{
    uint8_t scancode = event.data & 0xFF;
    if (scancode == SCANCODE_R)
        new_game();
    else if (scancode == SCANCODE_S)
        shuffle_tiles();
}

void init_app()
{
    window.on_key_down = on_key_down;
    window.on_activate = [](gui_window *) { update_status(); };
    gui_window_init(&window, &window_surface, window_pixels, {WIDTH, HEIGHT}, "Mahjong", BG_COLOR,
                    widgets, 3, &title_bar, &close_button);
    board_widget.rect = BOARD_RECT;
    board_widget.on_pointer_up = on_board_pointer_up;
    gui_window_add_widget(&window, &board_widget);
    new_game();
}

void show_app()
{
    gui_wm_add_window(&window);
}

} // namespace

gui_app app_mahjong = {&glyph_mn_central_icon, init_app, show_app};

void app_mahjong_draw_board()
{
    draw_board();
}

bool app_mahjong_find_free_pair(app_mahjong_tile *a, app_mahjong_tile *b)
{
    for (int kind = 1; kind <= TILE_KINDS; kind++) {
        int found = 0;
        for (int layer = LAYERS - 1; layer >= 0; layer--)
            for (int row = 0; row < ROWS; row++)
                for (int col = 0; col < COLS; col++) {
                    if (board[cell(layer, row, col)] != kind || !is_tile_free(layer, col, row))
                        continue;
                    *(found == 0 ? a : b) = {layer, row, col};
                    if (++found == 2)
                        return true;
                }
    }
    return false;
}

gui_rect app_mahjong_tile_face(app_mahjong_tile tile)
{
    return {tile_x(tile.layer, tile.col), tile_y(tile.layer, tile.row), FACE_SIZE, FACE_SIZE};
}

int app_mahjong_count_redrawn(app_mahjong_tile a, app_mahjong_tile b)
{
    const app_mahjong_tile leaving[2] = {b, a};
    uint8_t kinds[2];
    int tiles = 0;
    for (int i = 0; i < 2; i++) {
        const app_mahjong_tile &t = leaving[i];
        kinds[i] = board[cell(t.layer, t.row, t.col)];
        mark_removed_tile(t.layer, t.col, t.row);
        for (uint8_t &flag : dirty) {
            tiles += flag;
            flag = 0;
        }
    }
    for (int i = 0; i < 2; i++)
        board[cell(leaving[i].layer, leaving[i].row, leaving[i].col)] = kinds[i];
    return tiles;
}
