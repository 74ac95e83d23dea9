#include "tests/host/fake_xhci.h"

#include <string.h>

#include "tests/host/fake_cpu.h"

namespace {

// Register layout of the fake: operational registers at 0x40, runtime at
// 0x1000, doorbells at 0x2000, the legacy capability at 0x100.
constexpr uint32_t OP = 0x40, RUNTIME = 0x1000, DOORBELLS = 0x2000, LEGACY = 0x100;
constexpr uint32_t PCI_PLACE = 4u << 11;   // 00:04.0
constexpr uint32_t OTHER_PLACE = 2u << 11; // 00:02.0, a display

constexpr uint32_t TYPE_SHIFT = 10;
constexpr uint32_t NORMAL = 1, SETUP = 2, DATA = 3, STATUS = 4, LINK = 6, ENABLE_SLOT = 9,
                   DISABLE_SLOT = 10, ADDRESS_DEVICE = 11, CONFIGURE_ENDPOINT = 12,
                   EVALUATE_CONTEXT = 13, RESET_ENDPOINT = 14, SET_DEQUEUE = 16;
constexpr uint32_t TRANSFER_EVENT = 32, COMMAND_EVENT = 33, PORT_EVENT = 34,
                   HOST_CONTROLLER_EVENT = 37;
constexpr uint32_t SUCCESS = 1, STALL = 6, NO_SLOTS = 9, SHORT_PACKET = 13, EVENT_RING_FULL = 21;

uint32_t *at(uint32_t address)
{
    return reinterpret_cast<uint32_t *>(uintptr_t{address});
}

uint32_t type_of(const uint32_t *trb)
{
    return trb[3] >> TYPE_SHIFT & 0x3F;
}

std::vector<uint8_t> config(uint8_t subclass, uint8_t protocol, uint16_t report_length,
                            uint8_t packet, uint8_t interval)
{
    std::vector<uint8_t> c = {
        9, 2, 34, 0, 1, 1, 0, 0xA0, 50,                     // configuration 1
        9, 4, 0, 0, 1, 3, subclass, protocol, 0,            // interface 0: HID
        9, 0x21, 0x01, 0x01, 0, 1, 0x22,                    // HID descriptor
        static_cast<uint8_t>(report_length), static_cast<uint8_t>(report_length >> 8),
        7, 5, 0x81, 3, packet, 0, interval,                 // endpoint 1 IN, interrupt
    };
    return c;
}

std::vector<uint8_t> device_descriptor(uint16_t product)
{
    return {18, 1, 0x00, 0x02, 0, 0, 0, 8, 0x27, 0x06,
            static_cast<uint8_t>(product), static_cast<uint8_t>(product >> 8),
            0, 0, 1, 2, 3, 1};
}

} // namespace

fake_usb_device fake_usb_keyboard()
{
    fake_usb_device d;
    d.device_descriptor = device_descriptor(0x0001);
    d.report_descriptor = {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0xC0};
    d.config_descriptor = config(1, 1, static_cast<uint16_t>(d.report_descriptor.size()), 8, 10);
    return d;
}

fake_usb_device fake_usb_mouse()
{
    fake_usb_device d;
    d.device_descriptor = device_descriptor(0x0002);
    // Relative X and Y: not a tablet, served in the boot protocol.
    d.report_descriptor = {
        0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x01, 0xA1, 0x00,
        0x05, 0x09, 0x19, 0x01, 0x29, 0x03, 0x15, 0x00, 0x25, 0x01,
        0x95, 0x03, 0x75, 0x01, 0x81, 0x02, 0x95, 0x01, 0x75, 0x05, 0x81, 0x01,
        0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x15, 0x81, 0x25, 0x7F,
        0x75, 0x08, 0x95, 0x02, 0x81, 0x06, 0xC0, 0xC0,
    };
    d.config_descriptor = config(1, 2, static_cast<uint16_t>(d.report_descriptor.size()), 4, 10);
    return d;
}

