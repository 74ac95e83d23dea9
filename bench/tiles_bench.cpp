// Mahjong's drawing, against the floor of the bytes it repaints: the whole
// board as a shuffle or a new game draws it, and the pair a click takes,
// which draws again only the tiles around the two that leave. The game's
// file is compiled in here, so that its own functions do the work, in a
// window open on the desktop.
#include <stdio.h>
#include <string.h>

#include <vector>

#include "apps/apps.h"
#include "bench/bench.h"
#include "data/images.h"
#include "gui/card.h"
#include "gui/fb.h"
#include "gui/status.h"
#include "gui/window.h"
#include "gui/wm.h"
#include "tests/host/runtime.h"

namespace mahjong {
#include "apps/mahjong.cpp"
}

namespace {

constexpr int TILE_BYTES = 28 * 28;
constexpr int STATUS_BYTES = 720 * 16; // the status line's text area
uint8_t source[sizeof gui_fb_pixels];

struct cell_place {
    int layer, row, col;
};

// The first two free tiles of one kind, from the top layer down.
bool find_free_pair(cell_place *a, cell_place *b)
{
    for (int kind = 1; kind <= 36; kind++) {
        int found = 0;
        for (int layer = 3; layer >= 0; layer--)
            for (int row = 0; row < 8; row++)
                for (int col = 0; col < 14; col++) {
                    if (mahjong::board[mahjong::cell(layer, row, col)] != kind ||
                        !mahjong::is_tile_free(layer, col, row))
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
    for (uint8_t flag : mahjong::dirty)
        n += flag;
    return n;
}

} // namespace

int main()
{
    start_desktop();
    vos_rand_init();
    gui_run_app(&mahjong::app_mahjong);

    // Every tile drawn into the window, each reaching the back buffer as it
    // is drawn, then the board's rectangle once more.
    gui_rect board = mahjong::BOARD_RECT;
    int board_bytes = board.width * board.height;
    report("Mahjong: the whole board of 144 tiles drawn", "memcpy of the board's bytes",
           ratio([] { mahjong::draw_board(); },
                 [&] { vos_memcpy(gui_fb_pixels, source, board_bytes); }),
           0);

    // A click on the second tile of a free pair whose first is selected.
    // Each round puts the two back in the board's record; the pixels they
    // leave behind cost the next round's drawing nothing more.
    cell_place a, b;
    if (!find_free_pair(&a, &b))
        return 1;
    std::vector<uint8_t> before(mahjong::board, mahjong::board + sizeof mahjong::board);
    auto set_up = [&] {
        memcpy(mahjong::board, before.data(), before.size());
        mahjong::sel_layer = a.layer, mahjong::sel_row = a.row, mahjong::sel_col = a.col;
        mahjong::remaining_pairs = 72;
        mahjong::state = mahjong::STATE_PLAYING;
    };
    // The tiles the two removals draw, as the game marks them.
    set_up();
    mahjong::mark_removed_tile(b.layer, b.col, b.row);
    int tiles = dirty_count();
    mahjong::draw_dirty_tiles();
    mahjong::mark_removed_tile(a.layer, a.col, a.row);
    tiles += dirty_count();
    mahjong::draw_dirty_tiles();
    int pair_bytes = tiles * TILE_BYTES + STATUS_BYTES;

    gui_window *w = &mahjong::window;
    int x = w->rect.x + mahjong::tile_x(b.layer, b.col) + 12;
    int y = w->rect.y + mahjong::tile_y(b.layer, b.row) + 12;
    krn_event up = event_at(KRN_EVENT_POINTER_UP, x, y);
    char what[96];
    snprintf(what, sizeof what, "Mahjong: a pair taken, %d tiles drawn again", tiles);
    report(what, "memcpy of the bytes repainted",
           ratio([&] {
               set_up();
               mahjong::on_board_pointer_up(&mahjong::board_widget, up, x - w->rect.x,
                                            y - w->rect.y);
           },
                 [&] {
                     vos_memcpy(gui_fb_pixels, source, pair_bytes);
                 }),
           0);
    return mahjong::remaining_pairs == 71 ? 0 : 1;
}
