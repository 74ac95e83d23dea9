// Patterns as a user meets it: the swatches it shows, and the desktop in the
// back buffer repainted behind the windows by each choice. A second copy of
// the application starts from other settings, as it would after another
// start-up.
#include <gtest/gtest.h>

#include <string.h>

#include "apps/apps.h"
#include "data/images.h"
#include "gui/grid.h"
#include "gui/window.h"
#include "gui/wm.h"
#include "tests/host/app_harness.h"
#include "tests/host/rect_compare.h"

namespace patterns_app {
#include "apps/patterns.cpp"
}

namespace patterns_later {
#include "apps/patterns.cpp"
}

namespace {

using patterns_app::window;

constexpr uint8_t BLACK = 0, RED = 4, GREY = 7, WHITE = 15;

gui_rect pattern_swatch(int i)
{
    return {1 + 50 * (i % 4), 24 + 33 * (i / 4), 49, 32};
}

gui_rect colour_swatch(int row, int i)
{
    return {1 + 25 * (i % 8), (row == 1 ? 90 : 128) + 19 * (i / 8), 24, 18};
}

void press(gui_rect r)
{
    click_at(&window, r.x + r.width / 2, r.y + r.height / 2);
}

bool edged(const gui_window *w, gui_rect r)
{
    for (int x = r.x; x < r.x + r.width; x++)
        if (window_pixel(w, x, r.y) != BLACK || window_pixel(w, x, r.y + r.height - 1) != BLACK)
            return false;
    for (int y = r.y; y < r.y + r.height; y++)
        if (window_pixel(w, r.x, y) != BLACK || window_pixel(w, r.x + r.width - 1, y) != BLACK)
            return false;
    return true;
}

// The background the back buffer should show at a screen point.
uint8_t background(int x, int y, const gui_bitmap *pattern, uint8_t set, uint8_t clear)
{
    if (!pattern)
        return set;
    const uint8_t *row = pattern->data + (y % pattern->height) * pattern->stride;
    int c = x % pattern->width;
    return row[c / 8] & (0x80 >> (c % 8)) ? set : clear;
}

// Desktop points outside the window that show something else.
int wrong_background(const gui_bitmap *pattern, uint8_t set, uint8_t clear)
{
    int wrong = 0;
    for (int y = 0; y < 576; y++)
        for (int x = 0; x < 736; x++)
            if (!gui_rect_contains_point(window.rect, x, y))
                wrong += screen_pixel(x, y) != background(x, y, pattern, set, clear);
    return wrong;
}

// The window's surface is in the back buffer where the window is.
bool window_on_top()
{
    for (int y = 0; y < window.rect.height; y++)
        if (memcmp(gui_fb_surface.pixels + (window.rect.y + y) * gui_fb_surface.stride +
                       window.rect.x,
                   window.surface->pixels + y * window.surface->stride, window.rect.width) != 0)
            return false;
    return true;
}

class Patterns : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_machine();
        fresh_desktop();
        gui_run_app(&patterns_app::app_patterns);
    }
    void TearDown() override
    {
        // Back to the start-up settings and selection for the next test.
        press(pattern_swatch(0));
        press(colour_swatch(1, 3));
        press(colour_swatch(2, 1));
    }
};

TEST_F(Patterns, FirstStartSelectsNoPatternAndTheStartColours)
{
    EXPECT_EQ(window.rect, (gui_rect{267, 205, 201, 166}));
    EXPECT_STREQ(window.title, "Patterns");
    EXPECT_TRUE(edged(&window, pattern_swatch(0)));
    EXPECT_EQ(window_pixel(&window, 10, 40), GREY); // no pattern: plain grey
    for (int i = 1; i < 8; i++)
        EXPECT_FALSE(edged(&window, pattern_swatch(i))) << i;
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(edged(&window, colour_swatch(1, i)), i == 3 || i == 0) << i; // 0 is all black
        EXPECT_EQ(edged(&window, colour_swatch(2, i)), i == 1 || i == 0) << i;
    }
    // A swatch's colour fills it, inside the frame if it has one.
    EXPECT_EQ(window_pixel(&window, colour_swatch(1, 3).x + 5, colour_swatch(1, 3).y + 5), 3);
    EXPECT_EQ(window_pixel(&window, colour_swatch(2, 12).x + 5, colour_swatch(2, 12).y + 5), 12);
    EXPECT_EQ(wrong_background(nullptr, 3, 1), 0);
}