fake_usb_device fake_usb_tablet()
{
    fake_usb_device d;
    d.device_descriptor = device_descriptor(0x0003);
    // Three buttons, five bits of padding, X and Y from 0 to 32767, a wheel.
    d.report_descriptor = {
        0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x01, 0xA1, 0x00,
        0x05, 0x09, 0x19, 0x01, 0x29, 0x03, 0x15, 0x00, 0x25, 0x01,
        0x95, 0x03, 0x75, 0x01, 0x81, 0x02, 0x95, 0x01, 0x75, 0x05, 0x81, 0x01,
        0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x15, 0x00, 0x26, 0xFF, 0x7F,
        0x35, 0x00, 0x46, 0xFF, 0x7F, 0x75, 0x10, 0x95, 0x02, 0x81, 0x02,
        0x05, 0x01, 0x09, 0x38, 0x15, 0x81, 0x25, 0x7F, 0x35, 0x00, 0x45, 0x00,
        0x75, 0x08, 0x95, 0x01, 0x81, 0x06, 0xC0, 0xC0,
    };
    d.config_descriptor = config(0, 0, static_cast<uint16_t>(d.report_descriptor.size()), 8, 10);
    return d;
}

fake_usb_device fake_usb_storage()
{
    fake_usb_device d;
    d.device_descriptor = device_descriptor(0x0004);
    d.config_descriptor = {9, 2, 23, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 2, 8, 6, 0x50, 0,
                           7, 5, 0x81, 2, 64, 0, 0};
    return d;
}

fake_xhci::fake_xhci() = default;

fake_xhci::~fake_xhci()
{
    machine.on_mmio_read = nullptr;
    machine.on_mmio_write = nullptr;
    machine.on_read_wide = nullptr;
    machine.on_write = nullptr;
}

void fake_xhci::install()
{
    legacy = 1 | (firmware_owned ? 1u << 16 : 0);
    machine.on_mmio_read = [this](uint32_t address) { return read(address); };
    machine.on_mmio_write = [this](uint32_t address, uint32_t value) { write(address, value); };
    if (bar_above_4g)
        bar_high = 1;
    machine.on_write = [this](uint16_t port, uint32_t value, int width) {
        if (port == 0xCF8 && width == 4) {
            pci_address = value;
            return;
        }
        if (port != 0xCFC || width != 4)
            return;
        uint32_t place = pci_address & 0x00FFFF00, offset = pci_address & 0xFC;
        if (place == OTHER_PLACE && offset == 0x10)
            other_sizing = value == 0xFFFFFFFF;
        if (place != PCI_PLACE)
            return;
        if (offset == 0x04)
            pci_command = value;
        else if (offset == 0x10 && value == 0xFFFFFFFF)
            sizing = true;
        else if (offset == 0x10) {
            sizing = false;
            bar_low = (value & ~0xFu) | 0x4;
        } else if (offset == 0x14)
            bar_high = value;
    };
    machine.on_read_wide = [this](uint16_t port, int width) -> uint32_t {
        if (port == 0xCFC && width == 4)
            return pci_read(pci_address);
        return width == 2 ? 0xFFFF : 0xFFFFFFFF;
    };
}

uint32_t fake_xhci::pci_read(uint32_t address)
{
    if ((address & 0x00FFFF00) == OTHER_PLACE && other_bar) {
        switch (address & 0xFC) {
        case 0x00: return 0x11111234;
        case 0x10: return other_sizing ? ~(other_bar_size - 1) | 0x8 : other_bar | 0x8;
        default: return 0;
        }
    }
    if ((address & 0x00FFFF00) != PCI_PLACE)
        return 0xFFFFFFFF;
    switch (address & 0xFC) {
    case 0x00: return 0x000D1B36; // QEMU's xHCI
    case 0x04: return pci_command;
    case 0x08: return 0x0C033001;
    case 0x0C: return 0;
    case 0x10: return sizing ? ~(REGISTER_SIZE - 1) | 0x4 : bar_low;
    case 0x14: return bar_high;
    default: return 0;
    }
}

