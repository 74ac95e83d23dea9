// A device's configuration descriptor, read for the interfaces this system
// serves: every keyboard or pointer (HID) interface with an interrupt IN
// endpoint, or a hub's one interface, each checked against the bytes the
// device sent before anything of it is used.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "kernel/input/usb/usb_hid.h"

constexpr int USB_CONFIG_INTERFACES = 4; // served at once on one device
constexpr uint16_t USB_CONFIG_DEFAULT_PACKET = 8; // where a device says its packets hold 0 bytes

struct usb_config_interface {
    uint8_t number;
    bool hub;
    // A hub's alternate setting with a transaction translator per port
    // (multi-TT); 0 where it has none.
    uint8_t multi_tt_setting;
    usb_hid_kind boot_kind; // in the boot protocol: keyboard, mouse, or none (its report descriptor tells)
    uint8_t endpoint;       // the interrupt IN endpoint's number, 1-15
    uint16_t packet;        // its largest packet, 1-1024
    uint8_t bursts;         // more packets per microframe at high speed, 0-2
    uint8_t interval;       // as the descriptor gives it
    uint16_t report_length; // of the report descriptor; 0 where it is not said
};

struct usb_config_choice {
    uint8_t value; // the configuration's, for Set Configuration
    uint8_t count;
    usb_config_interface interfaces[USB_CONFIG_INTERFACES];
};

enum usb_config_result : uint8_t {
    USB_CONFIG_NOTHING,   // no interface this system serves
    USB_CONFIG_FOUND,     // `count` of them
    USB_CONFIG_MALFORMED, // the descriptor contradicts itself: the device is not to be trusted
};

// Reads the `length` bytes received of a configuration descriptor (which
// may be fewer than it says it has). Boot keyboards and mice come first,
// then other HID interfaces, in the device's order; a hub is served alone.
usb_config_result usb_config_choose(const uint8_t *descriptor, size_t length, usb_config_choice *out);
