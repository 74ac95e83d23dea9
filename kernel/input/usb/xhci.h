// The xHCI USB host controller (every PC's USB controller since about 2012,
// which serves USB 1 and 2 devices too) and the keyboards, mice, tablets and
// hubs on its root ports. Each controller is a record of its own, with its
// rings, its root ports and the memory it shares with the hardware; any
// number of them serve side by side. Everything runs from the timer tick:
// the controller's events are polled, and devices plugged in are set up
// step by step, one step per answer.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "kernel/input/usb/trb.h"
#include "kernel/input/usb/usb_device.h"
#include "kernel/pci/pci.h"

constexpr int USB_XHCI_SLOTS = 32;          // devices and hubs on one controller
constexpr int USB_XHCI_PORTS = 32;          // root ports looked after
constexpr uint16_t USB_XHCI_COMMAND_TRBS = 32;
constexpr uint16_t USB_XHCI_EVENT_TRBS = 256;
constexpr int USB_XHCI_SCRATCHPADS = 64;    // pages a controller may ask for

// A root port: nothing on it, being reset, serving a device, or given up
// until the device is pulled out.
enum usb_xhci_port_state : uint8_t {
    USB_XHCI_PORT_EMPTY,
    USB_XHCI_PORT_RESETTING,
    USB_XHCI_PORT_SERVING,
    USB_XHCI_PORT_LEFT,
};

struct usb_xhci_root_port {
    usb_xhci_port_state state;
    uint32_t deadline; // of its reset
    usb_device *device;
};

struct alignas(64) usb_xhci_erst_entry {
    uint32_t base_low, base_high, size, reserved;
};

// One controller. The memory it reads and writes comes first, each piece
// aligned as it needs: the event ring on a page of its own, the command
// ring, the segment table, the device context array and the scratchpad
// array.
struct alignas(4096) usb_xhci {
    usb_trb event_trbs[USB_XHCI_EVENT_TRBS];
    alignas(512) usb_trb command_trbs[USB_XHCI_COMMAND_TRBS];
    usb_xhci_erst_entry erst;
    // The device contexts by slot; entry 0 holds the scratchpad array instead.
    alignas(64) uint64_t dcbaa[USB_XHCI_SLOTS + 1];
    alignas(64) uint64_t scratchpad_array[USB_XHCI_SCRATCHPADS];

    // The record its devices reach it through; a slot handed it finds the
    // controller around it.
    usb_device_controller devices;
    krn_pci_function pci;
    uint32_t base, op, runtime, doorbells;
    int ports;
    bool running;
    const char *problem; // what went wrong first, for the start-up line; null if nothing
    bool problem_placed; // at problem_place, rather than the controller itself
    usb_device_place problem_place;
    usb_trb_ring command;
    usb_device *command_owner[USB_XHCI_COMMAND_TRBS]; // the device each command is for
    usb_device *slot_devices[USB_XHCI_SLOTS + 1];     // the device each slot's events are for
    usb_xhci_root_port root_ports[USB_XHCI_PORTS + 1]; // from 1
    int ports_resetting;
    uint16_t event_dequeue;
    uint32_t event_cycle;
};

// Takes the controller at `f` over from the firmware, resets and starts it;
// null when it runs, otherwise why not. Needs interrupts on, and the tick
// calling usb_xhci_poll once the controller runs.
const char *usb_xhci_start(usb_xhci *x, krn_pci_function f);
// Looks at the root ports for the first time: the devices already present.
void usb_xhci_take_up_ports(usb_xhci *x);
// True when no root port is being reset and no device waits for an answer.
bool usb_xhci_settled(usb_xhci *x);
// From the tick, interrupts off: takes the controller's events and moves on
// every device being set up. Devices' deadlines are the caller's to check.
void usb_xhci_poll(usb_xhci *x, uint32_t msecs);
// Lets go of all of the controller's devices (before it starts again).
void usb_xhci_forget(usb_xhci *x);
