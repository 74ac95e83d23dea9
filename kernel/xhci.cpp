// The xHCI host controller: bring-up, its command and event rings, its root
// ports, and each device on them from plug-in to reports. Nothing here ever
// waits on the device: a step submits a command or a transfer and returns;
// the controller's answer, polled from the event ring on the next tick,
// starts the next step, and a step without an answer in time gives the
// device up. Rings, contexts and buffers are static; the kernel maps memory
// one to one, so their addresses are what the controller is given.
#include "kernel/xhci.h"

#include "kernel/core.h"
#include "kernel/pci.h"
#include "kernel/timer.h"
#include "kernel/usb_hid.h"
#include "lib/cpu.h"
#include "lib/string.h"

namespace {

// PCI: the class of an xHCI controller, and the registers we touch.
constexpr uint32_t PCI_CLASS_XHCI = 0x0C0330; // serial bus, USB, xHCI
constexpr uint8_t PCI_COMMAND = 0x04;
constexpr uint32_t PCI_COMMAND_MEMORY = 0x02;      // answers at its memory BAR
constexpr uint32_t PCI_COMMAND_BUS_MASTER = 0x04;  // may reach memory itself
constexpr uint8_t PCI_BAR0 = 0x10;
constexpr uint32_t BAR_IO = 0x1;
constexpr uint32_t BAR_64 = 0x4;
constexpr uint32_t BAR_ADDRESS = ~0xFu;
constexpr uint32_t REGISTER_SPAN = 0x10000; // what we map: every register a controller has

// Capability registers, from the BAR.
constexpr uint32_t CAP_LENGTH = 0x00;     // bits 0-7: where the operational registers start
constexpr uint32_t CAP_HCSPARAMS1 = 0x04; // slots in bits 0-7, ports in bits 24-31
constexpr uint32_t CAP_HCSPARAMS2 = 0x08; // scratchpad pages: bits 21-25 high, 27-31 low
constexpr uint32_t CAP_HCCPARAMS1 = 0x10; // context size bit 2, extended capabilities 16-31
constexpr uint32_t CAP_DBOFF = 0x14;
constexpr uint32_t CAP_RTSOFF = 0x18;
constexpr uint32_t HCC_CONTEXT_64 = 1u << 2;
constexpr uint32_t HCC_PORT_POWER = 1u << 3; // ports are powered by software

// Extended capability: the firmware's legacy USB support.
constexpr uint32_t EXT_LEGACY = 1;
constexpr uint32_t LEGACY_BIOS_OWNED = 1u << 16;
constexpr uint32_t LEGACY_OS_OWNED = 1u << 24;
constexpr uint32_t LEGACY_CONTROL = 0x04;        // the SMI enables and their events
constexpr uint32_t LEGACY_SMI_ENABLES = 0xE011;  // USB, host error, ownership, PCI command, BAR
constexpr uint32_t LEGACY_SMI_EVENTS = 0xE0000000; // written 1 to clear

// Operational registers, from CAP_LENGTH.
constexpr uint32_t OP_USBCMD = 0x00;
constexpr uint32_t OP_USBSTS = 0x04;
constexpr uint32_t OP_PAGESIZE = 0x08;
constexpr uint32_t OP_CRCR = 0x18;
constexpr uint32_t OP_DCBAAP = 0x30;
constexpr uint32_t OP_CONFIG = 0x38;
constexpr uint32_t OP_PORTSC = 0x400; // port n (from 1) at 0x400 + 0x10 * (n - 1)
constexpr uint32_t USBCMD_RUN = 1u << 0;
constexpr uint32_t USBCMD_RESET = 1u << 1;
constexpr uint32_t USBSTS_HALTED = 1u << 0;
constexpr uint32_t USBSTS_NOT_READY = 1u << 11;
constexpr uint32_t PAGESIZE_4K = 1u << 0;
constexpr uint32_t CRCR_CYCLE = 1u << 0;

constexpr uint32_t PORT_CONNECTED = 1u << 0;
constexpr uint32_t PORT_ENABLED = 1u << 1; // written 1, it disables the port: never echoed
constexpr uint32_t PORT_RESET = 1u << 4;
constexpr uint32_t PORT_POWER = 1u << 9;
constexpr uint32_t PORT_SPEED_SHIFT = 10, PORT_SPEED_MASK = 0xF;
constexpr uint32_t PORT_CHANGES = 0x7Fu << 17; // connect, enable, warm reset, overcurrent,
                                               // reset, link, config error: written 1 to clear
// The bits a write must give back as read: power, indicators, wake enables.
constexpr uint32_t PORT_KEEP = PORT_POWER | 3u << 14 | 7u << 25;

// Runtime registers, from RTSOFF: interrupter 0.
constexpr uint32_t RT_ERSTSZ = 0x28;
constexpr uint32_t RT_ERSTBA = 0x30;
constexpr uint32_t RT_ERDP = 0x38;
constexpr uint32_t ERDP_BUSY = 1u << 3; // written 1 to clear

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

// Contexts: 32 bytes each, or 64 where the controller says so; the input
// context has a control context before the slot's.
constexpr uint32_t SLOT_ENTRIES_SHIFT = 27, SLOT_SPEED_SHIFT = 20, SLOT_PORT_SHIFT = 16;
constexpr uint32_t EP_ERRORS = 3u << 1; // retries before an error is reported
constexpr uint32_t EP_TYPE_SHIFT = 3, EP_CONTROL = 4, EP_INTERRUPT_IN = 7;
constexpr uint32_t EP_PACKET_SHIFT = 16, EP_INTERVAL_SHIFT = 16, EP_PAYLOAD_SHIFT = 16;
constexpr uint32_t CONTROL_TRB_LENGTH = 8; // the average, for the controller's scheduling

// Requests and descriptors.
constexpr uint8_t REQUEST_IN = 0x80;          // device to host, standard, device
constexpr uint8_t REQUEST_INTERFACE_IN = 0x81;
constexpr uint8_t REQUEST_CLASS_INTERFACE = 0x21;
constexpr uint8_t GET_DESCRIPTOR = 6, SET_CONFIGURATION = 9;
constexpr uint8_t HID_SET_IDLE = 0x0A, HID_SET_PROTOCOL = 0x0B;
constexpr uint8_t DESCRIPTOR_DEVICE = 1, DESCRIPTOR_CONFIG = 2, DESCRIPTOR_INTERFACE = 4,
                  DESCRIPTOR_ENDPOINT = 5, DESCRIPTOR_HID = 0x21, DESCRIPTOR_REPORT = 0x22;
constexpr uint8_t CLASS_HID = 3, SUBCLASS_BOOT = 1, PROTOCOL_KEYBOARD = 1, PROTOCOL_MOUSE = 2;
constexpr uint8_t HID_BOOT_PROTOCOL = 0;
constexpr uint8_t ENDPOINT_IN = 0x80, ENDPOINT_INTERRUPT = 3;
constexpr uint16_t CONFIG_HEADER = 9; // the configuration descriptor without what follows it

// How long an answer may take before the device, or the controller, is given up.
constexpr uint32_t ANSWER_TIMEOUT = 1000;
constexpr uint32_t HANDOVER_TIMEOUT = 1000; // the firmware's release of the controller
constexpr uint32_t HALT_TIMEOUT = 100;
constexpr uint32_t RESET_TIMEOUT = 1000;
constexpr uint32_t SETTLE_TIMEOUT = 3000; // all devices present at start-up, set up

constexpr int MAX_SLOTS = 16;
constexpr int MAX_DEVICES = 8;
constexpr int MAX_PORTS = 32;
constexpr int MAX_SCRATCHPADS = 64;
constexpr int COMMAND_TRBS = 32;
constexpr int EVENT_TRBS = 128;
constexpr int RING_TRBS = 16;
constexpr int REPORTS_QUEUED = 8; // interrupt transfers waiting at once
constexpr int REPORT_BYTES = 64;
constexpr int BUFFER_BYTES = 512;
constexpr uint32_t PAGE = 4096;

// One device's memory: each ring on a boundary of its own size, so none
// crosses 64 KiB, and the contexts each within a page.
struct alignas(PAGE) device_memory {
    uint8_t input_context[PAGE]; // 33 contexts of up to 64 bytes
    uint8_t device_context[2048];
    trb control_trbs[RING_TRBS];
    trb interrupt_trbs[RING_TRBS];
    uint8_t buffer[BUFFER_BYTES];
    uint8_t reports[RING_TRBS][REPORT_BYTES]; // one for each place in the interrupt ring
};
static_assert(sizeof(device_memory) == 2 * PAGE);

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

struct alignas(64) erst_entry {
    uint32_t base_low, base_high, size, reserved;
};

alignas(512) trb command_trbs[COMMAND_TRBS];
alignas(2048) trb event_trbs[EVENT_TRBS];
erst_entry erst;
alignas(64) uint64_t dcbaa[MAX_SLOTS + 1];
alignas(64) uint64_t scratchpad_array[MAX_SCRATCHPADS];
alignas(PAGE) uint8_t scratchpads[MAX_SCRATCHPADS][PAGE];
device_memory memory[MAX_DEVICES];

uint32_t base, op, runtime, doorbells;
uint32_t context_size;
int ports;
bool running;
uint32_t now;
ring command;
int8_t command_owner[COMMAND_TRBS]; // the device each command is for, -1 for none
uint16_t event_dequeue;
uint32_t event_cycle;
device devices[MAX_DEVICES];
const char *problem;
uint8_t problem_port; // 0: the controller's own

uint32_t address_of(const volatile void *p)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

uint32_t reg(uint32_t address)
{
    return mmio_read32(address);
}

void set_reg(uint32_t address, uint32_t value)
{
    mmio_write32(value, address);
}

// 64-bit registers, low half first; everything we hand over is below 4 GiB.
void set_reg64(uint32_t address, uint32_t value)
{
    mmio_write32(value, address);
    mmio_write32(0, address + 4);
}

uint32_t port_register(int port)
{
    return op + OP_PORTSC + 0x10 * (port - 1);
}

// Waits, halting between ticks, until `done` or `msecs` have passed.
template <typename Done> bool wait_for(Done done, uint32_t msecs)
{
    uint32_t start = krn_timer_get_msecs();
    while (!done()) {
        if (krn_timer_get_msecs() - start >= msecs)
            return false;
        cpu_hlt();
    }
    return true;
}

// Rings: the last place holds a link back to the first, which flips the
// cycle bit that tells the controller which places are new.
void ring_init(ring &r, trb *trbs, int size)
{
    memset(const_cast<void *>(static_cast<volatile void *>(trbs)), 0, size * sizeof(trb));
    r = {trbs, 0, TRB_CYCLE};
    trb &link = trbs[size - 1];
    link.parameter_low = address_of(trbs);
    link.control = TRB_LINK << TRB_TYPE_SHIFT | TRB_TOGGLE;
}

// The control word goes last: its cycle bit hands the place over.
const trb *ring_push(ring &r, int size, uint32_t low, uint32_t high, uint32_t status,
                     uint32_t control)
{
    trb &t = r.trbs[r.enqueue];
    t.parameter_low = low;
    t.parameter_high = high;
    t.status = status;
    t.control = control | r.cycle;
    if (++r.enqueue == size - 1) {
        trb &link = r.trbs[size - 1];
        link.control = (link.control & ~TRB_CYCLE) | r.cycle;
        r.enqueue = 0;
        r.cycle ^= TRB_CYCLE;
    }
    return &t;
}

void ring_doorbell(int slot, uint32_t target)
{
    set_reg(doorbells + 4 * slot, target);
}

uint32_t *context(device &d, bool input, int index)
{
    device_memory &m = memory[&d - devices];
    uint8_t *start = input ? m.input_context : m.device_context;
    return reinterpret_cast<uint32_t *>(start + index * context_size);
}

// Input context: 0 the control context, 1 the slot, 2 EP0, then one per
// endpoint by its context index.
void clear_input(device &d)
{
    memset(memory[&d - devices].input_context, 0, PAGE);
}

void submit_command(device &d, uint32_t low, uint32_t control)
{
    command_owner[command.enqueue] = static_cast<int8_t>(&d - devices);
    ring_push(command, COMMAND_TRBS, low, 0, 0, control);
    d.command_pending = true;
    d.deadline = now + ANSWER_TIMEOUT;
    ring_doorbell(0, 0);
}

void control_transfer(device &d, uint8_t type, uint8_t request, uint16_t value, uint16_t index,
                      uint16_t length)
{
    device_memory &m = memory[&d - devices];
    uint32_t setup_low = type | request << 8 | uint32_t{value} << 16;
    uint32_t setup_high = index | uint32_t{length} << 16;
    ring_push(d.control, RING_TRBS, setup_low, setup_high, 8,
              TRB_SETUP << TRB_TYPE_SHIFT | TRB_IMMEDIATE | (length ? TRB_SETUP_IN : 0));
    if (length)
        ring_push(d.control, RING_TRBS, address_of(m.buffer), 0, length,
                  TRB_DATA << TRB_TYPE_SHIFT | TRB_DIRECTION_IN);
    // The status stage goes the other way from the data, IN when there is none.
    d.control_end = ring_push(d.control, RING_TRBS, 0, 0, 0,
                              TRB_STATUS << TRB_TYPE_SHIFT | TRB_IOC |
                                  (length ? 0 : TRB_DIRECTION_IN));
    d.deadline = now + ANSWER_TIMEOUT;
    ring_doorbell(d.slot, 1);
}

void get_descriptor(device &d, step next, uint8_t type, uint8_t request_type, uint16_t index,
                    uint16_t length)
{
    d.at = next;
    if (length > BUFFER_BYTES)
        length = BUFFER_BYTES;
    // A short answer leaves the rest zero, which no descriptor reads as more.
    memset(memory[&d - devices].buffer, 0, BUFFER_BYTES);
    control_transfer(d, request_type, GET_DESCRIPTOR, static_cast<uint16_t>(type << 8), index,
                     length);
}

void give_up(device &d, const char *why);

// --- Steps, in order ----------------------------------------------------------

void reset_port(device &d)
{
    d.at = STEP_RESETTING;
    d.deadline = now + ANSWER_TIMEOUT;
    uint32_t sc = reg(port_register(d.port));
    set_reg(port_register(d.port), (sc & PORT_KEEP) | PORT_RESET);
}

void enable_slot(device &d)
{
    d.speed = static_cast<uint8_t>(reg(port_register(d.port)) >> PORT_SPEED_SHIFT & PORT_SPEED_MASK);
    d.at = STEP_ENABLING_SLOT;
    submit_command(d, 0, TRB_ENABLE_SLOT << TRB_TYPE_SHIFT);
}

uint32_t default_packet_size(uint8_t speed)
{
    return speed == SPEED_SUPER ? 512 : speed == SPEED_HIGH ? 64 : 8;
}

void address_device(device &d)
{
    device_memory &m = memory[&d - devices];
    memset(m.device_context, 0, sizeof m.device_context);
    dcbaa[d.slot] = address_of(m.device_context);
    ring_init(d.control, m.control_trbs, RING_TRBS);
    clear_input(d);
    context(d, true, 0)[1] = 0x3; // add the slot and EP0
    uint32_t *slot = context(d, true, 1);
    slot[0] = 1u << SLOT_ENTRIES_SHIFT | uint32_t{d.speed} << SLOT_SPEED_SHIFT;
    slot[1] = uint32_t{d.port} << SLOT_PORT_SHIFT;
    uint32_t *ep0 = context(d, true, 2);
    ep0[1] = EP_ERRORS | EP_CONTROL << EP_TYPE_SHIFT | default_packet_size(d.speed) << EP_PACKET_SHIFT;
    ep0[2] = address_of(m.control_trbs) | TRB_CYCLE;
    ep0[4] = CONTROL_TRB_LENGTH;
    d.at = STEP_ADDRESSING;
    submit_command(d, address_of(m.input_context),
                   TRB_ADDRESS_DEVICE << TRB_TYPE_SHIFT | uint32_t{d.slot} << SLOT_SHIFT);
}

// The first 8 bytes of the device descriptor hold EP0's packet size, which
// a full-speed device may have set anywhere from 8 to 64.
void device_descriptor_read(device &d)
{
    device_memory &m = memory[&d - devices];
    uint32_t packet = m.buffer[7];
    uint32_t *ep0 = context(d, true, 2);
    if (d.speed == SPEED_FULL && packet && packet != (ep0[1] >> EP_PACKET_SHIFT)) {
        context(d, true, 0)[1] = 0x2; // EP0 only
        ep0[1] = (ep0[1] & 0xFFFF) | packet << EP_PACKET_SHIFT;
        d.at = STEP_EVALUATING;
        submit_command(d, address_of(m.input_context),
                       TRB_EVALUATE_CONTEXT << TRB_TYPE_SHIFT | uint32_t{d.slot} << SLOT_SHIFT);
        return;
    }
    get_descriptor(d, STEP_CONFIG_HEADER, DESCRIPTOR_CONFIG, REQUEST_IN, 0, CONFIG_HEADER);
}

// Picks the interface to serve: a boot keyboard first, then any other HID
// interface with an interrupt IN endpoint. False if there is none.
bool choose_interface(device &d)
{
    const uint8_t *p = memory[&d - devices].buffer;
    uint32_t length = d.config_length < BUFFER_BYTES ? d.config_length : BUFFER_BYTES;
    d.config_value = p[5];
    int best = 0; // 3 keyboard, 2 mouse, 1 other HID
    bool in_hid = false;
    uint8_t interface = 0, subclass = 0, protocol = 0;
    uint16_t report_length = 0;
    for (uint32_t i = 0; i + 2 <= length && p[i] >= 2; i += p[i]) {
        const uint8_t *desc = p + i;
        if (i + desc[0] > length)
            break;
        if (desc[1] == DESCRIPTOR_INTERFACE && desc[0] >= 9) {
            in_hid = desc[5] == CLASS_HID;
            interface = desc[2];
            subclass = desc[6];
            protocol = desc[7];
            report_length = 0;
        } else if (desc[1] == DESCRIPTOR_HID && desc[0] >= 9 && in_hid) {
            report_length = static_cast<uint16_t>(desc[7] | desc[8] << 8);
        } else if (desc[1] == DESCRIPTOR_ENDPOINT && desc[0] >= 7 && in_hid &&
                   desc[2] & ENDPOINT_IN && (desc[3] & 3) == ENDPOINT_INTERRUPT) {
            bool boot = subclass == SUBCLASS_BOOT;
            int rank = boot && protocol == PROTOCOL_KEYBOARD ? 3
                       : protocol == PROTOCOL_MOUSE          ? 2
                                                             : 1;
            if (rank > best) {
                best = rank;
                d.interface = interface;
                d.protocol = protocol;
                d.boot = boot;
                d.endpoint = desc[2] & 0x0F;
                d.endpoint_packet = static_cast<uint16_t>((desc[4] | desc[5] << 8) & 0x7FF);
                d.interval = desc[6];
                d.report_length = report_length;
            }
            in_hid = false; // one endpoint per interface is enough
        }
    }
    return best > 0;
}

void set_configuration(device &d)
{
    d.at = STEP_SET_CONFIGURATION;
    control_transfer(d, 0, SET_CONFIGURATION, d.config_value, 0, 0);
}

void set_protocol(device &d)
{
    d.at = STEP_SET_PROTOCOL;
    control_transfer(d, REQUEST_CLASS_INTERFACE, HID_SET_PROTOCOL, HID_BOOT_PROTOCOL, d.interface, 0);
}

// A keyboard reports only on a change: no reports while keys are held.
void set_idle(device &d)
{
    d.at = STEP_SET_IDLE;
    control_transfer(d, REQUEST_CLASS_INTERFACE, HID_SET_IDLE, 0, d.interface, 0);
}

// The controller's interval is 2^n units of 125 us; a full- or low-speed
// device gives milliseconds, a faster one the exponent plus one.
uint32_t endpoint_interval(const device &d)
{
    if (d.speed == SPEED_FULL || d.speed == SPEED_LOW) {
        uint32_t units = (d.interval ? d.interval : 1) * 8u, n = 0;
        while (units > 1) {
            units >>= 1;
            n++;
        }
        return n;
    }
    uint32_t n = d.interval ? d.interval - 1u : 0;
    return n > 15 ? 15 : n;
}

void configure_endpoint(device &d)
{
    device_memory &m = memory[&d - devices];
    uint32_t index = 2u * d.endpoint + 1; // an IN endpoint's context index
    ring_init(d.interrupt, m.interrupt_trbs, RING_TRBS);
    context(d, true, 0)[0] = 0;
    context(d, true, 0)[1] = 1u | 1u << index; // the slot and this endpoint
    uint32_t *slot = context(d, true, 1);
    slot[0] = (slot[0] & ~(0x1Fu << SLOT_ENTRIES_SHIFT)) | index << SLOT_ENTRIES_SHIFT;
    uint32_t *ep = context(d, true, index + 1);
    memset(ep, 0, context_size);
    uint32_t packet = d.endpoint_packet ? d.endpoint_packet : 8;
    ep[0] = endpoint_interval(d) << EP_INTERVAL_SHIFT;
    ep[1] = EP_ERRORS | EP_INTERRUPT_IN << EP_TYPE_SHIFT | packet << EP_PACKET_SHIFT;
    ep[2] = address_of(m.interrupt_trbs) | TRB_CYCLE;
    ep[4] = packet | packet << EP_PAYLOAD_SHIFT;
    d.at = STEP_CONFIGURING_ENDPOINT;
    submit_command(d, address_of(m.input_context),
                   TRB_CONFIGURE_ENDPOINT << TRB_TYPE_SHIFT | uint32_t{d.slot} << SLOT_SHIFT);
}

void queue_report(device &d)
{
    device_memory &m = memory[&d - devices];
    uint32_t length = d.endpoint_packet < REPORT_BYTES ? d.endpoint_packet : REPORT_BYTES;
    if (length == 0)
        length = 8;
    ring_push(d.interrupt, RING_TRBS, address_of(m.reports[d.interrupt.enqueue]), 0, length,
              TRB_NORMAL << TRB_TYPE_SHIFT | TRB_IOC | TRB_SHORT_INTERRUPT);
}

void start_reports(device &d)
{
    d.at = STEP_RUNNING;
    for (int i = 0; i < REPORTS_QUEUED; i++)
        queue_report(d);
    ring_doorbell(d.slot, 2u * d.endpoint + 1);
}

// After the descriptors: what kind of device, and what it still needs.
void after_configuration(device &d)
{
    if (d.kind == USB_HID_NONE && d.boot && d.protocol == PROTOCOL_KEYBOARD)
        d.kind = USB_HID_KEYBOARD;
    if (d.kind == USB_HID_NONE && d.boot && d.protocol == PROTOCOL_MOUSE)
        d.kind = USB_HID_MOUSE;
    if (d.kind == USB_HID_NONE) {
        give_up(d, "no keyboard or pointer");
        return;
    }
    if (d.kind == USB_HID_TABLET)
        configure_endpoint(d);
    else
        set_protocol(d);
}

// Every answer comes here, to the step it answers: whether it went well
// and, for Enable Slot, the slot made.
void advance(device &d, bool ok, uint32_t slot_id)
{
    device_memory &m = memory[&d - devices];
    if (!ok) {
        give_up(d, d.at == STEP_ENABLING_SLOT ? "no slot free" : "refused a request");
        return;
    }
    switch (d.at) {
    case STEP_ENABLING_SLOT:
        if (slot_id == 0 || slot_id > MAX_SLOTS) {
            give_up(d, "no slot free");
            return;
        }
        d.slot = static_cast<uint8_t>(slot_id);
        address_device(d);
        break;
    case STEP_ADDRESSING:
        get_descriptor(d, STEP_DEVICE_DESCRIPTOR, DESCRIPTOR_DEVICE, REQUEST_IN, 0, 8);
        break;
    case STEP_DEVICE_DESCRIPTOR:
        device_descriptor_read(d);
        break;
    case STEP_EVALUATING:
        get_descriptor(d, STEP_CONFIG_HEADER, DESCRIPTOR_CONFIG, REQUEST_IN, 0, CONFIG_HEADER);
        break;
    case STEP_CONFIG_HEADER:
        d.config_length = static_cast<uint16_t>(m.buffer[2] | m.buffer[3] << 8);
        if (d.config_length < CONFIG_HEADER) {
            give_up(d, "no keyboard or pointer");
            return;
        }
        get_descriptor(d, STEP_CONFIG, DESCRIPTOR_CONFIG, REQUEST_IN, 0, d.config_length);
        break;
    case STEP_CONFIG:
        if (!choose_interface(d)) {
            give_up(d, "no keyboard or pointer");
            return;
        }
        set_configuration(d);
        break;
    case STEP_SET_CONFIGURATION:
        // A keyboard in the boot protocol needs no report descriptor; any
        // other kind may be an absolute pointer, which only it tells.
        if (d.boot && d.protocol == PROTOCOL_KEYBOARD)
            after_configuration(d);
        else
            get_descriptor(d, STEP_REPORT_DESCRIPTOR, DESCRIPTOR_REPORT, REQUEST_INTERFACE_IN,
                           d.interface, d.report_length ? d.report_length : BUFFER_BYTES);
        break;
    case STEP_REPORT_DESCRIPTOR: {
        // The status stage's event does not tell how much the data stage
        // got; what was not sent reads as zeros, items that change nothing.
        uint32_t length = d.report_length && d.report_length < BUFFER_BYTES ? d.report_length
                                                                            : BUFFER_BYTES;
        if (usb_hid_parse_pointer(m.buffer, length, &d.layout))
            d.kind = USB_HID_TABLET;
        after_configuration(d);
        break;
    }
    case STEP_SET_PROTOCOL:
        if (d.kind == USB_HID_KEYBOARD)
            set_idle(d);
        else
            configure_endpoint(d);
        break;
    case STEP_SET_IDLE:
        configure_endpoint(d);
        break;
    case STEP_RESETTING_CONTROL:
        d.at = STEP_MOVING_CONTROL;
        submit_command(d, address_of(&d.control.trbs[d.control.enqueue]) | d.control.cycle,
                       TRB_SET_DEQUEUE << TRB_TYPE_SHIFT | 1u << ENDPOINT_SHIFT |
                           uint32_t{d.slot} << SLOT_SHIFT);
        break;
    case STEP_MOVING_CONTROL:
        configure_endpoint(d);
        break;
    case STEP_CONFIGURING_ENDPOINT:
        d.keyboard = {};
        start_reports(d);
        break;
    default:
        break;
    }
}

// Gives the device up: its slot is given back (which stops whatever it had
// under way), and it stays left until unplugged. A command still out is
// waited for first: its answer names the slot it made.
void give_up(device &d, const char *why)
{
    if (why && !d.unplugged && !problem) {
        problem = why;
        problem_port = d.port;
    }
    if (d.kind == USB_HID_KEYBOARD)
        usb_hid_keyboard_release(&d.keyboard);
    d.kind = USB_HID_NONE;
    if (d.command_pending) {
        d.unplugged = d.unplugged || !why;
        d.at = STEP_DISABLING;
        return;
    }
    if (d.slot) {
        d.at = STEP_DISABLING;
        submit_command(d, 0, TRB_DISABLE_SLOT << TRB_TYPE_SHIFT | uint32_t{d.slot} << SLOT_SHIFT);
        return;
    }
    d.at = d.unplugged ? STEP_FREE : STEP_LEFT;
}

void slot_disabled(device &d)
{
    if (d.slot)
        dcbaa[d.slot] = 0;
    d.slot = 0;
    d.at = d.unplugged ? STEP_FREE : STEP_LEFT;
}

device *device_on_port(int port)
{
    for (device &d : devices)
        if (d.at != STEP_FREE && d.port == port)
            return &d;
    return nullptr;
}

device *device_in_slot(uint32_t slot)
{
    for (device &d : devices)
        if (d.at != STEP_FREE && slot && d.slot == slot)
            return &d;
    return nullptr;
}

// --- Events -------------------------------------------------------------------

// A port changed (or is looked at for the first time): takes up a device
// plugged in, lets go of one pulled out, and goes on once a reset is done.
void port_changed(int port)
{
    if (port < 1 || port > ports)
        return;
    uint32_t sc = reg(port_register(port));
    set_reg(port_register(port), (sc & PORT_KEEP) | (sc & PORT_CHANGES));
    device *d = device_on_port(port);
    if (!(sc & PORT_CONNECTED)) {
        if (d && d->at != STEP_DISABLING) {
            d->unplugged = true;
            give_up(*d, nullptr);
        } else if (d) {
            d->unplugged = true;
        }
        return;
    }
    if (!d) {
        for (device &free : devices)
            if (free.at == STEP_FREE) {
                free = {};
                free.port = static_cast<uint8_t>(port);
                // A USB 3 port enables itself once the link is up; a USB 2
                // port needs the reset.
                if (sc & PORT_ENABLED)
                    enable_slot(free);
                else
                    reset_port(free);
                return;
            }
        if (!problem) {
            problem = "too many devices";
            problem_port = static_cast<uint8_t>(port);
        }
        return;
    }
    if (d->at == STEP_RESETTING && sc & PORT_ENABLED && !(sc & PORT_RESET))
        enable_slot(*d);
}

void command_done(const trb &event)
{
    uint32_t index = (event.parameter_low - address_of(command_trbs)) / sizeof(trb);
    if (index >= COMMAND_TRBS || command_owner[index] < 0)
        return;
    device &d = devices[command_owner[index]];
    command_owner[index] = -1;
    d.command_pending = false;
    uint8_t code = static_cast<uint8_t>(event.status >> 24);
    uint32_t slot = event.control >> SLOT_SHIFT;
    if (d.at == STEP_DISABLING) {
        // An Enable Slot answered after the device was given up: its slot
        // goes back too.
        if (!d.slot && code == COMPLETION_SUCCESS && slot)
            d.slot = static_cast<uint8_t>(slot);
        if (type_of(command_trbs[index].control) == TRB_DISABLE_SLOT || !d.slot)
            slot_disabled(d);
        else
            give_up(d, nullptr);
        return;
    }
    advance(d, code == COMPLETION_SUCCESS, slot);
}

void transfer_done(const trb &event)
{
    device *d = device_in_slot(event.control >> SLOT_SHIFT);
    if (!d)
        return;
    uint8_t code = static_cast<uint8_t>(event.status >> 24);
    uint32_t residual = event.status & 0xFFFFFF;
    uint32_t endpoint = event.control >> ENDPOINT_SHIFT & 0x1F;
    bool ok = code == COMPLETION_SUCCESS || code == COMPLETION_SHORT;
    if (endpoint == 1) {
        if (d->at < STEP_DEVICE_DESCRIPTOR || d->at > STEP_SET_IDLE)
            return;
        // A short data stage may be told on its own; the status stage follows.
        if (ok && event.parameter_low != address_of(d->control_end))
            return;
        // Some keyboards refuse to be quiet; they then report every few
        // milliseconds, which the key logic takes in its stride. The stall
        // has halted EP0, which is reset before going on.
        if (code == COMPLETION_STALL && d->at == STEP_SET_IDLE) {
            d->at = STEP_RESETTING_CONTROL;
            submit_command(*d, 0, TRB_RESET_ENDPOINT << TRB_TYPE_SHIFT | 1u << ENDPOINT_SHIFT |
                                      uint32_t{d->slot} << SLOT_SHIFT);
            return;
        }
        if (!ok) {
            give_up(*d, code == COMPLETION_STALL ? "stalled a request" : "no answer");
            return;
        }
        advance(*d, true, 0);
        return;
    }
    if (d->at != STEP_RUNNING || endpoint != 2u * d->endpoint + 1)
        return;
    if (!ok) {
        give_up(*d, "report failed");
        return;
    }
    uint32_t index = (event.parameter_low - address_of(d->interrupt.trbs)) / sizeof(trb);
    if (index >= RING_TRBS - 1)
        return;
    const uint8_t *report = memory[d - devices].reports[index];
    uint32_t asked = d->endpoint_packet < REPORT_BYTES ? d->endpoint_packet : REPORT_BYTES;
    uint32_t length = residual < asked ? asked - residual : 0;
    switch (d->kind) {
    case USB_HID_KEYBOARD: usb_hid_keyboard_report(&d->keyboard, report, length); break;
    case USB_HID_MOUSE: usb_hid_mouse_report(report, length); break;
    case USB_HID_TABLET: usb_hid_tablet_report(&d->layout, report, length); break;
    default: break;
    }
    queue_report(*d);
    ring_doorbell(d->slot, endpoint);
}

void take_events()
{
    bool took = false;
    for (;;) {
        const trb &event = event_trbs[event_dequeue];
        uint32_t control = event.control;
        if ((control & TRB_CYCLE) != event_cycle)
            break;
        switch (type_of(control)) {
        case EVENT_COMMAND: command_done(event); break;
        case EVENT_TRANSFER: transfer_done(event); break;
        case EVENT_PORT: port_changed(event.parameter_low >> 24); break;
        default: break;
        }
        took = true;
        if (++event_dequeue == EVENT_TRBS) {
            event_dequeue = 0;
            event_cycle ^= TRB_CYCLE;
        }
    }
    if (took)
        set_reg64(runtime + RT_ERDP, address_of(&event_trbs[event_dequeue]) | ERDP_BUSY);
}

void check_deadlines()
{
    for (device &d : devices) {
        if (d.at == STEP_FREE || d.at == STEP_RUNNING || d.at == STEP_LEFT)
            continue;
        if (static_cast<int32_t>(now - d.deadline) < 0)
            continue;
        if (d.at == STEP_RESETTING) {
            // The reset's event may have gone missing: the port tells.
            uint32_t sc = reg(port_register(d.port));
            if (sc & PORT_ENABLED && !(sc & PORT_RESET)) {
                enable_slot(d);
                continue;
            }
        }
        if (d.at == STEP_DISABLING || d.command_pending) {
            // The controller itself stopped answering: forget the slot.
            for (int8_t &owner : command_owner)
                if (owner == &d - devices)
                    owner = -1;
            d.command_pending = false;
            if (!problem)
                problem = "the controller did not answer";
            d.slot = 0;
            d.at = d.unplugged ? STEP_FREE : STEP_LEFT;
            continue;
        }
        give_up(d, "no answer");
    }
}

// --- Start-up -------------------------------------------------------------------

// The firmware may run the controller for its own keyboard emulation: it is
// asked to let go, and its interrupts on our use of the controller are cut.
bool take_from_firmware(uint32_t hccparams)
{
    bool released = true;
    uint32_t offset = (hccparams >> 16) << 2;
    for (int hops = 0; offset && hops < 64; hops++) {
        uint32_t at = base + offset;
        uint32_t cap = reg(at);
        if ((cap & 0xFF) == EXT_LEGACY) {
            set_reg(at, cap | LEGACY_OS_OWNED);
            released = wait_for([&] { return !(reg(at) & LEGACY_BIOS_OWNED); }, HANDOVER_TIMEOUT);
            if (!released)
                set_reg(at, (reg(at) & ~LEGACY_BIOS_OWNED) | LEGACY_OS_OWNED);
            uint32_t control = reg(at + LEGACY_CONTROL);
            set_reg(at + LEGACY_CONTROL, (control & ~LEGACY_SMI_ENABLES) | LEGACY_SMI_EVENTS);
        }
        uint32_t next = (cap >> 8 & 0xFF) << 2;
        offset = next ? offset + next : 0;
    }
    return released;
}

// The memory BAR, mapped; 0 when the controller has none we can reach.
uint32_t map_registers(krn_pci_function f)
{
    uint32_t bar = krn_pci_read(f, PCI_BAR0);
    if (bar & BAR_IO)
        return 0;
    if (bar & BAR_64 && krn_pci_read(f, PCI_BAR0 + 4) != 0)
        return 0;
    uint32_t address = bar & BAR_ADDRESS;
    if (address == 0)
        return 0;
    uint32_t command_register = krn_pci_read(f, PCI_COMMAND) & 0xFFFF;
    krn_pci_write(f, PCI_COMMAND, command_register | PCI_COMMAND_MEMORY | PCI_COMMAND_BUS_MASTER);
    krn_core_map_range(address, REGISTER_SPAN);
    return address;
}

bool reset_controller()
{
    set_reg(op + OP_USBCMD, reg(op + OP_USBCMD) & ~USBCMD_RUN);
    if (!wait_for([] { return reg(op + OP_USBSTS) & USBSTS_HALTED; }, HALT_TIMEOUT))
        return false;
    set_reg(op + OP_USBCMD, USBCMD_RESET);
    return wait_for([] { return !(reg(op + OP_USBCMD) & USBCMD_RESET) &&
                                !(reg(op + OP_USBSTS) & USBSTS_NOT_READY); },
                    RESET_TIMEOUT);
}

// The controller may ask for pages of our memory for its own use.
bool give_scratchpads()
{
    uint32_t params2 = reg(base + CAP_HCSPARAMS2);
    uint32_t count = (params2 >> 21 & 0x1F) << 5 | (params2 >> 27 & 0x1F);
    if (count > MAX_SCRATCHPADS)
        return false;
    for (uint32_t i = 0; i < count; i++)
        scratchpad_array[i] = address_of(scratchpads[i]);
    dcbaa[0] = count ? address_of(scratchpad_array) : 0;
    return true;
}

const char *start_controller()
{
    uint32_t hccparams = reg(base + CAP_HCCPARAMS1);
    context_size = hccparams & HCC_CONTEXT_64 ? 64 : 32;
    op = base + (reg(base + CAP_LENGTH) & 0xFF);
    doorbells = base + (reg(base + CAP_DBOFF) & ~0x3u);
    runtime = base + (reg(base + CAP_RTSOFF) & ~0x1Fu);
    uint32_t params1 = reg(base + CAP_HCSPARAMS1);
    uint32_t slots = params1 & 0xFF;
    ports = static_cast<int>(params1 >> 24);
    if (ports > MAX_PORTS)
        ports = MAX_PORTS;

    if (!take_from_firmware(hccparams) && !problem)
        problem = "the firmware kept the controller";
    if (!reset_controller())
        return "the controller did not reset";
    if (!(reg(op + OP_PAGESIZE) & PAGESIZE_4K))
        return "the controller's pages are not 4 KiB";
    memset(dcbaa, 0, sizeof dcbaa);
    if (!give_scratchpads())
        return "the controller wants too much memory";
    set_reg(op + OP_CONFIG, slots < MAX_SLOTS ? slots : MAX_SLOTS);
    set_reg64(op + OP_DCBAAP, address_of(dcbaa));

    ring_init(command, command_trbs, COMMAND_TRBS);
    for (int8_t &owner : command_owner)
        owner = -1;
    set_reg64(op + OP_CRCR, address_of(command_trbs) | CRCR_CYCLE);

    memset(const_cast<void *>(static_cast<volatile void *>(event_trbs)), 0, sizeof event_trbs);
    event_dequeue = 0;
    event_cycle = TRB_CYCLE;
    erst = {address_of(event_trbs), 0, EVENT_TRBS, 0};
    set_reg(runtime + RT_ERSTSZ, 1);
    set_reg64(runtime + RT_ERDP, address_of(event_trbs));
    set_reg64(runtime + RT_ERSTBA, address_of(&erst));

    set_reg(op + OP_USBCMD, USBCMD_RUN);
    if (!wait_for([] { return !(reg(op + OP_USBSTS) & USBSTS_HALTED); }, HALT_TIMEOUT))
        return "the controller did not start";
    if (hccparams & HCC_PORT_POWER)
        for (int port = 1; port <= ports; port++) {
            uint32_t sc = reg(port_register(port));
            if (!(sc & PORT_POWER))
                set_reg(port_register(port), (sc & PORT_KEEP) | PORT_POWER);
        }
    return nullptr;
}

bool settled()
{
    cpu_interrupts_masked masked;
    for (const device &d : devices)
        if (d.at != STEP_FREE && d.at != STEP_RUNNING && d.at != STEP_LEFT)
            return false;
    return true;
}

} // namespace

