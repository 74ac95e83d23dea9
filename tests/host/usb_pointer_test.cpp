// USB mice and tablets as the system sees them: boot reports' moves and
// buttons, and tablet positions from layouts read out of report descriptors
// reaching both ends of the desktop.
#include <gtest/gtest.h>

#include <vector>

#include "kernel/event.h"
#include "kernel/input/usb/usb_hid.h"
#include "kernel/input/usb/usb_pointer.h"
#include "kernel/mouse.h"
#include "tests/host/event_reader.h"
#include "tests/host/fake_cpu.h"
#include "tests/host/hid_descriptors.h"

namespace {

using ev = queued_event;

std::vector<ev> drain() { return drain_events(); }

class UsbPointer : public ::testing::Test {
protected:
    usb_pointer pointer = {};
    void SetUp() override
    {
        reset_machine();
        drain();
        mouse_state = {400, 300, 0, 0};
    }
    void TearDown() override { drain(); }
};

TEST_F(UsbPointer, MouseMovesAndButtons)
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
        usb_pointer_mouse_report(&pointer, r.report.data(), r.report.size());
        std::vector<ev> expected;
        if (r.event.type != KRN_EVENT_NONE)
            expected.push_back(r.event);
        EXPECT_EQ(drain(), expected);
    }
}

TEST_F(UsbPointer, TabletPositionsReachBothEnds)
{
    usb_hid_pointer_layout qemu, touch;
    ASSERT_EQ(usb_hid_parse_pointer(tablet_descriptor.data(), tablet_descriptor.size(), &qemu),
              USB_HID_POINTER);
    ASSERT_EQ(usb_hid_parse_pointer(report_id_descriptor.data(), report_id_descriptor.size(),
                                    &touch),
              USB_HID_POINTER);
    struct row {
        const usb_hid_pointer_layout *layout;
        std::vector<uint8_t> report;
        ev event;
    } rows[] = {
        {&qemu, {0x00, 0x00, 0x00, 0x00, 0x00, 0}, {KRN_EVENT_POINTER_MOVE, 0}},
        {&qemu, {0x00, 0xFF, 0x7F, 0xFF, 0x7F, 0}, {KRN_EVENT_POINTER_MOVE, 599u << 16 | 799}},
        // Pixel 400,150 as QEMU encodes it: 400 * 32767 / 800, 150 * 32767 / 600.
        {&qemu, {0x01, 0xFF, 0x3F, 0xFF, 0x1F, 0}, {KRN_EVENT_POINTER_DOWN, 150u << 16 | 400}},
        {&qemu, {0x00, 0xFF, 0x3F, 0xFF, 0x1F, 0}, {KRN_EVENT_POINTER_UP, 150u << 16 | 400}},
        {&qemu, {0x02, 0xFF, 0x3F, 0xFF, 0x1F, 0}, {KRN_EVENT_POINTER_ALT, 150u << 16 | 400}},
        {&touch, {0x01, 0xFF, 0xFF}, {KRN_EVENT_NONE, 0}}, // another report: nothing
        {&touch, {0x02, 0xFF, 0x0F, 0x00, 0x01}, {KRN_EVENT_POINTER_DOWN, 0u << 16 | 799}},
        {&touch, {0x02, 0x00, 0xF0, 0xFF, 0x00}, {KRN_EVENT_POINTER_UP, 599u << 16 | 0}},
    };
    for (const row &r : rows) {
        usb_pointer_tablet_report(&pointer, r.layout, r.report.data(), r.report.size());
        std::vector<ev> expected;
        if (r.event.type != KRN_EVENT_NONE)
            expected.push_back(r.event);
        EXPECT_EQ(drain(), expected);
    }
}

// A touch screen's tip is its button; a tablet whose buttons come in a
// report of their own keeps its place for them, and its buttons for its
// moves. Whatever a pointer holds, it lets go of when it goes, and only that.
TEST_F(UsbPointer, TouchesAndButtonsInTheirOwnReports)
{
    usb_hid_pointer_layout touch, split;
    ASSERT_EQ(usb_hid_parse_pointer(touch_descriptor.data(), touch_descriptor.size(), &touch),
              USB_HID_POINTER);
    ASSERT_EQ(usb_hid_parse_pointer(split_descriptor.data(), split_descriptor.size(), &split),
              USB_HID_POINTER);
    struct row {
        const usb_hid_pointer_layout *layout;
        std::vector<uint8_t> report;
        ev event;
    } rows[] = {
        {&touch, {0x01, 0x01, 0x00, 0xFF, 0x0F, 0x00, 0x00}, {KRN_EVENT_POINTER_DOWN, 799}},
        {&touch, {0x01, 0x01, 0x00, 0x00, 0x00, 0xFF, 0x0F}, {KRN_EVENT_POINTER_MOVE, 599u << 16}},
        {&touch, {0x01, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x0F}, {KRN_EVENT_POINTER_UP, 599u << 16}},
        {&touch, {0x02, 0x01, 0x00, 0xFF, 0x0F, 0x00, 0x00}, {KRN_EVENT_NONE, 0}}, // no such report
        {&split, {0x04, 0xFF, 0xFF, 0xFF, 0xFF}, {KRN_EVENT_POINTER_MOVE, 599u << 16 | 799}},
        {&split, {0x03, 0x01}, {KRN_EVENT_POINTER_DOWN, 599u << 16 | 799}},
        {&split, {0x04, 0x00, 0x00, 0xFF, 0xFF}, {KRN_EVENT_POINTER_MOVE, 599u << 16}},
        {&split, {0x03, 0x00}, {KRN_EVENT_POINTER_UP, 599u << 16}},
        {&split, {0x03, 0x02}, {KRN_EVENT_POINTER_ALT, 599u << 16}},
        {&split, {0x03}, {KRN_EVENT_NONE, 0}}, // cut short: no buttons, and the right's release tells nothing
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << int(r.report[0]) << " " << int(r.report.size()));
        usb_pointer_tablet_report(&pointer, r.layout, r.report.data(), r.report.size());
        std::vector<ev> expected;
        if (r.event.type != KRN_EVENT_NONE)
            expected.push_back(r.event);
        EXPECT_EQ(drain(), expected);
    }
    EXPECT_EQ(pointer.held, 0);

    usb_pointer other = {};
    uint8_t press[3] = {0x01, 0, 0};
    usb_pointer_mouse_report(&pointer, press, 3);
    EXPECT_EQ(drain().size(), 1u);
    usb_pointer_release(&other); // held nothing: nothing
    EXPECT_EQ(drain(), std::vector<ev>{});
    usb_pointer_release(&pointer);
    EXPECT_EQ(drain(), (std::vector<ev>{{KRN_EVENT_POINTER_UP, 599u << 16}}));
    usb_pointer_release(&pointer); // once
    EXPECT_EQ(drain(), std::vector<ev>{});
}

} // namespace
