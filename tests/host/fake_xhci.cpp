/*
 * Simulates xHCI controllers on a PCI bus and the tree of USB devices behind them, all
 * synchronously inside the driver's own register accesses. fake_usb_bus routes port and MMIO
 * accesses to a controller; a doorbell makes it walk the command or transfer ring in memory, act
 * on it and post events. Devices are named by their path of ports, such as "2.3.1", and slot_nodes
 * links a slot to such a path. Driver mistakes the model notices are collected by fault(), mostly
 * without stopping the run. The driver must set up the event ring before it sets the run bit,
 * since the ring is read at that moment.
 */
#include "tests/host/fake_xhci.h"

#include <string.h>

#include <algorithm>

#include "tests/host/fake_cpu.h"

namespace {

// Register layout of the fake: operational registers at 0x40, runtime at
// 0x1000, doorbells at 0x2000, the legacy capability at 0x100.
constexpr uint32_t OP = 0x40, RUNTIME = 0x1000, DOORBELLS = 0x2000, LEGACY = 0x100;
constexpr uint32_t FIRST_DEVICE = 4;   // 00:04.0, then 00:05.0 ...
constexpr uint32_t OTHER_PLACE = 2u << 11; // 00:02.0, a display
constexpr uint32_t FIRST_OLDER = 0x10; // 00:10.0 ...

// A TRB keeps its type in bits 15 to 10 of its fourth word; type_of() takes it out and the events
// put it in.
constexpr uint32_t TYPE_SHIFT = 10;
constexpr uint32_t NORMAL = 1, SETUP = 2, DATA = 3, STATUS = 4, LINK = 6, ENABLE_SLOT = 9,
                   DISABLE_SLOT = 10, ADDRESS_DEVICE = 11, CONFIGURE_ENDPOINT = 12,
                   EVALUATE_CONTEXT = 13, RESET_ENDPOINT = 14, STOP_ENDPOINT = 15,
                   SET_DEQUEUE = 16;
constexpr uint32_t TRANSFER_EVENT = 32, COMMAND_EVENT = 33, PORT_EVENT = 34,
                   HOST_CONTROLLER_EVENT = 37;
constexpr uint32_t SUCCESS = 1, TRANSACTION_ERROR = 4, TRB_ERROR = 5, STALL = 6, NO_SLOTS = 9,
                   SLOT_NOT_ENABLED = 11, SHORT_PACKET = 13, CONTEXT_STATE_ERROR = 19,
                   EVENT_RING_FULL = 21, STOPPED_LENGTH_INVALID = 27;
// Set in a data stage TRB, this asks for an event when the device sends less than the buffer
// holds; run_control() looks at it.
constexpr uint32_t ISP = 1u << 2;

// Hub port bits.
constexpr uint16_t HUB_CONNECTION = 1u << 0, HUB_ENABLE = 1u << 1,
                   HUB_POWER = 1u << 8, HUB_LOW_SPEED = 1u << 9, HUB_HIGH_SPEED = 1u << 10;
constexpr uint16_t HUB_C_CONNECTION = 1u << 0, HUB_C_ENABLE = 1u << 1, HUB_C_RESET = 1u << 4;

uint32_t *at(uint32_t address)
{
    // Addresses the driver programs are used directly as host pointers, so its rings and contexts
    // must lie in the low 4 GiB.
    return reinterpret_cast<uint32_t *>(uintptr_t{address});
}

uint32_t type_of(const uint32_t *trb)
{
    return trb[3] >> TYPE_SHIFT & 0x3F;
}

bool halting(uint8_t code)
{
    // After one of these codes deliver() halts the endpoint and leaves its ring at the failed TRB.
    // Any other code just completes the TRB and goes on.
    return code == 3 || code == 4 || code == 6 || code == 18;
}

std::string parent_of(const std::string &where)
{
    // "2.3.1" gives "2.3", and a root port such as "2" gives the empty string, which callers take
    // as the sign that no hub is above.
    size_t dot = where.rfind('.');
    return dot == std::string::npos ? "" : where.substr(0, dot);
}

int last_port(const std::string &where)
{
    size_t dot = where.rfind('.');
    // "2.3.1" gives 1. std::stoi throws on text that is no number, so the "-" of a slot without a
    // device must not come here.
    return std::stoi(dot == std::string::npos ? where : where.substr(dot + 1));
}

// The ports a hub has, as far as the fake models them (15, all a route
// string can name); 0 for a descriptor too short to say.
int hub_ports(const fake_usb_device &d)
{
    return d.hub_descriptor.size() > 2 ? std::min<int>(d.hub_descriptor[2], 15) : 0;
}

int root_of(const std::string &where)
{
    return std::stoi(where.substr(0, where.find('.')));
}

std::vector<uint8_t> hid_config(uint8_t subclass, uint8_t protocol, uint16_t report_length,
                                uint8_t packet, uint8_t interval)
{
    // The total length of 34 is 9 + 9 + 9 + 7, the four descriptors below. It has to be changed
    // with them, as a driver reads the configuration by that length.
    return {
        9, 2, 34, 0, 1, 1, 0, 0xA0, 50,                     // configuration 1
        9, 4, 0, 0, 1, 3, subclass, protocol, 0,            // interface 0: HID
        9, 0x21, 0x01, 0x01, 0, 1, 0x22,                    // HID descriptor
        static_cast<uint8_t>(report_length), static_cast<uint8_t>(report_length >> 8),
        7, 5, 0x81, 3, packet, 0, interval,                 // endpoint 1 IN, interrupt
    };
}

std::vector<uint8_t> device_descriptor(uint16_t product, uint8_t device_class = 0,
                                       uint8_t protocol = 0, uint8_t packet = 8)
{
    // Byte 7 is the packet size of endpoint 0. The product number goes in low byte first, like the
    // other 16-bit fields.
    return {18, 1, 0x00, 0x02, device_class, 0, protocol, packet, 0x27, 0x06,
            static_cast<uint8_t>(product), static_cast<uint8_t>(product >> 8),
            0, 0, 1, 2, 3, 1};
}

const std::vector<uint8_t> KEYBOARD_REPORT = {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0xC0};
// Relative X and Y: not a tablet, served in the boot protocol.
const std::vector<uint8_t> MOUSE_REPORT = {
    0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x01, 0xA1, 0x00,
    0x05, 0x09, 0x19, 0x01, 0x29, 0x03, 0x15, 0x00, 0x25, 0x01,
    0x95, 0x03, 0x75, 0x01, 0x81, 0x02, 0x95, 0x01, 0x75, 0x05, 0x81, 0x01,
    0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x15, 0x81, 0x25, 0x7F,
    0x75, 0x08, 0x95, 0x02, 0x81, 0x06, 0xC0, 0xC0,
};

} // namespace

// The bus every installed controller is on, and the hooks of the fake
// machine that lead to them.
struct fake_usb_bus {
    // The pointers are not owned: install() adds a controller and its destructor takes it out.
    static std::vector<fake_xhci *> controllers;
    static std::vector<uint32_t> older; // class codes
    static int older_writes;
    // Keeps what was last written to port 0xCF8; the next access to 0xCFC refers to it.
    static uint32_t address;
    static bool other_sizing;

