// USB HID reports as the system sees them: keys as the PS/2 keyboard's codes
// with its modifiers and repeats, mouse moves and buttons, tablet positions
// from layouts read out of report descriptors.
#include <gtest/gtest.h>

#include <vector>

#include "kernel/event.h"
#include "kernel/keyboard.h"
#include "kernel/mouse.h"
#include "kernel/input/usb/usb_hid.h"
#include "tests/host/event_reader.h"
#include "tests/host/fake_cpu.h"

namespace {

using ev = queued_event;

constexpr krn_event_type DOWN = KRN_EVENT_KEY_DOWN, UP = KRN_EVENT_KEY_UP;

std::vector<ev> drain() { return drain_events(); }

class UsbHid : public ::testing::Test {
protected:
    usb_hid_keyboard keyboard = {};
    void SetUp() override
    {
        reset_machine();
        // The keyboard driver's modifiers, as earlier tests may have left them.
        for (uint8_t code : {0x2A, 0x36, 0x1D, 0x38})
            krn_keyboard_handle_key(code, false, false);
        drain();
        mouse_state = {400, 300, 0, 0};
    }
    void TearDown() override
    {
        usb_hid_keyboard_release(&keyboard);
        drain();
    }
    void report(std::vector<uint8_t> r) { usb_hid_keyboard_report(&keyboard, r.data(), r.size()); }
};

TEST(UsbHidScancode, KeysAsThePs2KeyboardSendsThem)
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
        EXPECT_EQ(usb_hid_scancode(r.usage), r.code) << std::hex << int(r.usage);
}

TEST_F(UsbHid, ReportsBecomeThePs2Events)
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
    };
    for (const step &s : steps) {
        SCOPED_TRACE(s.what);
        report(s.report);
        EXPECT_EQ(drain(), s.events);
    }
}

TEST_F(UsbHid, CtrlAltDeleteResetsTheMachine)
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

TEST_F(UsbHid, AHeldKeyRepeatsLikeAPs2Keyboard)
{
    usb_hid_on_tick(1000);
    report({0, 0, 0x04, 0, 0, 0, 0, 0});
    drain();
    std::vector<uint32_t> repeats;
    for (uint32_t t = 1010; t <= 1800; t += 10) {
        usb_hid_on_tick(t);
        if (!drain().empty())
            repeats.push_back(t);
    }
    EXPECT_EQ(repeats, (std::vector<uint32_t>{1500, 1590, 1680, 1770}));
    // A second key takes over the repeat; a modifier pressed stops it.
    report({0, 0, 0x04, 0x05, 0, 0, 0, 0});
    drain();
    usb_hid_on_tick(2300);
    EXPECT_EQ(drain(), (std::vector<ev>{{DOWN, 0x0030}}));
    report({0x02, 0, 0x04, 0x05, 0, 0, 0, 0});
    drain();
    usb_hid_on_tick(3000);
    EXPECT_EQ(drain(), std::vector<ev>{});
}

TEST_F(UsbHid, MouseMovesAndButtons)
{
    struct row {
        std::vector<uint8_t> report;
        ev event;
    } rows[] = {
        {{0x00, 10, 5}, {KRN_EVENT_POINTER_MOVE, 305u << 16 | 410}},
        {{0x00, 0xEC, 0xF1}, {KRN_EVENT_POINTER_MOVE, 290u << 16 | 390}}, // -20, -15
        {{0x01, 3, 0}, {KRN_EVENT_POINTER_DOWN, 290u << 16 | 393}},
        {{0x01, 0, 0}, {KRN_EVENT_NONE, 0}},
        {{0x00, 0, 0}, {KRN_EVENT_POINTER_UP, 290u << 16 | 393}},
        {{0x02, 0, 0, 0}, {KRN_EVENT_POINTER_ALT, 290u << 16 | 393}}, // with a wheel byte
        {{0x00, 0x7F, 0x80}, {KRN_EVENT_POINTER_MOVE, 162u << 16 | 520}},
        {{0x04, 0, 0}, {KRN_EVENT_NONE, 0}}, // middle button: nothing
        {{0x01, 0}, {KRN_EVENT_NONE, 0}},   // too short
    };
    for (const row &r : rows) {
        usb_hid_mouse_report(r.report.data(), r.report.size());
        std::vector<ev> expected;
        if (r.event.type != KRN_EVENT_NONE)
            expected.push_back(r.event);
        EXPECT_EQ(drain(), expected);
    }
}

// QEMU's tablet: three buttons, padding, X and Y 0-32767, a wheel.
const std::vector<uint8_t> tablet_descriptor = {
    0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x01, 0xA1, 0x00, 0x05, 0x09, 0x19, 0x01,
    0x29, 0x03, 0x15, 0x00, 0x25, 0x01, 0x95, 0x03, 0x75, 0x01, 0x81, 0x02, 0x95, 0x01,
    0x75, 0x05, 0x81, 0x01, 0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x15, 0x00, 0x26, 0xFF,
    0x7F, 0x75, 0x10, 0x95, 0x02, 0x81, 0x02, 0x09, 0x38, 0x15, 0x81, 0x25, 0x7F, 0x75,
    0x08, 0x95, 0x01, 0x81, 0x06, 0xC0, 0xC0,
};

