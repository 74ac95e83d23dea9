// Mahjong's drawing, through the game's own interface (apps/mahjong.h) and
// its board widget: the whole board as a shuffle or a new game draws it, and
// the pair a click takes, which draws again only the tiles around the two
// that leave.
#include "apps/mahjong.h"

#include "apps/apps.h"
#include "bench/kernel/bench.h"
#include "gui/main.h"
#include "gui/wm.h"
#include "kernel/debug.h"
#include "lib/printf.h"

namespace {

constexpr int TILE_BYTES = 28 * 28;
constexpr int STATUS_BYTES = 720 * 16; // the status line's text area

gui_widget *board;
krn_event up;
int up_x, up_y;

// A release on the tile's face, as the window hands it to the board.
void aim_at(gui_window *w, app_mahjong_tile tile)
{
    gui_rect face = app_mahjong_tile_face(tile);
    up_x = face.x + 12;
    up_y = face.y + 12;
    up = bench_event(KRN_EVENT_POINTER_UP, w->rect.x + up_x, w->rect.y + up_y);
}

} // namespace

void bench_mahjong()
{
    gui_run_app(&app_mahjong);
    gui_window *w = gui_wm_top_window();
    board = w->widgets[2]; // the game's one widget, after the frame's two
    // The board's background, every tile drawn into the window over it,
    // then the board brought to the back buffer. Against the board's bytes
    // copied once, and against what is written at the least: the board
    // filled, each tile's 28x28 drawn, the board copied.
    gui_fb_flush();
    bench_step(app_mahjong_draw_board);
    int board_bytes = bench_area(board->rect);
    bench_report_operation("Mahjong: the whole board of 144 tiles drawn",
                           bench_copy_floor(board_bytes), "rep movsd of the board's bytes", 150);
    bench_report_operation_again(
        "Mahjong: the whole board of 144 tiles drawn",
        bench_fill_floor(board_bytes + 144 * TILE_BYTES) + bench_copy_floor(board_bytes),
        "rep stosd of board and tiles + movsd of board");

    app_mahjong_tile first, second;
    if (!app_mahjong_find_free_pair(&first, &second)) {
        krn_debug_printf("Bench: Mahjong has no free pair\n");
        return;
    }
    // The first tile's click selects it; the second's takes the pair.
    int tiles = app_mahjong_count_redrawn(first, second);
    aim_at(w, first);
    board->on_pointer_up(board, up, up_x, up_y);
    aim_at(w, second);
    gui_fb_flush();
    bench_step([] { board->on_pointer_up(board, up, up_x, up_y); });
    char what[64];
    snprintf(what, sizeof what, "Mahjong: a pair taken, %d tiles drawn again", tiles);
    bench_report_operation(what, bench_copy_floor(tiles * TILE_BYTES + STATUS_BYTES),
                           "rep movsd of the bytes repainted");
    bench_close_all();
}
