// Comparison and printing of rectangles for test assertions.
#pragma once

#include <ostream>

#include "gui/rect.h"

inline bool operator==(gui_rect a, gui_rect b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

inline std::ostream &operator<<(std::ostream &out, gui_rect r)
{
    return out << "{" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << "}";
}
