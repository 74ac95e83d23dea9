// Sounds as a user meets it: the pointer on the piano's keys, and what comes
// out at the hardware (the divisor for timer channel 2 and the speaker bits of
// port 0x61) and on the keys' faces.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "apps/apps.h"
#include "data/images.h"
#include "gui/button.h"
#include "gui/window.h"
#include "gui/wm.h"
#include "kernel/speaker.h"
#include "tests/host/app_harness.h"
#include "tests/host/rect_compare.h"

namespace sounds_app {
#include "apps/sounds.cpp"
}

namespace {

using sounds_app::window;

constexpr uint16_t PIT_CHANNEL2 = 0x42, SYSTEM_CONTROL = 0x61;
constexpr uint8_t SPEAKER_BITS = 0x03; // timer 2 gate and speaker data
constexpr uint8_t OUTLINE = 0, WHITE_FACE = 7, BLACK_FACE = 0, LIT = 14;
constexpr uint32_t PIT_HZ = 1193180;

// Port 0x61 reads back what was last written to it.
uint8_t system_control()
{
    std::vector<port_write> w = machine.writes_to(SYSTEM_CONTROL);
    return w.empty() ? 0 : w.back().value;
}

bool sounding()
{
    return (system_control() & SPEAKER_BITS) == SPEAKER_BITS;
}

// The pitch of the last divisor sent to channel 2, 0 when none was.
uint32_t pitch()
{
    std::vector<port_write> w = machine.writes_to(PIT_CHANNEL2);
    if (w.size() < 2)
        return 0;
    uint32_t divisor = w[w.size() - 2].value | w.back().value << 8;
    return PIT_HZ / divisor;
}

// Points in the lower part of white key i and on black key j.
int white_x(int i) { return 29 * i + 15; }
constexpr int WHITE_Y = 130, BLACK_Y = 60;
int black_x(int j)
{
    const int k[10] = {1, 2, 4, 5, 6, 8, 9, 11, 12, 13};
    return 29 * k[j];
}

class Sounds : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_machine();
        fresh_desktop();
        machine.on_read = [](uint16_t port) -> uint8_t {
            return port == SYSTEM_CONTROL ? system_control() : 0xFF;
        };
        gui_run_app(&sounds_app::app_sounds);
    }
};

TEST_F(Sounds, EachKeyPlaysItsNoteWhileHeld)
{
    const uint32_t whites[15] = {131, 147, 165, 175, 196, 220, 247, 262,
                                 294, 330, 350, 392, 440, 494, 524};
    const uint32_t blacks[10] = {139, 156, 185, 208, 233, 278, 312, 370, 416, 466};
    struct key {
        int x, y;
        uint32_t hz;
    };
    std::vector<key> keys;
    for (int i = 0; i < 15; i++)
        keys.push_back({white_x(i), WHITE_Y, whites[i]});
    for (int j = 0; j < 10; j++)
        keys.push_back({black_x(j), BLACK_Y, blacks[j]});
    for (const key &k : keys) {
        reset_machine();
        press_at(&window, k.x, k.y);
        // The divisor of the note, whose pitch is the note's to within a hertz.
        EXPECT_EQ(machine.writes_to(PIT_CHANNEL2).size(), 2u);
        EXPECT_NEAR(pitch(), k.hz, 1) << "key at " << k.x << "," << k.y;
        EXPECT_TRUE(sounding());
        release_at(&window, k.x, k.y);
        EXPECT_FALSE(sounding());
    }
}

TEST_F(Sounds, A4ProgramsTheDivisorOf440Hz)
{
    press_at(&window, white_x(12), WHITE_Y);
    std::vector<port_write> w = machine.writes_to(PIT_CHANNEL2);
    EXPECT_EQ(w, (std::vector<port_write>{{PIT_CHANNEL2, 0x97}, {PIT_CHANNEL2, 0x0A}}));
    release_at(&window, white_x(12), WHITE_Y);
}

TEST_F(Sounds, TheUpperPartBetweenWhiteKeysIsABlackKey)
{
    press_at(&window, 29, 30); // over the boundary of white keys 0 and 1
    EXPECT_EQ(pitch(), PIT_HZ / (PIT_HZ / 139));
    EXPECT_EQ(window.pressed_widget, &sounds_app::keys_b[0]);
    EXPECT_EQ(window_pixel(&window, 29, 30), LIT);
    release_at(&window, 29, 30);
    EXPECT_EQ(window_pixel(&window, 29, 30), BLACK_FACE);
}

