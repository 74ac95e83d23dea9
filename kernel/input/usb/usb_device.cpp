// A USB device from its slot to its reports: it is given an address, its
// descriptors are read, the keyboard or pointer interface among them is
// chosen, configured and put in the boot protocol where it has one, and its
// interrupt endpoint is kept supplied with transfers whose reports go to the
// HID decoders. Each step submits one request through the device's
// controller and returns; its answer starts the next, and a step without an
// answer in time gives the device up.
#include "kernel/input/usb/usb_device.h"

#include "kernel/input/usb/usb_config.h"
#include "kernel/input/usb/usb_pointer.h"
#include "lib/string.h"

namespace {

// Input context: 0 the control context, 1 the slot, 2 EP0, then one per
// endpoint by its context index. Each context is a row of 32-bit words.
constexpr int CONTROL_CONTEXT = 0, SLOT_CONTEXT = 1, EP0_CONTEXT = 2;
constexpr int CONTROL_DROP = 0, CONTROL_ADD = 1; // the control context's words: contexts to drop, to add
constexpr uint32_t ADD_SLOT = 1u << 0, ADD_EP0 = 1u << 1;
// The slot context's words: 0 the last context, the speed; 1 the root port.
constexpr int SLOT_WORD_ENTRIES = 0, SLOT_WORD_PORT = 1;
constexpr uint32_t SLOT_ENTRIES_SHIFT = 27, SLOT_ENTRIES = 0x1Fu << SLOT_ENTRIES_SHIFT;
constexpr uint32_t SLOT_SPEED_SHIFT = 20, SLOT_PORT_SHIFT = 16;
// An endpoint context's words: the interval, the type and packet size, the
// ring (with its cycle bit), the average and largest payload.
constexpr int EP_WORD_INTERVAL = 0, EP_WORD_TYPE = 1, EP_WORD_RING = 2, EP_WORD_PAYLOAD = 4;
constexpr uint32_t EP_INTERVAL_SHIFT = 16;
constexpr uint32_t EP_ERRORS = 3u << 1; // retries before an error is reported
constexpr uint32_t EP_TYPE_SHIFT = 3, EP_CONTROL = 4, EP_INTERRUPT_IN = 7;
constexpr uint32_t EP_PACKET_SHIFT = 16, EP_BELOW_PACKET = 0xFFFF;
constexpr uint32_t EP_PAYLOAD_SHIFT = 16;
constexpr uint32_t CONTROL_TRB_LENGTH = 8; // the average, for the controller's scheduling
constexpr uint32_t MAX_INTERVAL = 15;      // 2^15 units of 125 us
constexpr uint32_t FULL_SPEED_FRAME_UNITS = 8; // a millisecond in units of 125 us

// Doorbell targets and the endpoint field of commands and events: by
// context index, EP0 at 1 and IN endpoint n at 2n + 1.
constexpr uint32_t EP0_TARGET = 1;

// Requests and descriptors.
constexpr uint8_t REQUEST_IN = 0x80;          // device to host, standard, device
constexpr uint8_t REQUEST_INTERFACE_IN = 0x81;
constexpr uint8_t REQUEST_CLASS_INTERFACE = 0x21;
constexpr uint8_t GET_DESCRIPTOR = 6, SET_CONFIGURATION = 9;
constexpr uint8_t HID_SET_IDLE = 0x0A, HID_SET_PROTOCOL = 0x0B;
constexpr uint8_t DESCRIPTOR_DEVICE = 1, DESCRIPTOR_CONFIG = 2, DESCRIPTOR_REPORT = 0x22;
constexpr uint8_t HID_BOOT_PROTOCOL = 0;
constexpr uint16_t CONFIG_HEADER = 9; // the configuration descriptor without what follows it
constexpr uint16_t DEVICE_DESCRIPTOR_START = 8; // as far as EP0's packet size
// A setup packet, as the immediate data of its stage: request type,
// request and value in the low word, index and length in the high one.
constexpr uint32_t SETUP_BYTES = 8;
constexpr uint32_t SETUP_REQUEST_SHIFT = 8, SETUP_VALUE_SHIFT = 16, SETUP_LENGTH_SHIFT = 16;
constexpr uint32_t DESCRIPTOR_TYPE_SHIFT = 8; // in the value of Get Descriptor
// EP0's packet size until the device descriptor tells, by speed.
constexpr uint32_t EP0_PACKET_SUPER = 512, EP0_PACKET_HIGH = 64, EP0_PACKET_SLOW = 8;

// Where the fields lie in the descriptors we read.
constexpr int DEVICE_EP0_PACKET = 7;
constexpr int CONFIG_TOTAL_LENGTH = 2;

constexpr uint32_t ANSWER_TIMEOUT = 1000; // ms for a command or transfer to be answered
constexpr int REPORTS_QUEUED = 8;         // interrupt transfers waiting at once
constexpr uint32_t DEFAULT_REPORT_BYTES = 8;
constexpr int MAX_DEVICES = 8;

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

void arm(usb_device &d)
{
    d.deadline = d.controller->now + ANSWER_TIMEOUT;
    note_deadline(d.deadline);
}

bool waiting(const usb_device &d)
{
    return d.at > USB_DEVICE_RUNNING;
}

uint32_t *context(usb_device &d, int index)
{
    return reinterpret_cast<uint32_t *>(d.input_context + index * d.controller->context_size);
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

void give_up(usb_device &d, const char *why);

void control_transfer(usb_device &d, uint8_t type, uint8_t request, uint16_t value, uint16_t index,
                      uint16_t length)
{
    uint32_t setup_low = type | request << SETUP_REQUEST_SHIFT | uint32_t{value} << SETUP_VALUE_SHIFT;
    uint32_t setup_high = index | uint32_t{length} << SETUP_LENGTH_SHIFT;
    usb_trb_ring_push(&d.control, setup_low, setup_high, SETUP_BYTES,
                      USB_TRB_SETUP << USB_TRB_TYPE_SHIFT | USB_TRB_IMMEDIATE |
                          (length ? USB_TRB_SETUP_IN : 0));
    if (length)
        usb_trb_ring_push(&d.control, usb_trb_address(d.buffer), 0, length,
                          USB_TRB_DATA << USB_TRB_TYPE_SHIFT | USB_TRB_DIRECTION_IN);
    // The status stage goes the other way from the data, IN when there is none.
    d.control_end = usb_trb_ring_push(&d.control, 0, 0, 0,
                                      USB_TRB_STATUS << USB_TRB_TYPE_SHIFT | USB_TRB_IOC |
                                          (length ? 0 : USB_TRB_DIRECTION_IN));
    arm(d);
    d.controller->ring_doorbell(d.controller, d.slot, EP0_TARGET);
}

void get_descriptor(usb_device &d, usb_device_step next, uint8_t type, uint8_t request_type,
                    uint16_t index, uint16_t length)
{
    d.at = next;
    if (length > USB_DEVICE_BUFFER_BYTES)
        length = USB_DEVICE_BUFFER_BYTES;
    // A short answer leaves the rest zero, which no descriptor reads as more.
    memset(d.buffer, 0, USB_DEVICE_BUFFER_BYTES);
    control_transfer(d, request_type, GET_DESCRIPTOR, static_cast<uint16_t>(type << DESCRIPTOR_TYPE_SHIFT), index,
                     length);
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

void address_device(usb_device &d)
{
    memset(d.device_context, 0, sizeof d.device_context);
    d.controller->set_device_context(d.controller, &d, d.slot, usb_trb_address(d.device_context));
    usb_trb_ring_init(&d.control, d.control_trbs, USB_DEVICE_RING_TRBS);
    memset(d.input_context, 0, sizeof d.input_context);
    context(d, CONTROL_CONTEXT)[CONTROL_ADD] = ADD_SLOT | ADD_EP0;
    uint32_t *slot = context(d, SLOT_CONTEXT);
    slot[SLOT_WORD_ENTRIES] = 1u << SLOT_ENTRIES_SHIFT | uint32_t{d.speed} << SLOT_SPEED_SHIFT;
    slot[SLOT_WORD_PORT] = uint32_t{d.port} << SLOT_PORT_SHIFT;
    uint32_t *ep0 = context(d, EP0_CONTEXT);
    ep0[EP_WORD_TYPE] = EP_ERRORS | EP_CONTROL << EP_TYPE_SHIFT |
                        default_packet_size(d.speed) << EP_PACKET_SHIFT;
    ep0[EP_WORD_RING] = usb_trb_address(d.control_trbs) | USB_TRB_CYCLE;
    ep0[EP_WORD_PAYLOAD] = CONTROL_TRB_LENGTH;
    d.at = USB_DEVICE_ADDRESSING;
    submit(d, usb_trb_address(d.input_context), USB_TRB_ADDRESS_DEVICE, slot_field(d));
}

// The first 8 bytes of the device descriptor hold EP0's packet size, which
// a full-speed device may have set anywhere from 8 to 64.
void device_descriptor_read(usb_device &d)
{
    uint32_t packet = d.buffer[DEVICE_EP0_PACKET];
    uint32_t *ep0 = context(d, EP0_CONTEXT);
    if (d.speed == USB_DEVICE_SPEED_FULL && packet && packet != (ep0[EP_WORD_TYPE] >> EP_PACKET_SHIFT)) {
        context(d, CONTROL_CONTEXT)[CONTROL_ADD] = ADD_EP0;
        ep0[EP_WORD_TYPE] = (ep0[EP_WORD_TYPE] & EP_BELOW_PACKET) | packet << EP_PACKET_SHIFT;
        d.at = USB_DEVICE_EVALUATING;
        submit(d, usb_trb_address(d.input_context), USB_TRB_EVALUATE_CONTEXT, slot_field(d));
        return;
    }
    get_descriptor(d, USB_DEVICE_CONFIG_HEADER, DESCRIPTOR_CONFIG, REQUEST_IN, 0, CONFIG_HEADER);
}

void set_configuration(usb_device &d)
{
    d.at = USB_DEVICE_SET_CONFIGURATION;
    control_transfer(d, 0, SET_CONFIGURATION, d.chosen.value, 0, 0);
}

void set_protocol(usb_device &d)
{
    d.at = USB_DEVICE_SET_PROTOCOL;
    control_transfer(d, REQUEST_CLASS_INTERFACE, HID_SET_PROTOCOL, HID_BOOT_PROTOCOL, d.chosen.interface, 0);
}

// A keyboard reports only on a change: no reports while keys are held.
void set_idle(usb_device &d)
{
    d.at = USB_DEVICE_SET_IDLE;
    control_transfer(d, REQUEST_CLASS_INTERFACE, HID_SET_IDLE, 0, d.chosen.interface, 0);
}

// The controller's interval is 2^n units of 125 us; a full- or low-speed
// device gives milliseconds, a faster one the exponent plus one.
uint32_t endpoint_interval(const usb_device &d)
{
    if (d.speed == USB_DEVICE_SPEED_FULL || d.speed == USB_DEVICE_SPEED_LOW) {
        uint32_t units = (d.chosen.interval ? d.chosen.interval : 1) * FULL_SPEED_FRAME_UNITS, n = 0;
        while (units > 1) {
            units >>= 1;
            n++;
        }
        return n;
    }
    uint32_t n = d.chosen.interval ? d.chosen.interval - 1u : 0;
    return n > MAX_INTERVAL ? MAX_INTERVAL : n;
}

// The report endpoint's context index, which is also its doorbell target.
uint32_t report_target(const usb_device &d)
{
    return 2u * d.chosen.endpoint + 1;
}

void configure_endpoint(usb_device &d)
{
    uint32_t index = report_target(d);
    usb_trb_ring_init(&d.interrupt, d.interrupt_trbs, USB_DEVICE_RING_TRBS);
    context(d, CONTROL_CONTEXT)[CONTROL_DROP] = 0;
    context(d, CONTROL_CONTEXT)[CONTROL_ADD] = ADD_SLOT | 1u << index;
    uint32_t *slot = context(d, SLOT_CONTEXT);
    slot[SLOT_WORD_ENTRIES] = (slot[SLOT_WORD_ENTRIES] & ~SLOT_ENTRIES) | index << SLOT_ENTRIES_SHIFT;
    uint32_t *ep = context(d, static_cast<int>(index) + 1); // after the control context
    memset(ep, 0, d.controller->context_size);
    uint32_t packet = d.chosen.packet ? d.chosen.packet : DEFAULT_REPORT_BYTES;
    ep[EP_WORD_INTERVAL] = endpoint_interval(d) << EP_INTERVAL_SHIFT;
    ep[EP_WORD_TYPE] = EP_ERRORS | EP_INTERRUPT_IN << EP_TYPE_SHIFT | packet << EP_PACKET_SHIFT;
    ep[EP_WORD_RING] = usb_trb_address(d.interrupt_trbs) | USB_TRB_CYCLE;
    ep[EP_WORD_PAYLOAD] = packet | packet << EP_PAYLOAD_SHIFT;
    d.at = USB_DEVICE_CONFIGURING_ENDPOINT;
    submit(d, usb_trb_address(d.input_context), USB_TRB_CONFIGURE_ENDPOINT, slot_field(d));
}

uint32_t report_length_asked(const usb_device &d)
{
    return d.chosen.packet < USB_DEVICE_REPORT_BYTES ? d.chosen.packet : USB_DEVICE_REPORT_BYTES;
}

void queue_report(usb_device &d)
{
    uint32_t length = report_length_asked(d);
    if (length == 0)
        length = DEFAULT_REPORT_BYTES;
    usb_trb_ring_push(&d.interrupt, usb_trb_address(d.reports[d.interrupt.enqueue]), 0, length,
                      USB_TRB_NORMAL << USB_TRB_TYPE_SHIFT | USB_TRB_IOC | USB_TRB_SHORT_INTERRUPT);
}

void start_reports(usb_device &d)
{
    d.at = USB_DEVICE_RUNNING;
    for (int i = 0; i < REPORTS_QUEUED; i++)
        queue_report(d);
    d.controller->ring_doorbell(d.controller, d.slot, report_target(d));
}

// After the descriptors: what kind of device, and what it still needs.
void after_configuration(usb_device &d)
{
    if (d.kind == USB_HID_NONE)
        d.kind = d.chosen.boot_kind;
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
void advance(usb_device &d, bool ok, uint8_t slot)
{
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
    case USB_DEVICE_DEVICE_DESCRIPTOR:
        device_descriptor_read(d);
        break;
    case USB_DEVICE_EVALUATING:
        get_descriptor(d, USB_DEVICE_CONFIG_HEADER, DESCRIPTOR_CONFIG, REQUEST_IN, 0, CONFIG_HEADER);
        break;
    case USB_DEVICE_CONFIG_HEADER:
        // Low byte first, as every 16-bit field of a descriptor.
        d.config_length = static_cast<uint16_t>(d.buffer[CONFIG_TOTAL_LENGTH] |
                                                d.buffer[CONFIG_TOTAL_LENGTH + 1] << 8);
        if (d.config_length < CONFIG_HEADER) {
            give_up(d, "no keyboard or pointer");
            return;
        }
        get_descriptor(d, USB_DEVICE_CONFIG, DESCRIPTOR_CONFIG, REQUEST_IN, 0, d.config_length);
        break;
    case USB_DEVICE_CONFIG:
        if (!usb_config_choose(d.buffer, d.config_length < USB_DEVICE_BUFFER_BYTES
                                             ? d.config_length
                                             : USB_DEVICE_BUFFER_BYTES,
                               &d.chosen)) {
            give_up(d, "no keyboard or pointer");
            return;
        }
        set_configuration(d);
        break;
    case USB_DEVICE_SET_CONFIGURATION:
        // A keyboard in the boot protocol needs no report descriptor; any
        // other kind may be an absolute pointer, which only it tells.
        if (d.chosen.boot_kind == USB_HID_KEYBOARD)
            after_configuration(d);
        else
            get_descriptor(d, USB_DEVICE_REPORT_DESCRIPTOR, DESCRIPTOR_REPORT, REQUEST_INTERFACE_IN,
                           d.chosen.interface,
                           d.chosen.report_length ? d.chosen.report_length : USB_DEVICE_BUFFER_BYTES);
        break;
    case USB_DEVICE_REPORT_DESCRIPTOR: {
        // The status stage's event does not tell how much the data stage
        // got; what was not sent reads as zeros, items that change nothing.
        uint32_t length = d.chosen.report_length && d.chosen.report_length < USB_DEVICE_BUFFER_BYTES
                              ? d.chosen.report_length
                              : USB_DEVICE_BUFFER_BYTES;
        if (usb_hid_parse_pointer(d.buffer, length, &d.layout))
            d.kind = USB_HID_TABLET;
        after_configuration(d);
        break;
    }
    case USB_DEVICE_SET_PROTOCOL:
        if (d.kind == USB_HID_KEYBOARD)
            set_idle(d);
        else
            configure_endpoint(d);
        break;
    case USB_DEVICE_SET_IDLE:
        configure_endpoint(d);
        break;
    case USB_DEVICE_RESETTING_CONTROL:
        d.at = USB_DEVICE_MOVING_CONTROL;
        submit(d, usb_trb_address(&d.control.trbs[d.control.enqueue]) | d.control.cycle,
               USB_TRB_SET_DEQUEUE, EP0_TARGET << USB_TRB_ENDPOINT_SHIFT | slot_field(d));
        break;
    case USB_DEVICE_MOVING_CONTROL:
        configure_endpoint(d);
        break;
    case USB_DEVICE_CONFIGURING_ENDPOINT:
        d.keyboard = {};
        start_reports(d);
        break;
    default:
        break;
    }
}

void settle(usb_device &d)
{
    d.at = d.unplugged ? USB_DEVICE_FREE : USB_DEVICE_LEFT;
}

void slot_disabled(usb_device &d)
{
    if (d.slot)
        d.controller->set_device_context(d.controller, &d, d.slot, 0);
    d.slot = 0;
    settle(d);
}

// Gives the device up: its slot is given back (which stops whatever it had
// under way), and it stays left until unplugged. A command still out is
// waited for first: its answer names the slot it made.
void give_up(usb_device &d, const char *why)
{
    if (why && !d.unplugged)
        d.controller->note_problem(d.controller, d.port, why);
    if (d.kind == USB_HID_KEYBOARD)
        usb_keyboard_release(&d.keyboard);
    d.kind = USB_HID_NONE;
    if (d.command_pending) {
        d.unplugged = d.unplugged || !why;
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

// A report: to its decoder, and its transfer queued again.
void report_done(usb_device &d, const usb_trb &event, uint32_t target)
{
    uint32_t index = (event.parameter_low - usb_trb_address(d.interrupt_trbs)) / sizeof(usb_trb);
    if (index >= USB_DEVICE_RING_TRBS - 1u) // the link is no transfer
        return;
    const uint8_t *report = d.reports[index];
    uint32_t asked = report_length_asked(d);
    uint32_t residual = event.status & USB_TRB_RESIDUAL;
    uint32_t length = residual < asked ? asked - residual : 0;
    switch (d.kind) {
    case USB_HID_KEYBOARD: usb_keyboard_report(&d.keyboard, report, length); break;
    case USB_HID_MOUSE: usb_pointer_mouse_report(report, length); break;
    case USB_HID_TABLET: usb_pointer_tablet_report(&d.layout, report, length); break;
    default: break;
    }
    queue_report(d);
    d.controller->ring_doorbell(d.controller, d.slot, target);
}

} // namespace

usb_device *usb_device_attach(usb_device_controller *c, uint8_t port, uint8_t speed)
{
    for (usb_device &d : devices) {
        if (d.at != USB_DEVICE_FREE)
            continue;
        memset(&d, 0, sizeof d);
        d.controller = c;
        d.port = port;
        d.speed = speed;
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
    advance(*d, ok, slot);
}

void usb_device_transfer_done(usb_device *d, const usb_trb *event)
{
    uint8_t code = usb_trb_completion(*event);
    uint32_t target = event->control >> USB_TRB_ENDPOINT_SHIFT & USB_TRB_ENDPOINT_MASK;
    bool ok = code == USB_TRB_SUCCESS || code == USB_TRB_SHORT_PACKET;
    if (target == EP0_TARGET) {
        if (d->at < USB_DEVICE_DEVICE_DESCRIPTOR || d->at > USB_DEVICE_SET_IDLE)
            return;
        // A short data stage may be told on its own; the status stage follows.
        if (ok && event->parameter_low != usb_trb_address(d->control_end))
            return;
        // Some keyboards refuse to be quiet; they then report every few
        // milliseconds, which the key logic takes in its stride. The stall
        // has halted EP0, which is reset before going on.
        if (code == USB_TRB_STALL && d->at == USB_DEVICE_SET_IDLE) {
            d->at = USB_DEVICE_RESETTING_CONTROL;
            submit(*d, 0, USB_TRB_RESET_ENDPOINT, EP0_TARGET << USB_TRB_ENDPOINT_SHIFT | slot_field(*d));
            return;
        }
        if (!ok) {
            give_up(*d, code == USB_TRB_STALL ? "stalled a request" : "no answer");
            return;
        }
        advance(*d, true, 0);
        return;
    }
    if (d->at != USB_DEVICE_RUNNING || target != report_target(*d))
        return;
    if (!ok) {
        give_up(*d, "report failed");
        return;
    }
    report_done(*d, *event, target);
}

// The devices of other controllers, and those of this one whose time has
// not come, set the next deadline again.
void usb_device_check_deadlines(usb_device_controller *c)
{
    if (!deadline_set || static_cast<int32_t>(c->now - next_deadline) < 0)
        return;
    deadline_set = false;
    for (usb_device &d : devices) {
        if (!waiting(d))
            continue;
        if (d.controller != c || static_cast<int32_t>(c->now - d.deadline) < 0) {
            note_deadline(d.deadline);
            continue;
        }
        if (d.at == USB_DEVICE_DISABLING || d.command_pending) {
            // The controller itself stopped answering: forget the slot.
            c->forget_device(c, &d);
            d.command_pending = false;
            c->note_problem(c, 0, "the controller did not answer");
            d.slot = 0;
            settle(d);
            continue;
        }
        give_up(d, "no answer");
    }
}

bool usb_device_settled(usb_device_controller *c)
{
    for (const usb_device &d : devices)
        if (waiting(d) && d.controller == c)
            return false;
    return true;
}

unsigned usb_device_count(usb_device_controller *c, usb_hid_kind kind)
{
    unsigned count = 0;
    for (const usb_device &d : devices)
        count += d.controller == c && d.at == USB_DEVICE_RUNNING && d.kind == kind;
    return count;
}

// The next deadline is found again among the devices that remain: the
// controller's clock may start again from anywhere.
void usb_device_forget(usb_device_controller *c)
{
    deadline_set = false;
    for (usb_device &d : devices) {
        if (d.controller != c) {
            if (waiting(d))
                note_deadline(d.deadline);
            continue;
        }
        if (d.kind == USB_HID_KEYBOARD)
            usb_keyboard_release(&d.keyboard);
        memset(&d, 0, sizeof d);
    }
}
