// USB human interface devices: the kinds of them this system serves, and
// what their report descriptors say about the reports of an absolute
// pointer (keyboards and mice in the boot protocol have fixed reports).
#pragma once

#include <stddef.h>
#include <stdint.h>

enum usb_hid_kind : uint8_t {
    USB_HID_NONE,
    USB_HID_KEYBOARD, // boot protocol: modifiers, reserved, six key usages
    USB_HID_MOUSE,    // boot protocol: buttons, dx, dy
    USB_HID_TABLET,   // report protocol, absolute X and Y, as its descriptor lays them out
};

// The longest report read from a device; a field beyond it cannot be read.
constexpr size_t USB_HID_REPORT_BYTES = 64;

// Where one value lies in a report: bit offset and size (after the report
// id byte, where reports carry one), the report it comes in, and the range
// the device declares for it.
struct usb_hid_field {
    uint16_t offset;
    uint8_t size;      // 0: not in any report
    uint8_t report_id; // 0 where reports carry no id
    int32_t minimum, maximum;
};

// An absolute pointer's reports, as read from its report descriptor. The
// buttons may come in a report of their own, apart from the position.
struct usb_hid_pointer_layout {
    bool report_ids;       // every report starts with its id
    usb_hid_field x, y;
    usb_hid_field buttons; // button 1 in the lowest bit
    usb_hid_field tip;     // a touch screen's or pen's contact, taken as button 1
};

enum usb_hid_result : uint8_t {
    USB_HID_NO_POINTER, // no absolute X and Y in one report: a mouse, a keyboard, other things
    USB_HID_POINTER,
    USB_HID_MALFORMED,  // a report id out of range: the device is not to be trusted
};

// Reads a report descriptor of `length` bytes: whether it describes an
// absolute pointer (X and Y in one report, within the bytes a report may
// have), whose layout is then in `out`. Each item is looked at once, and no
// item's values are looked at beyond the report's bytes.
usb_hid_result usb_hid_parse_pointer(const uint8_t *descriptor, size_t length,
                                     usb_hid_pointer_layout *out);
