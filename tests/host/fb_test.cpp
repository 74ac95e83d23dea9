// The back buffer, the dirty rectangle and the flush, against a
// memory-backed display with a wider pitch than the screen.
#include <gtest/gtest.h>

#include <string.h>

#include "data/images.h"
#include "gui/fb.h"
#include "gui/pointer.h"
#include "kernel/display/display.h"
#include "kernel/mboot.h"
#include "tests/host/fake_cpu.h"
#include "tests/host/rect_compare.h"

namespace {

constexpr int PITCH = 832;
// Static, so that its address fits the boot information's 32 bits.
uint8_t display_pixels[PITCH * GUI_SCREEN_HEIGHT];

// Fills the back buffer with 1 and the display with 0 before each test, so a 1 on the display
// marks a pixel that a flush copied, and other colours show what a test drew.
class Framebuffer : public ::testing::Test {
protected:
    // krn_core_mboot_info points at this member, so it has to stay alive for the whole test; a
    // test can change it and run the two init calls again.
    krn_mboot_info info = {};

    void SetUp() override
    {
        reset_machine();
        info.flags = KRN_MBOOT_FLAG_FRAMEBUFFER;
        info.framebuffer_addr = reinterpret_cast<uintptr_t>(display_pixels);
        info.framebuffer_pitch = PITCH;
        info.framebuffer_width = GUI_SCREEN_WIDTH;
        info.framebuffer_height = GUI_SCREEN_HEIGHT;
        info.framebuffer_bpp = 8;
        krn_core_mboot_info = &info;
        krn_display_init();
        gui_fb_init();
        gui_pointer_init();
        gui_pointer_move(GUI_SCREEN_WIDTH, GUI_SCREEN_HEIGHT); // out of sight
        gui_fb_flush();                                        // nothing dirty from here on
        // Both buffers are filled directly, not through the drawing calls, so the dirty rectangle
        // stays empty.
        memset(display_pixels, 0, sizeof display_pixels);
        memset(gui_fb_pixels, 1, sizeof gui_fb_pixels);
    }

    static uint8_t shown(int x, int y) { return display_pixels[y * PITCH + x]; }

    // The bounding box of the display pixels of one colour.
    static gui_rect area_of(uint8_t color)
    {
        // The box starts inside out, so the first match sets all four edges; right still at -1
        // means the colour was not found. Edges are inclusive, hence the + 1: a lone pixel at (5,
        // 7) gives {5, 7, 1, 1}. The scan covers the full pitch, so a stray pixel in the margin
        // widens the box.
        int left = PITCH, top = GUI_SCREEN_HEIGHT, right = -1, bottom = -1;
        for (int y = 0; y < GUI_SCREEN_HEIGHT; y++)
            for (int x = 0; x < PITCH; x++)
                if (shown(x, y) == color) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        return right < 0 ? gui_rect{0, 0, 0, 0} : gui_rect{left, top, right - left + 1, bottom - top + 1};
    }

