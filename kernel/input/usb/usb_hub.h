// USB hubs (USB 2 and 1.1 hubs, and the USB 2 half of a USB 3 hub): the
// ports of a hub that the device side has configured, powered, watched
// through the hub's status-change endpoint, reset one at a time, and the
// devices on them taken up and let go as on a root port. A hub asks for
// nothing itself: whenever its device's control endpoint is free, the
// device side asks it for its next request and hands back the answer. All
// of it runs with interrupts off, from the tick, or during start-up.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct usb_device;
struct usb_hub;

constexpr uint8_t USB_HUB_MAX_PORTS = 15; // what a route string can name at each tier
constexpr uint16_t USB_HUB_DESCRIPTOR_BYTES = 16; // enough for 15 ports

// What a hub's class descriptor says about it.
struct usb_hub_info {
    uint8_t ports;       // 1-15; a hub with more serves its first 15
    uint8_t think_time;  // its translator's, in steps of 8 full-speed bit times: 0-3
    uint16_t power_good; // ms from a port's power on to its power being good
};

// False where the descriptor is too short, of another type, or says the
// hub has no ports.
bool usb_hub_parse_descriptor(const uint8_t *descriptor, size_t length, usb_hub_info *out);

// A port's status and what changed, as the hub answers Get Port Status.
struct usb_hub_port_status {
    uint16_t status, change;
};
constexpr uint16_t USB_HUB_PORT_CONNECTION = 1u << 0, USB_HUB_PORT_ENABLE = 1u << 1,
                   USB_HUB_PORT_OVER_CURRENT = 1u << 3, USB_HUB_PORT_RESET = 1u << 4,
                   USB_HUB_PORT_POWER = 1u << 8, USB_HUB_PORT_LOW_SPEED = 1u << 9,
                   USB_HUB_PORT_HIGH_SPEED = 1u << 10;
// False where the answer is shorter than the four bytes it has.
bool usb_hub_read_port_status(const uint8_t *answer, size_t length, usb_hub_port_status *out);

// A request on the hub's control endpoint, as its setup packet says it.
struct usb_hub_request {
    uint8_t type, request;
    uint16_t value, index, length;
};

// The hub on a device that has been configured as one; null when every hub
// record is in use.
usb_hub *usb_hub_attach(usb_device *device, const usb_hub_info &info);
// The device's control endpoint is free: the hub's next request, if it has
// one now (it asks the device side to wake it when it will have one).
bool usb_hub_next_request(usb_hub *hub, usb_hub_request *out);
// The answer to that request; a request that fails gives the hub up.
void usb_hub_request_done(usb_hub *hub, const uint8_t *answer, size_t length);
// A report of the status-change endpoint: which ports changed (bit n, port n).
void usb_hub_status_report(usb_hub *hub, const uint8_t *report, size_t length);
// The hub is gone: every device behind it is let go first.
void usb_hub_detach(usb_hub *hub);
// A device behind the hub was let go: still plugged in (it failed; the port
// keeps it left until it is pulled out) or pulled out.
void usb_hub_child_gone(usb_hub *hub, usb_device *child, bool still_plugged);
// True when the hub has no port to power, look at or reset.
bool usb_hub_settled(const usb_hub *hub);
// Forgets the hub without a word to its devices (the controller starts again).
void usb_hub_forget(usb_hub *hub);
