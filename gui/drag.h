// Window dragging: while the title bar is held, only an outline of the
// window's future place follows the pointer, straight on the display; on
// release the window moves there in one step.
#pragma once

#include "gui/window.h"

void gui_drag_start(gui_window *w, krn_event event);
void gui_drag_move(krn_event event);
void gui_drag_end();
// For the flush: before its copy, the outline's place joins the dirty
// rectangle; after it, the outline is drawn at the drag's current target.
void gui_drag_clear_outline();
void gui_drag_draw_outline();