    static fake_xhci *at_place(uint32_t place)
    {
        for (fake_xhci *x : controllers)
            if (x->pci_place() == place)
                return x;
        return nullptr;
    }

    static fake_xhci *at_address(uint32_t address)
    {
        // The unsigned subtraction tests both ends at once, as an address below the base wraps to
        // a large number. A controller with a non-zero upper BAR half sits above 4 GiB, where no
        // 32-bit address reaches it.
        for (fake_xhci *x : controllers)
            if (!x->bar_high && address - x->base() < fake_xhci::REGISTER_SIZE)
                return x;
        return nullptr;
    }

    static uint32_t read_config()
    {
        uint32_t place = address & 0x00FFFF00, offset = address & 0xFC;
        if (fake_xhci *x = at_place(place))
            return x->pci_read(static_cast<uint8_t>(offset));
        fake_xhci *first = controllers.empty() ? nullptr : controllers.front();
        if (place == OTHER_PLACE && first && first->other_bar) {
            switch (offset) {
            case 0x00: return 0x11111234;
            case 0x10:
                // After all ones were written the size comes back as a mask, otherwise the
                // address. Bit 3 marks the memory as prefetchable in both cases.
                return other_sizing ? ~(first->other_bar_size - 1) | 0x8 : first->other_bar | 0x8;
            default: return 0;
            }
        }
        uint32_t device = place >> 11;
        // Older controllers have only function 0 and take consecutive device numbers from 0x10.
        // The second one added is device 0x11 and reports product 0x2011.
        if ((place & 0x7FF) == 0 && device >= FIRST_OLDER && device - FIRST_OLDER < older.size()) {
            switch (offset) {
            case 0x00: return 0x00008086 | (0x2000u + device) << 16;
            case 0x08: return older[device - FIRST_OLDER] << 8;
            default: return 0;
            }
        }
        return 0xFFFFFFFF;
    }

    static void write_config(uint32_t value)
    {
        uint32_t place = address & 0x00FFFF00, offset = address & 0xFC;
        if (fake_xhci *x = at_place(place)) {
            x->pci_write(static_cast<uint8_t>(offset), value);
            return;
        }
        if (place == OTHER_PLACE && offset == 0x10)
            other_sizing = value == 0xFFFFFFFF;
        uint32_t device = place >> 11;
        // The write itself has no effect and is only counted, for older_controller_writes() to
        // report.
        if (device >= FIRST_OLDER && device - FIRST_OLDER < older.size())
            older_writes++;
    }

    static void hook()
    {
        // Safe to repeat, since the lambdas hold no state of their own and look the controller up
        // on each access. They take the same hooks as attach_sound(), so whichever was called last
        // gets the accesses.
        machine.on_mmio_read = [](uint32_t a) {
            fake_xhci *x = at_address(a);
            return x ? x->read(a) : 0xFFFFFFFF;
        };
        machine.on_mmio_write = [](uint32_t a, uint32_t value) {
            if (fake_xhci *x = at_address(a))
                x->write(a, value);
        };
        machine.on_write = [](uint16_t port, uint32_t value, int width) {
            if (port == 0xCF8 && width == 4)
                address = value;
            else if (port == 0xCFC && width == 4)
                write_config(value);
        };
        machine.on_read_wide = [](uint16_t port, int width) -> uint32_t {
            if (port == 0xCFC && width == 4)
                return read_config();
            return width == 2 ? 0xFFFF : 0xFFFFFFFF;
        };
    }

    static void unhook()
    {
        machine.on_mmio_read = nullptr;
        machine.on_mmio_write = nullptr;
        machine.on_read_wide = nullptr;
        machine.on_write = nullptr;
        // The older controllers belong to no object, so they are forgotten here, when the last
        // controller goes.
        older.clear();
        older_writes = 0;
    }
};

std::vector<fake_xhci *> fake_usb_bus::controllers;
std::vector<uint32_t> fake_usb_bus::older;
int fake_usb_bus::older_writes;
uint32_t fake_usb_bus::address;
bool fake_usb_bus::other_sizing;

// --- Devices -------------------------------------------------------------------

fake_usb_device fake_usb_keyboard()
{
    fake_usb_device d;
    d.device_descriptor = device_descriptor(0x0001);
    d.report_descriptors[0] = KEYBOARD_REPORT;
    // The report length comes from the descriptor itself, so the configuration and the report
    // descriptor cannot disagree.
    d.config_descriptor = hid_config(1, 1, static_cast<uint16_t>(KEYBOARD_REPORT.size()), 8, 10);
    return d;
}

fake_usb_device fake_usb_mouse()
{
    fake_usb_device d;
    d.device_descriptor = device_descriptor(0x0002);
    d.report_descriptors[0] = MOUSE_REPORT;
    d.config_descriptor = hid_config(1, 2, static_cast<uint16_t>(MOUSE_REPORT.size()), 4, 10);
    return d;
}

fake_usb_device fake_usb_tablet()
{
    fake_usb_device d;
    d.device_descriptor = device_descriptor(0x0003);
    // Three buttons, five bits of padding, X and Y from 0 to 32767, a wheel.
    d.report_descriptors[0] = {
        0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x01, 0xA1, 0x00,
        0x05, 0x09, 0x19, 0x01, 0x29, 0x03, 0x15, 0x00, 0x25, 0x01,
        0x95, 0x03, 0x75, 0x01, 0x81, 0x02, 0x95, 0x01, 0x75, 0x05, 0x81, 0x01,
        0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x15, 0x00, 0x26, 0xFF, 0x7F,
        0x35, 0x00, 0x46, 0xFF, 0x7F, 0x75, 0x10, 0x95, 0x02, 0x81, 0x02,
        0x05, 0x01, 0x09, 0x38, 0x15, 0x81, 0x25, 0x7F, 0x35, 0x00, 0x45, 0x00,
        0x75, 0x08, 0x95, 0x01, 0x81, 0x06, 0xC0, 0xC0,
    };
    d.config_descriptor =
        hid_config(0, 0, static_cast<uint16_t>(d.report_descriptors[0].size()), 8, 10);
    return d;
}

fake_usb_device fake_usb_storage()
{
    fake_usb_device d;
    d.device_descriptor = device_descriptor(0x0004);
    // One interface of class 8 with a single bulk IN endpoint and no HID descriptor, 9 + 9 + 7 =
    // 25 bytes in all.
    d.config_descriptor = {9, 2, 25, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 2, 8, 6, 0x50, 0,
                           7, 5, 0x81, 2, 64, 0, 0};
    return d;
}

fake_usb_device fake_usb_receiver()
{
    fake_usb_device d;
    d.device_descriptor = device_descriptor(0x0005);
    d.report_descriptors[0] = KEYBOARD_REPORT;
    // The key is the interface number, which is also what a request for a report descriptor
    // carries in its index field.
    d.report_descriptors[1] = MOUSE_REPORT;
    uint8_t k = static_cast<uint8_t>(KEYBOARD_REPORT.size()), m = static_cast<uint8_t>(MOUSE_REPORT.size());
    // The total of 59 is 9 for the configuration and 25 for each interface. The two interfaces use
    // different endpoints, 0x81 and 0x82, so reports for one do not use up transfers of the other.
    d.config_descriptor = {
        9, 2, 59, 0, 2, 1, 0, 0xA0, 50,
        9, 4, 0, 0, 1, 3, 1, 1, 0, 9, 0x21, 0x11, 0x01, 0, 1, 0x22, k, 0, 7, 5, 0x81, 3, 8, 0, 8,
        9, 4, 1, 0, 1, 3, 1, 2, 0, 9, 0x21, 0x11, 0x01, 0, 1, 0x22, m, 0, 7, 5, 0x82, 3, 4, 0, 2,
    };
    return d;
}

