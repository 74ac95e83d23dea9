// A USB device on an xHCI controller, from its slot to its reports, and the
// small interface where the device and its controller meet. The controller
// (kernel/input/usb/xhci) fills a usb_device_controller with what a device
// needs of it, and tells the usb_device_ functions what its root ports and
// its event ring say; a hub (kernel/input/usb/usb_hub) tells them what its
// ports say. The device side takes each device through its steps, one
// request at a time, serves each of its keyboard and pointer interfaces on
// an endpoint of its own, recovers an endpoint whose transfer failed, and
// hands the reports to the HID decoders. All of it runs with interrupts
// off, from the tick, or during start-up.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "kernel/input/usb/trb.h"
#include "kernel/input/usb/usb_config.h"
#include "kernel/input/usb/usb_hid.h"
#include "kernel/input/usb/usb_hub.h"
#include "kernel/input/usb/usb_keyboard.h"
#include "kernel/input/usb/usb_pointer.h"

struct usb_device;

// Where a device is plugged in: a root port, then the port of each hub on
// the way, one in each 4 bits of the route string from the lowest.
struct usb_device_place {
    uint8_t root_port;
    uint8_t depth;  // hubs on the way: 0-5
    uint32_t route; // 20 bits
};

// "5" on a root port, "5.1.3" behind two hubs; cut short to fit `size`.
void usb_device_place_text(const usb_device_place &place, char *text, size_t size);

// What a device needs of the controller it is on.
struct usb_device_controller {
    uint32_t context_size; // bytes a context takes: 32, or 64 where the controller says so
    uint32_t now;          // the time of the tick being handled, in milliseconds
    // A device behind a hub answers at address 0 from its port's reset until
    // it has an address of its own: one at a time. Who that is; null: nobody.
    const usb_device *addressing;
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
    // Something went wrong, at a place (null: the controller itself); the
    // first is said in the start-up line.
    void (*note_problem)(usb_device_controller *c, const usb_device_place *where,
                         const char *why);
    // A device on a root port is let go: given up while still plugged in
    // (the port then waits for it to be pulled out), or pulled out.
    void (*device_gone)(usb_device_controller *c, usb_device *d, bool still_plugged);
};

// Speeds as a port reports them.
constexpr uint8_t USB_DEVICE_SPEED_FULL = 1, USB_DEVICE_SPEED_LOW = 2, USB_DEVICE_SPEED_HIGH = 3,
                  USB_DEVICE_SPEED_SUPER = 4;

// Where a device is in its set-up: no step yet, or serving, then the steps
// that wait for an answer, in order.
enum usb_device_step : uint8_t {
    USB_DEVICE_FREE,
    USB_DEVICE_RUNNING,
    USB_DEVICE_ENABLING_SLOT,
    USB_DEVICE_ADDRESSING,
    USB_DEVICE_DEVICE_DESCRIPTOR,
    USB_DEVICE_EVALUATING,
    USB_DEVICE_CONFIG_HEADER,
    USB_DEVICE_CONFIG,
    USB_DEVICE_SET_CONFIGURATION,
    USB_DEVICE_REPORT_DESCRIPTOR, // these three for each interface in turn
    USB_DEVICE_SET_PROTOCOL,
    USB_DEVICE_SET_IDLE,
    USB_DEVICE_SET_INTERFACE,     // a hub's setting with a translator per port
    USB_DEVICE_HUB_DESCRIPTOR,
    USB_DEVICE_RESETTING_CONTROL, // after a stall, which halts EP0
    USB_DEVICE_MOVING_CONTROL,    // past the stalled transfer
    USB_DEVICE_CONFIGURING_ENDPOINTS,
    USB_DEVICE_DISABLING,
};

// What a serving device is doing besides its reports, one thing at a time.
enum usb_device_work : uint8_t {
    USB_DEVICE_IDLE,
    USB_DEVICE_RESETTING_ENDPOINT, // a report endpoint halted by an error
    USB_DEVICE_STOPPING_ENDPOINT,  // one that failed without halting
    USB_DEVICE_MOVING_ENDPOINT,    // its ring started afresh
    USB_DEVICE_CLEARING_HALT,      // a stall: the device's side of the endpoint too
    USB_DEVICE_HUB_REQUEST,        // the hub's request on EP0
};

constexpr uint32_t USB_DEVICE_PAGE = 4096;
constexpr uint16_t USB_DEVICE_RING_TRBS = 16; // a device's rings, the link included
constexpr int USB_DEVICE_CONTEXTS = 33;       // the input context's: control, slot, 31 endpoints
constexpr int USB_DEVICE_CONTEXT_MAX = 64;    // bytes
constexpr int USB_DEVICE_BUFFER_BYTES = 1024; // descriptors
constexpr int USB_DEVICE_INTERFACES = USB_CONFIG_INTERFACES;

