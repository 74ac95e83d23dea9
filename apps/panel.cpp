// The launcher: a column of application icons along the right edge of the
// screen, ten to a page, with two buttons at the bottom to turn the pages.
// Its window has no frame and sits in the window manager's panel slot, where
// nothing covers or closes it.
#include "apps/apps.h"
#include "gui/button.h"
#include "gui/wm.h"

namespace {

constexpr int WIDTH = 64, HEIGHT = 600;
constexpr int SLOTS = 10;
constexpr gui_color FACE = 7, EDGE = 0;

uint8_t window_pixels[WIDTH * HEIGHT];
gui_surface window_surface;
gui_window window;
gui_widget *widgets[SLOTS + 2];
gui_widget app_buttons[SLOTS];
gui_widget prev_button;
gui_widget next_button;
int current_page;

uint32_t page_count()
{
    return (gui_apps_count + SLOTS - 1) / SLOTS;
}

void set_page(int page)
{
    current_page = page;
    gui_surface_draw_rect(&window_surface, {1, 0, WIDTH - 1, 576}, FACE);
    for (int k = 0; k < SLOTS; k++) {
        uint32_t i = page * SLOTS + k;
        gui_widget *button = &app_buttons[k];
        if (i < gui_apps_count) {
            button->icon = gui_apps[i]->icon;
            button->data1 = i;
            button->hidden = 0;
            gui_widget_draw(button);
        } else {
            button->hidden = 1;
        }
    }
    gui_wm_render_window_region(&window, gui_window_area(&window));
}

void on_button_pointer_up(gui_widget *w, krn_event event, int x, int y)
{
    gui_button_on_pointer_up(w, event, x, y);
    if (gui_app *app = gui_apps[w->data1])
        gui_run_app(app);
}

void on_next_pointer_up(gui_widget *w, krn_event event, int x, int y)
{
    gui_button_on_pointer_up(w, event, x, y);
    if (current_page < static_cast<int>(page_count()) - 1)
        set_page(current_page + 1);
}

void on_prev_pointer_up(gui_widget *w, krn_event event, int x, int y)
{
    gui_button_on_pointer_up(w, event, x, y);
    if (current_page > 0)
        set_page(current_page - 1);
}

void init_page_button(gui_widget *w, gui_rect rect, const char *label,
                      gui_pointer_callback on_pointer_up)
{
    gui_button_init(w);
    w->rect = rect;
    w->label = label;
    w->borderless = 1;
    w->on_pointer_up = on_pointer_up;
    gui_window_add_widget(&window, w);
}

void init_app()
{
    window_surface = {{WIDTH, HEIGHT}, WIDTH, window_pixels};
    window.rect = {736, 0, WIDTH, HEIGHT};
    window.surface = &window_surface;
    window.visible = 1;
    window.widgets = widgets;
    window.widget_capacity = SLOTS + 2;

    gui_surface_draw_rect(&window_surface, {0, 0, WIDTH, HEIGHT}, FACE);
    // The panel's left edge, down to the status bar's top line.
    gui_surface_draw_v_seg(&window_surface, 0, 0, 577, EDGE);
    for (int k = 0; k < SLOTS; k++) {
        gui_widget *button = &app_buttons[k];
        gui_button_init(button);
        button->rect = {8, 8 + 56 * k, 48, 48};
        button->window = &window;
        button->on_pointer_up = on_button_pointer_up;
        button->hidden = 1;
        gui_window_add_widget(&window, button);
    }
    init_page_button(&prev_button, {1, 576, 31, 24}, "<", on_prev_pointer_up);
    init_page_button(&next_button, {32, 576, 32, 24}, ">", on_next_pointer_up);
    set_page(0);
}

void show_app()
{
    gui_wm_set_panel_window(&window);
}

} // namespace

gui_app app_panel = {nullptr, init_app, show_app};
