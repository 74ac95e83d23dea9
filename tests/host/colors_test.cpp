// Colors as a user meets it: 256 swatches, one for each palette index, the
// chosen one framed in black and named on the status line.
#include <gtest/gtest.h>

#include <string.h>

#include "apps/apps.h"
#include "data/images.h"
#include "gui/grid.h"
#include "gui/status.h"
#include "gui/window.h"
#include "gui/wm.h"
#include "tests/host/app_harness.h"
#include "tests/host/rect_compare.h"

namespace colors_app {
#include "apps/colors.cpp"
}

namespace {

using colors_app::window;

constexpr uint8_t FRAME = 0;

gui_rect swatch(int i)
{
    return {1 + 19 * (i % 16), 24 + 19 * (i / 16), 18, 18};
}

void press(int i)
{
    gui_rect r = swatch(i);
    press_at(&window, r.x + 9, r.y + 9);
}

// 'f' framed (black edge, its colour inside), 'p' plain, '?' anything else.
char look(int i)
{
    gui_rect r = swatch(i);
    bool edge = true, inside = true, all = true;
    for (int y = r.y; y < r.y + r.height; y++)
        for (int x = r.x; x < r.x + r.width; x++) {
            bool on_edge = x == r.x || y == r.y || x == r.x + 17 || y == r.y + 17;
            uint8_t p = window_pixel(&window, x, y);
            all = all && p == i;
            if (on_edge)
                edge = edge && p == FRAME;
            else
                inside = inside && p == i;
        }
    return all ? 'p' : edge && inside ? 'f' : '?';
}

// How every swatch looks, "p" or "f" each, in index order.
std::string looks()
{
    std::string s;
    for (int i = 0; i < 256; i++)
        s += look(i);
    return s;
}

std::string only_framed(int i)
{
    std::string s(256, 'p');
    s[i] = 'f';
    return s;
}

class Colors : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_machine();
        fresh_desktop();
        colors_app::active_color_button = &colors_app::color_buttons[0];
        gui_run_app(&colors_app::app_colors);
        for (gui_widget &w : colors_app::color_buttons)
            gui_widget_draw(&w);
    }
};

TEST_F(Colors, EveryPaletteEntryHasASwatchAndTheFirstIsChosen)
{
    EXPECT_EQ(window.rect, (gui_rect{215, 124, 305, 328}));
    EXPECT_STREQ(window.title, "Colors");
    // Swatch 0's frame is black on black: it looks plain.
    EXPECT_EQ(looks(), std::string(256, 'p'));
    EXPECT_EQ(swatch(255), (gui_rect{286, 309, 18, 18})); // the grid fills the client area
    EXPECT_EQ(window_pixel(&window, 19, 30), 0);           // gaps show the black client area
    EXPECT_EQ(window_pixel(&window, 30, 42), 0);
    // Opened and activated: the chosen swatch is named.
    EXPECT_EQ(status_text(), "Hex:00 Dec:0");
}

TEST_F(Colors, ChoosingASwatchFramesItAndNamesIt)
{
    struct {
        int index;
        const char *status;
    } cases[] = {{255, "Hex:ff Dec:255"}, {14, "Hex:0e Dec:14"}, {200, "Hex:c8 Dec:200"}};
    for (const auto &c : cases) {
        press(c.index);
        release_at(&window, 0, 0);
        EXPECT_EQ(looks(), only_framed(c.index));
        EXPECT_EQ(status_text(), c.status);
    }
}

TEST_F(Colors, PressingTheChosenSwatchAgainChangesNothing)
{
    press(77);
    release_at(&window, 0, 0);
    gui_status_set("elsewhere");
    press(77);
    EXPECT_EQ(status_text(), "elsewhere");
    EXPECT_EQ(looks(), only_framed(77));
}

TEST_F(Colors, AReleaseAnywhereDoesNothingMoreAndADragChoosesEachSwatchEntered)
{
    press(16);
    move_to(&window, swatch(17).x + 3, swatch(17).y + 3);
    EXPECT_EQ(status_text(), "Hex:11 Dec:17");
    move_to(&window, swatch(33).x + 3, swatch(33).y + 3);
    gui_status_set("elsewhere");
    release_at(&window, -50, 400); // far outside the window
    EXPECT_EQ(status_text(), "elsewhere");
    EXPECT_EQ(looks(), only_framed(33));
}

TEST_F(Colors, ActivatedAgainItNamesTheChosenSwatch)
{
    press(128);
    release_at(&window, 0, 0);
    gui_wm_remove_window(&window);
    EXPECT_EQ(status_text(), "");
    gui_run_app(&colors_app::app_colors);
    EXPECT_EQ(status_text(), "Hex:80 Dec:128");
    EXPECT_EQ(looks(), only_framed(128));
}

} // namespace
