// One USB device on a root port of the xHCI controller, as the controller
// (kernel/xhci) and the steps that set the device up and take its reports
// (kernel/usb_device) share it: the controller's rings and their request
// blocks, the device record, and the calls each side makes on the other.
// All of it runs with interrupts off, from the tick, or during start-up.
#pragma once

#include <stdint.h>

#include "kernel/input/usb/usb_hid.h"

namespace usb {

// Speeds as the ports report them, and EP0's packet size for each.
constexpr uint8_t SPEED_FULL = 1, SPEED_LOW = 2, SPEED_HIGH = 3, SPEED_SUPER = 4;

// Transfer request blocks: 16 bytes, the cycle bit in bit 0 of the control
// word and the type in bits 10-15.
struct trb {
    volatile uint32_t parameter_low, parameter_high, status, control;
};
static_assert(sizeof(trb) == 16);

constexpr uint32_t TRB_CYCLE = 1u << 0;
constexpr uint32_t TRB_TOGGLE = 1u << 1;            // link: the cycle flips here
constexpr uint32_t TRB_SHORT_INTERRUPT = 1u << 2;   // an event for a short packet too
constexpr uint32_t TRB_IOC = 1u << 5;               // an event when done
constexpr uint32_t TRB_IMMEDIATE = 1u << 6;         // the parameter is the data
constexpr uint32_t TRB_DIRECTION_IN = 1u << 16;     // data and status stages
constexpr uint32_t TRB_SETUP_IN = 3u << 16;         // setup stage: an IN data stage follows
constexpr uint32_t TRB_TYPE_SHIFT = 10;
constexpr uint32_t type_of(uint32_t control) { return control >> TRB_TYPE_SHIFT & 0x3F; }
constexpr uint32_t TRB_NORMAL = 1, TRB_SETUP = 2, TRB_DATA = 3, TRB_STATUS = 4, TRB_LINK = 6,
                   TRB_ENABLE_SLOT = 9, TRB_DISABLE_SLOT = 10, TRB_ADDRESS_DEVICE = 11,
                   TRB_CONFIGURE_ENDPOINT = 12, TRB_EVALUATE_CONTEXT = 13, TRB_RESET_ENDPOINT = 14,
                   TRB_SET_DEQUEUE = 16;
constexpr uint32_t EVENT_TRANSFER = 32, EVENT_COMMAND = 33, EVENT_PORT = 34;
constexpr uint32_t SLOT_SHIFT = 24;
constexpr uint32_t ENDPOINT_SHIFT = 16;
constexpr uint8_t COMPLETION_SUCCESS = 1, COMPLETION_STALL = 6, COMPLETION_SHORT = 13;

constexpr uint32_t ANSWER_TIMEOUT = 1000; // ms for a command or transfer to be answered
constexpr int MAX_SLOTS = 16;
constexpr int MAX_DEVICES = 8;
constexpr int RING_TRBS = 16; // a device's rings, the link included

struct ring {
    trb *trbs;
    uint16_t enqueue;
    uint32_t cycle;
};

enum step : uint8_t {
    STEP_FREE,
    STEP_RESETTING,
    STEP_ENABLING_SLOT,
    STEP_ADDRESSING,
    STEP_DEVICE_DESCRIPTOR,
    STEP_EVALUATING,
    STEP_CONFIG_HEADER,
    STEP_CONFIG,
    STEP_SET_CONFIGURATION,
    STEP_REPORT_DESCRIPTOR,
    STEP_SET_PROTOCOL,
    STEP_SET_IDLE,
    STEP_RESETTING_CONTROL, // after a stall, which halts EP0
    STEP_MOVING_CONTROL,    // past the stalled transfer
    STEP_CONFIGURING_ENDPOINT,
    STEP_RUNNING,
    STEP_DISABLING,
    STEP_LEFT, // given up; stays so until unplugged
};

struct device {
    step at;
    uint8_t port, slot, speed;
    bool command_pending; // its answer comes back even if the device is gone
    bool unplugged;
    uint32_t deadline;
    uint16_t config_length;
    uint8_t config_value, interface, protocol, boot;
    uint8_t endpoint, interval;
    uint16_t endpoint_packet, report_length;
    usb_hid_kind kind;
    usb_hid_pointer_layout layout;
    usb_hid_keyboard keyboard;
    ring control, interrupt;
    const trb *control_end; // the status stage of the control transfer under way
};

extern device devices[MAX_DEVICES];
extern uint32_t now;          // the time of the tick being handled
extern uint32_t context_size; // 32 or 64 bytes, as the controller wants
// What went wrong first, for the start-up line; port 0 for the controller.
extern const char *problem;
extern uint8_t problem_port;

// The controller's side (kernel/xhci).
uint32_t address_of(const volatile void *p);
void ring_init(ring &r, trb *trbs, int size);
const trb *ring_push(ring &r, int size, uint32_t low, uint32_t high, uint32_t status,
                     uint32_t control);
void ring_doorbell(int slot, uint32_t target);
// Submits a command for the device; its answer comes to advance().
void submit_command(device &d, uint32_t low, uint32_t control);
void set_device_context(uint8_t slot, uint32_t address);

// The device's side (kernel/usb_device).
// A command's answer, to the step it answers: whether it went well and, for
// Enable Slot, the slot made.
void advance(device &d, bool ok, uint32_t slot_id);
// A transfer's event, on EP0 or the report endpoint.
void transfer_done(device &d, const trb &event);
// Gives the device up (`why` says why; null when it was pulled out).
void give_up(device &d, const char *why);

} // namespace usb
