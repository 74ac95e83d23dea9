// A USB device on an xHCI controller, from its slot to its reports, and the
// small interface where the device and its controller meet. The controller
// (kernel/input/usb/xhci) fills a usb_device_controller with what a device
// needs of it, and tells the usb_device_ functions what its ports and its
// event ring say; the device side takes each device through its steps, one
// request at a time, and hands its reports to the HID decoders. A hub's
// ports or a second controller take up devices the same way. All of it runs
// with interrupts off, from the tick, or during start-up.
#pragma once

#include <stdint.h>

#include "kernel/input/usb/trb.h"
#include "kernel/input/usb/usb_config.h"
#include "kernel/input/usb/usb_hid.h"
#include "kernel/input/usb/usb_keyboard.h"

struct usb_device;

// What a device needs of the controller it is on.
struct usb_device_controller {
    uint32_t context_size; // bytes a context takes: 32, or 64 where the controller says so
    uint32_t now;          // the time of the tick being handled, in milliseconds
    // A command for the device; its answer comes to usb_device_command_done.
    void (*submit_command)(usb_device_controller *c, usb_device *d, uint32_t parameter,
                           uint32_t control);
    // Work waits on a ring of the slot's: `target` 1 is EP0, others by context index.
    void (*ring_doorbell)(usb_device_controller *c, uint8_t slot, uint32_t target);
    // The slot's device context, and the device its transfer events are
    // for; address 0 when the slot is given back.
    void (*set_device_context)(usb_device_controller *c, usb_device *d, uint8_t slot,
                               uint32_t address);
    // The controller stopped answering for the device: its commands and its
    // slot are forgotten.
    void (*forget_device)(usb_device_controller *c, usb_device *d);
    // Something went wrong, on a port (0: the controller); the first is said
    // in the start-up line.
    void (*note_problem)(usb_device_controller *c, uint8_t port, const char *why);
};

// Speeds as a port reports them.
constexpr uint8_t USB_DEVICE_SPEED_FULL = 1, USB_DEVICE_SPEED_LOW = 2, USB_DEVICE_SPEED_HIGH = 3,
                  USB_DEVICE_SPEED_SUPER = 4;

// Where a device is: no step yet, left, or serving, then the steps that
// wait for an answer, in order.
enum usb_device_step : uint8_t {
    USB_DEVICE_FREE,
    USB_DEVICE_LEFT, // given up; stays so until unplugged
    USB_DEVICE_RUNNING,
    USB_DEVICE_ENABLING_SLOT,
    USB_DEVICE_ADDRESSING,
    USB_DEVICE_DEVICE_DESCRIPTOR,
    USB_DEVICE_EVALUATING,
    USB_DEVICE_CONFIG_HEADER,
    USB_DEVICE_CONFIG,
    USB_DEVICE_SET_CONFIGURATION,
    USB_DEVICE_REPORT_DESCRIPTOR,
    USB_DEVICE_SET_PROTOCOL,
    USB_DEVICE_SET_IDLE,
    USB_DEVICE_RESETTING_CONTROL, // after a stall, which halts EP0
    USB_DEVICE_MOVING_CONTROL,    // past the stalled transfer
    USB_DEVICE_CONFIGURING_ENDPOINT,
    USB_DEVICE_DISABLING,
};

constexpr uint32_t USB_DEVICE_PAGE = 4096;
constexpr uint16_t USB_DEVICE_RING_TRBS = 16; // a device's rings, the link included
constexpr int USB_DEVICE_CONTEXTS = 33;       // the input context's: control, slot, 31 endpoints
constexpr int USB_DEVICE_CONTEXT_MAX = 64;    // bytes
constexpr int USB_DEVICE_BUFFER_BYTES = 512;  // descriptors
constexpr int USB_DEVICE_REPORT_BYTES = 64;

// One device, with the memory the controller reads and writes: the contexts
// each within a page, each ring on a boundary of its own size, so none
// crosses 64 KiB.
struct alignas(USB_DEVICE_PAGE) usb_device {
    uint8_t input_context[USB_DEVICE_CONTEXTS * USB_DEVICE_CONTEXT_MAX];
    uint8_t buffer[USB_DEVICE_BUFFER_BYTES];

    usb_device_controller *controller;
    usb_device_step at;
    uint8_t port, slot, speed;
    bool command_pending; // its answer comes back even if the device is gone
    bool unplugged;
    uint32_t deadline;
    uint16_t config_length;
    usb_config_choice chosen; // the interface it serves, and its endpoint
    usb_hid_kind kind;
    usb_hid_pointer_layout layout;
    usb_keyboard keyboard;
    usb_trb_ring control, interrupt;
    const usb_trb *control_end; // the status stage of the control transfer under way

    alignas(USB_DEVICE_PAGE) uint8_t device_context[2048];
    usb_trb control_trbs[USB_DEVICE_RING_TRBS];
    usb_trb interrupt_trbs[USB_DEVICE_RING_TRBS];
    uint8_t reports[USB_DEVICE_RING_TRBS][USB_DEVICE_REPORT_BYTES]; // one for each place
};
static_assert(sizeof(usb_device) == 2 * USB_DEVICE_PAGE);

// From the controller, for a port it has brought up (reset where it needed
// it): takes a device record for it and starts with its slot. Null when
// every record is in use.
usb_device *usb_device_attach(usb_device_controller *c, uint8_t port, uint8_t speed);
// The device was pulled out.
void usb_device_detach(usb_device *d);
// A command's answer: which command it was, whether it went well, and for
// Enable Slot the slot made (0 for none the controller has).
void usb_device_command_done(usb_device *d, uint32_t command, bool ok, uint8_t slot);
// A transfer event for one of the device's rings.
void usb_device_transfer_done(usb_device *d, const usb_trb *event);
// From the tick: gives up the controller's devices that waited too long.
void usb_device_check_deadlines(usb_device_controller *c);
// True when none of the controller's devices waits for an answer.
bool usb_device_settled(usb_device_controller *c);
// The controller's devices of one kind that serve.
unsigned usb_device_count(usb_device_controller *c, usb_hid_kind kind);
// Lets go of all of the controller's devices at once (it starts again).
void usb_device_forget(usb_device_controller *c);
