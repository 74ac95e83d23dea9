// Keys as a user meets it: the key events of the keyboard driver go in
// through the window, and what comes out is the drawing of the keyboard (a
// key dark while held) and the status line, read back through the fonts.
#include <gtest/gtest.h>

#include <string.h>

#include <set>
#include <string>

#include "apps/apps.h"
#include "data/images.h"
#include "gui/status.h"
#include "gui/window.h"
#include "gui/wm.h"
#include "kernel/keyboard.h"
#include "lib/keymap.h"
#include "tests/host/app_harness.h"
#include "tests/host/rect_compare.h"

namespace keys_app {
#include "apps/keys.cpp"
}

namespace {

using keys_app::window;

constexpr uint8_t INK = 0, RELEASED = 7, HELD = 8;
constexpr uint16_t EXT = 0x100; // the extended bit of the modifier byte, in event data

// Key indices, as the keyboard is laid out.
constexpr int ESC = 0, F12 = 12, BKSP = 26, Q = 28, BACKSLASH = 40, ENTER = 53, LSHIFT = 54,
              RSHIFT = 65, LCTRL = 66, LALT = 67, SPACE = 68, RALT = 69, RCTRL = 70, INS = 71,
              UP = 77, RIGHT = 80;

void key_down(uint32_t data)
{
    window.on_key_down(&window, {KRN_EVENT_KEY_DOWN, data});
}

void key_up(uint32_t data)
{
    window.on_key_up(&window, {KRN_EVENT_KEY_UP, data});
}

gui_rect key_rect(int i)
{
    const keys_app::key_cell &k = keys_app::cells[i];
    return {k.x, k.y + 23, k.width + 1, 29};
}

// The keys whose face is dark, by the pixel just inside the outline.
std::set<int> held_keys()
{
    std::set<int> held;
    for (int i = 0; i < keys_app::KEY_COUNT; i++) {
        gui_rect r = key_rect(i);
        uint8_t face = window_pixel(&window, r.x + 2, r.y + 2);
        EXPECT_TRUE(face == RELEASED || face == HELD) << "key " << i;
        if (face == HELD)
            held.insert(i);
    }
    return held;
}

std::string label(int i)
{
    gui_rect r = key_rect(i);
    int n = static_cast<int>(strlen(keys_app::cells[i].label));
    return text_at(window.surface, r.x + (r.width - 8 * n) / 2, r.y + (29 - 8) / 2 + 1, &fonts[1],
                   n, INK, RELEASED);
}

class Keys : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_machine();
        fresh_desktop();
        gui_run_app(&keys_app::app_keys);
    }
};

TEST_F(Keys, TheKeyboardIsLaidOutInRowsWithTheGreyKeysBeside)
{
    EXPECT_EQ(window.rect, (gui_rect{105, 192, 525, 192}));
    EXPECT_STREQ(window.title, "Keys");
    struct {
        int key;
        gui_rect rect;
        const char *label;
    } cases[] = {
        {ESC, {0, 23, 32, 29}, "Esc"},        {F12, {394, 23, 34, 29}, "F12"},
        {BKSP, {364, 51, 64, 29}, "Bksp"},    {BACKSLASH, {379, 79, 49, 29}, "\\"},
        {ENTER, {358, 107, 70, 29}, "Enter"}, {RSHIFT, {345, 135, 83, 29}, "Shift"},
        {SPACE, {96, 163, 236, 29}, "Space"}, {RCTRL, {380, 163, 48, 29}, "Ctrl"},
        {INS, {440, 51, 29, 29}, "Ins"},      {UP, {468, 135, 29, 29}, "\x18"},
        {RIGHT, {496, 163, 29, 29}, "\x1A"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(key_rect(c.key), c.rect) << c.label;
        EXPECT_EQ(label(c.key), c.label);
    }
    EXPECT_EQ(held_keys(), std::set<int>{});
    // Neighbours share their outline column.
    EXPECT_EQ(window_pixel(&window, 31, 40), INK);
    EXPECT_EQ(window_pixel(&window, 32, 40), RELEASED);
}

TEST_F(Keys, AKeyIsDarkWhileHeldAndEachPressIsReported)
{
    struct {
        uint32_t down;              // the event data: modifiers << 8 | scan code
        std::set<int> held;         // what is dark after it
        const char *status;
    } cases[] = {
        {0x0010, {Q}, "Last key:10  Mods:00  Char:71 (q)"},
        {0x022A, {LSHIFT}, "Last key:2A  Mods:02  Char:00 ( )"},
        {0x0210, {Q}, "Last key:10  Mods:02  Char:51 (Q)"},
        {EXT | 0x041D, {RCTRL}, "Last key:1D  Mods:05  Char:00 ( )"},
        {0x001D, {LCTRL}, "Last key:1D  Mods:00  Char:00 ( )"},
        {EXT | 0x0838, {RALT}, "Last key:38  Mods:09  Char:00 ( )"},
        {0x0838, {LALT}, "Last key:38  Mods:08  Char:00 ( )"},
        // The grey Insert and keypad 0 share the scan code and the key.
        {EXT | 0x52, {INS}, "Last key:52  Mods:01  Char:00 ( )"},
        {0x0052, {INS}, "Last key:52  Mods:00  Char:00 ( )"},
        {EXT | 0x48, {UP}, "Last key:48  Mods:01  Char:00 ( )"},
        {0x001C, {ENTER}, "Last key:1C  Mods:00  Char:0A (\x0A)"},
        {0x0039, {SPACE}, "Last key:39  Mods:00  Char:20 ( )"},
        // Scroll Lock has no key on the drawing: only the report.
        {0x0046, {}, "Last key:46  Mods:00  Char:00 ( )"},
    };
    for (const auto &c : cases) {
        key_down(c.down);
        EXPECT_EQ(held_keys(), c.held) << std::hex << c.down;
        EXPECT_EQ(status_text(), c.status);
        key_up(c.down & ~0x0E00u); // the modifiers as they are after the release
        EXPECT_EQ(held_keys(), std::set<int>{}) << std::hex << c.down;
        EXPECT_EQ(status_text(), c.status); // a release reports nothing
    }
}

TEST_F(Keys, AKeyRepeatRewritesTheReportOnly)
{
    key_down(0x0010);
    gui_status_set("");
    uint8_t before[525 * 192];
    memcpy(before, window.surface->pixels, sizeof before);
    key_down(0x0010);
    EXPECT_EQ(memcmp(before, window.surface->pixels, sizeof before), 0);
    EXPECT_EQ(status_text(), "Last key:10  Mods:00  Char:71 (q)");
    key_up(0x0010);
}

TEST_F(Keys, AKeyLetGoUnseenShowsAgainAtItsNextPressAfterTheWindowIsShown)
{
    key_down(0x0010);
    // Let go while another window was on top: never seen. Starting the
    // application again shows every key released...
    gui_run_app(&keys_app::app_keys);
    EXPECT_EQ(held_keys(), std::set<int>{});
    // ...and the next press of it shows dark.
    key_down(0x0010);
    EXPECT_EQ(held_keys(), std::set<int>{Q});
    key_up(0x0010);
    EXPECT_EQ(held_keys(), std::set<int>{});
}

} // namespace
