// Rectangles: the one geometric type of the graphics and window system.
// Half-open: {x, y, w, h} covers columns x..x+w-1 and rows y..y+h-1. A
// rectangle with a width or height of 0 or less is empty; negative sizes are
// never normalised.
#pragma once

#include <stdint.h>

struct gui_rect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

int gui_rect_is_empty(gui_rect r);
gui_rect gui_rect_make(int x, int y, int width, int height);
gui_rect gui_rect_translate(gui_rect r, int dx, int dy);
gui_rect gui_rect_translate_back(gui_rect r, int dx, int dy);
int gui_rect_contains_point(gui_rect r, int x, int y);
// r's size in the middle of the container, but never left of or above it.
gui_rect gui_rect_center(gui_rect r, gui_rect container);
// r's size moved inside the bounds; one too big ends flush with their far edge.
gui_rect gui_rect_limit(gui_rect r, gui_rect bounds);
// Inset by n on every side (a negative n grows); sizes stop at 0.
gui_rect gui_rect_shrink(gui_rect r, int n);
// The smallest rectangle holding both; an empty one is ignored.
gui_rect gui_rect_enclose(gui_rect a, gui_rect b);
// The part of r inside the bounds; without overlap, a zero size at an edge.
gui_rect gui_rect_clip(gui_rect r, gui_rect bounds);
// The two strips a rectangle of unchanged size uncovers moving from `from`
// to `to`.
void gui_rect_translate_diff(gui_rect from, gui_rect to, gui_rect *strip_x, gui_rect *strip_y);
// "<x: 1, y: -2, w: 3, h: 4>" in a static buffer, overwritten by each call.
const char *gui_rect_format(gui_rect r);
