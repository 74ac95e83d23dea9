// USB hubs. Once its device is configured, a hub's ports are powered one
// request at a time, and after the power has had time to settle each is
// asked for its status; from then on the status-change endpoint says which
// port to ask again. A connection that has stood for 100 ms is reset (one
// port at a time on a controller, since the device answers at address 0
// until it has its own), given 10 ms to recover, and its device taken up
// at the speed the port tells; a port that loses its device lets go of it,
// and a hub that goes lets go of everything behind it.
#include "kernel/input/usb/usb_hub.h"

#include "kernel/input/usb/usb_device.h"
#include "lib/string.h"

namespace {

// Hub class requests: to the hub itself or to one of its ports ("other").
constexpr uint8_t REQUEST_HUB = 0x20, REQUEST_HUB_IN = 0xA0;
constexpr uint8_t REQUEST_PORT = 0x23, REQUEST_PORT_IN = 0xA3;
constexpr uint8_t GET_STATUS = 0, CLEAR_FEATURE = 1, SET_FEATURE = 3;
constexpr uint16_t PORT_ENABLE = 1, PORT_RESET = 4, PORT_POWER = 8;
// A change bit n of a port is cleared through feature 16 + n; of the hub,
// through feature n.
constexpr uint16_t PORT_CHANGE_FEATURES = 16;
constexpr uint16_t PORT_CHANGES = 0x1F; // connection, enable, suspend, over-current, reset
constexpr uint16_t PORT_CHANGE_CONNECTION = 1u << 0, PORT_CHANGE_ENABLE = 1u << 1;
constexpr uint16_t HUB_CHANGES = 0x3;   // local power, over-current
constexpr uint16_t STATUS_BYTES = 4;    // the status, then the change bits

// The hub descriptor: its length, type, ports, characteristics (the
// translator's think time in bits 5-6) and the time power takes, in 2 ms.
constexpr uint8_t DESCRIPTOR_HUB = 0x29;
constexpr int HUB_LENGTH = 0, HUB_TYPE = 1, HUB_PORTS = 2, HUB_CHARACTERISTICS = 3,
              HUB_POWER_GOOD = 5, HUB_SHORTEST = 7;
constexpr uint16_t THINK_TIME_SHIFT = 5, THINK_TIME = 0x3;
constexpr uint16_t POWER_GOOD_UNIT = 2;

constexpr uint32_t DEBOUNCE = 100;     // ms a connection must stand before its reset
constexpr uint32_t RESET_TIMEOUT = 500; // ms for a port's reset to finish
constexpr uint32_t RESET_RECOVERY = 10; // ms after it before the device must answer
constexpr int MAX_HUBS = 16;

enum port_state : uint8_t {
    PORT_EMPTY,
    PORT_DEBOUNCING, // a connection, until `until`
    PORT_WAITING,    // for the controller's address 0 to be free
    PORT_RESETTING,  // until its status says done, or `until`
    PORT_RECOVERING, // after the reset, until `until`
    PORT_SERVING,
    PORT_LEFT,       // its device was given up; until it is pulled out
};

struct hub_port {
    port_state state;
    bool check;     // its status is to be asked for
    bool disable;   // to be switched off: a device there that we do not serve
    uint16_t clear; // change bits still to clear
    uint8_t speed;  // as the reset left it
    uint32_t until;
    usb_device *device;
};

enum hub_phase : uint8_t { HUB_FREE, HUB_POWERING, HUB_POWER_WAIT, HUB_RUNNING };

// What the request under way was, to read its answer.
enum hub_asked : uint8_t {
    ASKED_NOTHING,
    ASKED_POWER,
    ASKED_HUB_STATUS,
    ASKED_HUB_CLEAR,
    ASKED_PORT_STATUS,
    ASKED_PORT_CLEAR,
    ASKED_DISABLE,
    ASKED_RESET,
};

} // namespace

struct usb_hub {
    usb_device *device;
    usb_hub_info info;
    hub_phase phase;
    uint8_t powered;   // ports powered so far
    uint32_t power_until;
    bool check_hub;    // its own status is to be asked for
    uint16_t hub_clear;
    hub_asked asked;
    uint8_t asked_port;
    uint16_t asked_bit;
    hub_port ports[USB_HUB_MAX_PORTS + 1]; // from 1
};

