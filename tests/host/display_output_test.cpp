// The display's record on each kind of display, as the window system uses
// it: the flush, the pointer and a drag's outline land as the same pixels on
// an 8-bit framebuffer and, converted, on direct-colour ones, centred or
// scaled, and nothing lands beyond the desktop; a colour change is followed.
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <vector>

#include "gui/drag.h"
#include "gui/fb.h"
#include "gui/pointer.h"
#include "gui/wm.h"
#include "kernel/display/convert.h"
#include "kernel/display/display.h"
#include "kernel/vga.h"
#include "tests/host/fake_cpu.h"

namespace {

// Large enough for 1600x1200 at 32 bits; static, so that its address fits
// the boot information's 32 bits.
constexpr uint32_t DISPLAY_BYTES = 1600 * 1200 * 4;
uint8_t display_memory[DISPLAY_BYTES];
constexpr uint8_t UNTOUCHED = 0xEE;

struct display_kind {
    const char *what;
    uint32_t width, height, pitch;
    uint8_t bpp;                        // 8: indexed
    uint8_t red[2], green[2], blue[2]; // position, size
};

constexpr display_kind indexed_800 = {"8-bit 800x600, lines of 832", 800, 600, 832, 8, {}, {}, {}};
constexpr display_kind kinds[] = {
    {"8-bit 1024x768, the desktop at the top left", 1024, 768, 1024, 8, {}, {}, {}},
    {"32-bit 1024x768, centred", 1024, 768, 1024 * 4, 32, {16, 8}, {8, 8}, {0, 8}},
    {"32-bit 1600x1200, scaled 2x", 1600, 1200, 1600 * 4, 32, {16, 8}, {8, 8}, {0, 8}},
    {"16-bit 800x600, 5-6-5", 800, 600, 800 * 2, 16, {11, 5}, {5, 6}, {0, 5}},
};

class DisplayOutput : public ::testing::Test {
protected:
    krn_mboot_info info = {};
    gui_window window = {};

    // Takes the display as the start-up does: the choice and the palette,
    // then the window system's side.
    void start(const display_kind &k)
    {
        reset_machine();
        info = {};
        info.flags = KRN_MBOOT_FLAG_FRAMEBUFFER;
        info.framebuffer_addr = reinterpret_cast<uintptr_t>(display_memory);
        info.framebuffer_width = k.width, info.framebuffer_height = k.height;
        info.framebuffer_pitch = k.pitch, info.framebuffer_bpp = k.bpp;
        if (k.bpp != 8) {
            info.framebuffer_type = KRN_MBOOT_FRAMEBUFFER_RGB;
            info.framebuffer_red_position = k.red[0], info.framebuffer_red_size = k.red[1];
            info.framebuffer_green_position = k.green[0], info.framebuffer_green_size = k.green[1];
            info.framebuffer_blue_position = k.blue[0], info.framebuffer_blue_size = k.blue[1];
        }
        krn_core_mboot_info = &info;
        memset(display_memory, UNTOUCHED, DISPLAY_BYTES);
        memset(gui_wm_windows, 0, sizeof gui_wm_windows);
        gui_wm_container = {0, 0, 736, 576};
        gui_wm_bg_pattern = nullptr, gui_wm_desktop_color = 3; // as the desktop starts
        krn_vga_init();
        gui_fb_init();
        gui_pointer_init();
    }

    static uint32_t bytes_per_pixel() { return (krn_display.bpp + 7u) / 8; }

    static uint32_t display_pixel(uint32_t x, uint32_t y)
    {
        const uint8_t *p = display_memory + y * krn_display.pitch + x * bytes_per_pixel();
        uint32_t value = 0;
        memcpy(&value, p, bytes_per_pixel());
        return value;
    }

    // What the display shows of each desktop pixel, as a palette index on
    // an 8-bit display and as its pixel value otherwise; a pixel whose
    // square on a scaled display is not of one value is shown as ~0.
    static std::vector<uint32_t> desktop_shown()
    {
        std::vector<uint32_t> shown(800 * 600);
        uint32_t scale = krn_display.scale;
        for (uint32_t y = 0; y < 600; y++)
            for (uint32_t x = 0; x < 800; x++) {
                uint32_t left = krn_display.origin_x + x * scale;
                uint32_t top = krn_display.origin_y + y * scale;
                uint32_t value = display_pixel(left, top);
                for (uint32_t dy = 0; dy < scale; dy++)
                    for (uint32_t dx = 0; dx < scale; dx++)
                        if (display_pixel(left + dx, top + dy) != value)
                            value = ~0u;
                shown[y * 800 + x] = value;
            }
        return shown;
    }

    // Display pixels outside the desktop that are not `expected`, and bytes
    // of the lines beyond the display's width that were written.
    static int written_beyond_the_desktop(uint8_t expected)
    {
        int wrong = 0;
        uint32_t bytes = bytes_per_pixel();
        for (uint32_t y = 0; y < krn_display.height; y++) {
            for (uint32_t x = 0; x < krn_display.width; x++) {
                bool inside = x >= krn_display.origin_x && y >= krn_display.origin_y &&
                              x < krn_display.origin_x + 800 * krn_display.scale &&
                              y < krn_display.origin_y + 600 * krn_display.scale;
                if (!inside)
                    for (uint32_t b = 0; b < bytes; b++)
                        wrong += display_memory[y * krn_display.pitch + x * bytes + b] != expected;
            }
            for (uint32_t at = krn_display.width * bytes; at < krn_display.pitch; at++)
                wrong += display_memory[y * krn_display.pitch + at] != UNTOUCHED;
        }
        return wrong;
    }

