// The input path per report: from a report's arrival to its events in the
// queue. The USB reports come the way the controller hands them in, as a
// transfer event on the event ring that the tick's poll takes; the ring is
// the driver's own, the devices are records of the device side's, set up in
// memory as if a keyboard, a mouse, a tablet and a receiver with a keyboard
// and a mouse had been configured, and the controller's registers are a
// piece of memory too, so no controller is needed. The floor is what no
// path can avoid: queueing the same events, one krn_event_ipush each.
#include "bench/kernel/bench.h"
#include "kernel/event.h"
#include "kernel/input/input.h"
#include "kernel/input/usb/trb.h"
#include "kernel/input/usb/usb_device.h"
#include "kernel/input/usb/usb_hid.h"
#include "kernel/input/usb/usb_keyboard.h"
#include "kernel/input/usb/usb_pointer.h"
#include "kernel/input/usb/xhci.h"
#include "kernel/mouse.h"
#include "kernel/timer.h"
#include "lib/cpu.h"
#include "lib/printf.h"
#include "lib/string.h"

// The controllers that serve, which the USB host keeps to itself.
namespace usb_host {
extern usb_xhci controllers[];
extern int controller_count;
} // namespace usb_host

namespace {

constexpr uint32_t TICK = 10000; // the time the ticks here are at, fixed for every run
constexpr int KEYBOARD = 0, MOUSE = 1, TABLET = 2, RECEIVER = 3, DEVICES = 4;
constexpr int INTERFACES = 2; // the receiver's: a keyboard, then a mouse

// Where the controller's runtime registers and doorbells would be.
uint32_t fake_registers[64];
usb_device devices[DEVICES];
int completed[DEVICES][INTERFACES]; // interrupt transfers the "controller" has finished

// A tablet as virtual machines offer: three buttons, absolute X and Y of
// 15 bits, a wheel.
constexpr uint8_t TABLET_DESCRIPTOR[] = {
    0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x01, 0xA1, 0x00, 0x05, 0x09, 0x19, 0x01,
    0x29, 0x03, 0x15, 0x00, 0x25, 0x01, 0x95, 0x03, 0x75, 0x01, 0x81, 0x02, 0x95, 0x01,
    0x75, 0x05, 0x81, 0x01, 0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x15, 0x00, 0x26, 0xFF,
    0x7F, 0x35, 0x00, 0x46, 0xFF, 0x7F, 0x75, 0x10, 0x95, 0x02, 0x81, 0x02, 0x05, 0x01,
    0x09, 0x38, 0x15, 0x81, 0x25, 0x7F, 0x35, 0x00, 0x45, 0x00, 0x75, 0x08, 0x95, 0x01,
    0x81, 0x06, 0xC0, 0xC0,
};

void drain()
{
    krn_event e;
    while (krn_event_pop(&e) == 0) {
    }
}

// What the tick does for input where a USB controller serves.
void tick()
{
    krn_input_tick_usb(TICK);
}

uint32_t report_target(const usb_device &d, int k)
{
    return 2u * d.interfaces[k].config.endpoint + 1;
}

// Three devices on slots 1-3, report endpoint 1 IN, each just configured:
// the answer to Configure Endpoint, which the device side takes as its
// own, starts their reports.
void plug_devices()
{
    // Each device's interfaces: kind, endpoint and packet size.
    struct interface_plan {
        usb_hid_kind kind;
        uint8_t endpoint;
        uint16_t packet;
    };
    static constexpr interface_plan plans[DEVICES][INTERFACES] = {
        {{USB_HID_KEYBOARD, 1, 8}},
        {{USB_HID_MOUSE, 1, 4}},
        {{USB_HID_TABLET, 1, 8}},
        {{USB_HID_KEYBOARD, 1, 8}, {USB_HID_MOUSE, 2, 4}},
    };
    usb_xhci &x = usb_host::controllers[0];
    usb_xhci_forget(&x);
    usb_device_controller &c = x.devices;
    c.context_size = 32;
    memset(fake_registers, 0, sizeof fake_registers);
    x.runtime = x.doorbells = usb_trb_address(fake_registers);
    memset(const_cast<void *>(static_cast<volatile void *>(x.event_trbs)), 0, sizeof x.event_trbs);
    x.event_dequeue = 0;
    x.event_cycle = USB_TRB_CYCLE;
    c.now = TICK;
    for (int i = 0; i < DEVICES; i++) {
        usb_device &d = devices[i];
        memset(&d, 0, sizeof d);
        d.controller = &c;
        d.place.root_port = d.slot = static_cast<uint8_t>(i + 1);
        for (int k = 0; k < INTERFACES && plans[i][k].kind != USB_HID_NONE; k++) {
            usb_device_interface &interface = d.interfaces[k];
            interface.config.endpoint = plans[i][k].endpoint;
            interface.config.packet = plans[i][k].packet;
            interface.kind = plans[i][k].kind;
            if (interface.kind == USB_HID_TABLET)
                usb_hid_parse_pointer(TABLET_DESCRIPTOR, sizeof TABLET_DESCRIPTOR,
                                      &interface.layout);
            usb_trb_ring_init(&interface.ring, d.interrupt_trbs[k], USB_DEVICE_RING_TRBS);
            d.interface_count = static_cast<uint8_t>(k + 1);
            completed[i][k] = 0;
        }
        c.set_device_context(&c, &d, d.slot, usb_trb_address(d.device_context));
        d.at = USB_DEVICE_CONFIGURING_ENDPOINTS;
        usb_device_command_done(&d, USB_TRB_CONFIGURE_ENDPOINT, true, 0);
    }
    x.running = true;
    usb_host::controller_count = 1;
    // The ticks that ran while they were set up: the keyboards know the time.
    tick();
    drain();
}

void unplug_devices()
{
    usb_xhci &x = usb_host::controllers[0];
    for (usb_device &d : devices) {
        x.devices.set_device_context(&x.devices, &d, d.slot, 0);
        memset(&d, 0, sizeof d);
    }
    x.running = false;
    usb_host::controller_count = 0;
}

// The controller's part: the report written into the buffer of the next
// transfer on the device's ring, and its transfer event on the event ring.
void arrive(int device_index, int k, const uint8_t *report, uint32_t length)
{
    usb_device &d = devices[device_index];
    usb_xhci &x = usb_host::controllers[0];
    int place = completed[device_index][k]++ % (USB_DEVICE_RING_TRBS - 1); // the link is no transfer
    const usb_trb &transfer = d.interrupt_trbs[k][place];
    memcpy(reinterpret_cast<void *>(static_cast<uintptr_t>(transfer.parameter_low)), report,
           length);
    usb_trb &event = x.event_trbs[x.event_dequeue];
    event.parameter_low = usb_trb_address(&transfer);
    event.parameter_high = 0;
    event.status = uint32_t{USB_TRB_SUCCESS} << USB_TRB_COMPLETION_SHIFT | (transfer.status - length);
    event.control = USB_TRB_EVENT_TRANSFER << USB_TRB_TYPE_SHIFT |
                    uint32_t{d.slot} << USB_TRB_SLOT_SHIFT |
                    report_target(d, k) << USB_TRB_ENDPOINT_SHIFT | x.event_cycle;
}

// The events a path queued, taken off the queue, to be queued again alone.
constexpr int MOST_EVENTS = 16;
krn_event made[MOST_EVENTS];
int made_count;

void take_made()
{
    made_count = 0;
    while (made_count < MOST_EVENTS && krn_event_pop(&made[made_count]) == 0)
        made_count++;
    drain();
}

uint32_t made_floor()
{
    uint32_t floor = bench_count([] {
        for (int i = 0; i < made_count; i++)
            krn_event_ipush(made[i].type, made[i].data);
    });
    drain();
    return floor;
}

void report_path(const char *what, uint32_t work)
{
    take_made();
    char floor_name[64];
    snprintf(floor_name, sizeof floor_name, "krn_event_ipush of its %d event%s", made_count,
             made_count == 1 ? "" : "s");
    bench_report(what, work, made_floor(), floor_name);
}

// A report through the tick's poll, counted, then the one that lets go of
// what it pressed, uncounted, so that nothing stays held or repeats.
void usb_report(const char *what, int device_index, const uint8_t *report, uint32_t length,
                const uint8_t *release, int k = 0)
{
    drain();
    arrive(device_index, k, report, length);
    uint32_t work = bench_count(tick);
    report_path(what, work);
    arrive(device_index, k, release, length);
    tick();
    drain();
}

// The same report handed straight to its decoder, as the device side does:
// the part of the path that is the decoding and the pointer or key logic.
int decoded_device;
const uint8_t *decoded_report;
uint32_t decoded_length;

void decode()
{
    usb_device_interface &i = devices[decoded_device].interfaces[0];
    switch (i.kind) {
    case USB_HID_KEYBOARD:
        usb_keyboard_report(&i.keyboard, decoded_report, decoded_length);
        break;
    case USB_HID_MOUSE: usb_pointer_mouse_report(&i.pointer, decoded_report, decoded_length); break;
    case USB_HID_TABLET:
        usb_pointer_tablet_report(&i.pointer, &i.layout, decoded_report, decoded_length);
        break;
    default: break;
    }
}

void usb_decoder(const char *what, int device_index, const uint8_t *report, uint32_t length,
                 const uint8_t *release)
{
    drain();
    decoded_device = device_index;
    decoded_report = report;
    decoded_length = length;
    uint32_t work = bench_count(decode);
    report_path(what, work);
    decoded_report = release;
    decode();
    drain();
}

uint8_t ps2_bytes[3];

} // namespace

