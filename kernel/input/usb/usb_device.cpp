// A USB device from its slot to its reports: it is given an address, its
// descriptors are read, the keyboard or pointer interface among them is
// chosen, configured and put in the boot protocol where it has one, and its
// interrupt endpoint is kept supplied with transfers whose reports go to the
// HID decoders. Each step submits one request; its answer starts the next.
#include "kernel/input/usb/usb_device.h"

#include "lib/string.h"

namespace usb {

namespace {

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

device_memory memory[MAX_DEVICES];

} // namespace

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


uint32_t default_packet_size(uint8_t speed)
{
    return speed == SPEED_SUPER ? 512 : speed == SPEED_HIGH ? 64 : 8;
}

void address_device(device &d)
{
    device_memory &m = memory[&d - devices];
    memset(m.device_context, 0, sizeof m.device_context);
    set_device_context(d.slot, address_of(m.device_context));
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

void transfer_done(device &dev, const trb &event)
{
    device *d = &dev;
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

} // namespace usb
