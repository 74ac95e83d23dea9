// USB mice and tablets: their reports become the pointer's packets, as the
// PS/2 mouse's and the VMware pointer's do. All of it runs with interrupts
// off, from the tick.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "kernel/input/usb/usb_hid.h"

// What one pointing device has told: the buttons it holds down, and a
// tablet's last position, for the reports that bring only its buttons.
struct usb_pointer {
    uint8_t held; // USB_POINTER_PRIMARY, USB_POINTER_SECONDARY
    bool placed;  // x and y hold a position
    uint16_t x, y;
};

constexpr uint8_t USB_POINTER_PRIMARY = 0x01;
constexpr uint8_t USB_POINTER_SECONDARY = 0x02;

// A mouse's boot report: buttons, then dx and dy.
void usb_pointer_mouse_report(usb_pointer *pointer, const uint8_t *report, size_t length);
// A tablet's report, laid out as its report descriptor said; the position
// or the buttons it does not bring stay as they were.
void usb_pointer_tablet_report(usb_pointer *pointer, const usb_hid_pointer_layout *layout,
                               const uint8_t *report, size_t length);
// The device is gone: the buttons it held are let go where the pointer is.
void usb_pointer_release(usb_pointer *pointer);
