// A device's configuration descriptor, read for the one interface this
// system serves: a keyboard or a pointer (HID) with an interrupt IN
// endpoint, a boot keyboard before anything else.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "kernel/input/usb/usb_hid.h"

struct usb_config_choice {
    uint8_t value;          // the configuration's, for Set Configuration
    uint8_t interface;
    usb_hid_kind boot_kind; // in the boot protocol: keyboard, mouse, or none (its report descriptor tells)
    uint8_t endpoint;       // the interrupt IN endpoint's number
    uint16_t packet;        // its largest packet
    uint8_t interval;       // as the descriptor gives it
    uint16_t report_length; // of the report descriptor; 0 where it is not said
};

// False where no interface is a keyboard or pointer with such an endpoint.
bool usb_config_choose(const uint8_t *descriptor, size_t length, usb_config_choice *out);
