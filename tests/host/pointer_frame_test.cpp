// An absolute pointing device spans the whole display, and the host's
// pixels come as QEMU's frontends encode them: pixel p of a screen n wide is
// p * 32767 / n, rounded down, which the VMware interface doubles and a USB
// tablet carries as it is. Every display pixel lands on the desktop pixel
// under it, wherever the desktop stands, and on the nearest one beyond the
// desktop's edges; the last column and row are reached.
#include <gtest/gtest.h>

#include <vector>

#include "kernel/display/display.h"
#include "kernel/event.h"
#include "kernel/input/usb/usb_hid.h"
#include "kernel/input/usb/usb_pointer.h"
#include "kernel/mouse.h"
#include "tests/host/fake_cpu.h"
#include "tests/host/hid_descriptors.h"

namespace {

uint32_t qemu_value(uint32_t p, uint32_t n)
{
    return static_cast<uint32_t>(uint64_t{p} * 32767 / n);
}

struct frame {
    uint32_t width, height, origin_x, origin_y, scale; // a width of 0: no display
};

// The desktop pixel under display pixel p: before the desktop its first,
// beyond it its last.
int under(uint32_t p, uint32_t origin, uint32_t scale, int desktop)
{
    if (p < origin)
        return 0;
    uint32_t pixel = (p - origin) / scale;
    return pixel < static_cast<uint32_t>(desktop) ? static_cast<int>(pixel) : desktop - 1;
}

void use(const frame &f)
{
    krn_display = {};
    krn_display.width = f.width, krn_display.height = f.height;
    krn_display.origin_x = f.origin_x, krn_display.origin_y = f.origin_y;
    krn_display.scale = f.scale;
}

void drain()
{
    krn_event e;
    while (krn_event_pop(&e) == 0) {
    }
}

// The displays the desktop stands on: the 8-bit screen, centred on a larger
// direct-colour one, scaled twice and three times, centred and scaled; and
// no display at all, where a pointer spans the desktop.
constexpr frame frames[] = {
    {800, 600, 0, 0, 1},      {1024, 768, 112, 84, 1}, {1920, 1080, 560, 240, 1},
    {1600, 1200, 0, 0, 2},    {3840, 2160, 720, 180, 3}, {0, 0, 0, 0, 1},
};

// Through both devices, one pixel after the other, each axis over all its
// pixels (the shorter one round again).
void check_every_pixel(void (*point)(uint32_t x, uint32_t y, uint32_t across, uint32_t down),
                       const char *device)
{
    for (const frame &f : frames) {
        reset_machine();
        use(f);
        uint32_t across = f.width ? f.width : 800, down = f.height ? f.height : 600;
        uint32_t steps = across > down ? across : down;
        int wrong = 0;
        for (uint32_t i = 0; i < steps; i++) {
            uint32_t x = i % across, y = i % down;
            point(qemu_value(x, across), qemu_value(y, down), across, down);
            int want_x = f.width ? under(x, f.origin_x, f.scale, 800) : static_cast<int>(x);
            int want_y = f.height ? under(y, f.origin_y, f.scale, 600) : static_cast<int>(y);
            if (mouse_state.x != want_x || mouse_state.y != want_y) {
                if (wrong++ < 5)
                    ADD_FAILURE() << device << " on " << f.width << "x" << f.height
                                  << ": display pixel " << x << "," << y << " landed on "
                                  << mouse_state.x << "," << mouse_state.y << ", not "
                                  << want_x << "," << want_y;
            }
            drain();
        }
        EXPECT_EQ(wrong, 0) << device << " on " << f.width << "x" << f.height;
        // The value of the far edge itself, which no pixel has, is the last pixel.
        point(32767, 32767, across, down);
        EXPECT_EQ(mouse_state.x, f.width ? under(across - 1, f.origin_x, f.scale, 800) : 799);
        EXPECT_EQ(mouse_state.y, f.height ? under(down - 1, f.origin_y, f.scale, 600) : 599);
        drain();
    }
    krn_display = {};
}

TEST(PointerFrame, EveryPixelThroughTheVmwareInterface)
{
    check_every_pixel(
        [](uint32_t x, uint32_t y, uint32_t, uint32_t) {
            // What the interface's driver hands on: QEMU's value doubled.
            krn_mouse_handle_absolute(static_cast<uint16_t>(2 * x), static_cast<uint16_t>(2 * y),
                                      0, 0);
        },
        "the VMware interface");
}

TEST(PointerFrame, EveryPixelThroughQemusUsbTablet)
{
    static usb_hid_pointer_layout tablet;
    static usb_pointer pointer;
    ASSERT_EQ(usb_hid_parse_pointer(tablet_descriptor.data(), tablet_descriptor.size(), &tablet),
              USB_HID_POINTER);
    check_every_pixel(
        [](uint32_t x, uint32_t y, uint32_t, uint32_t) {
            uint8_t report[6] = {0, uint8_t(x), uint8_t(x >> 8), uint8_t(y), uint8_t(y >> 8), 0};
            usb_pointer_tablet_report(&pointer, &tablet, report, sizeof report);
        },
        "QEMU's USB tablet");
}

// The first and the last pixel of each edge, in a table a reader can check.
TEST(PointerFrame, TheEdgesOf800x600AndOfACentredScaledDisplay)
{
    struct {
        frame f;
        uint32_t display_x, display_y; // where the hand is
        int x, y;                      // the desktop pixel under it
    } cases[] = {
        {{800, 600, 0, 0, 1}, 0, 0, 0, 0},
        {{800, 600, 0, 0, 1}, 799, 599, 799, 599},
        {{800, 600, 0, 0, 1}, 799, 0, 799, 0},
        {{800, 600, 0, 0, 1}, 0, 599, 0, 599},
        {{800, 600, 0, 0, 1}, 798, 598, 798, 598},
        {{800, 600, 0, 0, 1}, 1, 1, 1, 1},
        {{3840, 2160, 720, 180, 3}, 720, 180, 0, 0},                // the desktop's first pixel
        {{3840, 2160, 720, 180, 3}, 719, 179, 0, 0},                // left of and above it
        {{3840, 2160, 720, 180, 3}, 720 + 2399, 180 + 1799, 799, 599}, // its last
        {{3840, 2160, 720, 180, 3}, 720 + 2397, 180 + 1797, 799, 599}, // the last's first third
        {{3840, 2160, 720, 180, 3}, 720 + 2396, 180 + 1796, 798, 598},
        {{3840, 2160, 720, 180, 3}, 3839, 2159, 799, 599},           // right of and below it
    };
    for (const auto &c : cases) {
        reset_machine();
        use(c.f);
        krn_mouse_handle_absolute(static_cast<uint16_t>(2 * qemu_value(c.display_x, c.f.width)),
                                  static_cast<uint16_t>(2 * qemu_value(c.display_y, c.f.height)),
                                  0, 0);
        EXPECT_EQ(mouse_state.x, c.x) << c.f.width << "x" << c.f.height << " at " << c.display_x;
        EXPECT_EQ(mouse_state.y, c.y) << c.f.width << "x" << c.f.height << " at " << c.display_y;
        drain();
    }
    krn_display = {};
}

} // namespace