void bench_input()
{
    cpu_interrupts_masked masked;
    drain();
    // One tick event to queue: what the tick itself does besides its poll.
    uint32_t tick_floor = bench_count([] { krn_event_ipush(KRN_EVENT_TICK, TICK); });
    drain();
    // The timer's slot as input filled it here, where no USB controller is.
    bench_report("tick's USB poll, no USB controller",
                 bench_count([] { krn_timer_tick_cb(TICK); }), tick_floor,
                 "krn_event_ipush of one tick event");

    plug_devices();
    static constexpr uint8_t key_up[8] = {};
    static constexpr uint8_t key_a[8] = {0, 0, 0x04};
    // Left Shift with Q, W, E and R pressed at once.
    static constexpr uint8_t shift_keys[8] = {0x02, 0, 0x14, 0x1A, 0x08, 0x15};
    usb_report("USB keyboard boot report, one key pressed", KEYBOARD, key_a, 8, key_up);
    usb_report("USB keyboard boot report, Shift and four keys pressed", KEYBOARD, shift_keys, 8,
               key_up);
    // Right by 5, up by 3, the left button pressed.
    static constexpr uint8_t mouse_down[3] = {0x01, 5, 0xFD};
    static constexpr uint8_t mouse_up[3] = {};
    usb_report("USB mouse boot report, a move and the left button", MOUSE, mouse_down, 3,
               mouse_up);
    usb_report("USB receiver's second interface, mouse: a move and left button",
               RECEIVER, mouse_down, 3, mouse_up, 1);
    // To (0x3000, 0x2000) of 0x7FFF, the left button pressed.
    static constexpr uint8_t tablet_down[6] = {0x01, 0x00, 0x30, 0x00, 0x20, 0};
    static constexpr uint8_t tablet_up[6] = {0x00, 0x00, 0x30, 0x00, 0x20, 0};
    usb_report("USB tablet report, a move and the left button", TABLET, tablet_down, 6,
               tablet_up);
    static constexpr uint8_t tablet_move[6] = {0x00, 0x00, 0x38, 0x00, 0x18, 0};
    usb_report("USB tablet report, a move", TABLET, tablet_move, 6, tablet_move);
    usb_decoder("usb_keyboard_report alone, one key pressed", KEYBOARD, key_a, 8, key_up);
    usb_decoder("usb_pointer_mouse_report alone, a move and the left button", MOUSE, mouse_down, 3,
                mouse_up);
    // Back where the button went down: the tablet is at tablet_move now.
    usb_decoder("usb_pointer_tablet_report alone, a move", TABLET, tablet_up, 6, tablet_up);
    drain();
    bench_report("tick's USB poll, four USB devices, no report", bench_count(tick), tick_floor,
                 "krn_event_ipush of one tick event");
    unplug_devices();

    // The PS/2 mouse's packet for the same move and button as the USB
    // mouse's: left pressed, right by 5, up by 3 (dy grows upward here).
    static constexpr uint8_t ps2_down[3] = {0x08 | 0x01, 5, 3};
    static constexpr uint8_t ps2_up[3] = {0x08, 0, 0};
    memcpy(ps2_bytes, ps2_down, 3);
    uint32_t work = bench_count([] {
        for (uint8_t byte : ps2_bytes)
            krn_mouse_handle_ps2_data(byte);
    });
    report_path("PS/2 mouse packet, a move and the left button, three bytes", work);
    for (uint8_t byte : ps2_up)
        krn_mouse_handle_ps2_data(byte);
    drain();
}
