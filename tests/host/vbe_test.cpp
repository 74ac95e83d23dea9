// The Bochs-compatible display registers: which versions count as an
// answer, the 800x600x8 mode with the linear framebuffer as the display
// holds it afterwards, and a display that does not take the mode.
#include <gtest/gtest.h>

#include "kernel/display/vbe.h"
#include "tests/host/fake_display.h"

namespace {

using display = fake_bochs_display;

class Vbe : public ::testing::Test {
protected:
    display screen;

    void SetUp() override
    {
        reset_machine();
        attach_devices(&screen, nullptr);
    }
};

TEST_F(Vbe, ProbeAnswersWithTheVersionsItKnows)
{
    struct {
        uint16_t id;
        uint16_t probed;
    } cases[] = {
        {0xB0C0, 0xB0C0}, {0xB0C2, 0xB0C2}, {0xB0C5, 0xB0C5},
        {0xB0BF, 0},      {0xB0C6, 0},      {0x0000, 0},
    };
    for (const auto &c : cases) {
        screen.version = c.id;
        EXPECT_EQ(krn_vbe_probe(), c.probed) << std::hex << c.id;
    }
}

TEST_F(Vbe, ProbeSeesNothingWhereNoDisplayAnswers)
{
    attach_devices(nullptr, nullptr);
    EXPECT_EQ(krn_vbe_probe(), 0);
}

TEST_F(Vbe, SetModeLeaves800x600x8WithTheLinearFramebufferCleared)
{
    uint32_t pitch = 0;
    ASSERT_EQ(krn_vbe_set_mode(800, 600, 8, &pitch), 0);
    EXPECT_EQ(pitch, 800u);
    EXPECT_TRUE(screen.in_mode(800, 600, 8));
    EXPECT_TRUE(screen.cleared);
    EXPECT_EQ(screen.regs[display::X_OFFSET], 0);
    EXPECT_EQ(screen.regs[display::Y_OFFSET], 0);
    // The screen is unblanked through the attribute controller, its
    // flip-flop reset by a read of the status port first.
    auto unblank = machine.writes_to(0x3C0);
    EXPECT_EQ(unblank, (std::vector<port_write>{{0x3C0, 0x20}}));
}

TEST_F(Vbe, SetModeSwitchesFromAnotherModeAndTakesTheLineLengthItReads)
{
    // As a loader may leave it: another mode on.
    screen.regs[display::XRES] = 1024, screen.regs[display::YRES] = 768;
    screen.regs[display::BPP] = 32, screen.regs[display::ENABLE] = display::ENABLED | display::LFB;
    screen.extra_line_pixels = 224;
    uint32_t pitch = 0;
    ASSERT_EQ(krn_vbe_set_mode(800, 600, 8, &pitch), 0);
    EXPECT_TRUE(screen.in_mode(800, 600, 8));
    EXPECT_EQ(pitch, 1024u);
}

TEST_F(Vbe, ADisplayThatDoesNotTakeTheModeIsLeftInPlainVga)
{
    screen.version = 0xB0C1; // no bits-per-pixel register yet
    uint32_t pitch = 12345;
    EXPECT_EQ(krn_vbe_set_mode(800, 600, 8, &pitch), -1);
    EXPECT_EQ(pitch, 12345u);
    EXPECT_EQ(screen.regs[display::ENABLE], 0);
    EXPECT_TRUE(machine.writes_to(0x3C0).empty());
}

TEST_F(Vbe, SetModeWhereNoDisplayAnswersFails)
{
    attach_devices(nullptr, nullptr);
    uint32_t pitch = 0;
    EXPECT_EQ(krn_vbe_set_mode(800, 600, 8, &pitch), -1);
}

} // namespace