    static int count_of(uint8_t color)
    {
        int n = 0;
        for (uint8_t p : display_pixels)
            n += p == color;
        return n;
    }
};

TEST_F(Framebuffer, InitTakesTheDisplayFromTheBootInformation)
{
    EXPECT_EQ(gui_fb_vram_surface->pixels, display_pixels);
    EXPECT_EQ(gui_fb_vram_surface->stride, PITCH);
    EXPECT_EQ(gui_fb_vram_surface->size.width, 800);
    EXPECT_EQ(gui_fb_vram_surface->size.height, 600);
    EXPECT_EQ(gui_fb_bpp, 8);
}

TEST_F(Framebuffer, FlushCopiesTheOneDirtyRectangle)
{
    struct {
        std::vector<gui_rect> marked;
        // The first case spans -10 to 9 each way and is cut to 0 to 9. In the fourth, the
        // rectangle beyond the right edge still stretches the box: 0 to 910 is cut to 800, so the
        // result is 800 by 10 and not 10 by 10.
        gui_rect copied;
    } cases[] = {
        {{{-10, -10, 20, 20}}, {0, 0, 10, 10}},
        {{{0, 0, 10, 10}, {790, 590, 10, 10}}, {0, 0, 800, 600}},
        {{{100, 100, 0, 5}}, {0, 0, 0, 0}},
        {{{0, 0, 10, 10}, {900, 0, 10, 10}}, {0, 0, 800, 10}},
        {{{20, 30, 5, 5}, {40, 10, 5, 5}}, {20, 10, 25, 25}}, // one box around both
    };
    for (const auto &c : cases) {
        // Each case also relies on the previous flush having emptied the dirty rectangle, or the
        // old box would join the new one.
        memset(display_pixels, 0, sizeof display_pixels);
        for (gui_rect r : c.marked)
            gui_fb_mark_dirty(r);
        gui_fb_flush();
        EXPECT_EQ(area_of(1), c.copied);
        // The bounding box alone would miss holes; an equal pixel count proves it was filled
        // completely.
        EXPECT_EQ(count_of(1), c.copied.width * c.copied.height);
    }
    for (int y = 0; y < GUI_SCREEN_HEIGHT; y++)
        for (int x = GUI_SCREEN_WIDTH; x < PITCH; x++)
            ASSERT_EQ(shown(x, y), 0) << "the pitch's margin was written at " << x << "," << y;
}

TEST_F(Framebuffer, DrawingMarksWhatItDrew)
{
    gui_fb_draw_rect({10, 20, 30, 40}, 5);
    gui_fb_flush();
    EXPECT_EQ(area_of(5), (gui_rect{10, 20, 30, 40}));
    // No 1 from the surrounding back buffer came along, so the flush was limited to the drawn
    // rectangle.
    EXPECT_EQ(area_of(1), (gui_rect{0, 0, 0, 0}));

    uint8_t source_pixels[6 * 4];
    memset(source_pixels, 6, sizeof source_pixels);
    gui_surface source = {{6, 4}, 6, source_pixels};
    // Takes columns 1 to 4 and rows 1 to 3 of the 6 by 4 source. As the source is one colour, this
    // checks place and size, not which pixels were picked.
    gui_fb_draw_surface(100, 200, &source, {1, 1, 4, 3});
    gui_fb_flush();
    EXPECT_EQ(area_of(6), (gui_rect{100, 200, 4, 3}));

    gui_fb_draw_pattern({300, 300, 16, 16}, &bitmap_pattern_8, 7, 8);
    gui_fb_flush();
    // Neither colour has to reach every edge of the pattern, so the two boxes are joined.
    EXPECT_EQ(gui_rect_enclose(area_of(7), area_of(8)), (gui_rect{300, 300, 16, 16}));
    EXPECT_EQ(shown(300, 300), 7); // the pattern's phase follows the screen
}

TEST_F(Framebuffer, PointerMoveRestoresTheOldPlaceAndPaintsTheNew)
{
    gui_pointer_move(400, 300);
    gui_fb_flush();
    // Clearing after the first flush means that whatever appears next comes from the second move.
    memset(display_pixels, 0, sizeof display_pixels);

    gui_pointer_move(500, 300);
    gui_fb_flush();
    EXPECT_EQ(area_of(1), (gui_rect{400, 300, 11, 15}));
    EXPECT_EQ(count_of(1), 11 * 15);
    // The pointer over the display, its transparent pixels untouched.
    for (int y = 0; y < 15; y++)
        for (int x = 0; x < 11; x++) {
            uint8_t p = bitmap_pointer.data[y * bitmap_pointer.stride + x];
            // Value 86 is the transparent one: there the display keeps the 0 from the memset, not
            // the back buffer's 1, so the new place is not copied first.
            EXPECT_EQ(shown(500 + x, 300 + y), p == 86 ? 0 : p) << x << "," << y;
        }
    EXPECT_EQ(gui_pointer_rect, (gui_rect{500, 300, 11, 15}));
}

TEST_F(Framebuffer, PointerAtTheFarCornerIsInvisible)
{
    gui_pointer_move(800, 600);
    gui_fb_mark_dirty({0, 0, 800, 600});
    gui_fb_flush();
    // The pointer's corner lies one past the last pixel, so a full flush must leave 1 in all
    // 480,000 screen pixels.
    EXPECT_EQ(count_of(1), 800 * 600);
}

TEST_F(Framebuffer, FlushWithNothingDirtyTouchesNothing)
{
    gui_pointer_move(10, 10);
    gui_fb_flush();
    memset(display_pixels, 9, sizeof display_pixels);
    gui_fb_flush();
    EXPECT_EQ(count_of(9), PITCH * GUI_SCREEN_HEIGHT);
}

TEST_F(Framebuffer, OutlineGoesStraightToTheDisplay)
{
    memset(display_pixels, 4, sizeof display_pixels);
    gui_fb_draw_outline({10, 10, 5, 3});
    EXPECT_EQ(area_of(0), (gui_rect{10, 10, 5, 3}));
    // Two full rows of 5, plus one pixel at each end of the middle row, make 12; the 3 inside keep
    // their 4.
    EXPECT_EQ(count_of(0), 5 + 5 + 1 + 1);
    gui_fb_flush(); // nothing was marked
    EXPECT_EQ(count_of(1), 0);
}

TEST_F(Framebuffer, WithoutADisplayNothingIsEverWrittenToOne)
{
    info.flags = 0; // as under -vga none; nothing answers on the fake ports
    // SetUp has already attached the display, so both inits must run again to pick up the cleared
    // flags.
    krn_display_init();
    gui_fb_init();
    // The pointer and the outline are painted where nobody sees them.
    const uint8_t *painted = gui_fb_vram_surface->pixels;
    EXPECT_TRUE(painted < display_pixels || painted >= display_pixels + sizeof display_pixels);
    EXPECT_EQ(gui_fb_bpp, 0);

    memset(display_pixels, 4, sizeof display_pixels);
    gui_fb_draw_rect({0, 0, 800, 600}, 2);
    gui_pointer_move(100, 100);
    gui_fb_draw_outline({10, 10, 50, 30});
    gui_fb_flush();
    gui_fb_flush();
    EXPECT_EQ(count_of(4), PITCH * GUI_SCREEN_HEIGHT);
    EXPECT_EQ(gui_fb_pixels[0], 2); // the back buffer still takes the drawing
}

} // namespace
