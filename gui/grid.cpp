// Grid layout arithmetic: cells of one size with one-pixel gaps between.
#include "gui/grid.h"

#include "gui/wm.h"

gui_rect gui_grid_rect(const gui_grid *g)
{
    // Three columns of 10 give 32, two gaps included; no columns give -1, which counts as empty.
    return {g->x, g->y, g->cols * g->cell_width + g->cols - 1,
            g->rows * g->cell_height + g->rows - 1};
}

gui_rect gui_grid_cell_rect(const gui_grid *g, int col, int row)
{
    // A step is cell plus gap: 10-wide cells put column 2 at x + 22.
    return {g->x + col * (g->cell_width + 1), g->y + row * (g->cell_height + 1), g->cell_width,
            g->cell_height};
}

void gui_grid_draw_background(const gui_grid *g, gui_window *w, gui_color color)
{
    gui_rect r = gui_grid_rect(g);
    // Paints over the cells too, so they must be drawn afterwards.
    gui_surface_draw_rect(w->surface, r, color);
    gui_wm_render_window_region(w, r);
}