fake_usb_device fake_usb_hub(uint8_t speed, int ports, bool multi_tt, uint8_t think_time)
{
    fake_usb_device d;
    d.speed = speed;
    bool high = speed == 3;
    // The protocol tells how a hub translates for slower devices: 0 for a full-speed hub, which
    // has no translator, 1 for a single one, 2 for one on each port.
    uint8_t protocol = high ? (multi_tt ? 2 : 1) : 0;
    d.device_descriptor = device_descriptor(0x0009, 9, protocol, high ? 64 : 8);
    // The status bitmap has a bit for the hub itself before those of the ports, so 7 ports still
    // fit in one byte and 8 need two.
    uint8_t packet = ports < 8 ? 1 : 2;
    uint8_t interval = high ? 12 : 255;
    d.config_descriptor = {9, 2, 25, 0, 1, 1, 0, 0xE0, 0,
                           9, 4, 0, 0, 1, 9, 0, static_cast<uint8_t>(high ? 1 : 0), 0,
                           7, 5, 0x81, 3, packet, 0, interval};
    if (multi_tt) {
        // A second setting of the same interface, with one translator for each port. A driver gets
        // it by Set Interface with alternate 1. The total length grows from 25 to 41 and is put
        // right below.
        std::vector<uint8_t> second = {9, 4, 0, 1, 1, 9, 0, 2, 0, 7, 5, 0x81, 3, packet, 0, interval};
        d.config_descriptor.insert(d.config_descriptor.end(), second.begin(), second.end());
        d.config_descriptor[2] = static_cast<uint8_t>(d.config_descriptor.size());
    }
    // The think time goes in bits 6 and 5: a value of 3 makes the characteristics 0x0069.
    uint16_t characteristics = static_cast<uint16_t>(0x0009 | (think_time & 3) << 5);
    d.hub_descriptor = {9, 0x29, static_cast<uint8_t>(ports), static_cast<uint8_t>(characteristics),
                        static_cast<uint8_t>(characteristics >> 8), 50, 100, 0, 0xFF};
    return d;
}

// --- On the bus -------------------------------------------------------------------

fake_xhci::fake_xhci() = default;

fake_xhci::~fake_xhci()
{
    auto &all = fake_usb_bus::controllers;
    // Taking itself out of the list keeps the hooks from reaching a dead controller. When none is
    // left, the hooks go too.
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
    if (all.empty())
        fake_usb_bus::unhook();
}

void fake_xhci::add_older_controller(uint32_t class_code)
{
    fake_usb_bus::older.push_back(class_code);
    fake_usb_bus::hook();
}

int fake_xhci::older_controller_writes()
{
    return fake_usb_bus::older_writes;
}

void fake_xhci::install()
{
    auto &all = fake_usb_bus::controllers;
    // A second install() adds no second entry and finds the same index. The index sets both the
    // PCI device number, from 4 on, and the default register address.
    if (std::find(all.begin(), all.end(), this) == all.end())
        all.push_back(this);
    index = static_cast<int>(std::find(all.begin(), all.end(), this) - all.begin());
    legacy = 1 | (firmware_owned ? 1u << 16 : 0);
    // An address given beforehand is kept. Bit 2 marks the BAR as a 64-bit one, whose upper half
    // is at 0x14.
    if (!bar_low)
        bar_low = (BASE + REGISTER_SIZE * static_cast<uint32_t>(index)) | 0x4;
    if (bar_above_4g)
        bar_high = 1;
    fake_usb_bus::hook();
}

uint32_t fake_xhci::pci_place() const
{
    // Before install() there is no index, and all ones matches no place on the bus.
    return index < 0 ? 0xFFFFFFFF : (FIRST_DEVICE + static_cast<uint32_t>(index)) << 11;
}

uint32_t fake_xhci::pci_read(uint8_t offset)
{
    switch (offset) {
    case 0x00: return uint32_t{device_id} << 16 | vendor;
    case 0x04: return pci_command;
    case 0x08: return 0x0C033001;
    case 0x0C: return 0;
    case 0x10: return sizing ? ~(REGISTER_SIZE - 1) | 0x4 : bar_low;
    case 0x14: return bar_high;
    case 0xD0: return xusb2pr;
    case 0xD4: return usb2prm;
    case 0xD8: return usb3_pssen;
    case 0xDC: return usb3prm;
    default: return 0;
    }
}

void fake_xhci::pci_write(uint8_t offset, uint32_t value)
{
    if (offset == 0x04) {
        pci_command = value;
    } else if (offset == 0x10 && value == 0xFFFFFFFF) {
        sizing = true;
    } else if (offset == 0x10) {
        sizing = false;
        bar_low = (value & ~0xFu) | 0x4;
    } else if (offset == 0x14) {
        // Stored as it is, so all ones reads back as all ones. Until the driver writes the old
        // value again, the controller counts as above 4 GiB and its registers do not answer.
        bar_high = value;
    } else if (offset >= 0xD0 && offset <= 0xDC) {
        // Ports may be switched between controllers only before the driver looks at them. Any
        // access to a port register sets ports_touched, and a later write here is recorded as a
        // fault.
        if (ports_touched)
            fault("ports switched after they were looked at");
        routing_writes.push_back({offset, value});
        // The masks are the firmware's; only what they allow switches.
        if (offset == 0xD0)
            xusb2pr = value & usb2prm;
        else if (offset == 0xD8)
            usb3_pssen = value & usb3prm;
    }
}

fake_xhci::node *fake_xhci::find(const std::string &where)
{
    auto found = nodes.find(where);
    return found == nodes.end() ? nullptr : &found->second;
}

const fake_xhci::node *fake_xhci::find(const std::string &where) const
{
    auto found = nodes.find(where);
    return found == nodes.end() ? nullptr : &found->second;
}

void fake_xhci::plug(const std::string &where, fake_usb_device device)
{
    // A device already there is unplugged first, along with everything behind it, so the driver
    // gets a disconnection before the new connection.
    unplug(where);
    node &n = nodes[where];
    n.device = std::move(device);
    std::string parent = parent_of(where);
    if (parent.empty()) {
        int port = root_of(where);
        root[port - 1].changes |= 1u << 17;
        // A USB 3 device's port enables itself.
        n.enabled = n.device.speed == 4;
        port_event(port);
    } else {
        connect_behind_hub(where);
    }
}

