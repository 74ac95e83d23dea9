// Widgets: rectangular interactive elements inside a window. A kind of
// widget is an init function that fills the record's slots; applications
// replace single slots, often calling the replaced handler first.
#pragma once

#include "gui/bitmap.h"
#include "gui/rect.h"
#include "kernel/event.h"

struct gui_window;
struct gui_widget;

// x and y are the pointer position relative to the window's top-left corner
// (not the widget's); the event is as it came from the queue.
typedef void (*gui_pointer_callback)(gui_widget *w, krn_event event, int x, int y);

struct gui_widget {
    gui_window *window; // set when added to a window
    gui_rect rect;      // relative to the window's surface
    int data1;          // the application's own; the window system never reads these two
    int data2;
    int toggled;        // drawn pressed even when not pressed
    int press_on_enter; // pressed by entering it while the pointer is captured
    int keep_pointer;   // once pressed, gets every move, even outside its rect
    int hidden;         // neither drawn nor found
    int borderless;
    void (*draw)(gui_widget *w);
    gui_pointer_callback on_pointer_down;
    gui_pointer_callback on_pointer_up;   // released while this widget is pressed
    gui_pointer_callback on_pointer_out;  // the pressed widget lost the pointer
    gui_pointer_callback on_pointer_move; // moved while this widget is pressed
    gui_pointer_callback on_pointer_alt;  // secondary button
    const char *label;
    const gui_font *font; // null: the 8x16 font
    const gui_bitmap *icon; // drawn instead of the label
};

static_assert(!gui_layout_is_target || sizeof(gui_widget) == 84);
static_assert(!gui_layout_is_target || offsetof(gui_widget, rect) == 4);
static_assert(!gui_layout_is_target || offsetof(gui_widget, keep_pointer) == 36);
static_assert(!gui_layout_is_target || offsetof(gui_widget, draw) == 48);
static_assert(!gui_layout_is_target || offsetof(gui_widget, on_pointer_alt) == 68);
static_assert(!gui_layout_is_target || offsetof(gui_widget, icon) == 80);

// Every redraw goes through here: nothing for a hidden widget or one without
// a draw function.
void gui_widget_draw(gui_widget *w);

// Makes w the selected one of a group of widgets whose selection *selected
// holds, redrawing the one selected before and w in their new looks. Returns
// 0, redrawing nothing, when w was selected already; 1 otherwise.
int gui_widget_select(gui_widget **selected, gui_widget *w);
