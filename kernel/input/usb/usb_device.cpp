// A USB device from its slot to its reports: it is given an address (its
// route through any hubs and the translator it needs in its slot context),
// its descriptors are read, every keyboard and pointer interface among them
// is put in the boot protocol where it has one and read for its layout
// where it has not, a hub has its class descriptor read, and one Configure
// Endpoint sets up an endpoint for each interface, each kept supplied with
// transfers whose reports go to the HID decoders or to the hub. Each step
// submits one request through the device's controller and returns; its
// answer starts the next, and a step without an answer in time gives the
// device up. Everything a device says is bounded before it is used: what
// contradicts itself gives the device (or the interface) up.
#include "kernel/input/usb/usb_device.h"

#include "kernel/input/usb/usb_hub.h"
#include "lib/printf.h"
#include "lib/string.h"

namespace {

// Input context: 0 the control context, 1 the slot, 2 EP0, then one per
// endpoint by its context index. Each context is a row of 32-bit words.
constexpr int CONTROL_CONTEXT = 0, SLOT_CONTEXT = 1, EP0_CONTEXT = 2;
constexpr int CONTROL_DROP = 0, CONTROL_ADD = 1; // the control context's words: contexts to drop, to add
constexpr uint32_t ADD_SLOT = 1u << 0, ADD_EP0 = 1u << 1;
// The slot context's words: 0 the route string, the speed, the hub's flags
// and the last context; 1 the root port and a hub's ports; 2 the
// translator's hub and port, and a hub's translator's think time.
constexpr int SLOT_WORD_ROUTE = 0, SLOT_WORD_PORT = 1, SLOT_WORD_TT = 2;
constexpr uint32_t SLOT_ROUTE = 0xFFFFF;
constexpr uint32_t SLOT_SPEED_SHIFT = 20;
constexpr uint32_t SLOT_MULTI_TT = 1u << 25;
constexpr uint32_t SLOT_HUB = 1u << 26;
constexpr uint32_t SLOT_ENTRIES_SHIFT = 27, SLOT_ENTRIES = 0x1Fu << SLOT_ENTRIES_SHIFT;
constexpr uint32_t SLOT_PORT_SHIFT = 16, SLOT_HUB_PORTS_SHIFT = 24;
constexpr uint32_t SLOT_TT_PORT_SHIFT = 8, SLOT_THINK_TIME_SHIFT = 16, SLOT_TT_FIELDS = 0xFFFF;
// An endpoint context's words: the interval, the type, burst and packet
// size, the ring (with its cycle bit), the average and largest payload.
constexpr int EP_WORD_INTERVAL = 0, EP_WORD_TYPE = 1, EP_WORD_RING = 2, EP_WORD_PAYLOAD = 4;
constexpr uint32_t EP_INTERVAL_SHIFT = 16;
constexpr uint32_t EP_ERRORS = 3u << 1; // retries before an error is reported
constexpr uint32_t EP_TYPE_SHIFT = 3, EP_CONTROL = 4, EP_INTERRUPT_IN = 7;
constexpr uint32_t EP_BURST_SHIFT = 8;
constexpr uint32_t EP_PACKET_SHIFT = 16, EP_BELOW_PACKET = 0xFFFF;
constexpr uint32_t EP_PAYLOAD_SHIFT = 16;
constexpr uint32_t CONTROL_TRB_LENGTH = 8; // the average, for the controller's scheduling
// The controller's interval is 2^n units of 125 us: at full and low speed
// from 1 ms (n = 3) to 128 ms (n = 10), faster from 125 us (0) up.
constexpr uint32_t SLOW_MIN_INTERVAL = 3, SLOW_MAX_INTERVAL = 10, MAX_INTERVAL = 15;
constexpr uint32_t FULL_SPEED_FRAME_UNITS = 8; // a millisecond in units of 125 us

// Doorbell targets and the endpoint field of commands and events: by
// context index, EP0 at 1 and IN endpoint n at 2n + 1.
constexpr uint32_t EP0_TARGET = 1;
constexpr uint8_t ENDPOINT_IN = 0x80; // in an endpoint's address

// Requests and descriptors.
constexpr uint8_t REQUEST_IN = 0x80;            // device to host, standard, device
constexpr uint8_t REQUEST_INTERFACE_IN = 0x81;
constexpr uint8_t REQUEST_INTERFACE = 0x01;     // host to device, standard, interface
constexpr uint8_t REQUEST_ENDPOINT = 0x02;      // host to device, standard, endpoint
constexpr uint8_t REQUEST_CLASS_INTERFACE = 0x21;
constexpr uint8_t REQUEST_CLASS_IN = 0xA0;      // device to host, class, device
constexpr uint8_t CLEAR_FEATURE = 1, GET_DESCRIPTOR = 6, SET_CONFIGURATION = 9, SET_INTERFACE = 11;
constexpr uint16_t FEATURE_ENDPOINT_HALT = 0;
constexpr uint8_t HID_SET_IDLE = 0x0A, HID_SET_PROTOCOL = 0x0B;
constexpr uint8_t DESCRIPTOR_DEVICE = 1, DESCRIPTOR_CONFIG = 2, DESCRIPTOR_REPORT = 0x22,
                  DESCRIPTOR_HUB = 0x29;
constexpr uint8_t HID_BOOT_PROTOCOL = 0;
constexpr uint16_t CONFIG_HEADER = 9; // the configuration descriptor without what follows it
constexpr uint16_t DEVICE_DESCRIPTOR_START = 8; // as far as EP0's packet size
// A setup packet, as the immediate data of its stage: request type,
// request and value in the low word, index and length in the high one.
constexpr uint32_t SETUP_BYTES = 8;
constexpr uint32_t SETUP_REQUEST_SHIFT = 8, SETUP_VALUE_SHIFT = 16, SETUP_LENGTH_SHIFT = 16;
constexpr uint32_t DESCRIPTOR_TYPE_SHIFT = 8; // in the value of Get Descriptor
// EP0's packet size until the device descriptor tells, by speed; a
// full-speed device may choose one of these.
constexpr uint32_t EP0_PACKET_SUPER = 512, EP0_PACKET_HIGH = 64, EP0_PACKET_SLOW = 8;
constexpr uint32_t EP0_PACKETS_FULL[] = {8, 16, 32, 64};

// Where the fields lie in the descriptors we read.
constexpr int DEVICE_PROTOCOL = 6, DEVICE_EP0_PACKET = 7;
constexpr int CONFIG_TOTAL_LENGTH = 2;
constexpr uint8_t HUB_PROTOCOL_MULTI_TT = 2; // a high-speed hub's, in its device descriptor

// Hubs may be nested five deep; each adds 4 bits to the route string.
constexpr uint8_t MAX_DEPTH = 5;
constexpr uint32_t ROUTE_PORT_BITS = 4, ROUTE_PORT_MAX = 15;

constexpr uint32_t ANSWER_TIMEOUT = 1000; // ms for a command or transfer to be answered
constexpr int REPORTS_QUEUED = 8;         // interrupt transfers waiting at once
constexpr uint8_t MAX_FAILURES = 3;       // recoveries in a row before the device is given up
constexpr int MAX_DEVICES = 32;

usb_device devices[MAX_DEVICES];

// No device waits on a deadline before this one, if set: the tick looks
// at none until it comes. It may be earlier than need be (the device it
// was for has had its answer), which costs one look.
bool deadline_set;
uint32_t next_deadline;

void note_deadline(uint32_t deadline)
{
    if (!deadline_set || static_cast<int32_t>(deadline - next_deadline) < 0) {
        next_deadline = deadline;
        deadline_set = true;
    }
}

bool due(uint32_t now, uint32_t deadline)
{
    return static_cast<int32_t>(now - deadline) >= 0;
}

void arm(usb_device &d)
{
    d.deadline = d.controller->now + ANSWER_TIMEOUT;
    note_deadline(d.deadline);
}

bool waiting(const usb_device &d)
{
    return d.at > USB_DEVICE_RUNNING || (d.at == USB_DEVICE_RUNNING && d.work != USB_DEVICE_IDLE);
}

uint32_t *context(usb_device &d, int index)
{
    return reinterpret_cast<uint32_t *>(d.input_context + index * d.controller->context_size);
}

uint32_t min_of(uint32_t a, uint32_t b)
{
    return a < b ? a : b;
}

void submit(usb_device &d, uint32_t parameter, uint32_t type, uint32_t fields)
{
    d.command_pending = true;
    arm(d);
    d.controller->submit_command(d.controller, &d, parameter, type << USB_TRB_TYPE_SHIFT | fields);
}

uint32_t slot_field(const usb_device &d)
{
    return uint32_t{d.slot} << USB_TRB_SLOT_SHIFT;
}

uint32_t endpoint_field(uint32_t target)
{
    return target << USB_TRB_ENDPOINT_SHIFT;
}

void give_up(usb_device &d, const char *why);
void run_next(usb_device &d);

// A control transfer on EP0; an IN data stage, if any, lands in the buffer,
// and tells on its own when it brought less than asked.
void control_transfer(usb_device &d, uint8_t type, uint8_t request, uint16_t value, uint16_t index,
                      uint16_t length)
{
    uint32_t setup_low = type | request << SETUP_REQUEST_SHIFT | uint32_t{value} << SETUP_VALUE_SHIFT;
    uint32_t setup_high = index | uint32_t{length} << SETUP_LENGTH_SHIFT;
    usb_trb_ring_push(&d.control, setup_low, setup_high, SETUP_BYTES,
                      USB_TRB_SETUP << USB_TRB_TYPE_SHIFT | USB_TRB_IMMEDIATE |
                          (length ? USB_TRB_SETUP_IN : 0));
    d.control_data = nullptr;
    if (length)
        d.control_data = usb_trb_ring_push(&d.control, usb_trb_address(d.buffer), 0, length,
                                           USB_TRB_DATA << USB_TRB_TYPE_SHIFT |
                                               USB_TRB_DIRECTION_IN | USB_TRB_SHORT_INTERRUPT);
    // The status stage goes the other way from the data, IN when there is none.
    d.control_end = usb_trb_ring_push(&d.control, 0, 0, 0,
                                      USB_TRB_STATUS << USB_TRB_TYPE_SHIFT | USB_TRB_IOC |
                                          (length ? 0 : USB_TRB_DIRECTION_IN));
    d.received = length;
    arm(d);
    d.controller->ring_doorbell(d.controller, d.slot, EP0_TARGET);
}

void get_descriptor(usb_device &d, usb_device_step next, uint8_t type, uint8_t request_type,
                    uint16_t index, uint32_t length)
{
    d.at = next;
    length = min_of(length, USB_DEVICE_BUFFER_BYTES);
    // A short answer leaves the rest zero, which no descriptor reads as more.
    memset(d.buffer, 0, USB_DEVICE_BUFFER_BYTES);
    control_transfer(d, request_type, GET_DESCRIPTOR,
                     static_cast<uint16_t>(type << DESCRIPTOR_TYPE_SHIFT), index,
                     static_cast<uint16_t>(length));
}

// --- The device behind a hub that answers at address 0 --------------------------

// Its address is set, or it will not be: the controller's next hub port
// may be reset. A device given up before it had an address still answers
// at address 0, until its hub has switched its port off: it is the hub's
// to free then.
void release_address(usb_device &d)
{
    usb_device_controller *c = d.controller;
    if (c->addressing != &d)
        return;
    if (!d.addressed && !d.unplugged && d.parent && d.parent->hub) {
        c->addressing = d.parent;
        return;
    }
    usb_device_release_address(c, &d);
}

// --- Steps, in order ----------------------------------------------------------

void enable_slot(usb_device &d)
{
    d.at = USB_DEVICE_ENABLING_SLOT;
    submit(d, 0, USB_TRB_ENABLE_SLOT, 0);
}

uint32_t default_packet_size(uint8_t speed)
{
    return speed == USB_DEVICE_SPEED_SUPER ? EP0_PACKET_SUPER
           : speed == USB_DEVICE_SPEED_HIGH ? EP0_PACKET_HIGH
                                            : EP0_PACKET_SLOW;
}

bool slow(uint8_t speed)
{
    return speed == USB_DEVICE_SPEED_FULL || speed == USB_DEVICE_SPEED_LOW;
}

void address_device(usb_device &d)
{
    memset(d.device_context, 0, sizeof d.device_context);
    d.controller->set_device_context(d.controller, &d, d.slot, usb_trb_address(d.device_context));
    usb_trb_ring_init(&d.control, d.control_trbs, USB_DEVICE_RING_TRBS);
    memset(d.input_context, 0, sizeof d.input_context);
    context(d, CONTROL_CONTEXT)[CONTROL_ADD] = ADD_SLOT | ADD_EP0;
    uint32_t *slot = context(d, SLOT_CONTEXT);
    slot[SLOT_WORD_ROUTE] = 1u << SLOT_ENTRIES_SHIFT | uint32_t{d.speed} << SLOT_SPEED_SHIFT |
                            (d.place.route & SLOT_ROUTE) | (d.tt_slot && d.tt_multi ? SLOT_MULTI_TT : 0);
    slot[SLOT_WORD_PORT] = uint32_t{d.place.root_port} << SLOT_PORT_SHIFT;
    slot[SLOT_WORD_TT] = d.tt_slot ? d.tt_slot | uint32_t{d.tt_port} << SLOT_TT_PORT_SHIFT : 0;
    uint32_t *ep0 = context(d, EP0_CONTEXT);
    ep0[EP_WORD_TYPE] = EP_ERRORS | EP_CONTROL << EP_TYPE_SHIFT |
                        default_packet_size(d.speed) << EP_PACKET_SHIFT;
    ep0[EP_WORD_RING] = usb_trb_address(d.control_trbs) | USB_TRB_CYCLE;
    ep0[EP_WORD_PAYLOAD] = CONTROL_TRB_LENGTH;
    d.at = USB_DEVICE_ADDRESSING;
    submit(d, usb_trb_address(d.input_context), USB_TRB_ADDRESS_DEVICE, slot_field(d));
}

bool full_speed_packet(uint32_t packet)
{
    for (uint32_t allowed : EP0_PACKETS_FULL)
        if (packet == allowed)
            return true;
    return false;
}

// The first 8 bytes of the device descriptor hold EP0's packet size, which
// a full-speed device may have set to 8, 16, 32 or 64; any other size is
// left at 8, which every device takes.
void device_descriptor_read(usb_device &d)
{
    if (d.received < DEVICE_DESCRIPTOR_START) {
        give_up(d, "a malformed descriptor");
        return;
    }
    d.device_protocol = d.buffer[DEVICE_PROTOCOL];
    uint32_t packet = d.buffer[DEVICE_EP0_PACKET];
    uint32_t *ep0 = context(d, EP0_CONTEXT);
    if (d.speed == USB_DEVICE_SPEED_FULL && full_speed_packet(packet) &&
        packet != (ep0[EP_WORD_TYPE] >> EP_PACKET_SHIFT)) {
        context(d, CONTROL_CONTEXT)[CONTROL_ADD] = ADD_EP0;
        ep0[EP_WORD_TYPE] = (ep0[EP_WORD_TYPE] & EP_BELOW_PACKET) | packet << EP_PACKET_SHIFT;
        d.at = USB_DEVICE_EVALUATING;
        submit(d, usb_trb_address(d.input_context), USB_TRB_EVALUATE_CONTEXT, slot_field(d));
        return;
    }
    get_descriptor(d, USB_DEVICE_CONFIG_HEADER, DESCRIPTOR_CONFIG, REQUEST_IN, 0, CONFIG_HEADER);
}

void read_config_header(usb_device &d)
{
    // Low byte first, as every 16-bit field of a descriptor.
    d.config_length = static_cast<uint16_t>(d.buffer[CONFIG_TOTAL_LENGTH] |
                                            d.buffer[CONFIG_TOTAL_LENGTH + 1] << 8);
    if (d.received < CONFIG_TOTAL_LENGTH + 2 || d.config_length < CONFIG_HEADER) {
        give_up(d, "a malformed descriptor");
        return;
    }
    get_descriptor(d, USB_DEVICE_CONFIG, DESCRIPTOR_CONFIG, REQUEST_IN, 0, d.config_length);
}

void read_config(usb_device &d)
{
    usb_config_choice choice;
    uint32_t length = min_of(min_of(d.received, d.config_length), USB_DEVICE_BUFFER_BYTES);
    usb_config_result result = usb_config_choose(d.buffer, length, &choice);
    if (result != USB_CONFIG_FOUND) {
        give_up(d, result == USB_CONFIG_MALFORMED ? "a malformed descriptor"
                                                  : "no keyboard or pointer");
        return;
    }
    bool hub = choice.interfaces[0].hub;
    // The USB 3 half of a hub has only USB 3 ports, where no keyboard or
    // pointer ever is; its USB 2 half, on a port of its own, serves them.
    if (hub && d.speed == USB_DEVICE_SPEED_SUPER) {
        give_up(d, nullptr);
        return;
    }
    if (hub && d.place.depth >= MAX_DEPTH) {
        give_up(d, "hubs nested too deep");
        return;
    }
    d.config_value = choice.value;
    d.interface_count = choice.count;
    for (int k = 0; k < choice.count; k++) {
        d.interfaces[k] = {};
        d.interfaces[k].config = choice.interfaces[k];
        d.interfaces[k].kind = choice.interfaces[k].boot_kind;
    }
    d.at = USB_DEVICE_SET_CONFIGURATION;
    control_transfer(d, 0, SET_CONFIGURATION, d.config_value, 0, 0);
}

bool is_hub(const usb_device &d)
{
    return d.interface_count && d.interfaces[0].config.hub;
}

void hub_descriptor(usb_device &d)
{
    get_descriptor(d, USB_DEVICE_HUB_DESCRIPTOR, DESCRIPTOR_HUB, REQUEST_CLASS_IN, 0,
                   USB_HUB_DESCRIPTOR_BYTES);
}

// A high-speed hub with a translator per port serves them only in the
// setting that says so; otherwise its one translator is shared.
void set_up_hub(usb_device &d)
{
    const usb_config_interface &i = d.interfaces[0].config;
    if (d.speed == USB_DEVICE_SPEED_HIGH && d.device_protocol == HUB_PROTOCOL_MULTI_TT &&
        i.multi_tt_setting) {
        d.hub_multi_tt = true;
        d.at = USB_DEVICE_SET_INTERFACE;
        control_transfer(d, REQUEST_INTERFACE, SET_INTERFACE, i.multi_tt_setting, i.number, 0);
        return;
    }
    hub_descriptor(d);
}

void configure_endpoints(usb_device &d);

// The requests each interface needs, from step `from` of interface
// `d.stepping` on: its report descriptor (a boot keyboard's reports are
// fixed), the boot protocol for a keyboard or mouse, quiet for a keyboard.
// Then the interfaces that turned out to be nothing we serve are dropped.
void interface_steps(usb_device &d, usb_device_step from)
{
    for (; d.stepping < d.interface_count; d.stepping++, from = USB_DEVICE_REPORT_DESCRIPTOR) {
        usb_device_interface &i = d.interfaces[d.stepping];
        if (from <= USB_DEVICE_REPORT_DESCRIPTOR && i.config.boot_kind != USB_HID_KEYBOARD) {
            uint32_t length = i.config.report_length ? i.config.report_length
                                                     : USB_DEVICE_BUFFER_BYTES;
            get_descriptor(d, USB_DEVICE_REPORT_DESCRIPTOR, DESCRIPTOR_REPORT, REQUEST_INTERFACE_IN,
                           i.config.number, length);
            return;
        }
        if (from <= USB_DEVICE_SET_PROTOCOL &&
            (i.kind == USB_HID_KEYBOARD || i.kind == USB_HID_MOUSE)) {
            d.at = USB_DEVICE_SET_PROTOCOL;
            control_transfer(d, REQUEST_CLASS_INTERFACE, HID_SET_PROTOCOL, HID_BOOT_PROTOCOL,
                             i.config.number, 0);
            return;
        }
        // A keyboard reports only on a change: no reports while keys are held.
        if (from <= USB_DEVICE_SET_IDLE && i.kind == USB_HID_KEYBOARD) {
            d.at = USB_DEVICE_SET_IDLE;
            control_transfer(d, REQUEST_CLASS_INTERFACE, HID_SET_IDLE, 0, i.config.number, 0);
            return;
        }
    }
    int served = 0;
    for (int k = 0; k < d.interface_count; k++)
        if (d.interfaces[k].kind != USB_HID_NONE)
            d.interfaces[served++] = d.interfaces[k];
    d.interface_count = static_cast<uint8_t>(served);
    if (!served) {
        give_up(d, "no keyboard or pointer");
        return;
    }
    configure_endpoints(d);
}

void report_descriptor_read(usb_device &d)
{
    usb_device_interface &i = d.interfaces[d.stepping];
    uint32_t length = min_of(d.received, USB_DEVICE_BUFFER_BYTES);
    switch (usb_hid_parse_pointer(d.buffer, length, &i.layout)) {
    case USB_HID_POINTER: i.kind = USB_HID_TABLET; break;
    case USB_HID_MALFORMED:
        i.kind = USB_HID_NONE;
        d.controller->note_problem(d.controller, &d.place, "a malformed descriptor");
        break;
    case USB_HID_NO_POINTER: break; // a boot mouse stays one, anything else is nothing
    }
    interface_steps(d, USB_DEVICE_SET_PROTOCOL);
}

// The controller's interval from the descriptor's: a full- or low-speed
// device gives milliseconds, a faster one the exponent plus one.
uint32_t endpoint_interval(const usb_device &d, const usb_config_interface &i)
{
    if (slow(d.speed)) {
        uint32_t units = (i.interval ? i.interval : 1u) * FULL_SPEED_FRAME_UNITS, n = 0;
        while (units > 1) {
            units >>= 1;
            n++;
        }
        return n < SLOW_MIN_INTERVAL ? SLOW_MIN_INTERVAL : n > SLOW_MAX_INTERVAL ? SLOW_MAX_INTERVAL : n;
    }
    uint32_t n = i.interval ? i.interval - 1u : 0;
    return n > MAX_INTERVAL ? MAX_INTERVAL : n;
}

// An interface's endpoint context index, which is also its doorbell target.
uint32_t report_target(const usb_device_interface &i)
{
    return 2u * i.config.endpoint + 1;
}

uint32_t report_length_asked(const usb_device_interface &i)
{
    return min_of(i.config.packet, USB_HID_REPORT_BYTES);
}

void configure_endpoints(usb_device &d)
{
    uint32_t add = ADD_SLOT, last = EP0_TARGET;
    for (int k = 0; k < d.interface_count; k++) {
        usb_device_interface &i = d.interfaces[k];
        uint32_t index = report_target(i);
        add |= 1u << index;
        if (index > last)
            last = index;
        usb_trb_ring_init(&i.ring, d.interrupt_trbs[k], USB_DEVICE_RING_TRBS);
        uint32_t *ep = context(d, static_cast<int>(index) + 1); // after the control context
        memset(ep, 0, d.controller->context_size);
        uint32_t packet = i.config.packet, bursts = d.speed == USB_DEVICE_SPEED_HIGH ? i.config.bursts : 0;
        ep[EP_WORD_INTERVAL] = endpoint_interval(d, i.config) << EP_INTERVAL_SHIFT;
        ep[EP_WORD_TYPE] = EP_ERRORS | EP_INTERRUPT_IN << EP_TYPE_SHIFT | bursts << EP_BURST_SHIFT |
                           packet << EP_PACKET_SHIFT;
        ep[EP_WORD_RING] = usb_trb_address(d.interrupt_trbs[k]) | USB_TRB_CYCLE;
        ep[EP_WORD_PAYLOAD] = packet | packet * (bursts + 1) << EP_PAYLOAD_SHIFT;
    }
    context(d, CONTROL_CONTEXT)[CONTROL_DROP] = 0;
    context(d, CONTROL_CONTEXT)[CONTROL_ADD] = add;
    uint32_t *slot = context(d, SLOT_CONTEXT);
    slot[SLOT_WORD_ROUTE] = (slot[SLOT_WORD_ROUTE] & ~SLOT_ENTRIES) | last << SLOT_ENTRIES_SHIFT;
    if (is_hub(d)) {
        slot[SLOT_WORD_ROUTE] |= SLOT_HUB | (d.hub_multi_tt ? SLOT_MULTI_TT : 0);
        slot[SLOT_WORD_PORT] |= uint32_t{d.hub_info.ports} << SLOT_HUB_PORTS_SHIFT;
        if (d.speed == USB_DEVICE_SPEED_HIGH)
            slot[SLOT_WORD_TT] = (slot[SLOT_WORD_TT] & SLOT_TT_FIELDS) |
                                 uint32_t{d.hub_info.think_time} << SLOT_THINK_TIME_SHIFT;
    }
    d.at = USB_DEVICE_CONFIGURING_ENDPOINTS;
    submit(d, usb_trb_address(d.input_context), USB_TRB_CONFIGURE_ENDPOINT, slot_field(d));
}

void queue_report(usb_device &d, int k)
{
    usb_device_interface &i = d.interfaces[k];
    usb_trb_ring_push(&i.ring, usb_trb_address(d.reports[k][i.ring.enqueue]), 0,
                      report_length_asked(i),
                      USB_TRB_NORMAL << USB_TRB_TYPE_SHIFT | USB_TRB_IOC | USB_TRB_SHORT_INTERRUPT);
}

void start_reports(usb_device &d, int k)
{
    for (int n = 0; n < REPORTS_QUEUED; n++)
        queue_report(d, k);
    d.controller->ring_doorbell(d.controller, d.slot, report_target(d.interfaces[k]));
}

void start_running(usb_device &d)
{
    d.at = USB_DEVICE_RUNNING;
    d.work = USB_DEVICE_IDLE;
    for (int k = 0; k < d.interface_count; k++) {
        d.interfaces[k].keyboard = {};
        d.interfaces[k].pointer = {};
        start_reports(d, k);
    }
    if (is_hub(d)) {
        d.hub = usb_hub_attach(&d, d.hub_info);
        if (!d.hub) {
            give_up(d, "too many hubs");
            return;
        }
    }
    run_next(d);
}

// EP0 stalled a request that the device may refuse: it is reset and moved
// past the stalled transfer, and the steps go on.
void recover_control(usb_device &d)
{
    d.stalled_at = d.at;
    d.at = USB_DEVICE_RESETTING_CONTROL;
    submit(d, 0, USB_TRB_RESET_ENDPOINT, endpoint_field(EP0_TARGET) | slot_field(d));
}

void after_control_recovered(usb_device &d)
{
    if (d.stalled_at == USB_DEVICE_SET_INTERFACE) {
        d.hub_multi_tt = false;
        hub_descriptor(d);
        return;
    }
    d.stepping++;
    interface_steps(d, USB_DEVICE_REPORT_DESCRIPTOR);
}

// Every answer during set-up comes here, to the step it answers: whether
// it went well and, for Enable Slot, the slot made.
void advance(usb_device &d, bool ok, uint8_t slot)
{
    if (d.at == USB_DEVICE_ADDRESSING) {
        d.addressed = ok;
        release_address(d);
    }
    if (!ok) {
        give_up(d, d.at == USB_DEVICE_ENABLING_SLOT ? "no slot free" : "refused a request");
        return;
    }
    switch (d.at) {
    case USB_DEVICE_ENABLING_SLOT:
        if (slot == 0) {
            give_up(d, "no slot free");
            return;
        }
        d.slot = slot;
        address_device(d);
        break;
    case USB_DEVICE_ADDRESSING:
        get_descriptor(d, USB_DEVICE_DEVICE_DESCRIPTOR, DESCRIPTOR_DEVICE, REQUEST_IN, 0,
                       DEVICE_DESCRIPTOR_START);
        break;
    case USB_DEVICE_DEVICE_DESCRIPTOR: device_descriptor_read(d); break;
    case USB_DEVICE_EVALUATING:
        get_descriptor(d, USB_DEVICE_CONFIG_HEADER, DESCRIPTOR_CONFIG, REQUEST_IN, 0, CONFIG_HEADER);
        break;
    case USB_DEVICE_CONFIG_HEADER: read_config_header(d); break;
    case USB_DEVICE_CONFIG: read_config(d); break;
    case USB_DEVICE_SET_CONFIGURATION:
        if (is_hub(d)) {
            set_up_hub(d);
        } else {
            d.stepping = 0;
            interface_steps(d, USB_DEVICE_REPORT_DESCRIPTOR);
        }
        break;
    case USB_DEVICE_REPORT_DESCRIPTOR: report_descriptor_read(d); break;
    case USB_DEVICE_SET_PROTOCOL: interface_steps(d, USB_DEVICE_SET_IDLE); break;
    case USB_DEVICE_SET_IDLE:
        d.stepping++;
        interface_steps(d, USB_DEVICE_REPORT_DESCRIPTOR);
        break;
    case USB_DEVICE_SET_INTERFACE: hub_descriptor(d); break;
    case USB_DEVICE_HUB_DESCRIPTOR:
        if (!usb_hub_parse_descriptor(d.buffer, min_of(d.received, USB_DEVICE_BUFFER_BYTES),
                                      &d.hub_info)) {
            give_up(d, "a malformed descriptor");
            return;
        }
        configure_endpoints(d);
        break;
    case USB_DEVICE_RESETTING_CONTROL:
        d.at = USB_DEVICE_MOVING_CONTROL;
        submit(d, usb_trb_address(&d.control.trbs[d.control.enqueue]) | d.control.cycle,
               USB_TRB_SET_DEQUEUE, endpoint_field(EP0_TARGET) | slot_field(d));
        break;
    case USB_DEVICE_MOVING_CONTROL: after_control_recovered(d); break;
    case USB_DEVICE_CONFIGURING_ENDPOINTS: start_running(d); break;
    default: break;
    }
}

// A control transfer of the set-up failed: a stall of a request that only
// one interface needs drops that interface (or, for a hub's translators
// and a keyboard's quiet, only the request); any other gives the device up.
void control_failed(usb_device &d, uint8_t code)
{
    bool stall = code == USB_TRB_STALL;
    if (stall && (d.at == USB_DEVICE_REPORT_DESCRIPTOR || d.at == USB_DEVICE_SET_PROTOCOL)) {
        d.interfaces[d.stepping].kind = USB_HID_NONE;
        d.controller->note_problem(d.controller, &d.place, "stalled a request");
        recover_control(d);
        return;
    }
    // Some keyboards refuse to be quiet; they then report every few
    // milliseconds, which the key logic takes in its stride.
    if (stall && (d.at == USB_DEVICE_SET_IDLE || d.at == USB_DEVICE_SET_INTERFACE)) {
        recover_control(d);
        return;
    }
    give_up(d, stall ? "stalled a request" : "no answer");
}

// --- Serving -----------------------------------------------------------------

// Whether an error halted the endpoint, which Reset Endpoint then undoes;
// any other failure needs it stopped before its ring can be moved.
bool halts(uint8_t code)
{
    return code == USB_TRB_STALL || code == USB_TRB_BABBLE || code == USB_TRB_TRANSACTION_ERROR ||
           code == USB_TRB_SPLIT_ERROR;
}

void restart_reports(usb_device &d)
{
    d.interfaces[d.working].failed_code = 0;
    d.work = USB_DEVICE_IDLE;
    start_reports(d, d.working);
    run_next(d);
}

// What a serving device does besides its reports, one thing at a time: the
// recovery of a failed endpoint, then what its hub wants of it.
void run_next(usb_device &d)
{
    if (d.at != USB_DEVICE_RUNNING || d.work != USB_DEVICE_IDLE || d.command_pending)
        return;
    for (int k = 0; k < d.interface_count; k++) {
        uint8_t code = d.interfaces[k].failed_code;
        if (!code)
            continue;
        d.working = static_cast<uint8_t>(k);
        d.work = halts(code) ? USB_DEVICE_RESETTING_ENDPOINT : USB_DEVICE_STOPPING_ENDPOINT;
        submit(d, 0, halts(code) ? USB_TRB_RESET_ENDPOINT : USB_TRB_STOP_ENDPOINT,
               endpoint_field(report_target(d.interfaces[k])) | slot_field(d));
        return;
    }
    usb_hub_request r;
    if (d.hub && usb_hub_next_request(d.hub, &r)) {
        d.work = USB_DEVICE_HUB_REQUEST;
        memset(d.buffer, 0, USB_DEVICE_BUFFER_BYTES);
        control_transfer(d, r.type, r.request, r.value, r.index,
                         static_cast<uint16_t>(min_of(r.length, USB_DEVICE_BUFFER_BYTES)));
    }
}

// A failed report transfer is recovered as USB stacks do: the endpoint is
// reset (or stopped), its ring started afresh, a stall cleared on the
// device's side too, and its transfers queued again.
void work_command_done(usb_device &d, bool ok)
{
    if (!ok) {
        give_up(d, "reports failed");
        return;
    }
    usb_device_interface &i = d.interfaces[d.working];
    switch (d.work) {
    case USB_DEVICE_RESETTING_ENDPOINT:
    case USB_DEVICE_STOPPING_ENDPOINT:
        d.work = USB_DEVICE_MOVING_ENDPOINT;
        usb_trb_ring_init(&i.ring, d.interrupt_trbs[d.working], USB_DEVICE_RING_TRBS);
        submit(d, usb_trb_address(i.ring.trbs) | USB_TRB_CYCLE, USB_TRB_SET_DEQUEUE,
               endpoint_field(report_target(i)) | slot_field(d));
        break;
    case USB_DEVICE_MOVING_ENDPOINT:
        if (i.failed_code == USB_TRB_STALL) {
            d.work = USB_DEVICE_CLEARING_HALT;
            control_transfer(d, REQUEST_ENDPOINT, CLEAR_FEATURE, FEATURE_ENDPOINT_HALT,
                             ENDPOINT_IN | i.config.endpoint, 0);
            break;
        }
        restart_reports(d);
        break;
    default: break;
    }
}

void work_control_done(usb_device &d, bool ok, uint8_t code)
{
    if (d.work == USB_DEVICE_CLEARING_HALT) {
        if (!ok) {
            give_up(d, "reports failed");
            return;
        }
        restart_reports(d);
        return;
    }
    if (!ok) {
        give_up(d, code == USB_TRB_STALL ? "stalled a request" : "no answer");
        return;
    }
    d.work = USB_DEVICE_IDLE;
    usb_hub_request_done(d.hub, d.buffer, min_of(d.received, USB_DEVICE_BUFFER_BYTES));
    run_next(d);
}

// A report: to its decoder, and its transfer queued again.
void report_done(usb_device &d, int k, const usb_trb &event, bool decode)
{
    usb_device_interface &i = d.interfaces[k];
    uint32_t index = (event.parameter_low - usb_trb_address(d.interrupt_trbs[k])) / sizeof(usb_trb);
    if (index >= USB_DEVICE_RING_TRBS - 1u) // the link is no transfer
        return;
    const uint8_t *report = d.reports[k][index];
    uint32_t asked = report_length_asked(i);
    uint32_t residual = event.status & USB_TRB_RESIDUAL;
    uint32_t length = residual < asked ? asked - residual : 0;
    i.failures = 0;
    if (decode) {
        if (d.hub)
            usb_hub_status_report(d.hub, report, length);
        switch (i.kind) {
        case USB_HID_KEYBOARD: usb_keyboard_report(&i.keyboard, report, length); break;
        case USB_HID_MOUSE: usb_pointer_mouse_report(&i.pointer, report, length); break;
        case USB_HID_TABLET: usb_pointer_tablet_report(&i.pointer, &i.layout, report, length); break;
        default: break;
        }
    }
    queue_report(d, k);
    d.controller->ring_doorbell(d.controller, d.slot, report_target(i));
}

void report_failed(usb_device &d, int k, uint8_t code)
{
    usb_device_interface &i = d.interfaces[k];
    if (i.failed_code)
        return; // recovery is under way
    i.failed_code = code;
    if (++i.failures > MAX_FAILURES) {
        give_up(d, "reports failed");
        return;
    }
    run_next(d);
}

// --- Letting go -----------------------------------------------------------------

// The record goes back, and the port it was on (a root port or a hub's)
// learns that it is empty, or that its device is left until pulled out.
void settle(usb_device &d)
{
    bool still_plugged = !d.unplugged;
    if (d.parent && d.parent->hub)
        usb_hub_child_gone(d.parent->hub, &d, still_plugged);
    else
        d.controller->device_gone(d.controller, &d, still_plugged);
    memset(&d, 0, sizeof d);
}

void slot_disabled(usb_device &d)
{
    if (d.slot)
        d.controller->set_device_context(d.controller, &d, d.slot, 0);
    d.slot = 0;
    settle(d);
}

// What the device holds down is let go, and so is everything behind it.
void release_everything(usb_device &d)
{
    for (int k = 0; k < d.interface_count; k++) {
        usb_device_interface &i = d.interfaces[k];
        if (i.kind == USB_HID_KEYBOARD)
            usb_keyboard_release(&i.keyboard);
        else if (i.kind == USB_HID_MOUSE || i.kind == USB_HID_TABLET)
            usb_pointer_release(&i.pointer);
        i.kind = USB_HID_NONE;
    }
    if (d.hub) {
        usb_hub *hub = d.hub;
        d.hub = nullptr;
        usb_hub_detach(hub);
    }
    release_address(d);
}

// Gives the device up: its slot is given back (which stops whatever it had
// under way), and its port keeps it left until it is pulled out. A command
// still out is waited for first: its answer names the slot it made. With
// no reason, it is left without a word.
void give_up(usb_device &d, const char *why)
{
    if (why && !d.unplugged)
        d.controller->note_problem(d.controller, &d.place, why);
    release_everything(d);
    d.work = USB_DEVICE_IDLE;
    d.wake_set = false;
    if (d.command_pending) {
        d.at = USB_DEVICE_DISABLING;
        return;
    }
    if (d.slot) {
        d.at = USB_DEVICE_DISABLING;
        submit(d, 0, USB_TRB_DISABLE_SLOT, slot_field(d));
        return;
    }
    settle(d);
}

usb_device_interface *interface_on(usb_device &d, uint32_t target, int *k)
{
    for (int n = 0; n < d.interface_count; n++)
        if (report_target(d.interfaces[n]) == target) {
            *k = n;
            return &d.interfaces[n];
        }
    return nullptr;
}

bool control_in_use(const usb_device &d)
{
    return (d.at >= USB_DEVICE_DEVICE_DESCRIPTOR && d.at <= USB_DEVICE_HUB_DESCRIPTOR &&
            d.at != USB_DEVICE_EVALUATING) ||
           (d.at == USB_DEVICE_RUNNING &&
            (d.work == USB_DEVICE_CLEARING_HALT || d.work == USB_DEVICE_HUB_REQUEST));
}

void control_event(usb_device &d, const usb_trb &event)
{
    uint8_t code = usb_trb_completion(event);
    bool ok = code == USB_TRB_SUCCESS || code == USB_TRB_SHORT_PACKET;
    if (!control_in_use(d))
        return;
    // A short data stage tells how much it brought; the status stage follows.
    if (ok && d.control_data && event.parameter_low == usb_trb_address(d.control_data)) {
        uint32_t residual = event.status & USB_TRB_RESIDUAL;
        d.received = static_cast<uint16_t>(residual < d.received ? d.received - residual : 0);
        return;
    }
    if (ok && event.parameter_low != usb_trb_address(d.control_end))
        return;
    if (d.at == USB_DEVICE_RUNNING) {
        work_control_done(d, ok, code);
        return;
    }
    if (!ok) {
        control_failed(d, code);
        return;
    }
    advance(d, true, 0);
}

} // namespace

