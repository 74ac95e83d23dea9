// The USB host controllers on the PCI bus: every xHCI controller is taken
// over and served, each on its own; older controllers (EHCI, UHCI, OHCI)
// with no xHCI beside them are only named, and left to the firmware, whose
// keyboard emulation then keeps working through the PS/2 path.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "kernel/pci/pci.h"

constexpr int USB_HOST_CONTROLLERS = 8; // xHCI controllers served at once
constexpr int USB_HOST_NOTES = 8;       // problems told in the start-up line
constexpr size_t USB_HOST_PLACE = 24;   // "5.1.2.3.4.5" and more

// One thing the start-up line tells: a controller that failed, a device
// that did (at `place`, where `place` is not empty), or an older controller
// that is not served.
struct usb_host_note {
    const char *controller; // "xHCI", "EHCI", "UHCI", "OHCI"
    krn_pci_function pci;
    char place[USB_HOST_PLACE];
    const char *why;
};

// What start-up found, for its log line.
struct usb_host_summary {
    uint8_t xhci;        // xHCI controllers on the bus
    uint8_t running;     // of them serving
    uint8_t keyboards, mice, tablets;
    uint8_t note_count;
    usb_host_note notes[USB_HOST_NOTES];
};

// Finds every controller, starts every xHCI one, and waits (boundedly,
// halting between ticks) until the devices present on all of them have
// been set up or given up. Needs interrupts on, and the tick calling
// usb_host_poll.
void usb_host_init(usb_host_summary *summary);
// From the tick, interrupts off: every running controller's events, then
// the devices' deadlines. True while any controller runs.
bool usb_host_poll(uint32_t msecs);
