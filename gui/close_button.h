// The close button in a window's top-right corner.
#pragma once

#include "gui/widget.h"

void gui_close_button_init(gui_widget *w, gui_window *win);
void gui_close_button_draw(gui_widget *w);
void gui_close_button_on_pointer_up(gui_widget *w, krn_event event, int x, int y);