// One interface served: its endpoint, its ring, what it is and what it holds.
struct usb_device_interface {
    usb_config_interface config;
    usb_hid_kind kind;      // none for a hub's status-change endpoint
    uint8_t failed_code;    // the completion of a failed report not yet recovered; 0 for none
    uint8_t failures;       // recoveries since the last good report
    usb_hid_pointer_layout layout;
    usb_keyboard keyboard;
    usb_pointer pointer;
    usb_trb_ring ring;
};

// One device, with the memory the controller reads and writes: the contexts
// each within a page, each ring within a page, so none crosses 64 KiB.
struct alignas(USB_DEVICE_PAGE) usb_device {
    uint8_t input_context[USB_DEVICE_CONTEXTS * USB_DEVICE_CONTEXT_MAX];
    uint8_t buffer[USB_DEVICE_BUFFER_BYTES];

    usb_device_controller *controller;
    usb_device_step at;
    usb_device_work work;
    usb_device_place place;
    uint8_t slot, speed;
    // The high-speed hub whose translator a low- or full-speed device (or
    // hub) behind it goes through, by slot, and the port on it; 0 for none.
    uint8_t tt_slot, tt_port;
    bool tt_multi;     // that hub has a translator per port, switched on
    usb_device *parent; // the hub it is on; null on a root port
    uint8_t parent_port;
    usb_hub *hub;       // what it does as a hub, once configured as one
    bool hub_multi_tt;  // a high-speed hub with a translator per port, switched on
    usb_device_step stalled_at; // the step EP0 stalled at, while it is recovered
    bool command_pending; // its answer comes back even if the device is gone
    bool unplugged;
    bool addressed;     // it has an address of its own
    bool wake_set;      // a hub waits for wake_at
    uint32_t deadline, wake_at;
    uint16_t config_length;
    uint16_t received;  // bytes the last control transfer's data stage brought
    uint8_t device_protocol;
    uint8_t stepping;   // the interface the per-interface steps are at
    uint8_t working;    // the interface its work is for
    uint8_t config_value;
    uint8_t interface_count;
    usb_hub_info hub_info;  // a hub's, read before its endpoint is configured
    usb_device_interface interfaces[USB_DEVICE_INTERFACES];
    usb_trb_ring control;
    const usb_trb *control_data, *control_end; // the data and status stages under way

    alignas(USB_DEVICE_PAGE) uint8_t device_context[2048];
    alignas(64) usb_trb control_trbs[USB_DEVICE_RING_TRBS];
    alignas(64) usb_trb interrupt_trbs[USB_DEVICE_INTERFACES][USB_DEVICE_RING_TRBS];
    // One report buffer for each place of each ring.
    alignas(USB_DEVICE_PAGE) uint8_t reports[USB_DEVICE_INTERFACES][USB_DEVICE_RING_TRBS]
                                            [USB_HID_REPORT_BYTES];
};

// From the controller, for a root port it has brought up (reset where it
// needed it), or from a hub for one of its ports (`parent` the hub, `port`
// its port): takes a device record for it and starts with its slot. Null
// when every record is in use.
usb_device *usb_device_attach(usb_device_controller *c, usb_device *parent, uint8_t port,
                              uint8_t speed);
// The device was pulled out (or the hub it was on, or its port failed).
void usb_device_detach(usb_device *d);
// A command's answer: which command it was, whether it went well, and for
// Enable Slot the slot made (0 for none the controller has).
void usb_device_command_done(usb_device *d, uint32_t command, bool ok, uint8_t slot);
// A transfer event for one of the device's rings.
void usb_device_transfer_done(usb_device *d, const usb_trb *event);
// Address 0 is free again on the controller, if `owner` had it: every hub
// on the controller is asked for its next request.
void usb_device_release_address(usb_device_controller *c, const usb_device *owner);
// From a hub: wake it at `msecs` to ask for its next request.
void usb_device_wake(usb_device *d, uint32_t msecs);
// From a hub: it has a request to make, if the device is free to make it.
void usb_device_kick(usb_device *d);
// From the tick: gives up the devices that waited too long for an answer,
// and wakes the hubs whose time has come.
void usb_device_check_deadlines(uint32_t msecs);
// True when none of the controller's devices waits for an answer or has a
// hub port still coming up.
bool usb_device_settled(usb_device_controller *c);
// The controller's interfaces of one kind that serve.
unsigned usb_device_count(usb_device_controller *c, usb_hid_kind kind);
// Lets go of all of the controller's devices at once (it starts again).
void usb_device_forget(usb_device_controller *c);