    // The steps a user's session takes through the flush: the whole screen,
    // an outline alone, pointer moves, a drag with its outline, drawing
    // under the pointer, a colour change, the pointer at the screen's far
    // edge, the drag's end.
    std::vector<std::function<void()>> session()
    {
        auto event = [](krn_event_type type, int x, int y) {
            return krn_event{type, static_cast<uint32_t>(y) << 16 | static_cast<uint16_t>(x)};
        };
        return {
            [] {
                for (int i = 0; i < 800 * 600; i++)
                    gui_fb_pixels[i] = static_cast<uint8_t>((i + i / 800 * 3) % 16);
                gui_fb_mark_dirty({0, 0, 800, 600});
                gui_pointer_move(300, 200);
                gui_fb_flush();
            },
            [] { gui_fb_draw_outline({100, 120, 300, 200}); },
            [] {
                gui_fb_mark_dirty({0, 0, 800, 600});
                gui_fb_flush();
            },
            [] {
                gui_pointer_move(305, 207); // over its old place
                gui_fb_flush();
            },
            [this, event] {
                window.rect = {100, 120, 300, 200};
                gui_pointer_move(150, 130);
                gui_drag_start(&window, event(KRN_EVENT_POINTER_DOWN, 150, 130));
                gui_pointer_move(170, 145);
                gui_drag_move(event(KRN_EVENT_POINTER_MOVE, 170, 145));
                gui_fb_flush();
            },
            [event] {
                gui_pointer_move(190, 160);
                gui_drag_move(event(KRN_EVENT_POINTER_MOVE, 190, 160));
                gui_fb_flush();
            },
            [] {
                gui_fb_draw_rect({185, 150, 40, 30}, 13);
                gui_fb_flush();
            },
            [] {
                krn_vga_set_color(3, 0x804020);
                gui_fb_flush();
            },
            [] {
                gui_pointer_move(795, 593); // mostly beyond the screen
                gui_fb_flush();
            },
            [] {
                gui_drag_end();
                gui_fb_flush();
            },
        };
    }
};

TEST_F(DisplayOutput, EveryKindShowsTheSamePixels)
{
    // What the 8-bit display shows after each step is the reference.
    start(indexed_800);
    std::vector<std::vector<uint32_t>> reference;
    for (const auto &step : session()) {
        step();
        reference.push_back(desktop_shown());
    }
    ASSERT_EQ(reference[0][200 * 800 + 300], 0u) << "the pointer's tip";
    ASSERT_EQ(reference[1][120 * 800 + 250], 0u) << "the outline alone";
    ASSERT_NE(reference[2][120 * 800 + 250], 0u) << "the outline gone";
    ASSERT_EQ(reference[4][135 * 800 + 250], 0u) << "the drag's outline";
    ASSERT_NE(reference[5][135 * 800 + 250], 0u) << "its first place restored";
    ASSERT_EQ(reference[6][175 * 800 + 220], 13u) << "drawn under the pointer";
    ASSERT_EQ(reference[8][593 * 800 + 795], 0u) << "the pointer's tip at the edge";
    ASSERT_NE(reference[9][150 * 800 + 250], 0u) << "the drag's outline gone";
    EXPECT_EQ(written_beyond_the_desktop(0), 0) << "the lines' margins";

    for (const display_kind &k : kinds) {
        SCOPED_TRACE(k.what);
        start(k);
        int step = 0;
        for (const auto &do_step : session()) {
            do_step();
            std::vector<uint32_t> shown = desktop_shown();
            int wrong = 0;
            for (int i = 0; i < 800 * 600; i++) {
                uint32_t index = reference[step][i];
                wrong += shown[i] != (k.bpp == 8 ? index : krn_convert_table[index]);
            }
            EXPECT_EQ(wrong, 0) << "step " << step;
            // Around the desktop: black from the first flush on.
            EXPECT_EQ(written_beyond_the_desktop(0), 0) << "step " << step;
            step++;
        }
    }
}

// A direct-colour display has no colour table of its own: a colour changed
// after the palette's start is shown only as the next flush draws it.
TEST_F(DisplayOutput, TheScreenFollowsAColourChange)
{
    start(kinds[1]);
    for (int i = 0; i < 800 * 600; i++)
        gui_fb_pixels[i] = static_cast<uint8_t>(i % 16);
    gui_fb_mark_dirty({0, 0, 800, 600});
    gui_pointer_move(300, 200);
    gui_fb_flush();
    auto shown = [](int x, int y) { return display_pixel(x + 112, y + 84); };
    EXPECT_EQ(shown(3, 0), 0x00A8A8u); // cyan
    EXPECT_EQ(shown(301, 202), 0xFFFFFFu); // the pointer's white, over index 1 or so
    krn_vga_set_color(3, 0x804020);
    gui_fb_flush(); // nothing else is dirty
    EXPECT_EQ(shown(3, 0), 0x804020u);
    EXPECT_EQ(shown(19, 599), 0x804020u);
    EXPECT_EQ(shown(4, 0), 0xA80000u); // red, as it was
    EXPECT_EQ(shown(301, 202), 0xFFFFFFu);
    EXPECT_EQ(shown(300, 200), 0u);
}

} // namespace