TEST_F(Sounds, DraggingToTheNextKeyChangesTheNoteAndReleasingStopsIt)
{
    press_at(&window, white_x(0), WHITE_Y);
    EXPECT_EQ(pitch(), PIT_HZ / (PIT_HZ / 131));
    size_t before = machine.writes.size();
    move_to(&window, white_x(1), WHITE_Y);
    // C3 stopped first, then D3 started.
    std::vector<port_write> after(machine.writes.begin() + before, machine.writes.end());
    ASSERT_GE(after.size(), 2u);
    EXPECT_EQ(after[0].port, SYSTEM_CONTROL);
    EXPECT_EQ(after[0].value & SPEAKER_BITS, 0);
    EXPECT_EQ(pitch(), PIT_HZ / (PIT_HZ / 147));
    EXPECT_TRUE(sounding());
    EXPECT_EQ(window_pixel(&window, white_x(0), WHITE_Y), WHITE_FACE);
    EXPECT_EQ(window_pixel(&window, white_x(1), WHITE_Y), LIT);

    release_at(&window, white_x(1), WHITE_Y);
    EXPECT_FALSE(sounding());
    EXPECT_EQ(window_pixel(&window, white_x(1), WHITE_Y), WHITE_FACE);
}

TEST_F(Sounds, LeavingTheKeysStopsTheNoteUntilAKeyIsEnteredAgain)
{
    press_at(&window, white_x(5), WHITE_Y);
    move_to(&window, white_x(5), 10); // onto the title bar
    EXPECT_FALSE(sounding());
    EXPECT_EQ(window.pressed_widget, nullptr);
    EXPECT_EQ(window_pixel(&window, white_x(5), WHITE_Y), WHITE_FACE);
    move_to(&window, white_x(7), WHITE_Y); // back onto C4
    EXPECT_TRUE(sounding());
    EXPECT_EQ(pitch(), PIT_HZ / (PIT_HZ / 262));
    release_at(&window, -20, -20);
    EXPECT_FALSE(sounding());
}

TEST_F(Sounds, TheSecondaryButtonDoesNothing)
{
    gui_window_on_pointer_alt(&window, window_event(&window, KRN_EVENT_POINTER_ALT, white_x(3),
                                                    WHITE_Y));
    EXPECT_TRUE(machine.writes.empty());
    EXPECT_EQ(window.pressed_widget, nullptr);
}

// A lit white key shows only where no black key lies over it, and never
// paints its outline.
TEST_F(Sounds, APressedWhiteKeyLightsItsVisibleFaceOnly)
{
    press_at(&window, white_x(1), WHITE_Y); // D3, between two black keys
    struct {
        int x, y;
        uint8_t colour;
    } cases[] = {
        {29 + 15, 40, LIT},          // the strip between the black keys
        {29 + 5, 40, BLACK_FACE},    // C#3 over its left part
        {29 + 25, 40, BLACK_FACE},   // D#3 over its right part
        {29 + 5, 120, LIT},          // the full width below them
        {29, 120, OUTLINE},          // the outline column it shares with C3
        {58, 120, OUTLINE},          // and with E3
        {29 + 5, 152, OUTLINE},      // the window's bottom edge
        {white_x(2), WHITE_Y, WHITE_FACE},
    };
    for (const auto &c : cases)
        EXPECT_EQ(window_pixel(&window, c.x, c.y), c.colour) << c.x << "," << c.y;
    release_at(&window, white_x(1), WHITE_Y);
}

TEST_F(Sounds, TheKeysSpanTheWindow)
{
    EXPECT_EQ(window.rect, (gui_rect{150, 211, 436, 153}));
    EXPECT_STREQ(window.title, "Sounds");
    EXPECT_EQ(sounds_app::keys_w[14].rect, (gui_rect{406, 23, 30, 130}));
    EXPECT_EQ(sounds_app::keys_b[9].rect, (gui_rect{369, 24, 17, 80}));
    // The last C has no black key on its right: its face reaches the edge.
    EXPECT_EQ(window_pixel(&window, 434, 30), WHITE_FACE);
    EXPECT_EQ(window_pixel(&window, 406, 30), OUTLINE);    // between B4 and C5
    EXPECT_EQ(window_pixel(&window, 380, 30), BLACK_FACE); // A#4
}

} // namespace
