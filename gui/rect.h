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

// The few that every repaint goes through are defined here, inline: a call
// that passes a rectangle by value costs more than their whole work.
inline int gui_rect_is_empty(gui_rect r)
{
    return r.width <= 0 || r.height <= 0;
}

inline gui_rect gui_rect_make(int x, int y, int width, int height)
{
    return {x, y, width, height};
}

inline gui_rect gui_rect_translate(gui_rect r, int dx, int dy)
{
    return {r.x + dx, r.y + dy, r.width, r.height};
}

inline gui_rect gui_rect_translate_back(gui_rect r, int dx, int dy)
{
    return {r.x - dx, r.y - dy, r.width, r.height};
}

inline int gui_rect_contains_point(gui_rect r, int x, int y)
{
    return r.x <= x && x < r.x + r.width && r.y <= y && y < r.y + r.height;
}

// r's size in the middle of the container, but never left of or above it.
gui_rect gui_rect_center(gui_rect r, gui_rect container);
// r's size moved inside the bounds; one too big ends flush with their far edge.
gui_rect gui_rect_limit(gui_rect r, gui_rect bounds);
// Inset by n on every side (a negative n grows); sizes stop at 0.
gui_rect gui_rect_shrink(gui_rect r, int n);
// The smallest rectangle holding both; an empty one is ignored.
inline gui_rect gui_rect_enclose(gui_rect a, gui_rect b)
{
    if (gui_rect_is_empty(a))
        return b;
    if (gui_rect_is_empty(b))
        return a;
    int32_t left = a.x < b.x ? a.x : b.x;
    int32_t top = a.y < b.y ? a.y : b.y;
    int32_t right = a.x + a.width > b.x + b.width ? a.x + a.width : b.x + b.width;
    int32_t bottom = a.y + a.height > b.y + b.height ? a.y + a.height : b.y + b.height;
    return {left, top, right - left, bottom - top};
}

// The part of r inside the bounds; without overlap, a zero size at an edge.
inline gui_rect gui_rect_clip(gui_rect r, gui_rect bounds)
{
    if (r.x < bounds.x) {
        r.width = r.width - (bounds.x - r.x) > 0 ? r.width - (bounds.x - r.x) : 0;
        r.x = bounds.x;
    }
    if (r.y < bounds.y) {
        r.height = r.height - (bounds.y - r.y) > 0 ? r.height - (bounds.y - r.y) : 0;
        r.y = bounds.y;
    }
    // These go negative for a rectangle beyond the far edge.
    if (r.x + r.width > bounds.x + bounds.width)
        r.width = bounds.x + bounds.width - r.x;
    if (r.y + r.height > bounds.y + bounds.height)
        r.height = bounds.y + bounds.height - r.y;
    if (r.width < 0 || r.height < 0)
        r.width = r.height = 0;
    return r;
}
// The two strips a rectangle of unchanged size uncovers moving from `from`
// to `to`.
void gui_rect_translate_diff(gui_rect from, gui_rect to, gui_rect *strip_x, gui_rect *strip_y);
// "<x: 1, y: -2, w: 3, h: 4>" in a static buffer, overwritten by each call.
const char *gui_rect_format(gui_rect r);
