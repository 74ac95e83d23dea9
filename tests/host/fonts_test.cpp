// Fonts as a user meets it: the grid of the first 128 characters in either
// font, the arrows that switch between them, and the chosen character on the
// status line. The application's file is compiled in here once more so that
// its state can be looked at.
#include <gtest/gtest.h>

#include <string.h>

#include "apps/apps.h"
#include "data/images.h"
#include "gui/button.h"
#include "gui/grid.h"
#include "gui/status.h"
#include "gui/window.h"
#include "gui/wm.h"
#include "tests/host/app_harness.h"
#include "tests/host/rect_compare.h"

namespace fonts_app {
#include "apps/fonts.cpp"
}

namespace {

using fonts_app::window;

constexpr uint8_t INK = 0, FACE = 7, CHOSEN = 8;
constexpr int PREV_X = 15, NEXT_X = 290, ARROW_Y = 38;

int cell_x(int code) { return 1 + 19 * (code % 16); }
int cell_y(int code) { return 53 + 19 * (code / 16); }

void press_cell(int code)
{
    click_at(&window, cell_x(code) + 9, cell_y(code) + 9);
}

// The 18 x 18 cell holds the glyph of `code` in `font`, five columns in and
// one row (8x16) or five rows (8x8) down, on `fill` all round.
bool cell_shows(int code, const gui_font *font, uint8_t fill)
{
    int top = font->height == 16 ? 1 : 5;
    for (int row = 0; row < 18; row++)
        for (int col = 0; col < 18; col++) {
            int r = row - top, c = col - 5;
            bool ink = r >= 0 && r < font->height && c >= 0 && c < 8 &&
                       (font->data[code * font->height + r] & (0x80 >> c));
            if (window_pixel(&window, cell_x(code) + col, cell_y(code) + row) != (ink ? INK : fill))
                return false;
        }
    return true;
}

int cells_not_showing(const gui_font *font, int chosen)
{
    int wrong = 0;
    for (int code = 0; code < 128; code++)
        wrong += !cell_shows(code, font, code == chosen ? CHOSEN : FACE);
    return wrong;
}

// The name centred in the label {29, 23, 247, 30}, read over `length` cells.
std::string font_label(int length)
{
    return text_at(window.surface, 29 + (247 - 8 * length) / 2, 23 + 8, &fonts[0], length, INK,
                   FACE);
}

class Fonts : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_machine();
        fresh_desktop();
        gui_run_app(&fonts_app::app_fonts);
        // Each test starts from the first font with nothing chosen.
        fonts_app::active_char_button = nullptr;
        if (fonts_app::current_font != 0)
            click_at(&window, NEXT_X, ARROW_Y);
        for (gui_widget &cell : fonts_app::char_buttons)
            gui_widget_draw(&cell);
        gui_status_set("");
    }
};

TEST_F(Fonts, OpensWithTheFirst128CharactersOfThe8x16Font)
{
    EXPECT_EQ(window.rect, (gui_rect{215, 185, 305, 205}));
    EXPECT_STREQ(window.title, "Fonts");
    EXPECT_EQ(gui_wm_top_window(), &window);
    EXPECT_EQ(font_label(7), "PC 8x16");
    EXPECT_EQ(cells_not_showing(&fonts[0], -1), 0);
    // Black gaps between the cells and round the grid's inside.
    EXPECT_EQ(window_pixel(&window, 19, 60), INK);
    EXPECT_EQ(window_pixel(&window, 10, 71), INK);
    EXPECT_EQ(window_pixel(&window, 303, 203), FACE); // the last cell's corner
}

TEST_F(Fonts, ChoosingACharacterShowsItsCodes)
{
    struct {
        int code;
        const char *status;
    } cases[] = {
        {65, "Char:A  Hex:41  Dec:65"},
        {0, "Char:   Hex:00  Dec:0"}, // no glyph: named as a space
        {127, "Char:\x7F  Hex:7f  Dec:127"},
        {10, "Char:\x0A  Hex:0a  Dec:10"}, // control codes show as their glyphs
    };
    int previous = -1;
    for (const auto &c : cases) {
        press_cell(c.code);
        EXPECT_EQ(status_text(), c.status);
        EXPECT_EQ(fonts_app::active_char_button, &fonts_app::char_buttons[c.code]);
        EXPECT_EQ(cells_not_showing(&fonts[0], c.code), 0) << "after " << c.code;
        if (previous >= 0) {
            EXPECT_TRUE(cell_shows(previous, &fonts[0], FACE));
        }
        previous = c.code;
    }
}

TEST_F(Fonts, PressingTheChosenCharacterAgainChangesNothing)
{
    press_cell(65);
    gui_status_set("elsewhere");
    press_cell(65);
    EXPECT_EQ(status_text(), "elsewhere");
    EXPECT_TRUE(cell_shows(65, &fonts[0], CHOSEN));
}

TEST_F(Fonts, DraggingOverTheGridChoosesEachCharacterEntered)
{
    press_at(&window, cell_x(33) + 9, cell_y(33) + 9);
    move_to(&window, cell_x(34) + 9, cell_y(34) + 9);
    EXPECT_EQ(status_text(), "Char:\"  Hex:22  Dec:34");
    move_to(&window, cell_x(50) + 9, cell_y(50) + 9);
    release_at(&window, cell_x(50) + 9, cell_y(50) + 9);
    EXPECT_EQ(status_text(), "Char:2  Hex:32  Dec:50");
    EXPECT_EQ(cells_not_showing(&fonts[0], 50), 0);
}

TEST_F(Fonts, EitherArrowSwitchesTheFontKeepingTheChoice)
{
    press_cell(65);
    click_at(&window, NEXT_X, ARROW_Y);
    EXPECT_EQ(font_label(6), "PC 8x8");
    EXPECT_EQ(cells_not_showing(&fonts[1], 65), 0);
    click_at(&window, NEXT_X, ARROW_Y);
    EXPECT_EQ(font_label(7), "PC 8x16");
    EXPECT_EQ(cells_not_showing(&fonts[0], 65), 0);
    click_at(&window, PREV_X, ARROW_Y);
    EXPECT_EQ(font_label(6), "PC 8x8");
    EXPECT_EQ(cells_not_showing(&fonts[1], 65), 0);
    EXPECT_EQ(status_text(), "Char:A  Hex:41  Dec:65");
}

TEST_F(Fonts, ReopenedItShowsTheLastFontAndPostsTheChoiceWhenActivated)
{
    click_at(&window, PREV_X, ARROW_Y);
    press_cell(66);
    gui_wm_remove_window(&window);
    EXPECT_EQ(status_text(), "");
    gui_run_app(&fonts_app::app_fonts);
    EXPECT_EQ(fonts_app::app_fonts.init, nullptr);
    EXPECT_EQ(font_label(6), "PC 8x8");
    EXPECT_EQ(cells_not_showing(&fonts[1], 66), 0);
    // Activation cleared the line, then the window posted its choice again.
    EXPECT_EQ(status_text(), "Char:B  Hex:42  Dec:66");
}

TEST_F(Fonts, WithNothingChosenActivationLeavesTheLineEmpty)
{
    gui_wm_remove_window(&window);
    gui_status_set("stale");
    gui_run_app(&fonts_app::app_fonts);
    EXPECT_EQ(status_text(), "");
}

} // namespace
