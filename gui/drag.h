// The outline of a window being dragged, drawn straight onto the display.
#pragma once

// Marks the outline's area dirty, so the flush paints over it.
void gui_drag_clear_outline();
// Draws the outline at the drag's current position, if a drag is on.
void gui_drag_draw_outline();