namespace {

usb_hub hubs[MAX_HUBS];

uint16_t le16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

bool due(uint32_t now, uint32_t time)
{
    return static_cast<int32_t>(now - time) >= 0;
}

uint32_t now_of(const usb_hub &h)
{
    return h.device->controller->now;
}

void note(usb_hub &h, uint8_t port, const char *why)
{
    usb_device_place where = h.device->place;
    where.route |= uint32_t{port} << (4 * where.depth);
    where.depth++;
    h.device->controller->note_problem(h.device->controller, &where, why);
}

uint16_t lowest_bit(uint16_t bits)
{
    return static_cast<uint16_t>(bits & -bits);
}

uint16_t bit_number(uint16_t bit)
{
    uint16_t n = 0;
    while (bit > 1) {
        bit >>= 1;
        n++;
    }
    return n;
}

void ask(usb_hub &h, usb_hub_request *out, hub_asked what, uint8_t port, usb_hub_request r)
{
    h.asked = what;
    h.asked_port = port;
    *out = r;
}

bool resetting(const hub_port &p)
{
    return p.state == PORT_RESETTING || p.state == PORT_RECOVERING;
}

// A device that went through a port's reset answers at address 0 until it
// has an address of its own. Where it will not get one, its port is
// switched off, and only then is address 0 free for the next reset on the
// controller.
void release_address_when_quiet(usb_hub &h)
{
    for (int port = 1; port <= h.info.ports; port++)
        if (resetting(h.ports[port]) || h.ports[port].disable)
            return;
    usb_device_release_address(h.device->controller, h.device);
}

bool behind(const usb_device *d, const usb_device *top)
{
    for (; d; d = d->parent)
        if (d == top)
            return true;
    return false;
}

// The port's device goes (and everything behind it). Address 0, if one of
// them has it, becomes the hub's: whatever answers there may still hear
// the bus until the port is switched off or found empty.
void let_go(usb_hub &h, hub_port &p)
{
    usb_device *child = p.device;
    p.device = nullptr;
    if (!child)
        return;
    usb_device_controller *c = h.device->controller;
    if (behind(c->addressing, child))
        c->addressing = h.device;
    child->parent = nullptr; // it no longer tells this hub when it is gone
    usb_device_detach(child);
}

// The port's device is not served, though still plugged in (a reason is
// said where there is one): the port is switched off, and stays left
// until it is pulled out.
void leave(usb_hub &h, int port, const char *why)
{
    hub_port &p = h.ports[port];
    if (why)
        note(h, static_cast<uint8_t>(port), why);
    let_go(h, p);
    p.state = PORT_LEFT;
    p.disable = true;
}

void take_up(usb_hub &h, int port)
{
    hub_port &p = h.ports[port];
    usb_device *child = usb_device_attach(h.device->controller, h.device,
                                          static_cast<uint8_t>(port), p.speed);
    if (!child) {
        leave(h, port, "too many devices");
        return;
    }
    p.device = child;
    p.state = PORT_SERVING;
}

void start_debounce(usb_hub &h, hub_port &p)
{
    p.state = PORT_DEBOUNCING;
    p.until = now_of(h) + DEBOUNCE;
    usb_device_wake(h.device, p.until);
}

void port_status_read(usb_hub &h, int port, const uint8_t *answer, size_t length)
{
    hub_port &p = h.ports[port];
    usb_hub_port_status s;
    if (!usb_hub_read_port_status(answer, length, &s)) {
        leave(h, port, "refused a request");
        return;
    }
    p.clear = s.change & PORT_CHANGES;
    // Gone, or another device in place of the one we had (or gave up). A
    // port in its reset is switched off all the same: whatever the hub
    // says, nothing may stay at address 0.
    bool replaced = s.change & PORT_CHANGE_CONNECTION && p.state != PORT_DEBOUNCING &&
                    p.state != PORT_EMPTY;
    if (!(s.status & USB_HUB_PORT_CONNECTION) || replaced) {
        let_go(h, p);
        p.disable = p.disable || resetting(p);
        p.state = PORT_EMPTY;
        if (!(s.status & USB_HUB_PORT_CONNECTION))
            return;
    }
    switch (p.state) {
    case PORT_EMPTY: start_debounce(h, p); break;
    case PORT_DEBOUNCING:
        if (s.change & PORT_CHANGE_CONNECTION)
            start_debounce(h, p);
        break;
    case PORT_RESETTING:
        if (s.status & USB_HUB_PORT_RESET)
            break; // not done yet
        if (!(s.status & USB_HUB_PORT_ENABLE)) {
            leave(h, port, "no answer");
            break;
        }
        p.speed = s.status & USB_HUB_PORT_LOW_SPEED    ? USB_DEVICE_SPEED_LOW
                  : s.status & USB_HUB_PORT_HIGH_SPEED ? USB_DEVICE_SPEED_HIGH
                                                       : USB_DEVICE_SPEED_FULL;
        p.state = PORT_RECOVERING;
        p.until = now_of(h) + RESET_RECOVERY;
        usb_device_wake(h.device, p.until);
        break;
    case PORT_SERVING:
        // The hub switched the port off: an error on its wire.
        if (s.change & PORT_CHANGE_ENABLE && !(s.status & USB_HUB_PORT_ENABLE))
            leave(h, port, "the port failed");
        break;
    default: break;
    }
}

// The ports' waits that have ended move on; the next one to end wakes the hub.
void check_times(usb_hub &h)
{
    uint32_t now = now_of(h);
    for (int port = 1; port <= h.info.ports; port++) {
        hub_port &p = h.ports[port];
        bool waits = p.state == PORT_DEBOUNCING || p.state == PORT_RESETTING ||
                     p.state == PORT_RECOVERING;
        if (!waits)
            continue;
        if (!due(now, p.until)) {
            usb_device_wake(h.device, p.until);
            continue;
        }
        if (p.state == PORT_DEBOUNCING) {
            p.state = PORT_WAITING;
        } else if (p.state == PORT_RECOVERING) {
            take_up(h, port);
        } else {
            leave(h, port, "no answer");
        }
    }
}

bool running_request(usb_hub &h, usb_hub_request *out)
{
    for (uint8_t port = 1; port <= h.info.ports; port++)
        if (h.ports[port].disable) {
            ask(h, out, ASKED_DISABLE, port, {REQUEST_PORT, CLEAR_FEATURE, PORT_ENABLE, port, 0});
            return true;
        }
    if (h.hub_clear) {
        h.asked_bit = lowest_bit(h.hub_clear);
        ask(h, out, ASKED_HUB_CLEAR, 0, {REQUEST_HUB, CLEAR_FEATURE, bit_number(h.asked_bit), 0, 0});
        return true;
    }
    if (h.check_hub) {
        h.check_hub = false;
        ask(h, out, ASKED_HUB_STATUS, 0, {REQUEST_HUB_IN, GET_STATUS, 0, 0, STATUS_BYTES});
        return true;
    }
    for (uint8_t port = 1; port <= h.info.ports; port++) {
        hub_port &p = h.ports[port];
        if (p.clear) {
            h.asked_bit = lowest_bit(p.clear);
            uint16_t feature = static_cast<uint16_t>(PORT_CHANGE_FEATURES + bit_number(h.asked_bit));
            ask(h, out, ASKED_PORT_CLEAR, port, {REQUEST_PORT, CLEAR_FEATURE, feature, port, 0});
            return true;
        }
    }
    for (uint8_t port = 1; port <= h.info.ports; port++) {
        hub_port &p = h.ports[port];
        if (p.check) {
            p.check = false;
            ask(h, out, ASKED_PORT_STATUS, port, {REQUEST_PORT_IN, GET_STATUS, 0, port, STATUS_BYTES});
            return true;
        }
    }
    check_times(h);
    usb_device_controller *c = h.device->controller;
    if (c->addressing == h.device)
        release_address_when_quiet(h);
    for (uint8_t port = 1; port <= h.info.ports; port++) {
        hub_port &p = h.ports[port];
        if (p.state != PORT_WAITING || c->addressing)
            continue;
        c->addressing = h.device;
        p.state = PORT_RESETTING;
        p.until = now_of(h) + RESET_TIMEOUT;
        usb_device_wake(h.device, p.until);
        ask(h, out, ASKED_RESET, port, {REQUEST_PORT, SET_FEATURE, PORT_RESET, port, 0});
        return true;
    }
    return false;
}

} // namespace

