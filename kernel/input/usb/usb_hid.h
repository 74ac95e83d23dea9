// USB human interface devices: the reports of keyboards, mice and tablets,
// turned into the same key and pointer events as the PS/2 devices give.
// The host controller driver hands every report in; all of this runs with
// interrupts off (from the timer tick).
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

// A keyboard's last report: what it holds down.
struct usb_hid_keyboard {
    uint8_t modifiers;
    uint8_t keys[6];
};

constexpr size_t USB_HID_BOOT_KEYBOARD_REPORT = 8;

// Reads a report descriptor: true when it describes a pointer with absolute
// X and Y, whose layout is then in `out`.
bool usb_hid_parse_pointer(const uint8_t *descriptor, size_t length, usb_hid_pointer_layout *out);

// The set-1 code of a key usage, with 0x100 set for the keys that follow the
// prefix 0xE0; 0 for a usage without a key.
uint16_t usb_hid_scancode(uint8_t usage);

// A keyboard's boot report: presses and releases against the last one. A
// report whose usages say the keyboard could not tell (too many keys at
// once) is ignored.
void usb_hid_keyboard_report(usb_hid_keyboard *keyboard, const uint8_t *report, size_t length);
// Releases whatever the keyboard holds (it is gone).
void usb_hid_keyboard_release(usb_hid_keyboard *keyboard);
// The key repeat a PS/2 keyboard does itself: the last key pressed, while it
// is held, comes again after a delay and then at the typematic rate.
void usb_hid_on_tick(uint32_t msecs);

void usb_hid_mouse_report(const uint8_t *report, size_t length);
void usb_hid_tablet_report(const usb_hid_pointer_layout *layout, const uint8_t *report,
                           size_t length);
