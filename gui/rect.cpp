// Rectangle arithmetic. The dirty region, the window manager's redraw and hit
// testing and window dragging are built on these, including their treatment
// of empty and oversized rectangles.
#include "gui/rect.h"

#include "lib/printf.h"

namespace {
int32_t min(int32_t a, int32_t b)
{
    return a < b ? a : b;
}

int32_t max(int32_t a, int32_t b)
{
    return a > b ? a : b;
}
} // namespace

int gui_rect_is_empty(gui_rect r)
{
    return r.width <= 0 || r.height <= 0;
}

gui_rect gui_rect_make(int x, int y, int width, int height)
{
    return {x, y, width, height};
}

gui_rect gui_rect_translate(gui_rect r, int dx, int dy)
{
    return {r.x + dx, r.y + dy, r.width, r.height};
}

gui_rect gui_rect_translate_back(gui_rect r, int dx, int dy)
{
    return {r.x - dx, r.y - dy, r.width, r.height};
}

int gui_rect_contains_point(gui_rect r, int x, int y)
{
    return r.x <= x && x < r.x + r.width && r.y <= y && y < r.y + r.height;
}

gui_rect gui_rect_center(gui_rect r, gui_rect container)
{
    int32_t x = max(container.x + (container.width - r.width) / 2, container.x);
    int32_t y = max(container.y + (container.height - r.height) / 2, container.y);
    return {x, y, r.width, r.height};
}

gui_rect gui_rect_limit(gui_rect r, gui_rect bounds)
{
    // The far edge is applied last, so it wins for a rectangle too big.
    int32_t x = max(r.x, bounds.x);
    if (x + r.width > bounds.x + bounds.width)
        x = bounds.x + bounds.width - r.width;
    int32_t y = max(r.y, bounds.y);
    if (y + r.height > bounds.y + bounds.height)
        y = bounds.y + bounds.height - r.height;
    return {x, y, r.width, r.height};
}

gui_rect gui_rect_shrink(gui_rect r, int n)
{
    return {r.x + n, r.y + n, max(r.width - 2 * n, 0), max(r.height - 2 * n, 0)};
}

gui_rect gui_rect_enclose(gui_rect a, gui_rect b)
{
    if (gui_rect_is_empty(a))
        return b;
    if (gui_rect_is_empty(b))
        return a;
    int32_t left = min(a.x, b.x);
    int32_t top = min(a.y, b.y);
    int32_t right = max(a.x + a.width, b.x + b.width);
    int32_t bottom = max(a.y + a.height, b.y + b.height);
    return {left, top, right - left, bottom - top};
}

gui_rect gui_rect_clip(gui_rect r, gui_rect bounds)
{
    if (r.x < bounds.x) {
        r.width = max(r.width - (bounds.x - r.x), 0);
        r.x = bounds.x;
    }
    if (r.y < bounds.y) {
        r.height = max(r.height - (bounds.y - r.y), 0);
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

void gui_rect_translate_diff(gui_rect from, gui_rect to, gui_rect *strip_x, gui_rect *strip_y)
{
    strip_x->x = from.x > to.x ? to.x + to.width : from.x;
    strip_x->width = from.x > to.x ? from.x - to.x : to.x - from.x;
    strip_x->y = min(from.y, to.y);
    strip_x->height = max(from.y + from.height, to.y + to.height) - strip_x->y;

    strip_y->y = from.y > to.y ? to.y + to.height : from.y;
    strip_y->height = from.y > to.y ? from.y - to.y : to.y - from.y;
    strip_y->x = min(from.x, to.x);
    strip_y->width = max(from.x + from.width, to.x + to.width) - strip_y->x;
}

const char *gui_rect_format(gui_rect r)
{
    static char text[100];
    snprintf(text, sizeof text, "<x: %d, y: %d, w: %d, h: %d>", r.x, r.y, r.width, r.height);
    return text;
}