void usb_device_place_text(const usb_device_place &place, char *text, size_t size)
{
    if (size == 0)
        return;
    int used = snprintf(text, size, "%u", place.root_port);
    for (int tier = 0; tier < place.depth && used > 0 && static_cast<size_t>(used) < size; tier++) {
        unsigned port = place.route >> (ROUTE_PORT_BITS * tier) & ROUTE_PORT_MAX;
        int n = snprintf(text + used, size - used, ".%u", port);
        if (n < 0)
            break;
        used += n;
    }
}

usb_device *usb_device_attach(usb_device_controller *c, usb_device *parent, uint8_t port,
                              uint8_t speed)
{
    for (usb_device &d : devices) {
        if (d.at != USB_DEVICE_FREE)
            continue;
        memset(&d, 0, sizeof d);
        d.controller = c;
        d.speed = speed;
        d.parent = parent;
        d.parent_port = port;
        if (parent) {
            d.place = parent->place;
            uint32_t nibble = port < ROUTE_PORT_MAX ? port : ROUTE_PORT_MAX;
            d.place.route |= nibble << (ROUTE_PORT_BITS * parent->place.depth);
            d.place.depth++;
            // The first high-speed hub above a slower device translates for it.
            if (parent->speed == USB_DEVICE_SPEED_HIGH && slow(speed)) {
                d.tt_slot = parent->slot;
                d.tt_port = port;
                d.tt_multi = parent->hub_multi_tt;
            } else {
                d.tt_slot = parent->tt_slot;
                d.tt_port = parent->tt_port;
                d.tt_multi = parent->tt_multi;
            }
            if (c->addressing == parent)
                c->addressing = &d;
        } else {
            d.place.root_port = port;
        }
        enable_slot(d);
        return &d;
    }
    return nullptr;
}

