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

// Where one value lies in a report: bit offset and size (after the report
// id, if reports carry one), and the range the device declares for it.
struct usb_hid_field {
    uint16_t offset;
    uint8_t size; // 0: not in the report
    int32_t minimum, maximum;
};

// An absolute pointer's report, as read from its report descriptor.
struct usb_hid_pointer_layout {
    uint8_t report_id; // 0: reports carry no id byte
    usb_hid_field x, y;
    usb_hid_field buttons; // button 1 in the lowest bit
};

// Reads a report descriptor: true when it describes a pointer with absolute
// X and Y, whose layout is then in `out`.
bool usb_hid_parse_pointer(const uint8_t *descriptor, size_t length, usb_hid_pointer_layout *out);
