// Fake xHCI controllers on a fake PCI bus, for host tests of the USB driver:
// their registers answer through the MMIO seam of fake_cpu, and each works
// the driver's rings and contexts in memory as a controller would, with USB
// devices and hubs (to five tiers) behind its ports that answer, stall, fail
// or stay silent as told. What a real controller would take badly (an
// address of 0, two devices at address 0 at once, a slot context whose
// route or translator fields do not lead to the device) is kept in `faults`.
#pragma once

#include <stdint.h>

#include <array>
#include <deque>
#include <map>
#include <string>
#include <vector>

struct fake_usb_device {
    uint8_t speed = 1; // as the port reports it: 1 full, 2 low, 3 high, 4 super
    std::vector<uint8_t> device_descriptor, config_descriptor;
    std::map<uint8_t, std::vector<uint8_t>> report_descriptors; // by interface
    std::vector<uint8_t> hub_descriptor; // a hub's class descriptor; empty for other devices
    // A hub that lies: its next answers to Get Status (of itself or a port),
    // whatever its ports are.
    std::deque<std::vector<uint8_t>> status_answers;
    uint8_t stall_request = 0xFF; // the request (bRequest) that stalls; none by default
    bool silent = false;          // never finishes a control transfer
    bool refuses_address = false; // never takes the address it is given
    std::vector<std::array<uint8_t, 8>> requests; // every setup packet, in order
};

// Standard devices: their descriptors as QEMU's emulated ones have them.
fake_usb_device fake_usb_keyboard();
fake_usb_device fake_usb_mouse();
fake_usb_device fake_usb_tablet();
fake_usb_device fake_usb_storage(); // no HID interface at all
// A wireless receiver: a boot keyboard on endpoint 1, a boot mouse on endpoint 2.
fake_usb_device fake_usb_receiver();
// A hub of `ports` ports at `speed`: a high-speed one with one translator,
// or with one per port in its second setting (`multi_tt`); think time 0-3.
fake_usb_device fake_usb_hub(uint8_t speed, int ports, bool multi_tt = false,
                             uint8_t think_time = 1);

// A slot context as the driver last gave it (Address Device, then
// Configure Endpoint for a hub's fields).
struct fake_slot_context {
    uint32_t route = 0;
    uint8_t speed = 0, root_port = 0, tt_slot = 0, tt_port = 0;
    bool hub = false, multi_tt = false;
    uint8_t ports = 0, think_time = 0;
};

// An endpoint as the driver configured it.
struct fake_endpoint_context {
    uint8_t type = 0;
    uint16_t packet = 0;
    uint8_t interval = 0;
};

// Completion codes a test can make a transfer end with.
constexpr uint8_t FAKE_BABBLE = 3, FAKE_TRANSACTION_ERROR = 4, FAKE_STALL = 6,
                  FAKE_MISSED_SERVICE = 23;

struct fake_xhci {
    static constexpr uint32_t BASE = 0xFEB00000; // the first controller's; the next 64 KiB on
    static constexpr int PORTS = 4;
    static constexpr int SLOTS = 32;
    static constexpr uint32_t REGISTER_SIZE = 0x10000;

    // How the controller behaves: set before the driver starts.
    bool context_64 = false;
    uint32_t scratchpads = 0;
    bool firmware_owned = true;    // the firmware holds it at start
    bool firmware_releases = true; // and lets go when asked
    bool resets = true;            // the reset bit clears itself
    bool bar_above_4g = false;
    uint16_t vendor = 0x1B36, device_id = 0x000D; // QEMU's xHCI
    // Intel's port routing registers: which ports may be switched, and the
    // switches as the driver left them.
    uint32_t usb2prm = 0, usb3prm = 0, xusb2pr = 0, usb3_pssen = 0;
    std::vector<std::pair<uint8_t, uint32_t>> routing_writes; // offset, value
    // Another function's memory BAR (00:02.0), which the registers may be
    // moved above: its address and size; none when 0. Only the first
    // controller's counts.
    uint32_t other_bar = 0xFD000000, other_bar_size = 0x1000000;

    // What the driver did.
    uint32_t pci_command = 0;
    uint32_t bar_low = 0, bar_high = 0; // a 64-bit memory BAR, set by install()
    uint32_t legacy = 0, legacy_control = 0xE011 | 0xE0000000;
    bool running = false;
    std::vector<std::string> faults;

    fake_xhci();
    ~fake_xhci();
    fake_xhci(const fake_xhci &) = delete;
    fake_xhci &operator=(const fake_xhci &) = delete;
    // Puts the controller on the fake PCI bus (at 00:04.0, the next one at
    // 00:05.0 and so on) and hooks the MMIO seam of the fake machine.
    void install();

