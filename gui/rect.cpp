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
