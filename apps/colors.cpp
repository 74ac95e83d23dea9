// Colors: all 256 entries of the display palette as a 16 x 16 grid of
// swatches. Pressing a swatch (or dragging over the grid) selects it and
// puts its index on the status line; nothing in the palette changes.
#include "apps/apps.h"

#include "data/images.h"
#include "gui/grid.h"
#include "gui/status.h"
#include "gui/window.h"
#include "gui/wm.h"

namespace {

constexpr int WIDTH = 305, HEIGHT = 328;
constexpr int COLOR_COUNT = 256;
constexpr gui_color BG_COLOR = 0, FRAME_COLOR = 0;

uint8_t window_pixels[WIDTH * HEIGHT];
gui_surface window_surface;
gui_window window;
gui_widget title_bar;
gui_widget close_button;
gui_widget *widgets[2 + COLOR_COUNT];
gui_widget color_buttons[COLOR_COUNT];
gui_grid grid;

// Swatch 0 is selected from the start; its black frame on black is unseen.
gui_widget *active_color_button = &color_buttons[0];

void update_status()
{
    if (!active_color_button) {
        gui_status_set_for(&window, "");
        return;
    }
    int index = active_color_button->data2;
    gui_status_set_for(&window, "Hex:%02x Dec:%d", index, index);
}

// The selected swatch has a one-pixel black frame; the pressed state is not
// shown.
void draw_color_button(gui_widget *w)
{
    gui_color color = w->data2 & 0xFF;
    if (w == active_color_button) {
        gui_surface_draw_rect(&window_surface, w->rect, FRAME_COLOR);
        gui_surface_draw_rect(&window_surface, gui_rect_shrink(w->rect, 1), color);
    } else {
        gui_surface_draw_rect(&window_surface, w->rect, color);
    }
    gui_wm_render_window_region(w->window, w->rect);
}

void on_color_button_press(gui_widget *w, krn_event, int, int)
{
    if (gui_widget_select(&active_color_button, w))
        update_status();
}

void init_app()
{
    window.on_activate = [](gui_window *) { update_status(); };
    gui_window_init(&window, &window_surface, window_pixels, {WIDTH, HEIGHT}, "Colors", BG_COLOR,
                    widgets, 2 + COLOR_COUNT, &title_bar, &close_button);

    // The gaps between the swatches show the black client area.
    grid = {18, 18, 16, 16, 1, 24};
    for (int i = 0; i < COLOR_COUNT; i++) {
        gui_widget *swatch = &color_buttons[i];
        swatch->rect = gui_grid_cell_rect(&grid, i % grid.cols, i / grid.cols);
        swatch->data2 = i;
        swatch->draw = draw_color_button;
        swatch->on_pointer_down = on_color_button_press;
        swatch->press_on_enter = 1;
        gui_window_add_widget(&window, swatch);
    }
}

void show_app()
{
    gui_wm_add_window(&window);
}

} // namespace

gui_app app_colors = {&icon_colors, init_app, show_app};