bool usb_hub_parse_descriptor(const uint8_t *descriptor, size_t length, usb_hub_info *out)
{
    *out = {};
    if (length < HUB_SHORTEST || descriptor[HUB_LENGTH] < HUB_SHORTEST ||
        descriptor[HUB_TYPE] != DESCRIPTOR_HUB || descriptor[HUB_PORTS] == 0)
        return false;
    uint8_t ports = descriptor[HUB_PORTS];
    out->ports = ports < USB_HUB_MAX_PORTS ? ports : USB_HUB_MAX_PORTS;
    out->think_time = static_cast<uint8_t>(le16(descriptor + HUB_CHARACTERISTICS) >> THINK_TIME_SHIFT &
                                           THINK_TIME);
    out->power_good = static_cast<uint16_t>(descriptor[HUB_POWER_GOOD] * POWER_GOOD_UNIT);
    return true;
}

bool usb_hub_read_port_status(const uint8_t *answer, size_t length, usb_hub_port_status *out)
{
    *out = {};
    if (length < STATUS_BYTES)
        return false;
    out->status = le16(answer);
    out->change = le16(answer + 2);
    return true;
}

usb_hub *usb_hub_attach(usb_device *device, const usb_hub_info &info)
{
    for (usb_hub &h : hubs) {
        if (h.phase != HUB_FREE)
            continue;
        h = {};
        h.device = device;
        h.info = info;
        h.phase = HUB_POWERING;
        return &h;
    }
    return nullptr;
}