void usb_device_detach(usb_device *d)
{
    bool disabling = d->at == USB_DEVICE_DISABLING;
    d->unplugged = true;
    if (!disabling)
        give_up(*d, nullptr);
}

void usb_device_command_done(usb_device *d, uint32_t command, bool ok, uint8_t slot)
{
    d->command_pending = false;
    if (d->at == USB_DEVICE_DISABLING) {
        // An Enable Slot answered after the device was given up: its slot
        // goes back too.
        if (!d->slot && ok && slot)
            d->slot = slot;
        if (command == USB_TRB_DISABLE_SLOT || !d->slot)
            slot_disabled(*d);
        else
            give_up(*d, nullptr);
        return;
    }
    if (d->at == USB_DEVICE_RUNNING) {
        work_command_done(*d, ok);
        return;
    }
    advance(*d, ok, slot);
}

void usb_device_transfer_done(usb_device *d, const usb_trb *event)
{
    uint32_t target = event->control >> USB_TRB_ENDPOINT_SHIFT & USB_TRB_ENDPOINT_MASK;
    if (target == EP0_TARGET) {
        control_event(*d, *event);
        return;
    }
    int k;
    usb_device_interface *i = interface_on(*d, target, &k);
    if (d->at != USB_DEVICE_RUNNING || !i)
        return;
    switch (uint8_t code = usb_trb_completion(*event)) {
    case USB_TRB_SUCCESS:
    case USB_TRB_SHORT_PACKET:
        if (!i->failed_code)
            report_done(*d, k, *event, true);
        break;
    // The controller could not ask in time: nothing came, the next will.
    case USB_TRB_MISSED_SERVICE:
        if (!i->failed_code)
            report_done(*d, k, *event, false);
        break;
    // What our own Stop Endpoint ended.
    case USB_TRB_STOPPED:
    case USB_TRB_STOPPED_LENGTH_INVALID:
    case USB_TRB_STOPPED_SHORT: break;
    default: report_failed(*d, k, code); break;
    }
}