// A hub's port shows its device once the port has power.
void fake_xhci::connect_behind_hub(const std::string &where)
{
    node *hub = find(parent_of(where));
    node *n = find(where);
    if (!hub || !n || hub->device.hub_descriptor.empty())
        return;
    int port = last_port(where);
    if (port < 1 || port > hub_ports(hub->device))
        return;
    hub_port &p = hub->hub_ports[port];
    // Without power nothing is shown yet; the request that powers the port calls this again. A
    // port that already shows a device is left alone, so that one connection is not reported
    // twice.
    if (!(p.status & HUB_POWER) || p.status & HUB_CONNECTION)
        return;
    // A faster device than the hub's ports comes up at their speed: a USB 3
    // one at high speed behind a USB 2 hub, a high-speed one at full speed
    // behind a USB 1.1 hub.
    uint8_t most = hub->device.speed == 3 ? 3 : 1;
    // The device's own record is changed, so everything later sees the lower speed. Low speed, 2,
    // is left out because its number is higher than full speed's 1 although it is slower.
    if (n->device.speed != 2 && n->device.speed > most)
        n->device.speed = most;
    p.status |= HUB_CONNECTION | (n->device.speed == 2   ? HUB_LOW_SPEED
                                  : n->device.speed == 3 ? HUB_HIGH_SPEED
                                                         : 0);
    p.change |= HUB_C_CONNECTION;
    hub_changed(parent_of(where), last_port(where));
}

void fake_xhci::unplug(const std::string &where)
{
    if (!find(where))
        return;
    // The dot keeps similar names apart: unplugging "1" removes "1.2" but not "10".
    std::string prefix = where + ".";
    for (auto i = nodes.begin(); i != nodes.end();) {
        if (i->first == where || i->first.compare(0, prefix.size(), prefix) == 0) {
            // The slot stays taken, marked "-", until the driver disables it. Commands on it find
            // no device in the meantime.
            if (i->second.slot)
                slot_nodes[i->second.slot] = "-";
            i = nodes.erase(i);
        } else {
            ++i;
        }
    }
    std::string parent = parent_of(where);
    if (parent.empty()) {
        int port = root_of(where);
        root[port - 1].changes |= 1u << 17;
        port_event(port);
        return;
    }
    node *hub = find(parent);
    int port = last_port(where);
    if (hub && port >= 1 && port <= hub_ports(hub->device)) {
        hub_port &p = hub->hub_ports[port];
        if (p.status & HUB_CONNECTION) {
            // A port that was enabled also reports that it is no longer so. Power stays on, so the
            // next device plugged in shows up at once.
            p.change |= HUB_C_CONNECTION | (p.status & HUB_ENABLE ? HUB_C_ENABLE : 0);
            p.status &= static_cast<uint16_t>(~(HUB_CONNECTION | HUB_ENABLE | HUB_LOW_SPEED |
                                                HUB_HIGH_SPEED));
            hub_changed(parent, last_port(where));
        }
    }
}

fake_usb_device &fake_xhci::device(const std::string &where)
{
    // Throws std::out_of_range when nothing is plugged in there.
    return nodes.at(where).device;
}

bool fake_xhci::slot_in_use(const std::string &where) const
{
    return slot_of(where) != 0;
}

int fake_xhci::slot_of(const std::string &where) const
{
    // Slot numbers start at 1, as doorbell 0 belongs to the commands; this leaves 0 free to mean
    // none.
    for (int slot = 1; slot <= SLOTS; slot++)
        if (slot_nodes[slot] == where)
            return slot;
    return 0;
}

fake_slot_context fake_xhci::slot_context(const std::string &where) const
{
    const node *n = find(where);
    return n ? n->context : fake_slot_context{};
}

fake_endpoint_context fake_xhci::endpoint_context(const std::string &where, int endpoint) const
{
    const node *n = find(where);
    // Contexts are numbered by endpoint and direction, and the IN side of endpoint n is 2n + 1:
    // endpoint 1 is number 3. The result is a copy, blank when there is no device.
    return n ? n->endpoints[2 * endpoint + 1].context : fake_endpoint_context{};
}

void fake_xhci::send_report(const std::string &where, std::vector<uint8_t> report, int endpoint)
{
    node *n = find(where);
    if (!n)
        return;
    // The report waits in the queue until the driver has a transfer ready for it. deliver() hands
    // it over now if it can, otherwise the next doorbell does.
    n->endpoints[2 * endpoint + 1].queue.push_back({std::move(report), SUCCESS});
    deliver(where, 2 * endpoint + 1);
}

void fake_xhci::fail_transfer(const std::string &where, uint8_t code, int endpoint)
{
    node *n = find(where);
    if (!n)
        return;
    n->endpoints[2 * endpoint + 1].queue.push_back({{}, code});
    deliver(where, 2 * endpoint + 1);
}

int fake_xhci::reports_delivered(const std::string &where, int endpoint) const
{
    const node *n = find(where);
    return n ? n->endpoints[2 * endpoint + 1].delivered : 0;
}

int fake_xhci::transfers_ready(const std::string &where, int endpoint)
{
    node *n = find(where);
    if (!n || !n->endpoints[2 * endpoint + 1].enabled)
        return 0;
    // Counts on a copy, because next_trb() moves the ring along when it follows a link. The limit
    // of 64 ends the count on a ring where each TRB looks ready.
    ring_state probe = n->endpoints[2 * endpoint + 1].ring;
    int count = 0;
    while (count < 64 && next_trb(probe)) {
        probe.dequeue += 16;
        count++;
    }
    return count;
}

bool fake_xhci::endpoint_halted(const std::string &where, int endpoint) const
{
    const node *n = find(where);
    return n && n->endpoints[2 * endpoint + 1].device_halted;
}

std::vector<uint32_t> fake_xhci::scratchpad_pages() const
{
    std::vector<uint32_t> pages;
    if (!dcbaap)
        return pages;
    // Entry 0 of the device context array points to the list of scratchpad pages. The entries have
    // 64 bits, hence the step of two words; only the lower half is read.
    uint32_t array = at(dcbaap)[0];
    for (uint32_t i = 0; array && i < scratchpads; i++)
        pages.push_back(at(array)[2 * i]);
    return pages;
}

// --- Registers ------------------------------------------------------------------

uint32_t fake_xhci::portsc(int port)
{
    ports_touched = true;
    const node *n = find(std::to_string(port));
    // Connected is bit 0, enabled bit 1, power bit 9, the speed starts at bit 10 and the changes
    // at bit 17. An enabled high-speed device whose connection is still unacknowledged reads
    // 0x20E03.
    return (n ? 1u : 0) | (n && n->enabled ? 2u : 0) | 1u << 9 |
           (n ? uint32_t{n->device.speed} << 10 : 0) | root[port - 1].changes;
}