void krn_xhci_init(krn_xhci_summary *summary)
{
    *summary = {};
    running = false;
    problem = nullptr;
    problem_port = 0;
    for (device &d : devices) {
        if (d.kind == USB_HID_KEYBOARD)
            usb_hid_keyboard_release(&d.keyboard);
        d = {};
    }
    krn_pci_function f;
    if (krn_pci_find_class(PCI_CLASS_XHCI, 0, &f) != 0)
        return;
    summary->found = true;
    base = map_registers(f);
    if (base == 0) {
        summary->problem = "the controller's registers are out of reach";
        return;
    }
    if (const char *why = start_controller()) {
        summary->problem = why;
        return;
    }
    {
        // From here the tick polls too: the ports are looked at with it held off.
        cpu_interrupts_masked masked;
        now = krn_timer_get_msecs();
        running = true;
        for (int port = 1; port <= ports; port++)
            if (reg(port_register(port)) & PORT_CONNECTED)
                port_changed(port);
    }
    wait_for(settled, SETTLE_TIMEOUT);

    cpu_interrupts_masked masked;
    summary->running = true;
    summary->problem = problem;
    summary->problem_port = problem_port;
    for (const device &d : devices) {
        if (d.at != STEP_RUNNING)
            continue;
        summary->keyboards += d.kind == USB_HID_KEYBOARD;
        summary->mice += d.kind == USB_HID_MOUSE;
        summary->tablets += d.kind == USB_HID_TABLET;
    }
}

void krn_xhci_poll(uint32_t msecs)
{
    if (!running)
        return;
    now = msecs;
    take_events();
    check_deadlines();
}