// A touch screen's pointer behind report id 2, after a report 1 of other things;
// X and Y 12 bits from 0 to 4095, the buttons after them.
const std::vector<uint8_t> report_id_descriptor = {
    0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x01, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01,
    0x95, 0x10, 0x81, 0x02, 0xC0,                               // report 1: 16 bits
    0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x85, 0x02, 0x05, 0x01, 0x09, 0x30, 0x09, 0x31,
    0x15, 0x00, 0x26, 0xFF, 0x0F, 0x75, 0x0C, 0x95, 0x02, 0x81, 0x02, // X, Y
    0x05, 0x09, 0x19, 0x01, 0x29, 0x02, 0x25, 0x01, 0x75, 0x01, 0x95, 0x02, 0x81, 0x02,
    0x95, 0x06, 0x81, 0x03, 0xC0,
};

TEST(UsbHidTablet, LayoutsReadFromReportDescriptors)
{
    usb_hid_pointer_layout layout;
    ASSERT_TRUE(usb_hid_parse_pointer(tablet_descriptor.data(), tablet_descriptor.size(), &layout));
    EXPECT_EQ(layout.report_id, 0);
    EXPECT_EQ(layout.buttons.offset, 0);
    EXPECT_EQ(layout.buttons.size, 3);
    EXPECT_EQ(layout.x.offset, 8);
    EXPECT_EQ(layout.x.size, 16);
    EXPECT_EQ(layout.x.maximum, 32767);
    EXPECT_EQ(layout.y.offset, 24);

    ASSERT_TRUE(usb_hid_parse_pointer(report_id_descriptor.data(), report_id_descriptor.size(),
                                      &layout));
    EXPECT_EQ(layout.report_id, 2);
    EXPECT_EQ(layout.x.offset, 0);
    EXPECT_EQ(layout.y.offset, 12);
    EXPECT_EQ(layout.y.maximum, 4095);
    EXPECT_EQ(layout.buttons.offset, 24);

    // A relative mouse is no tablet; nor is a cut-off descriptor.
    const std::vector<uint8_t> mouse = {0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x15, 0x81,
                                        0x25, 0x7F, 0x75, 0x08, 0x95, 0x02, 0x81, 0x06};
    EXPECT_FALSE(usb_hid_parse_pointer(mouse.data(), mouse.size(), &layout));
    EXPECT_FALSE(usb_hid_parse_pointer(tablet_descriptor.data(), 40, &layout));
}

TEST_F(UsbHid, TabletPositionsReachBothEnds)
{
    usb_hid_pointer_layout qemu, touch;
    ASSERT_TRUE(usb_hid_parse_pointer(tablet_descriptor.data(), tablet_descriptor.size(), &qemu));
    ASSERT_TRUE(usb_hid_parse_pointer(report_id_descriptor.data(), report_id_descriptor.size(),
                                      &touch));
    struct row {
        const usb_hid_pointer_layout *layout;
        std::vector<uint8_t> report;
        ev event;
    } rows[] = {
        {&qemu, {0x00, 0x00, 0x00, 0x00, 0x00, 0}, {KRN_EVENT_POINTER_MOVE, 0}},
        {&qemu, {0x00, 0xFF, 0x7F, 0xFF, 0x7F, 0}, {KRN_EVENT_POINTER_MOVE, 599u << 16 | 799}},
        {&qemu, {0x01, 0x00, 0x40, 0x00, 0x20, 0}, {KRN_EVENT_POINTER_DOWN, 150u << 16 | 400}},
        {&qemu, {0x00, 0x00, 0x40, 0x00, 0x20, 0}, {KRN_EVENT_POINTER_UP, 150u << 16 | 400}},
        {&qemu, {0x02, 0x00, 0x40, 0x00, 0x20, 0}, {KRN_EVENT_POINTER_ALT, 150u << 16 | 400}},
        {&touch, {0x01, 0xFF, 0xFF}, {KRN_EVENT_NONE, 0}}, // another report: nothing
        {&touch, {0x02, 0xFF, 0x0F, 0x00, 0x01}, {KRN_EVENT_POINTER_DOWN, 0u << 16 | 799}},
        {&touch, {0x02, 0x00, 0xF0, 0xFF, 0x00}, {KRN_EVENT_POINTER_UP, 599u << 16 | 0}},
    };
    for (const row &r : rows) {
        usb_hid_tablet_report(r.layout, r.report.data(), r.report.size());
        std::vector<ev> expected;
        if (r.event.type != KRN_EVENT_NONE)
            expected.push_back(r.event);
        EXPECT_EQ(drain(), expected);
    }
}

} // namespace