uint32_t fake_xhci::read(uint32_t address)
{
    // The driver must have set the memory space bit of the PCI command register, or each register
    // reads as all ones.
    if (bar_high || address - base() >= REGISTER_SIZE || !(pci_command & 0x2))
        return 0xFFFFFFFF; // nothing decodes the address
    uint32_t offset = address - base();
    switch (offset) {
    case 0x00: return 0x01000000 | OP;
    case 0x04: return SLOTS | 1u << 8 | uint32_t{PORTS} << 24;
    // The number of scratchpads is split, the upper five bits at bit 21 and the lower five at bit
    // 27. For 33 both parts are 1, giving 0x08200000.
    case 0x08: return (scratchpads >> 5 & 0x1F) << 21 | (scratchpads & 0x1F) << 27;
    // The place of the extended capabilities is given in words of 4 bytes: 0x100 is reported as
    // 0x40.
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
        return portsc(1 + static_cast<int>((offset - OP - 0x400) / 0x10));
    return 0;
}

void fake_xhci::write(uint32_t address, uint32_t value)
{
    if (bar_high || address - base() >= REGISTER_SIZE || !(pci_command & 0x2))
        return;
    uint32_t offset = address - base();
    if (offset == LEGACY) {
        // Bit 16 is the firmware's claim and bit 24 the driver's. The old claim is carried over
        // first, then dropped if the firmware gives way or if the driver writes it 0.
        legacy = (legacy & 1u << 16) | (value & ~(1u << 16) & ~0xFFFFu) | 1;
        if (legacy & 1u << 24 && firmware_releases)
            legacy &= ~(1u << 16);
        else if (!(value & 1u << 16))
            legacy &= ~(1u << 16); // the driver's word, when it takes it by force
        return;
    }
    if (offset == LEGACY + 4) {
        // The lower half is stored as written, while the top three bits are status bits that a 1
        // clears.
        legacy_control = (value & 0xFFFF) | (legacy_control & ~value & 0xE0000000);
        return;
    }
    if (offset == OP) {
        if (value & 2) {
            if (resets)
                reset();
            // A controller set not to reset keeps the reset bit up, so a driver waiting for it to
            // clear has to run into its timeout.
            usbcmd = resets ? 0 : 2;
            return;
        }
        usbcmd = value;
        // Only the change from stopped to running reads the segment table, and only its first
        // entry. A new table written while running has no effect until the next start. The first
        // round of events carries cycle bit 1.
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
    switch (offset) {
    case OP + 0x18:
        crcr = value;
        // The lower six bits are no part of the address; bit 0 is the cycle state the first
        // command must have.
        commands = {value & ~0x3Fu, value & 1};
        commands_set = true;
        return;
    case OP + 0x30: dcbaap = value; return;
    case OP + 0x38: config = value; return;
    case RUNTIME + 0x28: erstsz = value; return;
    case RUNTIME + 0x30: erstba = value; return;
    case RUNTIME + 0x38:
        erdp = value;
        events_read(value);
        return;
    }
    if (offset >= OP + 0x400 && offset < OP + 0x400 + 0x10 * PORTS && offset % 0x10 == 0) {
        write_portsc(1 + static_cast<int>((offset - OP - 0x400) / 0x10), value);
        return;
    }
    // Each doorbell has 4 bytes and the first is for commands. While the controller is stopped
    // they are ignored, so work queued before the start needs a ring afterwards.
    if (offset >= DOORBELLS && offset < DOORBELLS + 4 * (SLOTS + 1) && running)
        doorbell((offset - DOORBELLS) / 4, value);
}

void fake_xhci::write_portsc(int port, uint32_t value)
{
    ports_touched = true;
    // Changes are acknowledged by writing them 1. This comes before the reset below, so a reset
    // asked for in the same write still leaves its own change bit to be seen.
    root[port - 1].changes &= ~(value & 0x7Fu << 17);
    node *n = find(std::to_string(port));
    // A driver that writes back what it read would switch the port off this way, so it has to mask
    // this bit.
    if (value & 2 && n)
        n->enabled = false; // written 1, the enable bit disables
    // A reset is over at once: the port is enabled, bit 21 reports the end of the reset, and an
    // event follows. On an empty port nothing happens.
    if (value & 1u << 4 && n) {
        n->enabled = true;
        root[port - 1].changes |= 1u << 21;
        port_event(port);
    }
}

void fake_xhci::reset()
{
    running = false;
    usbcmd = config = crcr = dcbaap = erstsz = erstba = erdp = 0;
    commands_set = false;
    for (std::string &s : slot_nodes)
        s.clear();
    // The devices stay plugged in over a reset, so each occupied root port reports a connection
    // again. Hub ports lose their power below and show nothing until the driver powers them.
    for (int i = 0; i < PORTS; i++)
        root[i].changes = find(std::to_string(i + 1)) ? 1u << 17 : 0;
    for (auto &[where, n] : nodes) {
        n.enabled = parent_of(where).empty() && n.device.speed == 4;
        n.addressed = n.configured = false;
        n.slot = 0;
        n.context = {};
        // What the device has to say stays with the device.
        for (endpoint_state &e : n.endpoints) {
            auto queue = std::move(e.queue);
            bool device_halted = e.device_halted;
            e = {};
            e.queue = std::move(queue);
            e.device_halted = device_halted;
        }
        for (hub_port &p : n.hub_ports)
            p = {};
    }
}

// --- Events ---------------------------------------------------------------------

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
    // The driver's cycle bit is replaced by the ring's own and is written last, after the rest of
    // the event. At the end of the ring it flips, so events of the previous round do not look new.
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
    // In a ring of 16, fifteen events go straight in. The next one waits in the backlog and the
    // last place takes the full error. While anything waits, later events must queue behind it to
    // keep their order.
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
    // The difference is taken modulo the ring: with 16 places, the next write at 3 and the driver
    // at 14, five events are unread.
    event_unread = (event_enqueue + event_size - dequeue) % event_size;
    while (!backlog.empty() && event_unread + 2 <= event_size) {
        write_event(backlog.front());
        backlog.pop_front();
    }
    // Only an empty backlog ends the full state, so one jam makes one full error even if the
    // driver frees the ring bit by bit.
    if (backlog.empty())
        ring_full_told = false;
}

void fake_xhci::port_event(int port)
{
    post(uint32_t(port) << 24, 0, SUCCESS << 24, PORT_EVENT << TYPE_SHIFT);
}

void fake_xhci::transfer_event(uint32_t trb, uint8_t code, uint32_t residual, int index, int slot)
{
    // The residual is the number of bytes not transferred. The third word holds it below the code,
    // and the last names the endpoint and the slot.
    post(trb, 0, uint32_t{code} << 24 | residual,
         TRANSFER_EVENT << TYPE_SHIFT | uint32_t(index) << 16 | uint32_t(slot) << 24);
}

// The next TRB the driver has handed over on a ring, links followed; null
// when there is none.
uint32_t *fake_xhci::next_trb(ring_state &ring)
{
    // Changes the ring state it is given when it follows a link, so callers that only want to look
    // pass a copy or restore the old state. The limit on hops ends a ring of links alone. The
    // caller steps over the TRB returned.
    for (int hops = 0; hops < 2; hops++) {
        uint32_t *trb = memory(ring.dequeue, "a transfer or command ring");
        if (!trb)
            return nullptr;
        // A TRB belongs to the controller only while its cycle bit matches the ring's. A link with
        // bit 1 set flips the expected value for the next round.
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

// --- Commands -------------------------------------------------------------------

void fake_xhci::run_commands()
{
    if (!commands_set) {
        fault("a command ring never given");
        return;
    }
    while (uint32_t *trb = next_trb(commands)) {
        uint32_t address = commands.dequeue;
        // Moved on before the command runs; the old address is kept because the completion event
        // has to name it.
        commands.dequeue += 16;
        uint32_t slot = 0;
        uint32_t code = SUCCESS;
        if (type_of(trb) == ENABLE_SLOT) {
            code = NO_SLOTS;
            // The driver's own limit in `config` counts as well as the controller's. If it was
            // never written it is 0, and each request ends with no slots.
            for (uint32_t s = 1; s <= config && s <= SLOTS; s++)
                if (slot_nodes[s].empty()) {
                    slot_nodes[s] = "-"; // taken, no device yet
                    slot = s;
                    code = SUCCESS;
                    break;
                }
        } else {
            slot = trb[3] >> 24;
            code = command(trb);
        }
        post(address, 0, code << 24, COMMAND_EVENT << TYPE_SHIFT | slot << 24);
    }
}

// The device at a root port and a route string, as the controller finds it.
std::string fake_xhci::route_path(uint8_t root_port, uint32_t route) const
{
    std::string where = std::to_string(root_port);
    for (int tier = 0; tier < 5; tier++) {
        // Each hub tier has 4 bits, the one nearest the root port lowest, and a 0 ends the path.
        // Root port 2 with route 0x13 is "2.3.1".
        uint32_t port = route >> (4 * tier) & 0xF;
        if (!port)
            break;
        where += "." + std::to_string(port);
    }
    return where;
}

uint32_t fake_xhci::address_device(uint32_t slot, const uint32_t *input)
{
    // Steps through the input context in words: part 0 says what to add and drop, part 1 is the
    // slot, part 2 is endpoint 0. The stride depends on the context size the controller reports.
    auto ctx = [&](int index) { return input + index * context_size() / 4; };
    uint8_t root_port = static_cast<uint8_t>(ctx(1)[1] >> 16);
    uint32_t route = ctx(1)[0] & 0xFFFFF;
    std::string where = route_path(root_port, route);
    node *n = find(where);
    if (root_port < 1 || root_port > PORTS || !n || !n->enabled || n->device.refuses_address)
        return TRANSACTION_ERROR; // nobody answers there
    // Every device behind the same root port that is at address 0 answers,
    // if it hears the bus: every port on its way is on.
    int at_zero = 0;
    for (const auto &[other, m] : nodes) {
        // A device counts only if it and each hub port above it are enabled. Enabling a second new
        // device before the first has its address therefore leads to a fault.
        bool hears = m.enabled && !m.addressed && root_of(other) == root_port;
        for (std::string above = parent_of(other); hears && !above.empty(); above = parent_of(above))
            hears = find(above) && find(above)->enabled;
        at_zero += hears;
    }
    if (at_zero > 1)
        fault("two devices at address 0 behind root port " + std::to_string(root_port));
    fake_slot_context &c = n->context;
    c = {};
    c.route = route;
    c.speed = static_cast<uint8_t>(ctx(1)[0] >> 20 & 0xF);
    c.multi_tt = ctx(1)[0] >> 25 & 1;
    c.root_port = root_port;
    c.tt_slot = static_cast<uint8_t>(ctx(1)[2]);
    c.tt_port = static_cast<uint8_t>(ctx(1)[2] >> 8);
    // Behind a hub that lied about its ports the driver could not know
    // better: the device then simply does not answer, as on a real bus.
    bool honest = true;
    for (std::string above = parent_of(where); !above.empty(); above = parent_of(above))
        if (const node *hub = find(above); hub && hub->lied)
            honest = false;
    if (c.speed != n->device.speed && !honest)
        return TRANSACTION_ERROR;
    if (c.speed != n->device.speed)
        fault(where + ": slot context speed " + std::to_string(c.speed));
    // The translator a slower device needs: the nearest high-speed hub above it.
    int tt_slot = 0, tt_port = 0;
    bool tt_multi = false;
    if (n->device.speed == 1 || n->device.speed == 2) {
        // `below` trails one step behind `above`, so at the hub found it names the branch the
        // device is on. For a full-speed device at "1.2.3" with a full-speed hub at "1.2" and a
        // high-speed one at "1", the translator is the hub at "1", port 2.
        for (std::string below = where, above = parent_of(where); !above.empty();
             below = above, above = parent_of(above)) {
            const node *hub = find(above);
            if (hub && hub->device.speed == 3) {
                tt_slot = hub->slot;
                tt_port = last_port(below);
                tt_multi = hub->alternate != 0;
                break;
            }
        }
    }
    if ((c.tt_slot != tt_slot || c.tt_port != tt_port || c.multi_tt != tt_multi) && !honest)
        return TRANSACTION_ERROR;
    if (c.tt_slot != tt_slot || c.tt_port != tt_port || c.multi_tt != tt_multi)
        fault(where + ": translator slot " + std::to_string(c.tt_slot) + " port " +
              std::to_string(c.tt_port) + " multi " + std::to_string(c.multi_tt) +
              ", wanted slot " + std::to_string(tt_slot) + " port " + std::to_string(tt_port) +
              " multi " + std::to_string(tt_multi));
    // The slot is tied to the device only here, after the checks that can refuse it. A refused
    // attempt leaves the slot taken but without a device, and the driver can try again.
    n->slot = static_cast<int>(slot);
    n->addressed = true;
    slot_nodes[slot] = where;
    endpoint_state &ep0 = n->endpoints[1];
    // Endpoint 0 starts clean with each new address: a halt or an old ring position does not
    // survive.
    ep0 = {};
    ep0.ring = {ctx(2)[2] & ~0xFu, ctx(2)[2] & 1};
    ep0.enabled = true;
    if (!ep0.ring.dequeue)
        fault(where + ": EP0's ring at address 0");
    return SUCCESS;
}

uint32_t fake_xhci::configure(uint32_t slot, const uint32_t *input, bool evaluate)
{
    node *n = find(slot_nodes[slot]);
    // Evaluating concerns only the controller and so succeeds without a device, while configuring
    // needs one to talk to.
    if (!n)
        return evaluate ? SUCCESS : TRANSACTION_ERROR; // gone: it answers nothing
    auto ctx = [&](int index) { return input + index * context_size() / 4; };
    uint32_t drop = ctx(0)[0], add = ctx(0)[1];
    if (evaluate)
        return SUCCESS;
    const std::string &where = slot_nodes[slot];
    fake_slot_context &c = n->context;
    c.hub = ctx(1)[0] >> 26 & 1;
    c.ports = static_cast<uint8_t>(ctx(1)[1] >> 24);
    c.think_time = static_cast<uint8_t>(ctx(1)[2] >> 16 & 3);
    c.multi_tt = ctx(1)[0] >> 25 & 1;
    bool hub = !n->device.hub_descriptor.empty();
    if (c.hub != hub)
        fault(where + ": hub flag " + std::to_string(c.hub));
    // A route string names 15 ports at most: a hub with more is served so.
    if (hub && c.ports != hub_ports(n->device))
        fault(where + ": hub ports " + std::to_string(c.ports));
    // Starts at 2, since endpoint 0 was set up with the address. The contexts in the input are one
    // further on because of the control part at the front, hence `index + 1`.
    for (int index = 2; index < 32; index++) {
        endpoint_state &e = n->endpoints[index];
        // Dropping also discards what the device had queued. Adding alone keeps the queue, so a
        // report sent before the endpoint was configured is still delivered.
        if (drop & 1u << index)
            e = {};
        if (!(add & 1u << index))
            continue;
        const uint32_t *ep = ctx(index + 1);
        std::deque<std::pair<std::vector<uint8_t>, uint8_t>> queue = std::move(e.queue);
        e = {};
        e.queue = std::move(queue);
        e.ring = {ep[2] & ~0xFu, ep[2] & 1};
        e.enabled = true;
        e.context = {static_cast<uint8_t>(ep[1] >> 3 & 7), static_cast<uint16_t>(ep[1] >> 16),
                     static_cast<uint8_t>(ep[0] >> 16 & 0xFF)};
        if (!e.ring.dequeue)
            fault(where + ": an endpoint's ring at address 0");
        if (e.context.packet == 0)
            fault(where + ": an endpoint with packets of 0 bytes");
        // Odd numbers are the IN side, and type 7 is interrupt IN, the kind whose reports
        // deliver() is meant for.
        if (index % 2 == 0 || e.context.type != 7)
            fault(where + ": an endpoint that is no interrupt IN endpoint");
    }
    n->configured = true;
    return SUCCESS;
}

uint32_t fake_xhci::command(const uint32_t *trb)
{
    uint32_t slot = trb[3] >> 24;
    // An empty entry is a slot nobody enabled. This test comes first, so none of the commands
    // below sees such a slot.
    if (slot == 0 || slot > SLOTS || slot_nodes[slot].empty())
        return SLOT_NOT_ENABLED;
    uint32_t type = type_of(trb);
    if (type == DISABLE_SLOT) {
        // The device keeps its address; only the controller forgets it.
        if (node *n = find(slot_nodes[slot])) {
            n->slot = 0;
            n->configured = false;
            for (endpoint_state &e : n->endpoints)
                e.enabled = false;
        }
        slot_nodes[slot].clear();
        return SUCCESS;
    }
    if (type == ADDRESS_DEVICE || type == EVALUATE_CONTEXT || type == CONFIGURE_ENDPOINT) {
        const uint32_t *input = memory(trb[0], "an input context");
        if (!input)
            return TRB_ERROR;
        if (type == ADDRESS_DEVICE)
            return address_device(slot, input);
        // "-" marks a slot that was enabled but has no device, so Address Device must have
        // succeeded before the contexts can be changed.
        if (slot_nodes[slot] == "-")
            return CONTEXT_STATE_ERROR;
        return configure(slot, input, type == EVALUATE_CONTEXT);
    }
    node *n = find(slot_nodes[slot]);
    uint32_t index = trb[3] >> 16 & 0x1F;
    if (!n || index < 1)
        return n ? TRB_ERROR : SUCCESS; // a slot whose device is gone takes it
    endpoint_state &e = n->endpoints[index];
    switch (type) {
    case RESET_ENDPOINT:
        // Resetting is allowed only after a halt and leaves the endpoint stopped at the failed
        // TRB. To go past it the driver sets a new dequeue pointer and then rings the doorbell.
        if (!e.halted)
            return CONTEXT_STATE_ERROR;
        e.halted = false;
        e.stopped = true;
        return SUCCESS;
    case STOP_ENDPOINT:
        if (!e.enabled || e.halted)
            return CONTEXT_STATE_ERROR;
        if (!e.stopped) {
            // A transfer still waiting is reported before the command completes, so the driver
            // sees two events in that order. Looking is done on a copy; the endpoint's own
            // position does not move.
            ring_state probe = e.ring;
            if (next_trb(probe))
                transfer_event(probe.dequeue, STOPPED_LENGTH_INVALID, 0, static_cast<int>(index),
                               static_cast<int>(slot));
        }
        e.stopped = true;
        return SUCCESS;
    case SET_DEQUEUE:
        // The position may change only while the endpoint is stopped, so Stop Endpoint or Reset
        // Endpoint has to come first.
        if (!e.stopped)
            return CONTEXT_STATE_ERROR;
        e.ring = {trb[0] & ~0xFu, trb[0] & 1};
        if (!e.ring.dequeue)
            fault(slot_nodes[slot] + ": a dequeue pointer of 0");
        return SUCCESS;
    default: return TRB_ERROR;
    }
}

// --- Transfers ------------------------------------------------------------------

void fake_xhci::doorbell(uint32_t slot, uint32_t target)
{
    if (slot == 0) {
        run_commands();
        return;
    }
    if (slot > SLOTS)
        return;
    std::string where = slot_nodes[slot];
    node *n = find(where);
    if (!n || target < 1 || target > 31)
        return;
    endpoint_state &e = n->endpoints[target];
    if (!e.enabled) {
        // A real controller ignores it; the driver should not have asked.
        fault(where + ": a doorbell for an endpoint without a ring");
        return;
    }
    if (e.halted)
        return;
    // Ringing restarts a stopped endpoint. A halted one has returned above, as only Reset Endpoint
    // gets it out of that state.
    e.stopped = false;
    if (target == 1)
        run_control(where);
    else
        deliver(where, static_cast<int>(target));
}

// A request of the device's own, or of a hub: what it answers, or false for a stall.
bool fake_xhci::answer_request(const std::string &where, node &n, const uint8_t *setup,
                               std::vector<uint8_t> &data)
{
    fake_usb_device &d = n.device;
    uint8_t type = setup[0], request = setup[1];
    uint16_t value = static_cast<uint16_t>(setup[2] | setup[3] << 8);
    uint16_t index = static_cast<uint16_t>(setup[4] | setup[5] << 8);
    // Comes before all other requests, so a test can make any request of the device stall,
    // standard ones included.
    if (request == d.stall_request)
        return false;
    bool hub = !d.hub_descriptor.empty();
    if (request == 6) { // Get Descriptor
        uint8_t kind = static_cast<uint8_t>(value >> 8);
        if (kind == 1 && type == 0x80)
            data = d.device_descriptor;
        else if (kind == 2 && type == 0x80)
            data = d.config_descriptor;
        else if (kind == 0x22 && type == 0x81 && d.report_descriptors.count(static_cast<uint8_t>(index)))
            data = d.report_descriptors[static_cast<uint8_t>(index)];
        else if (kind == 0x29 && type == 0xA0 && hub)
            data = d.hub_descriptor;
        else
            return false;
        return true;
    }
    if (type == 0x02 && request == 1 && value == 0) { // Clear Feature (endpoint halt)
        // The low four bits are the endpoint number: address 0x81 becomes 1 and then context 3.
        // This clears the halt in the device only; the controller's side needs Reset Endpoint.
        int endpoint = index & 0xF;
        n.endpoints[2 * endpoint + 1].device_halted = false;
        return true;
    }
    if (type == 0x01 && request == 11) { // Set Interface
        n.alternate = static_cast<uint8_t>(value);
        return true;
    }
    if (!hub || (type & 0x60) != 0x20)
        return type == 0 || type == 0x21; // the standard ones and HID's: taken
    // A hub's class requests: its own status, or a port's (from 1).
    int port = index & 0xFF;
    int ports = hub_ports(d);
    // Prepared answers replace the true status, one for each request, until they run out. The hub
    // is marked from then on, so address_device() does not blame the driver for speeds or
    // translators it was misled about.
    if ((type == 0xA0 || type == 0xA3) && request == 0 && !d.status_answers.empty()) {
        data = std::move(d.status_answers.front());
        d.status_answers.pop_front();
        n.lied = true;
        return true;
    }
    if (type == 0xA0 && request == 0) {
        data = {0, 0, 0, 0};
        return true;
    }
    if (type == 0x20)
        return true;
    if (port < 1 || port > ports)
        return false;
    hub_port &p = n.hub_ports[port];
    std::string child = where + "." + std::to_string(port);
    if (type == 0xA3 && request == 0) {
        data = {static_cast<uint8_t>(p.status), static_cast<uint8_t>(p.status >> 8),
                static_cast<uint8_t>(p.change), static_cast<uint8_t>(p.change >> 8)};
        return true;
    }
    if (type == 0x23 && request == 3 && value == 8) { // power
        p.status |= HUB_POWER;
        // A device plugged in before the port had power appears now.
        if (find(child))
            connect_behind_hub(child);
        return true;
    }
    if (type == 0x23 && request == 3 && value == 4) { // reset
        // Resetting an empty port is accepted, but no change is reported, so a driver waiting for
        // the end of the reset gets none.
        if (!(p.status & HUB_CONNECTION))
            return true;
        p.status |= HUB_ENABLE;
        p.change |= HUB_C_RESET;
        if (node *c = find(child)) {
            c->enabled = true;
            // A reset puts the device back to address 0, where it counts among those that answer
            // the next Address Device.
            c->addressed = false;
        }
        hub_changed(where, port);
        return true;
    }
    if (type == 0x23 && request == 1) { // clear feature
        // Features 16 to 20 acknowledge the change bits 0 to 4: 20 clears bit 4, the end of a
        // reset.
        if (value >= 16 && value <= 20)
            p.change &= static_cast<uint16_t>(~(1u << (value - 16)));
        else if (value == 1) {
            // Switched off, its device no longer hears the bus.
            p.status &= static_cast<uint16_t>(~HUB_ENABLE);
            if (node *c = find(child))
                c->enabled = false;
        }
        return true;
    }
    return false;
}

void fake_xhci::run_control(const std::string &where)
{
    node *n = find(where);
    while (n && !n->endpoints[1].halted) {
        endpoint_state &ep0 = n->endpoints[1];
        // A request is carried out only when its setup, optional data and status stages have all
        // been handed over. If not, the ring goes back to this point and the next doorbell tries
        // again.
        ring_state before = ep0.ring;
        uint32_t *setup = next_trb(ep0.ring);
        if (!setup || type_of(setup) != SETUP)
            return;
        uint32_t setup_address = ep0.ring.dequeue;
        ep0.ring.dequeue += 16;
        uint32_t *data = next_trb(ep0.ring);
        uint32_t data_address = 0;
        if (data && type_of(data) == DATA) {
            data_address = ep0.ring.dequeue;
            ep0.ring.dequeue += 16;
        } else {
            data = nullptr;
        }
        uint32_t *status = next_trb(ep0.ring);
        if (!status || type_of(status) != STATUS || n->device.silent) {
            ep0.ring = before; // not all handed over yet, or never answered
            return;
        }
        uint32_t status_address = ep0.ring.dequeue;
        ep0.ring.dequeue += 16;

        std::array<uint8_t, 8> packet;
        memcpy(packet.data(), setup, 8);
        // Recorded before the answer is known, so requests that stall are in the list too.
        n->device.requests.push_back(packet);
        std::vector<uint8_t> answer;
        if (!answer_request(where, *n, packet.data(), answer)) {
            ep0.halted = true;
            // The failure is reported on the data stage if there is one, else on the setup stage.
            // The halt ends the loop, and later requests wait for the driver to recover.
            transfer_event(data ? data_address : setup_address, STALL, 0, 1, n->slot);
            return;
        }
        if (data) {
            uint32_t length = data[2] & 0x1FFFF;
            // The device may answer with more or less than was asked, and only what fits is
            // copied. If 255 bytes are asked of a 34-byte configuration, the event reports 221
            // left over, and the status stage then has its own event.
            uint32_t count = std::min<uint32_t>(length, static_cast<uint32_t>(answer.size()));
            uint8_t *buffer = reinterpret_cast<uint8_t *>(memory(data[0], "a data stage's buffer"));
            if (buffer && count)
                memcpy(buffer, answer.data(), count);
            if (count < length && data[3] & ISP)
                transfer_event(data_address, SHORT_PACKET, length - count, 1, n->slot);
        }
        int slot = n->slot;
        transfer_event(status_address, SUCCESS, 0, 1, slot);
        n = find(where); // a hub's answer may have changed the devices
    }
}

void fake_xhci::deliver(const std::string &where, int index)
{
    node *n = find(where);
    if (!n)
        return;
    endpoint_state &e = n->endpoints[index];
    while (e.enabled && !e.halted && !e.stopped && !e.queue.empty()) {
        ring_state before = e.ring;
        uint32_t *trb = next_trb(e.ring);
        if (!trb || type_of(trb) != NORMAL) {
            // Goes back to before any link, so the next try starts from the same place. The report
            // stays in the queue.
            e.ring = before;
            return;
        }
        uint32_t address = e.ring.dequeue;
        uint32_t length = trb[2] & 0x1FFFF;
        // The device's own halt outlives a reset of the controller's endpoint. Until the driver
        // also clears the feature on the device, each new transfer stalls again, and the queued
        // report is kept.
        if (e.device_halted) {
            e.halted = true;
            transfer_event(address, STALL, length, index, n->slot);
            return;
        }
        auto [report, code] = std::move(e.queue.front());
        e.queue.pop_front();
        if (code != SUCCESS) {
            if (code == STALL)
                e.device_halted = true;
            if (halting(code)) {
                // The ring is not moved on, so it still points at the failed TRB when the driver
                // comes to recover.
                e.halted = true;
                transfer_event(address, code, length, index, n->slot);
                return;
            }
            e.ring.dequeue += 16;
            transfer_event(address, code, length, index, n->slot);
            continue;
        }
        e.ring.dequeue += 16;
        // A report longer than the transfer is cut to fit. A shorter one ends as a short packet
        // with the rest as residual: 4 bytes into a buffer of 8 leave 4.
        uint32_t count = std::min<uint32_t>(length, static_cast<uint32_t>(report.size()));
        uint8_t *buffer = reinterpret_cast<uint8_t *>(memory(trb[0], "a report's buffer"));
        if (buffer && count)
            memcpy(buffer, report.data(), count);
        e.delivered++;
        transfer_event(address, count < length ? SHORT_PACKET : SUCCESS, length - count, index,
                       n->slot);
    }
}

// A hub's port changed: its status-change endpoint says which ports have changes.
void fake_xhci::hub_changed(const std::string &hub, int)
{
    node *n = find(hub);
    if (!n)
        return;
    int ports = hub_ports(n->device);
    // Bit 0 is for the hub itself and port n has bit n, so 8 ports need two bytes and port 8 is
    // bit 0 of the second. All ports with open changes are named, not just the one that changed
    // now.
    std::vector<uint8_t> bitmap((ports + 8) / 8, 0);
    for (int port = 1; port <= ports; port++)
        if (n->hub_ports[port].change)
            bitmap[port / 8] |= static_cast<uint8_t>(1u << (port % 8));
    // Context 3 is the IN side of endpoint 1, the hub's status-change endpoint. If no transfer is
    // ready the bitmap waits, and then it shows the ports as they were when it was made.
    n->endpoints[3].queue.push_back({bitmap, SUCCESS});
    deliver(hub, 3);
}