void fake_xhci::plug(int port, fake_usb_device device)
{
    port_state &p = ports[port - 1];
    p = {};
    p.device = std::move(device);
    p.connected = true;
    p.changes |= 1u << 17;
    // A USB 3 device's port enables itself.
    p.enabled = p.device.speed == 4;
    port_event(port);
}

void fake_xhci::unplug(int port)
{
    port_state &p = ports[port - 1];
    p.connected = p.enabled = false;
    p.changes |= 1u << 17;
    port_event(port);
}

bool fake_xhci::slot_in_use(int port) const
{
    for (int slot = 1; slot <= SLOTS; slot++)
        if (slot_ports[slot] == port)
            return true;
    return false;
}

void fake_xhci::send_report(int port, std::vector<uint8_t> report)
{
    ports[port - 1].device.reports.push_back(std::move(report));
    deliver_reports(port);
}

std::vector<uint32_t> fake_xhci::scratchpad_pages() const
{
    std::vector<uint32_t> pages;
    if (!dcbaap)
        return pages;
    uint32_t array = at(dcbaap)[0];
    for (uint32_t i = 0; array && i < scratchpads; i++)
        pages.push_back(at(array)[2 * i]);
    return pages;
}

uint32_t fake_xhci::portsc(int port) const
{
    const port_state &p = ports[port - 1];
    return (p.connected ? 1u : 0) | (p.enabled ? 2u : 0) | 1u << 9 |
           (p.connected ? uint32_t{p.device.speed} << 10 : 0) | p.changes;
}

uint32_t fake_xhci::read(uint32_t address)
{
    if (bar_high || address - base() >= REGISTER_SIZE || !(pci_command & 0x2))
        return 0xFFFFFFFF; // nothing decodes the address
    uint32_t offset = address - base();
    switch (offset) {
    case 0x00: return 0x01000000 | OP;
    case 0x04: return SLOTS | 1u << 8 | uint32_t{PORTS} << 24;
    case 0x08: return (scratchpads >> 5 & 0x1F) << 21 | (scratchpads & 0x1F) << 27;
    case 0x10: return (LEGACY / 4) << 16 | (context_64 ? 1u << 2 : 0);
    case 0x14: return DOORBELLS;
    case 0x18: return RUNTIME;
    case LEGACY: return legacy;
    case LEGACY + 4: return legacy_control;
    case OP + 0x00: return usbcmd;
    case OP + 0x04: return (running ? 0 : 1u) | 1u << 3;
    case OP + 0x08: return 1; // 4 KiB pages
    case OP + 0x38: return config;
    }
    if (offset >= OP + 0x400 && offset < OP + 0x400 + 0x10 * PORTS && offset % 0x10 == 0)
        return portsc(1 + (offset - OP - 0x400) / 0x10);
    return 0;
}

