// The display's record on each kind of display, as the window system uses
// it: the flush, the pointer and a drag's outline land as the same pixels on
// an 8-bit framebuffer and, converted, on direct-colour ones, centred or
// scaled, and nothing lands beyond the desktop; a colour change is followed.
// A direct-colour display writes only the pixels that change, and after any
// sequence of drawing, pointer moves, drags, colour changes and flushes it
// shows what the back buffer and the overlay make.
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "data/images.h"
#include "gui/drag.h"
#include "gui/fb.h"
#include "gui/pointer.h"
#include "gui/wm.h"
#include "kernel/display/convert.h"
#include "kernel/display/display.h"
#include "kernel/vga.h"
#include "tests/host/fake_cpu.h"

namespace {

// Large enough for 3200x2400 at 32 bits; static, so that its address fits
// the boot information's 32 bits.
constexpr uint32_t DISPLAY_BYTES = 3200 * 2400 * 4;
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

namespace {

// Every kind of display at every scale the conversion has a loop of its own
// for, and one beyond.
constexpr display_kind every_kind[] = {
    {"8-bit 800x600, lines of 832", 800, 600, 832, 8, {}, {}, {}},
    {"32-bit 800x600", 800, 600, 800 * 4, 32, {16, 8}, {8, 8}, {0, 8}},
    {"32-bit 1024x768, centred", 1024, 768, 1024 * 4, 32, {16, 8}, {8, 8}, {0, 8}},
    {"32-bit 1600x1200, scaled 2x", 1600, 1200, 1600 * 4, 32, {16, 8}, {8, 8}, {0, 8}},
    {"32-bit 2400x1800, scaled 3x", 2400, 1800, 2400 * 4, 32, {0, 8}, {8, 8}, {16, 8}},
    {"32-bit 3200x2400, scaled 4x", 3200, 2400, 3200 * 4, 32, {16, 8}, {8, 8}, {0, 8}},
    {"24-bit 800x600, lines of 2404", 800, 600, 2404, 24, {16, 8}, {8, 8}, {0, 8}},
    {"24-bit 1700x1300, scaled 2x", 1700, 1300, 1700 * 3, 24, {16, 8}, {8, 8}, {0, 8}},
    {"16-bit 800x600, 5-6-5", 800, 600, 800 * 2, 16, {11, 5}, {5, 6}, {0, 5}},
    {"15-bit 2400x1800, 5-5-5, scaled 3x", 2400, 1800, 2400 * 2, 15, {10, 5}, {5, 5}, {0, 5}},
    {"16-bit 4000x3000, scaled 5x", 4000, 3000, 4000 * 2, 16, {11, 5}, {5, 6}, {0, 5}},
};

// The pixels that differ between what a display shows and what the system
// should show there: the back buffer, the pointer over it and a drag's
// outline over both, each desktop pixel a square of its value; around the
// desktop black on a direct-colour display. The lines' bytes beyond the
// display's width are never written.
int wrong_pixels(bool outline, gui_rect outline_rect)
{
    std::vector<uint8_t> index(gui_fb_pixels, gui_fb_pixels + 800 * 600);
    const gui_bitmap &p = bitmap_pointer;
    for (int j = 0; j < p.height; j++)
        for (int i = 0; i < p.width; i++) {
            int x = gui_pointer_rect.x + i, y = gui_pointer_rect.y + j;
            uint8_t v = p.data[j * p.stride + i];
            if (x < 800 && y < 600 && v != static_cast<uint8_t>(p.transparent))
                index[y * 800 + x] = v;
        }
    if (outline) {
        const gui_rect &r = outline_rect;
        for (int x = r.x; x < r.x + r.width; x++)
            index[r.y * 800 + x] = index[(r.y + r.height - 1) * 800 + x] = 0;
        for (int y = r.y; y < r.y + r.height; y++)
            index[y * 800 + r.x] = index[y * 800 + r.x + r.width - 1] = 0;
    }
    const krn_display_info &d = krn_display;
    uint32_t bytes = (d.bpp + 7) / 8, scale = d.scale;
    bool direct = d.bpp != 8;
    std::vector<uint8_t> line(d.pitch);
    int wrong = 0, built_for = -1;
    for (uint32_t y = 0; y < d.height; y++) {
        const uint8_t *shown = display_memory + y * d.pitch;
        bool in_frame = y >= d.origin_y && y < d.origin_y + 600 * scale;
        if (!direct && !in_frame)
            continue; // an 8-bit display's lines below the desktop are the loader's
        int desktop_row = in_frame ? static_cast<int>((y - d.origin_y) / scale) : -1;
        if (desktop_row != built_for || desktop_row < 0) {
            built_for = desktop_row;
            memcpy(line.data(), shown, d.pitch); // beyond what is checked: as it is
            uint32_t from = direct ? 0 : d.origin_x * bytes;
            uint32_t to = direct ? d.width * bytes : (d.origin_x + 800 * scale) * bytes;
            memset(line.data() + from, 0, to - from);
            const uint8_t *row = index.data() + (desktop_row < 0 ? 0 : desktop_row) * 800;
            for (uint32_t x = 0; in_frame && x < 800; x++) {
                uint32_t value = direct ? krn_convert_table[row[x]] : row[x];
                for (uint32_t k = 0; k < scale; k++)
                    memcpy(line.data() + (d.origin_x + x * scale + k) * bytes, &value, bytes);
            }
        }
        uint32_t checked = direct ? d.pitch : (d.origin_x + 800 * scale) * bytes;
        if (memcmp(line.data(), shown, checked) == 0)
            continue;
        for (uint32_t at = 0; at < checked; at += bytes)
            wrong += memcmp(line.data() + at, shown + at, bytes < checked - at ? bytes : checked - at) != 0;
    }
    return wrong;
}

gui_rect random_rect(std::mt19937 &random)
{
    int x = static_cast<int>(random() % 800), y = static_cast<int>(random() % 600);
    int width = 1 + static_cast<int>(random() % (800 - x));
    int height = 1 + static_cast<int>(random() % (600 - y));
    if (random() % 2) // most changes are small
        width = 1 + width % 40, height = 1 + height % 30;
    return {x, y, width, height};
}

} // namespace

// Seeded runs of random steps on every kind of display, each checked after
// every flush against what the system should show. The steps take in the
// cases that matter: the first flush, rectangles at the desktop's edges,
// scattered pixels (runs of every length), colour changes between flushes,
// the pointer over a changed area, at the far edge and off the screen, a
// drag's outline moving over changes, and changes that come back to what was
// shown before the flush.
class DisplayOutputSequence : public DisplayOutput,
                              public testing::WithParamInterface<display_kind> {};

TEST_P(DisplayOutputSequence, AfterAnySequenceTheScreenIsTheBackBufferAndTheOverlay)
{
    const display_kind &k = GetParam();
    {
        for (uint32_t seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(testing::Message() << k.what << ", seed " << seed);
            std::mt19937 random(seed);
            start(k);
            auto colour = [&random] { return static_cast<uint8_t>(random() % 256); };
            // The first flush: a picture of its own everywhere, the pointer.
            for (int i = 0; i < 800 * 600; i++)
                gui_fb_pixels[i] = static_cast<uint8_t>(i % 7 + i / 800 % 5);
            gui_fb_mark_dirty({0, 0, 800, 600});
            bool dragging = false;
            gui_rect home = {};
            int grab_x = 0, grab_y = 0, at_x = 0, at_y = 0;
            auto event = [](krn_event_type type, int x, int y) {
                return krn_event{type, static_cast<uint32_t>(y) << 16 | static_cast<uint16_t>(x)};
            };
            int steps = k.width * k.height > 2'000'000 ? 10 : 40;
            for (int step = 0; step <= steps; step++) {
                if (step > 0) {
                    switch (random() % 9) {
                    case 0: // a rectangle
                        gui_fb_draw_rect(random_rect(random), colour());
                        break;
                    case 1: { // at an edge or a corner of the desktop
                        int w = 1 + static_cast<int>(random() % 50), h = 1 + static_cast<int>(random() % 50);
                        const gui_rect edges[] = {{0, 0, w, h},         {800 - w, 0, w, h},
                                                  {0, 600 - h, w, h},   {800 - w, 600 - h, w, h},
                                                  {0, 599, 800, 1},     {799, 0, 1, 600}};
                        gui_fb_draw_rect(edges[random() % 6], colour());
                        break;
                    }
                    case 2: { // scattered pixels
                        gui_rect r = random_rect(random);
                        for (int y = r.y; y < r.y + r.height; y++)
                            for (int x = r.x; x < r.x + r.width; x++)
                                if (random() % 3 == 0)
                                    gui_fb_pixels[y * 800 + x] = colour();
                        gui_fb_mark_dirty(r);
                        break;
                    }
                    case 3: { // a pointer move, now and then to the far edge or off it
                        const int xs[] = {static_cast<int>(random() % 800), 795, 800};
                        const int ys[] = {static_cast<int>(random() % 600), 593, 600};
                        int which = random() % 8 == 0 ? 1 + random() % 2 : 0;
                        gui_pointer_move(xs[which], ys[which]);
                        break;
                    }
                    case 4: { // a change under the pointer, and the pointer moved into it
                        gui_rect r = {gui_pointer_rect.x - 5, gui_pointer_rect.y - 5, 30, 30};
                        r = gui_rect_clip(r, {0, 0, 800, 600});
                        gui_fb_draw_rect(r, colour());
                        if (!gui_rect_is_empty(r))
                            gui_pointer_move(r.x + 2, r.y + 2);
                        break;
                    }
                    case 5: // a colour change
                        krn_vga_set_color(colour(), static_cast<uint32_t>(random()) & 0xFCFCFC);
                        break;
                    case 6: // a drag: its start, a move, or its end
                        if (!dragging) {
                            home = {static_cast<int>(random() % 500), static_cast<int>(random() % 400),
                                    50 + static_cast<int>(random() % 180), 40 + static_cast<int>(random() % 150)};
                            window.rect = home;
                            grab_x = at_x = home.x + 10, grab_y = at_y = home.y + 5;
                            gui_drag_start(&window, event(KRN_EVENT_POINTER_DOWN, at_x, at_y));
                            dragging = true;
                        } else if (random() % 4) {
                            at_x = static_cast<int>(random() % 800), at_y = static_cast<int>(random() % 600);
                            gui_pointer_move(at_x, at_y);
                            gui_drag_move(event(KRN_EVENT_POINTER_MOVE, at_x, at_y));
                        } else {
                            gui_drag_end();
                            dragging = false;
                        }
                        break;
                    case 7: { // a change, and back before the flush
                        gui_rect r = random_rect(random);
                        std::vector<uint8_t> before(gui_fb_pixels, gui_fb_pixels + 800 * 600);
                        gui_fb_draw_rect(r, colour());
                        memcpy(gui_fb_pixels, before.data(), before.size());
                        break;
                    }
                    default: // marked, unchanged
                        gui_fb_mark_dirty(random_rect(random));
                        break;
                    }
                    if (random() % 3 == 0)
                        continue; // more before the next flush
                }
                // Something is always dirty, so that the flush draws the
                // outline, which the check expects while a drag lasts.
                gui_fb_mark_dirty({static_cast<int>(random() % 800), static_cast<int>(random() % 600), 1, 1});
                gui_fb_flush();
                gui_rect outline = gui_rect_limit(
                    gui_rect_translate(home, at_x - grab_x, at_y - grab_y), gui_wm_container);
                ASSERT_EQ(wrong_pixels(dragging, outline), 0) << "step " << step;
            }
            if (dragging)
                gui_drag_end(); // the next run starts without one
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, DisplayOutputSequence, testing::ValuesIn(every_kind),
                         [](const testing::TestParamInfo<display_kind> &info) {
                             std::string name;
                             for (const char *c = info.param.what; *c && *c != ','; c++)
                                 name += isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name + "_" + std::to_string(info.index);
                         });

// What a direct-colour display writes: nothing where nothing changed, and a
// changed pixel's square alone. Every pixel value has a clear top byte, so
// a set one stays set unless the pixel is written.
TEST_F(DisplayOutput, ADirectColourDisplayWritesOnlyWhatChanges)
{
    start(kinds[2]); // 1600x1200, scaled 2x
    for (int i = 0; i < 800 * 600; i++)
        gui_fb_pixels[i] = static_cast<uint8_t>(i % 16);
    gui_fb_mark_dirty({0, 0, 800, 600});
    gui_pointer_move(300, 200);
    gui_fb_flush();
    uint32_t *pixel = reinterpret_cast<uint32_t *>(display_memory);
    auto mark_all = [pixel] {
        for (uint32_t i = 0; i < 1600 * 1200; i++)
            pixel[i] |= 0xFF000000u;
    };
    auto written = [pixel] {
        int n = 0;
        for (uint32_t i = 0; i < 1600 * 1200; i++)
            n += (pixel[i] >> 24) == 0;
        return n;
    };
    mark_all();
    gui_fb_mark_dirty({0, 0, 800, 600});
    gui_fb_flush(); // the pointer where it was, over the same picture
    EXPECT_EQ(written(), 0);

    gui_fb_pixels[10 * 800 + 20] ^= 1;
    gui_fb_mark_dirty({0, 0, 800, 600});
    gui_fb_flush();
    EXPECT_EQ(written(), 4);
    EXPECT_EQ(pixel[(2 * 10 + 1) * 1600 + 2 * 20 + 1] >> 24, 0u);

    // The pointer moved by one: its old pixels that the move uncovers and
    // its new ones where they differ, nothing of the rest of the screen.
    mark_all();
    gui_pointer_move(301, 200);
    gui_fb_flush();
    int moved = written();
    EXPECT_GT(moved, 0);
    EXPECT_LE(moved, 4 * 2 * 11 * 15);
}
