// Report descriptors read as the system reads them: where an absolute
// pointer's X, Y and buttons (or a touch screen's tip switch) lie in its
// reports, behind report ids or not, the buttons perhaps in a report of
// their own; a relative mouse or a cut-off descriptor is no tablet; a
// report id out of range makes the descriptor untrustworthy; and no count,
// however large, makes the reader look beyond a report's bytes.
#include <gtest/gtest.h>

#include <vector>

#include "kernel/input/usb/usb_hid.h"
#include "tests/host/hid_descriptors.h"

namespace {

TEST(UsbHidTablet, LayoutsReadFromReportDescriptors)
{
    usb_hid_pointer_layout layout;
    ASSERT_EQ(usb_hid_parse_pointer(tablet_descriptor.data(), tablet_descriptor.size(), &layout),
              USB_HID_POINTER);
    EXPECT_FALSE(layout.report_ids);
    EXPECT_EQ(layout.buttons.offset, 0);
    EXPECT_EQ(layout.buttons.size, 3);
    EXPECT_EQ(layout.x.offset, 8);
    EXPECT_EQ(layout.x.size, 16);
    EXPECT_EQ(layout.x.maximum, 32767);
    EXPECT_EQ(layout.y.offset, 24);

    ASSERT_EQ(usb_hid_parse_pointer(report_id_descriptor.data(), report_id_descriptor.size(),
                                    &layout),
              USB_HID_POINTER);
    EXPECT_TRUE(layout.report_ids);
    EXPECT_EQ(layout.x.report_id, 2);
    EXPECT_EQ(layout.y.report_id, 2);
    EXPECT_EQ(layout.buttons.report_id, 2);
    EXPECT_EQ(layout.x.offset, 0);
    EXPECT_EQ(layout.y.offset, 12);
    EXPECT_EQ(layout.y.maximum, 4095);
    EXPECT_EQ(layout.buttons.offset, 24);

    // A relative mouse is no tablet; nor is a cut-off descriptor.
    const std::vector<uint8_t> mouse = {0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x15, 0x81,
                                        0x25, 0x7F, 0x75, 0x08, 0x95, 0x02, 0x81, 0x06};
    EXPECT_EQ(usb_hid_parse_pointer(mouse.data(), mouse.size(), &layout), USB_HID_NO_POINTER);
    EXPECT_EQ(usb_hid_parse_pointer(tablet_descriptor.data(), 40, &layout), USB_HID_NO_POINTER);
}

TEST(UsbHidTablet, TouchScreensAndButtonsInAReportOfTheirOwn)
{
    usb_hid_pointer_layout layout;
    ASSERT_EQ(usb_hid_parse_pointer(touch_descriptor.data(), touch_descriptor.size(), &layout),
              USB_HID_POINTER);
    EXPECT_TRUE(layout.report_ids);
    EXPECT_EQ(layout.tip.report_id, 1);
    EXPECT_EQ(layout.tip.offset, 0);
    EXPECT_EQ(layout.tip.size, 1);
    EXPECT_EQ(layout.buttons.size, 0);
    EXPECT_EQ(layout.x.offset, 16);
    EXPECT_EQ(layout.y.offset, 32);
    EXPECT_EQ(layout.x.maximum, 4095);

    ASSERT_EQ(usb_hid_parse_pointer(split_descriptor.data(), split_descriptor.size(), &layout),
              USB_HID_POINTER);
    EXPECT_EQ(layout.buttons.report_id, 3);
    EXPECT_EQ(layout.buttons.offset, 0);
    EXPECT_EQ(layout.buttons.size, 2);
    EXPECT_EQ(layout.x.report_id, 4);
    EXPECT_EQ(layout.x.offset, 0);
    EXPECT_EQ(layout.y.offset, 16);
    // Read unsigned, and the Pop undid the buttons' page.
    EXPECT_EQ(layout.x.maximum, 65535);
    EXPECT_EQ(layout.y.report_id, 4);
}

TEST(UsbHidTablet, WhatADescriptorSaysIsBounded)
{
    using bytes = std::vector<uint8_t>;
    const bytes x_y = {0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x15, 0x00, 0x26, 0xFF, 0x7F,
                       0x75, 0x10, 0x95, 0x02, 0x81, 0x02};
    auto before = [&](bytes prefix) {
        prefix.insert(prefix.end(), x_y.begin(), x_y.end());
        return prefix;
    };
    struct row {
        const char *what;
        bytes descriptor;
        usb_hid_result result;
        uint16_t x_offset;
    } rows[] = {
        {"X and Y alone", x_y, USB_HID_POINTER, 0},
        {"a report id of 0", before({0x85, 0x00}), USB_HID_MALFORMED, 0},
        {"a report id of 256", before({0x86, 0x00, 0x01}), USB_HID_MALFORMED, 0},
        {"a report id of 255", before({0x85, 0xFF}), USB_HID_POINTER, 0},
        // Four billion values before X and Y: the report would be longer than any.
        {"a count of 0xFFFFFFFF of single bits",
         before({0x75, 0x01, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x02}), USB_HID_NO_POINTER, 0},
        {"a count of 0xFFFFFFFF of no bits at all",
         before({0x75, 0x00, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x02}), USB_HID_POINTER, 0},
        {"a count of 0xFFFFFFFF of usages X and Y over and over",
         bytes{0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x15, 0x00, 0x26, 0xFF, 0x7F, 0x75, 0x01,
               0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x02},
         USB_HID_POINTER, 0},
        {"a usage range of 65536 buttons first",
         before({0x05, 0x09, 0x19, 0x01, 0x2A, 0xFF, 0xFF, 0x75, 0x01, 0x97, 0xFF, 0xFF, 0xFF,
                 0xFF, 0x81, 0x02}),
         USB_HID_NO_POINTER, 0},
        {"a size of 0xFFFFFFFF bits", before({0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x95, 0x01, 0x81, 0x02}),
         USB_HID_NO_POINTER, 0},
        {"X and Y at the very end of a report's bytes",
         before({0x75, 0x08, 0x95, 60, 0x81, 0x03}), USB_HID_POINTER, 480},
        {"X and Y a byte beyond it", before({0x75, 0x08, 0x95, 61, 0x81, 0x03}),
         USB_HID_NO_POINTER, 0},
        {"a long item's length beyond the end", before({0xFE, 0xFF, 0x10}), USB_HID_NO_POINTER, 0},
        {"Pop with nothing pushed, Push too often",
         before({0xB4, 0xA4, 0xA4, 0xA4, 0xA4, 0xA4, 0xA4, 0xB4}), USB_HID_POINTER, 0},
        {"Y in another report than X", bytes{0x05, 0x01, 0x85, 0x01, 0x09, 0x31, 0x26, 0xFF, 0x7F,
                                             0x75, 0x10, 0x95, 0x01, 0x81, 0x02, 0x85, 0x02, 0x09,
                                             0x30, 0x81, 0x02},
         USB_HID_NO_POINTER, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        usb_hid_pointer_layout layout;
        ASSERT_EQ(usb_hid_parse_pointer(r.descriptor.data(), r.descriptor.size(), &layout),
                  r.result);
        if (r.result == USB_HID_POINTER) {
            EXPECT_EQ(layout.x.offset, r.x_offset);
            EXPECT_GT(layout.y.offset, layout.x.offset);
        } else {
            EXPECT_EQ(layout.x.size, 0);
        }
    }
}

} // namespace