void fake_xhci::write(uint32_t address, uint32_t value)
{
    if (bar_high || address - base() >= REGISTER_SIZE || !(pci_command & 0x2))
        return;
    uint32_t offset = address - base();
    if (offset == LEGACY) {
        legacy = (legacy & 1u << 16) | (value & ~(1u << 16) & ~0xFFFFu) | 1;
        if (legacy & 1u << 24 && firmware_releases)
            legacy &= ~(1u << 16);
        else if (!(value & 1u << 16))
            legacy &= ~(1u << 16); // the driver's word, when it takes it by force
        return;
    }
    if (offset == LEGACY + 4) {
        legacy_control = (value & 0xFFFF) | (legacy_control & ~value & 0xE0000000);
        return;
    }
    if (offset == OP) {
        if (value & 2) {
            if (resets)
                reset();
            usbcmd = resets ? 0 : 2;
            return;
        }
        usbcmd = value;
        if (value & 1 && !running) {
            running = true;
            const uint32_t *segment = memory(erstba, "the event ring segment table");
            event_base = segment ? segment[0] : 0;
            event_size = segment ? segment[2] & 0xFFFF : 0;
            if (segment && !event_base)
                fault("an event ring at address 0");
            event_enqueue = event_unread = 0;
            event_cycle = 1;
            ring_full_told = false;
            backlog.clear();
        } else if (!(value & 1)) {
            running = false;
        }
        return;
    }
    if (offset == OP + 0x18) {
        crcr = value;
        commands = {value & ~0x3Fu, value & 1, false, true};
        return;
    }
    if (offset == OP + 0x30) {
        dcbaap = value;
        return;
    }
    if (offset == OP + 0x38) {
        config = value;
        return;
    }
    if (offset == RUNTIME + 0x28) {
        erstsz = value;
        return;
    }
    if (offset == RUNTIME + 0x30) {
        erstba = value;
        return;
    }
    if (offset == RUNTIME + 0x38) {
        erdp = value;
        events_read(value);
        return;
    }
    if (offset >= OP + 0x400 && offset < OP + 0x400 + 0x10 * PORTS && offset % 0x10 == 0) {
        write_portsc(1 + (offset - OP - 0x400) / 0x10, value);
        return;
    }
    if (offset >= DOORBELLS && offset < DOORBELLS + 4 * (SLOTS + 1)) {
        uint32_t slot = (offset - DOORBELLS) / 4;
        if (!running)
            return;
        if (slot == 0) {
            run_commands();
        } else if (int port = slot_ports[slot]; port > 0) {
            port_state &p = ports[port - 1];
            ring_state &ring = value == 1 ? p.control : p.interrupt;
            if (!ring.enabled) {
                // A real controller ignores it; the driver should not have asked.
                fault("a doorbell for an endpoint without a ring");
            } else if (value == 1) {
                run_control(port);
            } else {
                p.interrupt.armed = true;
                deliver_reports(port);
            }
        }
    }
}

void fake_xhci::write_portsc(int port, uint32_t value)
{
    port_state &p = ports[port - 1];
    p.changes &= ~(value & 0x7Fu << 17);
    if (value & 2)
        p.enabled = false; // written 1, the enable bit disables
    if (value & 1u << 4 && p.connected) {
        p.enabled = true;
        p.changes |= 1u << 21;
        port_event(port);
    }
}

void fake_xhci::reset()
{
    running = false;
    usbcmd = config = crcr = dcbaap = erstsz = erstba = erdp = 0;
    for (int slot = 0; slot <= SLOTS; slot++)
        slot_ports[slot] = 0;
    for (int i = 0; i < PORTS; i++) {
        port_state &p = ports[i];
        p.enabled = p.device.speed == 4 && p.connected;
        p.changes = p.connected ? 1u << 17 : 0;
        p.slot = 0;
        p.halted = false;
        p.control = p.interrupt = {};
    }
}

void fake_xhci::fault(const std::string &what)
{
    faults.push_back(what);
}

uint32_t *fake_xhci::memory(uint32_t address, const char *what)
{
    if (address == 0) {
        fault(std::string(what) + " at address 0");
        return nullptr;
    }
    return at(address);
}

// A real controller keeps one place free; when only that one is left, it
// writes an Event Ring Full error there and makes no more events until the
// driver has moved its dequeue pointer on. Nothing the driver has not read
// is ever written over.
void fake_xhci::write_event(const std::array<uint32_t, 4> &event)
{
    uint32_t *trb = at(event_base + 16 * event_enqueue);
    trb[0] = event[0];
    trb[1] = event[1];
    trb[2] = event[2];
    trb[3] = (event[3] & ~1u) | event_cycle;
    event_unread++;
    if (++event_enqueue == event_size) {
        event_enqueue = 0;
        event_cycle ^= 1;
    }
}

void fake_xhci::post(uint32_t p0, uint32_t p1, uint32_t status, uint32_t control)
{
    if (!running || event_size == 0 || event_base == 0)
        return;
    std::array<uint32_t, 4> event = {p0, p1, status, control};
    if (!backlog.empty() || event_unread + 2 > event_size) {
        backlog.push_back(event);
        if (!ring_full_told && event_unread + 1 == event_size) {
            write_event({0, 0, EVENT_RING_FULL << 24, HOST_CONTROLLER_EVENT << TYPE_SHIFT});
            ring_full_told = true;
        }
        return;
    }
    write_event(event);
}