    // Devices by where they are plugged in: "2" is root port 2, "2.3" port 3
    // of the hub there, "2.3.1" behind that.
    void plug(const std::string &where, fake_usb_device device);
    void plug(int port, fake_usb_device device) { plug(std::to_string(port), std::move(device)); }
    // Pulls the device out, and everything behind it if it is a hub.
    void unplug(const std::string &where);
    void unplug(int port) { unplug(std::to_string(port)); }
    fake_usb_device &device(const std::string &where);
    fake_usb_device &device(int port) { return device(std::to_string(port)); }
    bool slot_in_use(const std::string &where) const;
    bool slot_in_use(int port) const { return slot_in_use(std::to_string(port)); }
    int slot_of(const std::string &where) const;
    fake_slot_context slot_context(const std::string &where) const;
    fake_endpoint_context endpoint_context(const std::string &where, int endpoint) const;
    // A report for the device's interrupt IN endpoint, delivered when the
    // driver has a transfer there; or a transfer that ends with `code`.
    void send_report(const std::string &where, std::vector<uint8_t> report, int endpoint = 1);
    void send_report(int port, std::vector<uint8_t> report, int endpoint = 1)
    {
        send_report(std::to_string(port), std::move(report), endpoint);
    }
    void fail_transfer(const std::string &where, uint8_t code, int endpoint = 1);
    void fail_transfer(int port, uint8_t code, int endpoint = 1)
    {
        fail_transfer(std::to_string(port), code, endpoint);
    }
    // Reports given to the driver's transfers since plugged in.
    int reports_delivered(const std::string &where, int endpoint = 1) const;
    // Transfers the driver has handed over on the endpoint, not yet done.
    int transfers_ready(const std::string &where, int endpoint = 1);
    // Whether the device's endpoint stalls until the driver clears it.
    bool endpoint_halted(const std::string &where, int endpoint = 1) const;
    // The scratchpad pages the driver gave, from entry 0 of its context array.
    std::vector<uint32_t> scratchpad_pages() const;
    // Events made while the event ring was full, kept until the driver has
    // read enough to make room.
    size_t events_waiting() const { return backlog.size(); }

    // Older controllers on the same bus (at 00:10.0 on): EHCI 0x0C0320, UHCI
    // 0x0C0300, OHCI 0x0C0310. The driver must leave them untouched.
    static void add_older_controller(uint32_t class_code);
    static int older_controller_writes();

private:
    struct ring_state {
        uint32_t dequeue = 0, cycle = 1;
    };
    struct endpoint_state {
        ring_state ring;
        bool enabled = false; // given a ring by a command
        bool halted = false;  // by an error: only Reset Endpoint goes on
        bool stopped = false; // by a command: the next doorbell goes on
        bool device_halted = false; // stalled on the device's side, until cleared
        fake_endpoint_context context;
        std::deque<std::pair<std::vector<uint8_t>, uint8_t>> queue; // report, completion
        int delivered = 0;
    };
    struct hub_port {
        uint16_t status = 0, change = 0;
    };
    struct node {
        fake_usb_device device;
        bool enabled = false;   // its port's reset is done (or it enabled itself)
        bool addressed = false;
        bool configured = false;
        int slot = 0;
        uint8_t alternate = 0;  // a hub's setting
        bool lied = false;      // a hub that answered with status_answers
        fake_slot_context context;
        endpoint_state endpoints[32]; // by context index: 1 is EP0
        hub_port hub_ports[16];       // from 1
    };
    struct root_port {
        uint32_t changes = 0; // the change bits, 17-23
    };
    std::map<std::string, node> nodes;
    root_port root[PORTS];
    std::string slot_nodes[SLOTS + 1]; // by slot; "-" taken without a device yet

    int index = -1; // on the bus
    uint32_t pci_place() const;
    uint32_t base() const { return bar_low & ~0xFu; }
    uint32_t usbcmd = 0, config = 0, crcr = 0, dcbaap = 0;
    uint32_t erstsz = 0, erstba = 0, erdp = 0;
    ring_state commands;
    bool commands_set = false;
    uint32_t event_base = 0, event_size = 0, event_enqueue = 0, event_cycle = 1;
    uint32_t event_unread = 0; // places written that the driver has not given back
    bool ring_full_told = false;
    std::deque<std::array<uint32_t, 4>> backlog;
    bool sizing = false;
    bool ports_touched = false; // a port register read or written

    friend struct fake_usb_bus;
    uint32_t read(uint32_t address);
    void write(uint32_t address, uint32_t value);
    uint32_t pci_read(uint8_t offset);
    void pci_write(uint8_t offset, uint32_t value);
    uint32_t portsc(int port);
    void write_portsc(int port, uint32_t value);
    void reset();
    void post(uint32_t p0, uint32_t p1, uint32_t status, uint32_t control);
    void write_event(const std::array<uint32_t, 4> &event);
    void events_read(uint32_t erdp);
    void fault(const std::string &what);
    uint32_t *memory(uint32_t address, const char *what);
    void port_event(int port);
    uint32_t *next_trb(ring_state &ring);
    void run_commands();
    uint32_t command(const uint32_t *trb);
    uint32_t address_device(uint32_t slot, const uint32_t *input);
    uint32_t configure(uint32_t slot, const uint32_t *input, bool evaluate);
    void doorbell(uint32_t slot, uint32_t target);
    void run_control(const std::string &where);
    bool answer_request(const std::string &where, node &n, const uint8_t *setup,
                        std::vector<uint8_t> &data);
    void deliver(const std::string &where, int index);
    void transfer_event(uint32_t trb, uint8_t code, uint32_t residual, int index, int slot);
    void hub_changed(const std::string &hub, int port);
    void connect_behind_hub(const std::string &where);
    node *find(const std::string &where);
    const node *find(const std::string &where) const;
    std::string route_path(uint8_t root_port, uint32_t route) const;
    uint32_t context_size() const { return context_64 ? 64 : 32; }
};
