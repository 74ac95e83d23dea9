// Rectangle arithmetic, including empty, negative and oversized rectangles.
#include <gtest/gtest.h>

#include "gui/rect.h"
#include "tests/host/rect_compare.h"

namespace {

TEST(Rect, EmptinessAndContainment)
{
    // One side of zero or less is enough to make a rectangle empty, whatever the other side is. A
    // negative position has no bearing on it.
    EXPECT_TRUE(gui_rect_is_empty({0, 0, 0, 5}));
    EXPECT_TRUE(gui_rect_is_empty({0, 0, 5, -1}));
    EXPECT_FALSE(gui_rect_is_empty({-10, -10, 1, 1}));

    gui_rect r = {10, 10, 5, 5};
    // The left and top edges belong to the rectangle, the right and bottom ones do not: with x 10
    // and width 5, columns 10 to 14 are inside and 10 + 5 = 15 is the first outside.
    EXPECT_TRUE(gui_rect_contains_point(r, 14, 14));
    EXPECT_TRUE(gui_rect_contains_point(r, 10, 10));
    EXPECT_FALSE(gui_rect_contains_point(r, 15, 10));
    EXPECT_FALSE(gui_rect_contains_point(r, 10, 15));
    // An empty rectangle does not contain even its own corner.
    EXPECT_FALSE(gui_rect_contains_point({10, 10, 0, 5}, 10, 10));
}

TEST(Rect, Operations)
{
    // The calls run while the table is built; the loop below only compares. Centring rounds down,
    // 100 + (31 - 10) / 2 = 110, and a side too long for its bounds starts at their near edge.
    // Limiting lines up the far edges, so a width of 900 in 736 starts at 736 - 900 = -164.
    // Shrinking stops at zero: 3 - 2 * 2 gives width 0, not -1.
    struct {
        const char *what;
        gui_rect result, expected;
    } cases[] = {
        {"make", gui_rect_make(1, 2, -3, 4), {1, 2, -3, 4}},
        {"translate", gui_rect_translate({1, 2, 3, 4}, 10, -20), {11, -18, 3, 4}},
        {"translate back", gui_rect_translate_back({1, 2, 3, 4}, 10, -20), {-9, 22, 3, 4}},
        {"center", gui_rect_center({0, 0, 20, 10}, {100, 100, 50, 31}), {115, 110, 20, 10}},
        {"center too wide", gui_rect_center({0, 0, 80, 10}, {100, 100, 50, 31}), {100, 110, 80, 10}},
        {"center too tall", gui_rect_center({7, 7, 10, 40}, {0, 0, 50, 31}), {20, 0, 10, 40}},
        {"limit", gui_rect_limit({700, 500, 200, 200}, {0, 0, 736, 576}), {536, 376, 200, 200}},
        {"limit too wide", gui_rect_limit({-5, 10, 900, 10}, {0, 0, 736, 576}), {-164, 10, 900, 10}},
        {"limit inside", gui_rect_limit({5, 5, 10, 10}, {0, 0, 736, 576}), {5, 5, 10, 10}},
        {"shrink", gui_rect_shrink({10, 10, 3, 30}, 2), {12, 12, 0, 26}},
        {"grow", gui_rect_shrink({10, 10, 4, 4}, -1), {9, 9, 6, 6}},
        {"enclose empty a", gui_rect_enclose({0, 0, 0, 0}, {5, 5, 10, 10}), {5, 5, 10, 10}},
        {"enclose empty b", gui_rect_enclose({5, 5, 10, 10}, {100, 100, 0, 3}), {5, 5, 10, 10}},
        {"enclose both empty", gui_rect_enclose({1, 1, 0, 0}, {7, 7, -1, 3}), {7, 7, -1, 3}},
        {"enclose", gui_rect_enclose({0, 0, 10, 10}, {20, 5, 10, 20}), {0, 0, 30, 25}},
        {"clip top left", gui_rect_clip({-10, -10, 30, 30}, {0, 0, 800, 600}), {0, 0, 20, 20}},
        {"clip beyond", gui_rect_clip({850, 10, 40, 40}, {0, 0, 800, 600}), {850, 10, 0, 0}},
        {"clip bottom right", gui_rect_clip({790, 590, 20, 20}, {0, 0, 800, 600}), {790, 590, 10, 10}},
        {"clip far left", gui_rect_clip({-50, 10, 20, 20}, {0, 0, 800, 600}), {0, 10, 0, 20}},
        {"clip inside", gui_rect_clip({1, 2, 3, 4}, {0, 0, 800, 600}), {1, 2, 3, 4}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.result, c.expected) << c.what;
}

TEST(Rect, TranslateDiffGivesTheUncoveredStrips)
{
    // Each strip spans the extent of both positions, so the two overlap in a corner. Moving from x
    // 100 to 90 bares columns 140 to 149, 40 + 5 = 45 high; moving from y 100 to 105 bares rows
    // 100 to 104, 50 + 10 = 60 wide. Without a move both strips have no area.
    struct {
        gui_rect from, to, strip_x, strip_y;
    } cases[] = {
        {{100, 100, 50, 40}, {90, 105, 50, 40}, {140, 100, 10, 45}, {90, 100, 60, 5}},
        {{90, 105, 50, 40}, {100, 100, 50, 40}, {90, 100, 10, 45}, {90, 140, 60, 5}},
        {{10, 10, 5, 5}, {10, 10, 5, 5}, {10, 10, 0, 5}, {10, 10, 5, 0}},
    };
    for (const auto &c : cases) {
        gui_rect strip_x, strip_y;
        gui_rect_translate_diff(c.from, c.to, &strip_x, &strip_y);
        EXPECT_EQ(strip_x, c.strip_x) << c.from << " to " << c.to;
        EXPECT_EQ(strip_y, c.strip_y) << c.from << " to " << c.to;
    }
}

TEST(Rect, Format)
{
    EXPECT_STREQ(gui_rect_format({1, -2, 3, 4}), "<x: 1, y: -2, w: 3, h: 4>");
    // The lowest int is written as a difference because 2147483648 itself does not fit an int.
    EXPECT_STREQ(gui_rect_format({-2147483647 - 1, -2147483647 - 1, -2147483647 - 1, -1}),
                 "<x: -2147483648, y: -2147483648, w: -2147483648, h: -1>");
}

} // namespace