// The driver's new dequeue pointer: the places before it are read.
void fake_xhci::events_read(uint32_t pointer)
{
    uint32_t address = pointer & ~0xFu;
    if (!running || event_size == 0)
        return;
    if (address < event_base || address >= event_base + 16 * event_size) {
        fault("an event ring dequeue pointer outside the ring");
        return;
    }
    uint32_t dequeue = (address - event_base) / 16;
    event_unread = (event_enqueue + event_size - dequeue) % event_size;
    if (event_unread == 0 && ring_full_told)
        ring_full_told = false;
    while (!backlog.empty() && event_unread + 2 <= event_size) {
        write_event(backlog.front());
        backlog.pop_front();
    }
    if (backlog.empty())
        ring_full_told = false;
}

void fake_xhci::port_event(int port)
{
    post(uint32_t(port) << 24, 0, SUCCESS << 24, PORT_EVENT << TYPE_SHIFT);
}

// The next TRB the driver has handed over on a ring, links followed; null
// when there is none.
uint32_t *fake_xhci::next_trb(ring_state &ring)
{
    for (int hops = 0; hops < 2; hops++) {
        uint32_t *trb = memory(ring.dequeue, "a transfer or command ring");
        if (!trb)
            return nullptr;
        if ((trb[3] & 1) != ring.cycle)
            return nullptr;
        if (type_of(trb) != LINK)
            return trb;
        ring.dequeue = trb[0];
        if (trb[3] & 2)
            ring.cycle ^= 1;
    }
    return nullptr;
}

void fake_xhci::run_commands()
{
    while (uint32_t *trb = next_trb(commands)) {
        uint32_t address = commands.dequeue;
        commands.dequeue += 16;
        uint32_t slot = 0;
        uint32_t code = SUCCESS;
        switch (type_of(trb)) {
        case ENABLE_SLOT:
            code = NO_SLOTS;
            for (uint32_t s = 1; s <= config && s <= SLOTS; s++)
                if (!slot_ports[s] && s != 0) {
                    slot_ports[s] = -1; // taken, no device yet
                    slot = s;
                    code = SUCCESS;
                    break;
                }
            break;
        default:
            slot = trb[3] >> 24;
            code = command(trb);
        }
        post(address, 0, code << 24, COMMAND_EVENT << TYPE_SHIFT | slot << 24);
    }
}

uint32_t fake_xhci::command(const uint32_t *trb)
{
    uint32_t slot = trb[3] >> 24;
    if (slot == 0 || slot > SLOTS || !slot_ports[slot])
        return 11; // slot not enabled
    bool needs_input = type_of(trb) == ADDRESS_DEVICE || type_of(trb) == EVALUATE_CONTEXT ||
                       type_of(trb) == CONFIGURE_ENDPOINT;
    const uint32_t *input = needs_input ? memory(trb[0], "an input context") : nullptr;
    if (needs_input && !input)
        return 5; // TRB error
    auto ctx = [&](int index) { return input + index * context_size() / 4; };
    switch (type_of(trb)) {
    case ADDRESS_DEVICE: {
        int port = ctx(1)[1] >> 16 & 0xFF;
        if (port < 1 || port > PORTS || !ports[port - 1].connected)
            return 4; // transaction error: nobody there
        slot_ports[slot] = port;
        port_state &p = ports[port - 1];
        p.slot = static_cast<int>(slot);
        p.control = {ctx(2)[2] & ~0xFu, ctx(2)[2] & 1, false, true};
        return SUCCESS;
    }
    case EVALUATE_CONTEXT:
    case CONFIGURE_ENDPOINT: {
        if (slot_ports[slot] < 1)
            return 19; // context state error
        port_state &p = ports[slot_ports[slot] - 1];
        uint32_t add = ctx(0)[1];
        for (int index = 2; index < 32; index++)
            if (add & 1u << index) {
                p.interrupt = {ctx(index + 1)[2] & ~0xFu, ctx(index + 1)[2] & 1, false, true};
                p.interrupt_index = index;
            }
        return SUCCESS;
    }
    case RESET_ENDPOINT:
    case SET_DEQUEUE: {
        if (slot_ports[slot] < 1 || (trb[3] >> 16 & 0x1F) != 1)
            return 5;
        port_state &p = ports[slot_ports[slot] - 1];
        if (type_of(trb) == RESET_ENDPOINT) {
            if (!p.halted)
                return 19; // context state error: it was not halted
            p.halted = false;
        } else {
            if (p.halted)
                return 19;
            p.control = {trb[0] & ~0xFu, trb[0] & 1, false, true};
        }
        return SUCCESS;
    }
    case DISABLE_SLOT:
        if (slot_ports[slot] > 0)
            ports[slot_ports[slot] - 1].slot = 0;
        slot_ports[slot] = 0;
        return SUCCESS;
    default:
        return 5; // TRB error
    }
}