TEST_F(Patterns, APlainColourRepaintsTheWholeDesktopBehindTheWindow)
{
    press(colour_swatch(1, 4));
    EXPECT_EQ(gui_wm_desktop_color, RED);
    EXPECT_EQ(wrong_background(nullptr, RED, 1), 0);
    EXPECT_TRUE(window_on_top());
    EXPECT_TRUE(edged(&window, colour_swatch(1, 4)));
    EXPECT_FALSE(edged(&window, colour_swatch(1, 3)));
    // A second colour changes nothing to see without a pattern.
    press(colour_swatch(2, 15));
    EXPECT_EQ(wrong_background(nullptr, RED, 1), 0);
}

TEST_F(Patterns, APatternTilesTheDesktopFromTheScreensCorner)
{
    press(pattern_swatch(1));
    press(colour_swatch(1, 0));
    press(colour_swatch(2, 15));
    EXPECT_EQ(gui_wm_bg_pattern, &bitmap_pattern_1);
    EXPECT_EQ(wrong_background(&bitmap_pattern_1, BLACK, WHITE), 0);
    EXPECT_TRUE(window_on_top());
    // The previews keep their own colours, black on grey.
    gui_rect r = pattern_swatch(7);
    for (int y = 1; y < r.height - 1; y++)
        for (int x = 1; x < r.width - 1; x++)
            ASSERT_EQ(window_pixel(&window, r.x + x, r.y + y),
                      background(x, y, &bitmap_pattern_7, BLACK, GREY));
    EXPECT_TRUE(edged(&window, pattern_swatch(1)));
    EXPECT_FALSE(edged(&window, pattern_swatch(0)));
}

TEST_F(Patterns, PressingTheSelectedSwatchRepaintsTheDesktopOnly)
{
    gui_fb_draw_rect({10, 10, 50, 50}, 9); // something the desktop should not show
    press(pattern_swatch(0));
    EXPECT_EQ(gui_wm_bg_pattern, nullptr);
    EXPECT_EQ(wrong_background(nullptr, 3, 1), 0);
    EXPECT_TRUE(edged(&window, pattern_swatch(0)));
}

TEST_F(Patterns, DraggingAcrossARowChoosesEachSwatchEntered)
{
    gui_rect from = colour_swatch(1, 8), to = colour_swatch(1, 9);
    press_at(&window, from.x + 5, from.y + 5);
    EXPECT_EQ(gui_wm_desktop_color, 8);
    move_to(&window, to.x + 5, to.y + 5);
    release_at(&window, to.x + 5, to.y + 5);
    EXPECT_EQ(gui_wm_desktop_color, 9);
    EXPECT_EQ(wrong_background(nullptr, 9, 1), 0);
    EXPECT_FALSE(edged(&window, from));
}

TEST_F(Patterns, ASecondStartSelectsWhatTheSettingsHold)
{
    gui_wm_bg_pattern = &bitmap_pattern_3;
    gui_wm_desktop_color = 20; // beyond the offered colours: nothing selected
    gui_wm_desktop_alt_color = 9;
    gui_run_app(&patterns_later::app_patterns);
    const gui_window *later = &patterns_later::window;
    EXPECT_EQ(gui_wm_top_window(), later);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(edged(later, pattern_swatch(i)), i == 3) << i;
    for (int i = 0; i < 16; i++) {
        EXPECT_FALSE(edged(later, colour_swatch(1, i)) && i != 0) << i;
        EXPECT_EQ(edged(later, colour_swatch(2, i)), i == 9 || i == 0) << i;
    }
    gui_wm_remove_window(&patterns_later::window);
    gui_wm_raise_window(&window);
}

} // namespace
