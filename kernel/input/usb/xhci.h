// The xHCI USB host controller (every PC's USB controller since about 2012,
// which serves USB 1 and 2 devices too) and the keyboards, mice and tablets
// on its root ports. Everything runs from the timer tick: the controller's
// events are polled, devices plugged in are set up step by step, one step
// per answer, and their reports go to the HID decoders.
#pragma once

#include <stddef.h>
#include <stdint.h>

// What start-up found, for its log line.
struct usb_xhci_summary {
    bool found;          // a controller is on the PCI bus
    bool running;        // and it runs
    const char *problem; // why not, or what went wrong on a port; null if nothing
    uint8_t problem_port; // the port it went wrong on; 0 for the controller
    uint8_t keyboards, mice, tablets;
};

// Finds the first controller, takes it over from the firmware, resets and
// starts it, and waits (boundedly, halting between ticks) until the devices
// present have been set up or given up. Needs interrupts on, and the tick
// calling usb_xhci_poll.
void usb_xhci_init(usb_xhci_summary *summary);
// From the tick, interrupts off: takes the controller's events and moves on
// every device being set up; gives up on those that do not answer in time.
void usb_xhci_poll(uint32_t msecs);
