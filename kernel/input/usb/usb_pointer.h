// USB mice and tablets: their reports become the pointer's packets, as the
// PS/2 mouse's and the VMware pointer's do. All of it runs with interrupts
// off, from the tick.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "kernel/input/usb/usb_hid.h"

// A mouse's boot report: buttons, then dx and dy.
void usb_pointer_mouse_report(const uint8_t *report, size_t length);
// A tablet's report, laid out as its report descriptor said.
void usb_pointer_tablet_report(const usb_hid_pointer_layout *layout, const uint8_t *report,
                               size_t length);
