// An absolute pointing device spans the whole display: its position lands
// on the desktop pixel under the hand wherever the desktop stands, and on
// the nearest one beyond the desktop's edges.
#include <gtest/gtest.h>

#include "kernel/display/display.h"
#include "kernel/event.h"
#include "kernel/mouse.h"
#include "tests/host/fake_cpu.h"

namespace {

// The absolute value of display pixel p of n: its place in 0-65535.
uint16_t at_pixel(uint32_t p, uint32_t n)
{
    return static_cast<uint16_t>((p * 65535u + (n - 1) / 2) / (n - 1));
}

TEST(PointerFrame, AbsolutePositionsLandUnderTheHand)
{
    struct {
        uint32_t width, height, origin_x, origin_y, scale;
        uint32_t display_x, display_y; // where the hand is
        int x, y;                      // the desktop pixel under it
    } cases[] = {
        {800, 600, 0, 0, 1, 0, 0, 0, 0},
        {800, 600, 0, 0, 1, 799, 599, 799, 599},
        {800, 600, 0, 0, 1, 400, 300, 400, 300},
        {1024, 768, 112, 84, 1, 512, 384, 400, 300},
        {1024, 768, 112, 84, 1, 112, 84, 0, 0},
        {1024, 768, 112, 84, 1, 5, 5, 0, 0},          // left of and above the desktop
        {1024, 768, 112, 84, 1, 1023, 767, 799, 599}, // right of and below it
        {1600, 1200, 0, 0, 2, 801, 601, 400, 300},
        {1600, 1200, 0, 0, 2, 1599, 1199, 799, 599},
        {3840, 2160, 720, 180, 3, 722, 182, 0, 0},
        {3840, 2160, 720, 180, 3, 720 + 3 * 400, 180 + 3 * 300 + 2, 400, 300},
        {0, 0, 0, 0, 0, 400, 300, 400, 300}, // no display: across the desktop
    };
    for (const auto &c : cases) {
        reset_machine();
        krn_display = {};
        krn_display.width = c.width, krn_display.height = c.height;
        krn_display.origin_x = c.origin_x, krn_display.origin_y = c.origin_y;
        krn_display.scale = c.scale;
        uint32_t across = c.width ? c.width : 800, down = c.height ? c.height : 600;
        krn_mouse_handle_absolute(at_pixel(c.display_x, across), at_pixel(c.display_y, down), 0, 0);
        EXPECT_EQ(mouse_state.x, c.x) << c.width << "x" << c.height << " at " << c.display_x;
        EXPECT_EQ(mouse_state.y, c.y) << c.width << "x" << c.height << " at " << c.display_y;
    }
    krn_event e;
    while (krn_event_pop(&e) == 0) {
    }
    krn_display = {};
}

} // namespace
