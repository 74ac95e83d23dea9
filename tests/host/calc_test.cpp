// Calculator as a user meets it: keys clicked through the window, the result
// read back from the display on the screen. The application's file is
// compiled in here once more, so that a test can also start from a value no
// key sequence reaches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/apps.h"
#include "data/images.h"
#include "gui/button.h"
#include "gui/grid.h"
#include "lib/printf.h"
#include "tests/host/app_harness.h"
#include "tests/host/fake_cpu.h"
#include "tests/host/glyph_reader.h"
#include "tests/host/rect_compare.h"

namespace calc {
#include "apps/calc.cpp"
}

namespace {

using calc::window;

constexpr uint8_t BLACK = 0, GREY = 7, DARK = 8;
constexpr int KEY = 36, KEY_STEP = 37, KEYS_Y = 61;
// The display's 16 cells of text end 10 pixels left of its right edge.
constexpr int TEXT_X = 10, TEXT_Y = 35, TEXT_CELLS = 16;

const char KEYS[] = "789/456*123-0C=+";

gui_rect key_rect(char key)
{
    int i = static_cast<int>(std::string(KEYS).find(key));
    return {1 + KEY_STEP * (i % 4), KEYS_Y + KEY_STEP * (i / 4), KEY, KEY};
}

void press(char key)
{
    gui_rect r = key_rect(key);
    click_at(&window, r.x + KEY / 2, r.y + KEY / 2);
}

void type(const std::string &keys)
{
    for (char key : keys)
        press(key);
}

// The display as the screen shows it, right-aligned text without the
// spaces before it; '?' for a cell that is no glyph in black on grey.
std::string display()
{
    std::string text = text_at(&gui_fb_surface, window.rect.x + TEXT_X, window.rect.y + TEXT_Y,
                               &fonts[0], TEXT_CELLS, BLACK, GREY);
    return text.substr(text.find_first_not_of(' ') == std::string::npos
                           ? text.size()
                           : text.find_first_not_of(' '));
}

uint8_t screen_at(int x, int y)
{
    return screen_pixel(window.rect.x + x, window.rect.y + y);
}

class Calculator : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_machine();
        fresh_desktop();
        gui_run_app(&calc::app_calc);
        press('C'); // whatever an earlier test left
    }
};

TEST_F(Calculator, OpensCentredWithItsKeysAndZeroOnTheDisplay)
{
    EXPECT_EQ(window.rect, (gui_rect{293, 183, 149, 209}));
    EXPECT_STREQ(window.title, "Calculator");
    EXPECT_EQ(gui_wm_top_window(), &window);
    EXPECT_EQ(display(), "0");
    for (char key : std::string(KEYS)) {
        gui_rect r = key_rect(key);
        // The label centred on the grey key, one pixel below the middle.
        EXPECT_EQ(glyph_code_at(&gui_fb_surface, window.rect.x + r.x + 14,
                                window.rect.y + r.y + 11, &fonts[0], BLACK, GREY),
                  key);
        // Black lines between the keys and between the display and the keys.
        EXPECT_EQ(screen_at(r.x + KEY, r.y + 5), BLACK) << key;
        EXPECT_EQ(screen_at(r.x + 5, r.y - 1), BLACK) << key;
    }
}

