// The push button. Its pressed look comes from the window's pressed widget,
// which the window sets before the down handler and clears before the up.
#include "gui/button.h"

#include "gui/window.h"
#include "gui/wm.h"

namespace {
constexpr gui_color OUTLINE = 0, FACE = 7, FACE_PRESSED = 8, TEXT = 0;
} // namespace

void gui_button_init(gui_widget *w)
{
    w->draw = gui_button_draw;
    w->on_pointer_down = gui_button_on_pointer_down;
    w->on_pointer_up = gui_button_on_pointer_up;
    w->on_pointer_out = gui_button_on_pointer_out;
}

void gui_button_draw(gui_widget *w)
{
    gui_surface *s = w->window->surface;
    gui_rect r = w->rect;
    bool pressed = w->window->pressed_widget == w || w->toggled;
    gui_color fill = pressed ? FACE_PRESSED : FACE;

    if (!w->borderless) {
        gui_surface_draw_border(s, r, OUTLINE);
        r = gui_rect_shrink(r, 1);
    }
    gui_surface_draw_rect(s, r, fill);
    if (w->icon)
        gui_surface_draw_bitmap_centered(s, r, w->icon, 0);
    else if (w->label)
        gui_surface_draw_str_centered(s, r, w->font ? w->font : &fonts[0], w->label, TEXT, fill);
    // The outline reaches the screen with the window's first full render.
    gui_wm_render_window_region(w->window, r);
}

void gui_button_on_pointer_down(gui_widget *w, krn_event, int, int)
{
    gui_widget_draw(w);
}

void gui_button_on_pointer_up(gui_widget *w, krn_event, int, int)
{
    gui_widget_draw(w);
}

void gui_button_on_pointer_out(gui_widget *w, krn_event, int, int)
{
    w->window->pressed_widget = nullptr;
    gui_widget_draw(w);
}