void fake_xhci::run_control(int port)
{
    port_state &p = ports[port - 1];
    fake_usb_device &d = p.device;
    while (!p.halted && p.connected) {
        ring_state before = p.control;
        uint32_t *setup = next_trb(p.control);
        if (!setup || type_of(setup) != SETUP)
            return;
        uint32_t setup_address = p.control.dequeue;
        p.control.dequeue += 16;
        uint32_t *data = next_trb(p.control);
        uint32_t data_address = 0;
        if (data && type_of(data) == DATA) {
            data_address = p.control.dequeue;
            p.control.dequeue += 16;
        } else {
            data = nullptr;
        }
        uint32_t *status = next_trb(p.control);
        if (!status || type_of(status) != STATUS || d.silent) {
            p.control = before; // not all handed over yet, or never answered
            return;
        }
        uint32_t status_address = p.control.dequeue;
        p.control.dequeue += 16;

        std::array<uint8_t, 8> packet;
        memcpy(packet.data(), setup, 8);
        d.requests.push_back(packet);
        uint8_t request = packet[1];
        uint8_t type = packet[3];
        if (request == d.stall_request) {
            p.halted = true;
            post(data ? data_address : setup_address, 0, STALL << 24,
                 TRANSFER_EVENT << TYPE_SHIFT | 1u << 16 | uint32_t(p.slot) << 24);
            return;
        }
        if (data && request == 6) {
            const std::vector<uint8_t> *source = type == 1   ? &d.device_descriptor
                                                 : type == 2 ? &d.config_descriptor
                                                 : type == 0x22 ? &d.report_descriptor
                                                                : nullptr;
            uint32_t length = data[2] & 0x1FFFF;
            uint32_t n = source && source->size() < length ? static_cast<uint32_t>(source->size())
                         : source                          ? length
                                                           : 0;
            uint8_t *buffer = reinterpret_cast<uint8_t *>(memory(data[0], "a data stage's buffer"));
            if (buffer && n)
                memcpy(buffer, source->data(), n);
        }
        post(status_address, 0, SUCCESS << 24,
             TRANSFER_EVENT << TYPE_SHIFT | 1u << 16 | uint32_t(p.slot) << 24);
    }
}

void fake_xhci::deliver_reports(int port)
{
    port_state &p = ports[port - 1];
    while (p.interrupt.armed && p.connected && !p.device.reports.empty()) {
        uint32_t *trb = next_trb(p.interrupt);
        if (!trb || type_of(trb) != NORMAL)
            return;
        uint32_t address = p.interrupt.dequeue;
        p.interrupt.dequeue += 16;
        std::vector<uint8_t> report = std::move(p.device.reports.front());
        p.device.reports.pop_front();
        uint32_t length = trb[2] & 0x1FFFF;
        uint32_t n = report.size() < length ? static_cast<uint32_t>(report.size()) : length;
        uint8_t *buffer = reinterpret_cast<uint8_t *>(memory(trb[0], "a report's buffer"));
        if (buffer && n)
            memcpy(buffer, report.data(), n);
        uint32_t code = n < length ? SHORT_PACKET : SUCCESS;
        post(address, 0, code << 24 | (length - n),
             TRANSFER_EVENT << TYPE_SHIFT | p.interrupt_index << 16 | uint32_t(p.slot) << 24);
    }
}
