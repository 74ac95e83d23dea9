// The title bar: shows the window's title and whether it is active, and
// drags the window.
#pragma once

#include "gui/widget.h"

void gui_title_bar_init(gui_widget *w, gui_window *win);
void gui_title_bar_draw(gui_widget *w);
void gui_title_bar_on_pointer_down(gui_widget *w, krn_event event, int x, int y);
void gui_title_bar_on_pointer_move(gui_widget *w, krn_event event, int x, int y);
void gui_title_bar_on_pointer_up(gui_widget *w, krn_event event, int x, int y);
