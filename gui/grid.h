// Grid layout: equal cells in rows and columns with one-pixel gaps.
#pragma once

#include <stdint.h>

#include "gui/window.h"

struct gui_grid {
    int32_t cell_width;
    int32_t cell_height;
    int32_t cols;
    int32_t rows;
    int32_t x; // the top-left cell's corner, window-local
    int32_t y;
};

// All cells and the gaps between them.
gui_rect gui_grid_rect(const gui_grid *g);
// Not checked against cols and rows: outside values give rectangles outside.
gui_rect gui_grid_cell_rect(const gui_grid *g, int col, int row);
// Fills the grid's rectangle (the colour of the gaps) and renders it.
void gui_grid_draw_background(const gui_grid *g, gui_window *w, gui_color color);
