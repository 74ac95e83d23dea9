// The push button: outlined (unless borderless), grey, darker while pressed,
// with an icon or a label centred on it.
#pragma once

#include "gui/widget.h"

void gui_button_init(gui_widget *w);
void gui_button_draw(gui_widget *w);
// Both only redraw: the window sets or clears its pressed widget first.
void gui_button_on_pointer_down(gui_widget *w, krn_event event, int x, int y);
void gui_button_on_pointer_up(gui_widget *w, krn_event event, int x, int y);
void gui_button_on_pointer_out(gui_widget *w, krn_event event, int x, int y);