// Each port is powered, then after the hub's own power-good time every
// port is looked at once: a device already there has no change to report.
bool usb_hub_next_request(usb_hub *h, usb_hub_request *out)
{
    switch (h->phase) {
    case HUB_POWERING:
        if (h->powered < h->info.ports) {
            uint8_t port = ++h->powered;
            ask(*h, out, ASKED_POWER, port, {REQUEST_PORT, SET_FEATURE, PORT_POWER, port, 0});
            return true;
        }
        h->phase = HUB_POWER_WAIT;
        h->power_until = now_of(*h) + h->info.power_good;
        [[fallthrough]];
    case HUB_POWER_WAIT:
        if (!due(now_of(*h), h->power_until)) {
            usb_device_wake(h->device, h->power_until);
            return false;
        }
        h->phase = HUB_RUNNING;
        for (int port = 1; port <= h->info.ports; port++)
            h->ports[port].check = true;
        [[fallthrough]];
    case HUB_RUNNING: return running_request(*h, out);
    default: return false;
    }
}

void usb_hub_request_done(usb_hub *h, const uint8_t *answer, size_t length)
{
    hub_asked asked = h->asked;
    h->asked = ASKED_NOTHING;
    hub_port &p = h->ports[h->asked_port];
    switch (asked) {
    case ASKED_HUB_STATUS: {
        usb_hub_port_status s;
        if (usb_hub_read_port_status(answer, length, &s))
            h->hub_clear = s.change & HUB_CHANGES;
        break;
    }
    case ASKED_HUB_CLEAR: h->hub_clear &= static_cast<uint16_t>(~h->asked_bit); break;
    case ASKED_PORT_STATUS: port_status_read(*h, h->asked_port, answer, length); break;
    case ASKED_PORT_CLEAR: p.clear &= static_cast<uint16_t>(~h->asked_bit); break;
    case ASKED_DISABLE: p.disable = false; break;
    default: break;
    }
}

void usb_hub_status_report(usb_hub *h, const uint8_t *report, size_t length)
{
    if (length == 0)
        return;
    if (report[0] & 1)
        h->check_hub = true;
    for (int port = 1; port <= h->info.ports; port++)
        if (static_cast<size_t>(port / 8) < length && report[port / 8] >> (port % 8) & 1)
            h->ports[port].check = true;
    usb_device_kick(h->device);
}

// A hub given up while still plugged in leaves address 0, if something
// behind it has it, to its own hub, which switches its port off first; a
// hub pulled out, or on a root port, frees it at once.
void usb_hub_detach(usb_hub *h)
{
    for (int port = 1; port <= h->info.ports; port++)
        let_go(*h, h->ports[port]);
    usb_device *d = h->device;
    usb_device_controller *c = d->controller;
    if (c->addressing == d && !d->unplugged && d->parent && d->parent->hub)
        c->addressing = d->parent;
    else
        usb_device_release_address(c, d);
    *h = {};
}

void usb_hub_child_gone(usb_hub *h, usb_device *child, bool still_plugged)
{
    for (int port = 1; port <= h->info.ports; port++) {
        hub_port &p = h->ports[port];
        if (p.device != child)
            continue;
        p.device = nullptr;
        p.state = still_plugged ? PORT_LEFT : PORT_EMPTY;
        p.disable = still_plugged;
    }
    usb_device_kick(h->device);
}

bool usb_hub_settled(const usb_hub *h)
{
    if (h->phase != HUB_RUNNING || h->hub_clear || h->check_hub)
        return false;
    for (int port = 1; port <= h->info.ports; port++) {
        const hub_port &p = h->ports[port];
        if (p.check || p.clear || p.disable ||
            (p.state != PORT_EMPTY && p.state != PORT_SERVING && p.state != PORT_LEFT))
            return false;
    }
    return true;
}

void usb_hub_forget(usb_hub *h)
{
    *h = {};
}
