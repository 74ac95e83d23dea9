// The About window as its surface shows it: the figures from a fake boot
// information record, the banners and the repository line, and the load
// figure that follows the timer every 100 ticks.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "apps/apps.h"
#include "data/images.h"
#include "gui/fb.h"
#include "gui/wm.h"
#include "kernel/display/display.h"
#include "kernel/event.h"
#include "kernel/mboot.h"
#include "kernel/timer.h"
#include "tests/host/fake_cpu.h"
#include "tests/host/glyph_reader.h"
#include "tests/host/rect_compare.h"

namespace {

constexpr gui_color TEXT = 0, GREY = 7, AMBER = 14;
constexpr int LABEL_X = 17, VALUE_X = 89; // grid columns 2 and 11
constexpr int ROW_Y[5] = {76, 92, 108, 124, 140};

// The text drawn black on grey at (x, y) in the font.
std::string text_at(const gui_surface *s, int x, int y, const gui_font *font, int length)
{
    return text_at(s, x, y, font, length, TEXT, GREY);
}

std::string padded(std::string text, size_t length)
{
    text.resize(length, ' ');
    return text;
}

class About : public ::testing::Test {
protected:
    krn_mboot_info info = {};
    const krn_mboot_info *saved_info = nullptr;

    void SetUp() override
    {
        reset_machine();
        saved_info = krn_core_mboot_info;
        info.flags = KRN_MBOOT_FLAG_MEMORY;
        info.mem_lower = 639;
        info.mem_upper = 130048; // GRUB's figures for 128 MiB
        krn_core_mboot_info = &info;
        gui_wm_init();
        while (gui_wm_windows[0])
            gui_wm_remove_window(gui_wm_windows[0]);
    }
    void TearDown() override { krn_core_mboot_info = saved_info; }

    static gui_window *open()
    {
        gui_run_app(&app_about);
        return gui_wm_windows[0];
    }

    static std::string value(const gui_window *w, int row)
    {
        return text_at(w->surface, VALUE_X, ROW_Y[row], &fonts[1], 15);
    }

    // Timer interrupts, busy or idle; the queued ticks are dropped.
    static void timer_ticks(int count, bool idle)
    {
        krn_timer_is_cpu_idle = idle;
        for (int i = 0; i < count; i++)
            krn_timer_handle_intr(nullptr);
        krn_timer_is_cpu_idle = 0;
        krn_event event;
        while (krn_event_pop(&event) == 0) {
        }
    }

    static void window_ticks(int count)
    {
        for (int i = 0; i < count; i++)
            gui_wm_on_tick();
    }
};

TEST_F(About, ShowsTheDisplayModeAndTheMemoryFigures)
{
    struct {
        uint32_t colors; // as the display counts them
        uint32_t flags;
        const char *display, *mem, *used, *avail;
    } cases[] = {
        {256, KRN_MBOOT_FLAG_MEMORY, "800x600x256", "130687 KB", "202 KB", "129845 KB"},
        // Shorter figures leave nothing of the longer ones; without memory
        // information only the image's own size is known.
        {16, 0, "800x600x16", "0 KB", "202 KB", "0 KB"},
        // Millions in millions, which keep clear of the window's frame.
        {1u << 24, 0, "800x600x16M", "0 KB", "202 KB", "0 KB"},
        {65536, 0, "800x600x65536", "0 KB", "202 KB", "0 KB"},
        {32768, 0, "800x600x32768", "0 KB", "202 KB", "0 KB"},
    };
    const uint32_t saved_colors = krn_display_output.colors;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.display);
        krn_display_output.colors = c.colors;
        info.flags = c.flags;
        gui_window *w = open();
        const gui_font *small = &fonts[1];
        const char *labels[] = {"Display:", "CPU:", "Mem:", "Used:", "Avail:"};
        for (int row = 0; row < 5; row++)
            EXPECT_EQ(text_at(w->surface, LABEL_X, ROW_Y[row], small, 9), padded(labels[row], 9));
        EXPECT_EQ(value(w, 0), padded(c.display, 15));
        EXPECT_EQ(value(w, 2), padded(c.mem, 15));
        EXPECT_EQ(value(w, 3), padded(c.used, 15));
        EXPECT_EQ(value(w, 4), padded(c.avail, 15));
    }
    krn_display_output.colors = saved_colors;
}

TEST_F(About, CentredWindowWithBannersAndTheRepositoryLine)
{
    gui_window *w = open();
    ASSERT_STREQ(w->title, "About");
    EXPECT_EQ(w->rect, (gui_rect{259, 188, 217, 200}));
    const gui_surface *s = w->surface;
    auto at = [s](int x, int y) { return s->pixels[y * s->stride + x]; };
    EXPECT_EQ(at(180, 12), AMBER); // the active title bar, right of its caption

    EXPECT_EQ(text_at(s, 20, 35, &fonts[0], 22), "-=[ VOSTIL OS / 32 ]=-");
    for (int x = 0; x < 217; x++) {
        ASSERT_EQ(at(x, 60), TEXT) << x;
        ASSERT_EQ(at(x, 163), TEXT) << x;
    }
    // 25 characters of the 8x8 font, centred in {1, 164, 215, 34}.
    EXPECT_EQ(text_at(s, 32, 178, &fonts[1], 22), "git: vostilos/vostil32");
    // The icon lies one pixel left of the line, over its three leading spaces,
    // which are otherwise blank.
    for (int y = 173; y < 173 + 16; y++)
        for (int x = 7; x < 32; x++) {
            int ix = x - 7, iy = y - 173;
            bool set = ix < 16 && (icon_repository.data[iy * icon_repository.stride + ix / 8] &
                                   (0x80 >> ix % 8));
            ASSERT_EQ(at(x, y), set ? TEXT : GREY) << x << "," << y;
        }

    // The whole window reached the back buffer.
    for (int y = 0; y < 200; y++) {
        const uint8_t *shown = &gui_fb_pixels[(188 + y) * GUI_SCREEN_WIDTH + 259];
        ASSERT_EQ(memcmp(shown, &s->pixels[y * s->stride], 217), 0) << "row " << y;
    }
}

TEST_F(About, LoadFigureFollowsTheTimerEveryHundredTicks)
{
    gui_window *w = open(); // starts a new measuring interval
    const std::string shown = value(w, 1);

    timer_ticks(20, false);
    window_ticks(99);
    EXPECT_EQ(value(w, 1), shown);
    window_ticks(1);
    EXPECT_EQ(value(w, 1), padded("100%", 15));
    // On the screen too.
    const uint8_t *screen = &gui_fb_pixels[(188 + ROW_Y[1]) * GUI_SCREEN_WIDTH + 259 + VALUE_X];
    EXPECT_EQ(memcmp(screen, &w->surface->pixels[ROW_Y[1] * w->surface->stride + VALUE_X], 56), 0);

    // Its trailing spaces cover the digits of the longer figure.
    timer_ticks(19, true);
    timer_ticks(1, false);
    window_ticks(100);
    EXPECT_EQ(value(w, 1), padded("5%", 15));

    // Closed, it measures on: the next start shows the load since the last
    // refresh.
    gui_wm_remove_window(w);
    timer_ticks(10, false);
    window_ticks(250); // none reach it
    EXPECT_EQ(value(w, 1), padded("5%", 15));
    open();
    EXPECT_EQ(value(w, 1), padded("100%", 15));
}

} // namespace
