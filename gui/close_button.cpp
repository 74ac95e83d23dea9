// The close button: a bar on amber for the active window, on grey otherwise.
#include "gui/close_button.h"

#include "gui/button.h"
#include "gui/window.h"
#include "gui/wm.h"

namespace {
constexpr gui_color OUTLINE = 0, FACE = 7, FACE_PRESSED = 8, FACE_ACTIVE = 14, BAR = 0;
constexpr int SIZE = 24;
} // namespace

void gui_close_button_init(gui_widget *w, gui_window *win)
{
    // Runs first, so that the rectangle and handlers set below are the ones that stay.
    gui_button_init(w);
    // Window-local, from the window's width at this moment: a 200-wide window gets columns 176 to
    // 199.
    w->rect = {win->rect.width - SIZE, 0, SIZE, SIZE};
    w->draw = gui_close_button_draw;
    w->on_pointer_up = gui_close_button_on_pointer_up;
}

void gui_close_button_draw(gui_widget *w)
{
    gui_window *win = w->window;
    gui_surface *s = win->surface;
    gui_rect r = w->rect;
    gui_rect bar = gui_rect_center({0, 0, 10, 2}, w->rect);

    gui_surface_draw_border(s, r, OUTLINE);
    gui_color fill;
    if (win->pressed_widget == w || w->toggled) {
        fill = FACE_PRESSED;
    } else {
        fill = win->active ? FACE_ACTIVE : FACE;
        if (win->active) {
            // Ring and fill share a colour: the 20 x 20 fill inside this ring still makes a 22 x
            // 22 face.
            r = gui_rect_shrink(r, 1);
            gui_surface_draw_border(s, r, FACE_ACTIVE);
        }
    }
    gui_surface_draw_rect(s, gui_rect_shrink(r, 1), fill);
    gui_surface_draw_rect(s, bar, BAR);
    // The whole button by w->rect, since r may have been shrunk above.
    gui_wm_render_window_region(win, w->rect);
}

void gui_close_button_on_pointer_up(gui_widget *w, krn_event event, int x, int y)
{
    // Comes before the removal, while the window is still in place.
    gui_button_on_pointer_up(w, event, x, y);
    gui_wm_remove_window(w->window);
}
