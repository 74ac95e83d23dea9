// Windows and the routing of pointer events to their widgets. A widget is
// pressed while the window's pressed_widget points at it: set on a press (or
// on entering a press_on_enter widget while captured), cleared on the
// release, on leaving, or by a new press.
#include "gui/window.h"

#include "gui/close_button.h"
#include "gui/title_bar.h"
#include "gui/wm.h"

namespace {

constexpr gui_color OUTLINE = 0;

// Window-local coordinates of a pointer event; negative left of or above it.
int local_x(const gui_window *w, krn_event event)
{
    // The low half of data holds the screen x, the high half the screen y. The cast keeps the
    // subtraction signed: a pointer at x 90 over a window at x 100 gives -10.
    return static_cast<int>(event.data & 0xFFFF) - w->rect.x;
}

int local_y(const gui_window *w, krn_event event)
{
    return static_cast<int>(event.data >> 16) - w->rect.y;
}

// The pressed widget loses the pointer.
void release_pressed(gui_window *w, krn_event event, int x, int y)
{
    // Callers check that a widget is pressed; null is not handled here. The field is cleared
    // before the callback, which therefore already finds nothing pressed.
    gui_widget *pressed = w->pressed_widget;
    w->pressed_widget = nullptr;
    if (pressed->on_pointer_out)
        pressed->on_pointer_out(pressed, event, x, y);
}

void press(gui_window *w, gui_widget *widget, krn_event event, int x, int y)
{
    w->pressed_widget = widget;
    if (widget->on_pointer_down)
        widget->on_pointer_down(widget, event, x, y);
}

} // namespace

gui_rect gui_window_area(gui_window *w)
{
    return {0, 0, w->rect.width, w->rect.height};
}

void gui_window_init_frame(gui_window *w, gui_widget *title_bar, gui_widget *close_button)
{
    int width = w->surface->size.width, height = w->surface->size.height;
    // The container must have its size by now, which gui_wm_init sets.
    w->rect = gui_rect_center({0, 0, width, height}, gui_wm_container);
    gui_surface_draw_border(w->surface, {0, 0, width, height}, OUTLINE);
    // Leaves the title bar's 24 rows and the outline alone: for 200 x 100 this is {1, 24, 198,
    // 75}, rows 24 to 98, with the bottom outline in row 99.
    gui_surface_draw_rect(w->surface, {1, 24, width - 2, height - 25}, w->bg_color);
    // Each init fills the draw slot before the add, which draws at once. The title bar goes in
    // first, so a point both widgets hold is found as the title bar's.
    gui_title_bar_init(title_bar, w);
    gui_window_add_widget(w, title_bar);
    gui_close_button_init(close_button, w);
    gui_window_add_widget(w, close_button);
}

void gui_window_init(gui_window *w, gui_surface *surface, uint8_t *pixels, gui_size size,
                     const char *title, gui_color bg_color, gui_widget **widgets,
                     uint32_t widget_capacity, gui_widget *title_bar, gui_widget *close_button)
{
    *surface = {size, size.width, pixels};
    w->surface = surface;
    w->title = title;
    w->bg_color = bg_color;
    w->widgets = widgets;
    w->widget_capacity = widget_capacity;
    // Comes last because the frame reads the surface, title, colour and widget array. widget_count
    // is not reset here, so it must be 0 on entry.
    gui_window_init_frame(w, title_bar, close_button);
}

int gui_window_add_widget(gui_window *w, gui_widget *widget)
{
    if (w->widget_count >= w->widget_capacity)
        return -1;
    // Set before the draw below: draw functions such as the title bar's reach the surface through
    // it.
    widget->window = w;
    w->widgets[w->widget_count++] = widget;
    gui_widget_draw(widget);
    return 0;
}

gui_widget *gui_window_find_widget_at(gui_window *w, int x, int y)
{
    for (uint32_t i = 0; i < w->widget_count; i++) {
        gui_widget *widget = w->widgets[i];
        if (!widget->hidden && gui_rect_contains_point(widget->rect, x, y))
            return widget;
    }
    return nullptr;
}

void gui_window_on_pointer_down(gui_window *w, krn_event event)
{
    int x = local_x(w, event), y = local_y(w, event);
    // A widget still held gets on_pointer_out, not on_pointer_up, even if the new press lands on
    // it again.
    if (w->pressed_widget)
        release_pressed(w, event, x, y);
    if (gui_widget *widget = gui_window_find_widget_at(w, x, y))
        press(w, widget, event, x, y);
}

void gui_window_on_pointer_move(gui_window *w, krn_event event)
{
    int x = local_x(w, event), y = local_y(w, event);
    gui_widget *prev = w->pressed_widget;
    gui_widget *hit = gui_window_find_widget_at(w, x, y);

    // A keep_pointer widget such as the title bar stays pressed wherever the pointer goes, so a
    // drag survives leaving the bar.
    if (prev && (hit == prev || prev->keep_pointer)) {
        if (prev->on_pointer_move)
            prev->on_pointer_move(prev, event, x, y);
        return;
    }
    if (prev)
        release_pressed(w, event, x, y);
    // Sliding from one press_on_enter widget to another gives the first on_pointer_out, then the
    // second on_pointer_down.
    if (hit && hit->press_on_enter)
        press(w, hit, event, x, y);
}

void gui_window_on_pointer_up(gui_window *w, krn_event event)
{
    gui_widget *pressed = w->pressed_widget;
    if (!pressed)
        return;
    w->pressed_widget = nullptr;
    // No hit test is made, so a keep_pointer widget can be released with coordinates outside its
    // rect.
    if (pressed->on_pointer_up)
        pressed->on_pointer_up(pressed, event, local_x(w, event), local_y(w, event));
}

void gui_window_on_pointer_alt(gui_window *w, krn_event event)
{
    if (w->pressed_widget)
        return;
    int x = local_x(w, event), y = local_y(w, event);
    gui_widget *widget = gui_window_find_widget_at(w, x, y);
    if (widget && widget->on_pointer_alt)
        widget->on_pointer_alt(widget, event, x, y);
}

void gui_window_on_pointer_out(gui_window *w, krn_event event, int x, int y)
{
    // x and y are handed on as given, not worked out from the event.
    if (w->pressed_widget)
        release_pressed(w, event, x, y);
}

void gui_window_on_active_change(gui_window *w)
{
    // The frame's widgets are the ones along the top edge.
    for (uint32_t i = 0; i < w->widget_count; i++)
        if (w->widgets[i]->rect.y == 0)
            gui_widget_draw(w->widgets[i]);
    // Called on losing the active state too, even by a window being removed, which is invisible by
    // then.
    if (w->on_active_change)
        w->on_active_change(w);
    // Whoever made it active has just cleared the status line.
    if (w->active && w->on_activate)
        w->on_activate(w);
}