TEST_F(Calculator, KeySequencesShowWhatArithmeticGives)
{
    // Each case starts after C; each step is some keys and the display after them.
    struct step {
        const char *keys, *shown;
    };
    const std::vector<std::vector<step>> cases = {
        // Repeated "=" applies the last operation and operand again.
        {{"12+3=", "15"}, {"=", "18"}, {"=", "21"}},
        {{"5-2=", "3"}, {"=", "1"}},
        {{"100/3=", "33"}, {"=", "11"}},
        {{"3*=", "9"}, {"=", "27"}},
        // Strictly left to right; a second operator replaces the first.
        {{"2+3*", "5"}, {"4=", "20"}},
        {{"2+*3=", "6"}},
        // With nothing typed after the operator the display is the operand.
        {{"2+=", "4"}, {"=", "6"}},
        // The repeated operation applies to a number typed after "=".
        {{"2+3=", "5"}, {"4", "4"}, {"=", "7"}},
        // Nothing pending and nothing to repeat: "=" changes nothing.
        {{"7=", "7"}, {"=", "7"}, {"8", "78"}},
        // Division truncates toward zero.
        {{"0-7=", "-7"}, {"/2=", "-3"}},
        {{"7/2=", "3"}},
        // Leading zeros are no digits.
        {{"007", "7"}, {"00", "700"}},
        // The digit limit: a digit that would pass 32 bits is ignored.
        {{"2147483647", "2147483647"}, {"5", "2147483647"}, {"+1", "1"}},
        {{"214748364", "214748364"}, {"8", "214748364"}, {"7", "2147483647"}},
        {{"9999999999", "999999999"}},
        // The extremes of 32 bits are shown in full.
        {{"0-2147483647=", "-2147483647"}, {"-1=", "-2147483648"}},
        {{"0-65536=*32768=", "-2147483648"}},
        {{"65535*32768=", "2147450880"}},
        // Overflow and division by zero: ERR.
        {{"2147483647+1=", "ERR"}},
        {{"65536*65536=", "ERR"}},
        {{"65536*32768=", "ERR"}},
        {{"0-2147483647-2=", "ERR"}},
        {{"0-2147483647=", "-2147483647"}, {"=", "ERR"}},
        {{"0-65536=*", "-65536"}, {"32769=", "ERR"}},
        {{"9/0=", "ERR"}},
        {{"0/=", "ERR"}},
        {{"9/0+", "ERR"}}, // the operator evaluates what is pending
        // ERR holds against every key but C, which starts afresh.
        {{"9/0=", "ERR"}, {"5", "ERR"}, {"+", "ERR"}, {"=", "ERR"}, {"C", "0"},
         {"2+3=", "5"}, {"=", "8"}},
        {{"2147483647*2=", "ERR"}, {"C", "0"}, {"=", "0"}, {"4", "4"}},
        // C in the middle of an operation forgets it.
        {{"6*7", "7"}, {"C", "0"}, {"=", "0"}},
    };
    for (const std::vector<step> &c : cases) {
        press('C');
        std::string so_far;
        for (const step &s : c) {
            so_far += s.keys;
            type(s.keys);
            EXPECT_EQ(display(), s.shown) << "after " << so_far;
        }
    }
}

// Values that only arithmetic reaches, and a left operand of -2147483648
// with -1, which no key sequence brings together.
TEST_F(Calculator, OperationsOnTheSmallestNumber)
{
    struct {
        int32_t left, right;
        char op;
        const char *shown;
    } cases[] = {
        {INT32_MIN, -1, '/', "ERR"}, {INT32_MIN, -1, '*', "ERR"}, {INT32_MIN, 1, '-', "ERR"},
        {INT32_MIN, -1, '+', "ERR"}, {-1, INT32_MIN, '-', "2147483647"},
        {INT32_MIN, 1, '/', "-2147483648"}, {INT32_MIN, -2, '/', "1073741824"},
        {INT32_MIN, 1, '*', "-2147483648"}, {INT32_MIN, 0, '+', "-2147483648"},
        {0, INT32_MIN, '-', "ERR"},
    };
    for (const auto &c : cases) {
        press('C');
        calc::stored_val = c.left;
        calc::current_val = c.right;
        calc::current_op = c.op;
        calc::new_number = 0;
        press('=');
        EXPECT_EQ(display(), c.shown) << c.left << " " << c.op << " " << c.right;
    }
}

TEST_F(Calculator, AKeyShowsPressedAndActsOnRelease)
{
    gui_rect five = key_rect('5');
    int x = five.x + KEY / 2, y = five.y + KEY / 2;
    press_at(&window, x, y);
    EXPECT_EQ(screen_at(five.x + 2, five.y + 2), DARK);
    EXPECT_EQ(display(), "0");
    release_at(&window, x, y);
    EXPECT_EQ(screen_at(five.x + 2, five.y + 2), GREY);
    EXPECT_EQ(display(), "5");

    // Dragged off before the release: the key lets go and nothing is typed,
    // also when the pointer comes back over it.
    press_at(&window, x, y);
    move_to(&window, x + KEY_STEP, y);
    EXPECT_EQ(screen_at(five.x + 2, five.y + 2), GREY);
    move_to(&window, x, y);
    release_at(&window, x, y);
    EXPECT_EQ(display(), "5");
}

void close_window()
{
    click_at(&window, window.rect.width - 12, 12);
    ASSERT_EQ(gui_wm_top_window(), nullptr);
    ASSERT_EQ(screen_at(40, 40), gui_wm_desktop_color);
}

TEST_F(Calculator, ClosedAndReopenedItGoesOnWhereItWas)
{
    type("12+3");
    close_window();
    gui_run_app(&calc::app_calc);
    EXPECT_EQ(display(), "3");
    type("=");
    EXPECT_EQ(display(), "15");
    type("=");
    EXPECT_EQ(display(), "18") << "the repeated operation was forgotten";

    type("9/0=");
    close_window();
    gui_run_app(&calc::app_calc);
    EXPECT_EQ(display(), "ERR");
    type("7");
    EXPECT_EQ(display(), "ERR");
    type("C");
    EXPECT_EQ(display(), "0");
}

} // namespace
