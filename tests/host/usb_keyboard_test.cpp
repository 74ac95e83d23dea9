// USB keyboards as the system sees them: keys as the PS/2 keyboard's codes,
// with its modifiers, its reset on Ctrl+Alt+Delete and its repeats.
#include <gtest/gtest.h>

#include <vector>

#include "kernel/event.h"
#include "kernel/input/usb/usb_keyboard.h"
#include "kernel/keyboard.h"
#include "tests/host/event_reader.h"
#include "tests/host/fake_cpu.h"

namespace {

using ev = queued_event;

constexpr krn_event_type DOWN = KRN_EVENT_KEY_DOWN, UP = KRN_EVENT_KEY_UP;

std::vector<ev> drain() { return drain_events(); }

class UsbKeyboard : public ::testing::Test {
protected:
    usb_keyboard keyboard = {};
    void SetUp() override
    {
        reset_machine();
        // The keyboard driver's modifiers, as earlier tests may have left them.
        for (uint8_t code : {0x2A, 0x36, 0x1D, 0x38})
            krn_keyboard_handle_key(code, false, false);
        drain();
    }
    void TearDown() override
    {
        usb_keyboard_release(&keyboard);
        drain();
    }
    void report(std::vector<uint8_t> r) { usb_keyboard_report(&keyboard, r.data(), r.size()); }
};

TEST(UsbKeyboardScancode, KeysAsThePs2KeyboardSendsThem)
{
    struct row {
        uint8_t usage;
        uint16_t code; // 0x100: after the prefix 0xE0
    } rows[] = {
        {0x04, 0x1E},  {0x1D, 0x2C},  {0x1E, 0x02},  {0x27, 0x0B},  {0x28, 0x1C},
        {0x29, 0x01},  {0x2C, 0x39},  {0x35, 0x29},  {0x39, 0x3A},  {0x3A, 0x3B},
        {0x44, 0x57},  {0x45, 0x58},  {0x46, 0x137}, {0x47, 0x46},  {0x49, 0x152},
        {0x4C, 0x153}, {0x4F, 0x14D}, {0x52, 0x148}, {0x53, 0x45},  {0x54, 0x135},
        {0x58, 0x11C}, {0x59, 0x4F},  {0x63, 0x53},  {0x64, 0x56},  {0x65, 0x15D},
        {0x00, 0},     {0x01, 0},     {0x48, 0},     {0x68, 0},     {0xE0, 0},
    };
    for (const row &r : rows)
        EXPECT_EQ(usb_keyboard_scancode(r.usage), r.code) << std::hex << int(r.usage);
}

TEST_F(UsbKeyboard, ReportsBecomeThePs2Events)
{
    struct step {
        const char *what;
        std::vector<uint8_t> report;
        std::vector<ev> events;
    } steps[] = {
        {"A", {0, 0, 0x04, 0, 0, 0, 0, 0}, {{DOWN, 0x001E}}},
        {"A and B held", {0, 0, 0x04, 0x05, 0, 0, 0, 0}, {{DOWN, 0x0030}}},
        {"the same again", {0, 0, 0x04, 0x05, 0, 0, 0, 0}, {}},
        {"too many keys: ignored", {0, 0, 1, 1, 1, 1, 1, 1}, {}},
        {"A let go, order changed", {0, 0, 0, 0x05, 0, 0, 0, 0}, {{UP, 0x001E}}},
        {"left Shift", {0x02, 0, 0x05, 0, 0, 0, 0, 0}, {{DOWN, 0x022A}}},
        {"right Ctrl and Up", {0x12, 0, 0x05, 0x52, 0, 0, 0, 0},
         {{DOWN, 0x071D}, {DOWN, 0x0748}}}, // right Ctrl carries the prefix bit too
        {"all let go", {0, 0, 0, 0, 0, 0, 0, 0},
         {{UP, 0x0630}, {UP, 0x0748}, {UP, 0x042A}, {UP, 0x011D}}},
        {"right Alt", {0x40, 0, 0, 0, 0, 0, 0, 0}, {{DOWN, 0x0938}}},
        {"released", {0x00, 0, 0, 0, 0, 0, 0, 0}, {{UP, 0x0138}}},
        {"short report", {0, 0, 0x04}, {}},
        // One key named twice, or by two usages (backslash and non-US hash):
        // pressed once, let go once, when the last of its names goes.
        {"A twice", {0, 0, 0x04, 0x04, 0, 0, 0, 0}, {{DOWN, 0x001E}}},
        {"A once", {0, 0, 0, 0x04, 0, 0, 0, 0}, {}},
        {"and backslash by both its names", {0, 0, 0x31, 0x04, 0x32, 0, 0, 0}, {{DOWN, 0x002B}}},
        {"by one of them", {0, 0, 0x32, 0, 0, 0, 0, 0}, {{UP, 0x001E}}},
        {"by none", {0, 0, 0, 0, 0, 0, 0, 0}, {{UP, 0x002B}}},
    };
    for (const step &s : steps) {
        SCOPED_TRACE(s.what);
        report(s.report);
        EXPECT_EQ(drain(), s.events);
    }
}

TEST_F(UsbKeyboard, CtrlAltDeleteResetsTheMachine)
{
    for (uint8_t usage : {0x4C, 0x63}) { // Delete and keypad full stop
        reset_machine();
        report({0x05, 0, usage, 0, 0, 0, 0, 0});
        // No PS/2 controller answers: the reset control register is pulsed.
        EXPECT_EQ(machine.writes_to(0xCF9),
                  (std::vector<port_write>{{0xCF9, 0x02}, {0xCF9, 0x06}}));
        report({0, 0, 0, 0, 0, 0, 0, 0});
        drain();
    }
}

TEST_F(UsbKeyboard, AHeldKeyRepeatsLikeAPs2Keyboard)
{
    usb_keyboard_tick(1000);
    report({0, 0, 0x04, 0, 0, 0, 0, 0});
    drain();
    std::vector<uint32_t> repeats;
    for (uint32_t t = 1010; t <= 1800; t += 10) {
        usb_keyboard_tick(t);
        if (!drain().empty())
            repeats.push_back(t);
    }
    EXPECT_EQ(repeats, (std::vector<uint32_t>{1500, 1590, 1680, 1770}));
    // A second key takes over the repeat; a modifier pressed stops it.
    report({0, 0, 0x04, 0x05, 0, 0, 0, 0});
    drain();
    usb_keyboard_tick(2300);
    EXPECT_EQ(drain(), (std::vector<ev>{{DOWN, 0x0030}}));
    report({0x02, 0, 0x04, 0x05, 0, 0, 0, 0});
    drain();
    usb_keyboard_tick(3000);
    EXPECT_EQ(drain(), std::vector<ev>{});
}

} // namespace
