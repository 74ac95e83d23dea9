// What Mahjong offers beside its window, for the kernel's benchmark to
// measure its drawing: the whole board drawn afresh, a free pair found, its
// tiles' faces, and the tiles that the pair's leaving draws again. The clicks
// themselves go in through the board widget's on_pointer_up.
#pragma once

#include "gui/rect.h"

struct app_mahjong_tile {
    int layer; // 0, the bottom, to 3
    int row;
    int col;
};

// The whole board afresh, as a shuffle or a new game draws it.
void app_mahjong_draw_board();
// Two free tiles of one kind, of the first kind that has two, each the first
// found from the top layer down in row and column order; false when none.
bool app_mahjong_find_free_pair(app_mahjong_tile *a, app_mahjong_tile *b);
// Where the tile's face lies, window-local.
gui_rect app_mahjong_tile_face(app_mahjong_tile tile);
// How many tiles the pair's leaving draws again, b's first, as a click on b
// with a selected draws them. Nothing changes.
int app_mahjong_count_redrawn(app_mahjong_tile a, app_mahjong_tile b);
