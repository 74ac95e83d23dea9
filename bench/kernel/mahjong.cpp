// Mahjong's drawing, with the game itself compiled in: the whole board as a
// shuffle or a new game draws it, and the pair a click takes, which draws
// again only the tiles around the two that leave.
#include "apps/mahjong.cpp"

#include "bench/kernel/bench.h"
#include "kernel/debug.h"
#include "lib/printf.h"
#include "lib/string.h"

namespace {

constexpr int TILE_BYTES = 28 * 28;
constexpr int STATUS_BYTES = 720 * 16; // the status line's text area

struct cell_place {
    int layer, row, col;
};

cell_place first, second;
uint8_t saved_board[sizeof board];
krn_event up;
int up_x, up_y;

// The first two free tiles of one kind, from the top layer down.
bool find_free_pair(cell_place *a, cell_place *b)
{
    for (int kind = 1; kind <= 36; kind++) {
        int found = 0;
        for (int layer = 3; layer >= 0; layer--)
            for (int row = 0; row < 8; row++)
                for (int col = 0; col < 14; col++) {
                    if (board[cell(layer, row, col)] != kind || !is_tile_free(layer, col, row))
                        continue;
                    *(found == 0 ? a : b) = {layer, row, col};
                    if (++found == 2)
                        return true;
                }
    }
    return false;
}

int dirty_count()
{
    int n = 0;
    for (uint8_t flag : dirty)
        n += flag;
    return n;
}

// The second tile's click, its first one selected.
void set_up()
{
    memcpy(board, saved_board, sizeof board);
    sel_layer = first.layer, sel_row = first.row, sel_col = first.col;
    remaining_pairs = 72;
    state = STATE_PLAYING;
}

} // namespace

void bench_mahjong()
{
    gui_run_app(&app_mahjong);
    // The board's background, every tile drawn into the window over it,
    // then the board brought to the back buffer. Against the board's bytes
    // copied once, and against what is written at the least: the board
    // filled, each tile's 28x28 drawn, the board copied.
    gui_fb_flush();
    bench_step([] { draw_board(); });
    int board_bytes = BOARD_RECT.width * BOARD_RECT.height;
    bench_report_operation("Mahjong: the whole board of 144 tiles drawn",
                           bench_copy_floor(board_bytes), "rep movsd of the board's bytes", 150);
    bench_report_operation_again(
        "Mahjong: the whole board of 144 tiles drawn",
        bench_fill_floor(board_bytes + 144 * TILE_BYTES) + bench_copy_floor(board_bytes),
        "rep stosd of board and tiles + movsd of board");

    if (!find_free_pair(&first, &second)) {
        krn_debug_printf("Bench: Mahjong has no free pair\n");
        return;
    }
    memcpy(saved_board, board, sizeof board);
    // The tiles the two removals draw, as the game marks them.
    set_up();
    mark_removed_tile(second.layer, second.col, second.row);
    int tiles = dirty_count();
    draw_dirty_tiles();
    mark_removed_tile(first.layer, first.col, first.row);
    tiles += dirty_count();
    draw_dirty_tiles();

    up_x = tile_x(second.layer, second.col) + 12;
    up_y = tile_y(second.layer, second.row) + 12;
    up = bench_event(KRN_EVENT_POINTER_UP, window.rect.x + up_x, window.rect.y + up_y);
    set_up();
    gui_fb_flush();
    bench_step([] { on_board_pointer_up(&board_widget, up, up_x, up_y); });
    char what[64];
    snprintf(what, sizeof what, "Mahjong: a pair taken, %d tiles drawn again", tiles);
    bench_report_operation(what, bench_copy_floor(tiles * TILE_BYTES + STATUS_BYTES),
                           "rep movsd of the bytes repainted");
    bench_close_all();
}