void usb_device_release_address(usb_device_controller *c, const usb_device *owner)
{
    if (c->addressing != owner)
        return;
    c->addressing = nullptr;
    for (usb_device &hub : devices)
        if (hub.controller == c && hub.hub)
            run_next(hub);
}

void usb_device_wake(usb_device *d, uint32_t msecs)
{
    if (!d->wake_set || static_cast<int32_t>(msecs - d->wake_at) < 0)
        d->wake_at = msecs;
    d->wake_set = true;
    note_deadline(d->wake_at);
}

void usb_device_kick(usb_device *d)
{
    run_next(*d);
}

// The next deadline is found again among the devices that keep one.
void usb_device_check_deadlines(uint32_t msecs)
{
    if (!deadline_set || !due(msecs, next_deadline))
        return;
    deadline_set = false;
    for (usb_device &d : devices) {
        if (d.at == USB_DEVICE_FREE)
            continue;
        if (waiting(d) && due(msecs, d.deadline)) {
            usb_device_controller *c = d.controller;
            if (d.at == USB_DEVICE_DISABLING || d.command_pending) {
                // The controller itself stopped answering: forget the slot.
                c->forget_device(c, &d);
                d.command_pending = false;
                c->note_problem(c, nullptr, "the controller did not answer");
                release_everything(d);
                d.slot = 0;
                settle(d);
                continue;
            }
            give_up(d, "no answer");
            continue;
        }
        if (waiting(d))
            note_deadline(d.deadline);
        if (d.wake_set && due(msecs, d.wake_at)) {
            d.wake_set = false;
            run_next(d);
        } else if (d.wake_set) {
            note_deadline(d.wake_at);
        }
    }
}

