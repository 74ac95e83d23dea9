// Report descriptors read as the system reads them: where an absolute
// pointer's X, Y and buttons lie in its reports, behind a report id or not;
// a relative mouse or a cut-off descriptor is no tablet.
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

} // namespace
