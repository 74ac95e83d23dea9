// Windows: a rectangle on the desktop with a surface of its own, a list of
// widgets and callbacks, and the routing of pointer events to the widgets.
#pragma once

#include <stdint.h>

#include "gui/surface.h"
#include "gui/widget.h"
#include "kernel/event.h"

struct gui_window {
    gui_rect rect;        // on the screen; the surface's size for framed windows
    gui_surface *surface; // the application's
    int visible;          // while 0, nothing of it reaches the screen
    int active;           // the top window
    const char *title;
    gui_color bg_color; // the client area's
    gui_widget **widgets;
    uint32_t widget_count;
    uint32_t widget_capacity; // the frame's two widgets included
    gui_widget *pressed_widget; // holds the pointer
    void (*on_key_down)(gui_window *w, krn_event event);
    void (*on_key_up)(gui_window *w, krn_event event);
    void (*on_tick)(gui_window *w);
    void (*on_active_change)(gui_window *w); // after the frame was redrawn
    // Became the active window, after on_active_change: the status line was
    // cleared, so what the application shows there goes back in here.
    void (*on_activate)(gui_window *w);
};

static_assert(!gui_layout_is_target || sizeof(gui_window) == 72);
static_assert(!gui_layout_is_target || offsetof(gui_window, surface) == 16);
static_assert(!gui_layout_is_target || offsetof(gui_window, bg_color) == 32);
static_assert(!gui_layout_is_target || offsetof(gui_window, widgets) == 36);
static_assert(!gui_layout_is_target || offsetof(gui_window, pressed_widget) == 48);
static_assert(!gui_layout_is_target || offsetof(gui_window, on_active_change) == 64);
static_assert(!gui_layout_is_target || offsetof(gui_window, on_activate) == 68);

// {0, 0, width, height}: the whole window in its own coordinates.
gui_rect gui_window_area(gui_window *w);
// Centres the window in the desktop and draws outline, client area, title
// bar and close button into its surface.
void gui_window_init_frame(gui_window *w, gui_widget *title_bar, gui_widget *close_button);
// An application's window from its statics: the surface of the given size
// over its pixels, the title, the client area's colour and the widget array
// of that capacity, then the frame. The callbacks it uses are set before.
void gui_window_init(gui_window *w, gui_surface *surface, uint8_t *pixels, gui_size size,
                     const char *title, gui_color bg_color, gui_widget **widgets,
                     uint32_t widget_capacity, gui_widget *title_bar, gui_widget *close_button);
// Adds and draws the widget: 0, or -1 (nothing changed) when the window is full.
int gui_window_add_widget(gui_window *w, gui_widget *widget);
// The first widget added, not hidden, that holds the window-local point.
gui_widget *gui_window_find_widget_at(gui_window *w, int x, int y);

void gui_window_on_pointer_down(gui_window *w, krn_event event);
// Only while the pointer is captured by this window.
void gui_window_on_pointer_move(gui_window *w, krn_event event);
// To the pressed widget, wherever the pointer is.
void gui_window_on_pointer_up(gui_window *w, krn_event event);
// Ignored while a widget is pressed; never presses one.
void gui_window_on_pointer_alt(gui_window *w, krn_event event);
void gui_window_on_pointer_out(gui_window *w, krn_event event, int x, int y);
// Redraws the frame widgets, then tells the application: on_active_change,
// then on_activate if the window is now the active one.
void gui_window_on_active_change(gui_window *w);
