// The title bar: the caption on amber for the active window, on grey
// otherwise; pressing it starts a drag, which it keeps feeding while held.
#include "gui/title_bar.h"

#include "gui/drag.h"
#include "gui/window.h"
#include "gui/wm.h"
#include "lib/printf.h"

namespace {
constexpr gui_color OUTLINE = 0, FACE = 7, FACE_ACTIVE = 14, TEXT = 0;
constexpr int HEIGHT = 24;
constexpr int CAPTION_MARGIN = 2; // the outline and one column of face
} // namespace

void gui_title_bar_init(gui_widget *w, gui_window *win)
{
    // It shares its right column with the close button's outline.
    w->rect = {0, 0, win->surface->size.width - 23, HEIGHT};
    w->keep_pointer = 1;
    w->draw = gui_title_bar_draw;
    w->on_pointer_down = gui_title_bar_on_pointer_down;
    w->on_pointer_move = gui_title_bar_on_pointer_move;
    w->on_pointer_up = gui_title_bar_on_pointer_up;
}

void gui_title_bar_draw(gui_widget *w)
{
    gui_window *win = w->window;
    gui_surface *s = win->surface;
    gui_rect r = w->rect;
    gui_color color = win->active ? FACE_ACTIVE : FACE;

    // Cut to the whole characters that fit inside the bar's outline and a
    // column of face on each side; centred, a shorter caption lands where
    // it would uncut.
    const gui_font *font = &fonts[0];
    char caption[64];
    snprintf(caption, sizeof caption, "   %s", win->title);
    int fit = (r.width - 2 * CAPTION_MARGIN) / font->width;
    if (fit < 0)
        fit = 0;
    if (fit < static_cast<int>(sizeof caption))
        caption[fit] = 0;

    gui_surface_draw_border(s, r, OUTLINE);
    if (win->active) {
        r = gui_rect_shrink(r, 1);
        gui_surface_draw_border(s, r, FACE_ACTIVE);
    }
    gui_surface_draw_rect(s, gui_rect_shrink(r, 1), color);
    gui_surface_draw_str_centered(s, w->rect, font, caption, TEXT, color);
    gui_wm_render_window_region(win, w->rect);
}

void gui_title_bar_on_pointer_down(gui_widget *w, krn_event event, int, int)
{
    gui_drag_start(w->window, event);
}

void gui_title_bar_on_pointer_move(gui_widget *, krn_event event, int, int)
{
    gui_drag_move(event);
}

void gui_title_bar_on_pointer_up(gui_widget *, krn_event, int, int)
{
    gui_drag_end();
}