bool usb_device_settled(usb_device_controller *c)
{
    for (const usb_device &d : devices)
        if (d.at != USB_DEVICE_FREE && d.controller == c &&
            (waiting(d) || (d.hub && !usb_hub_settled(d.hub))))
            return false;
    return true;
}

unsigned usb_device_count(usb_device_controller *c, usb_hid_kind kind)
{
    unsigned count = 0;
    for (const usb_device &d : devices)
        if (d.controller == c && d.at == USB_DEVICE_RUNNING)
            for (int k = 0; k < d.interface_count; k++)
                count += d.interfaces[k].kind == kind;
    return count;
}

// The next deadline is found again among the devices that remain.
void usb_device_forget(usb_device_controller *c)
{
    deadline_set = false;
    for (usb_device &d : devices) {
        if (d.at == USB_DEVICE_FREE)
            continue;
        if (d.controller != c) {
            if (waiting(d))
                note_deadline(d.deadline);
            if (d.wake_set)
                note_deadline(d.wake_at);
            continue;
        }
        for (int k = 0; k < d.interface_count; k++) {
            usb_device_interface &i = d.interfaces[k];
            if (i.kind == USB_HID_KEYBOARD)
                usb_keyboard_release(&i.keyboard);
            else if (i.kind != USB_HID_NONE)
                usb_pointer_release(&i.pointer);
        }
        if (d.hub)
            usb_hub_forget(d.hub);
        memset(&d, 0, sizeof d);
    }
    c->addressing = nullptr;
}
