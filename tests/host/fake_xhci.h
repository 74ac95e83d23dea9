// A fake xHCI controller on a fake PCI bus, for host tests of the USB driver:
// its registers answer through the MMIO seam of fake_cpu, and it works the
// driver's rings and contexts in memory as a controller would, with USB
// devices behind its ports that answer (or stall, or stay silent) as told.
#pragma once

#include <stdint.h>

#include <array>
#include <deque>
#include <string>
#include <vector>

struct fake_usb_device {
    uint8_t speed = 1; // as the port reports it: 1 full, 2 low, 3 high, 4 super
    std::vector<uint8_t> device_descriptor, config_descriptor, report_descriptor;
    uint8_t stall_request = 0xFF; // the request (bRequest) that stalls; none by default
    bool silent = false;          // never finishes a control transfer
    std::vector<std::array<uint8_t, 8>> requests; // every setup packet, in order
    std::deque<std::vector<uint8_t>> reports;     // waiting for an interrupt transfer
};

// Standard devices: their descriptors as QEMU's emulated ones have them.
fake_usb_device fake_usb_keyboard();
fake_usb_device fake_usb_mouse();
fake_usb_device fake_usb_tablet();
fake_usb_device fake_usb_storage(); // no HID interface at all

struct fake_xhci {
    static constexpr uint32_t BASE = 0xFEB00000;
    static constexpr int PORTS = 4;
    static constexpr int SLOTS = 8;

    // How the controller behaves: set before the driver starts.
    bool context_64 = false;
    uint32_t scratchpads = 0;
    bool firmware_owned = true;    // the firmware holds it at start
    bool firmware_releases = true; // and lets go when asked
    bool resets = true;            // the reset bit clears itself
    bool bar_above_4g = false;
    // Another function's memory BAR (00:02.0), which the registers may be
    // moved above: its address and size; none when 0.
    uint32_t other_bar = 0xFD000000, other_bar_size = 0x1000000;
    static constexpr uint32_t REGISTER_SIZE = 0x10000;

    // What the driver did.
    uint32_t pci_command = 0;
    uint32_t bar_low = BASE | 0x4, bar_high = 0; // a 64-bit memory BAR
    uint32_t legacy = 0, legacy_control = 0xE011 | 0xE0000000;
    bool running = false;

    fake_xhci();
    ~fake_xhci();
    // Hooks the PCI ports and the MMIO seam of the fake machine.
    void install();

    void plug(int port, fake_usb_device device);
    void unplug(int port);
    fake_usb_device &device(int port) { return ports[port - 1].device; }
    bool slot_in_use(int port) const;
    void send_report(int port, std::vector<uint8_t> report);
    // The scratchpad pages the driver gave, from entry 0 of its context array.
    std::vector<uint32_t> scratchpad_pages() const;
    // What the driver asked of the controller that a real one would answer
    // with garbage or a fault: a ring or buffer at address 0 and the like.
    std::vector<std::string> faults;
    // Events made while the event ring was full, kept until the driver has
    // read enough to make room.
    size_t events_waiting() const { return backlog.size(); }

private:
    struct ring_state {
        uint32_t dequeue = 0, cycle = 1;
        bool armed = false;
        bool enabled = false; // given a ring by a command
    };
    struct port_state {
        bool connected = false, enabled = false;
        uint32_t changes = 0; // the change bits, 17-23
        fake_usb_device device;
        int slot = 0;
        bool halted = false; // EP0 after a stall
        ring_state control, interrupt;
        uint32_t interrupt_index = 0;
    };
    port_state ports[PORTS];
    int slot_ports[SLOTS + 1] = {}; // the port of each slot, 0 for free

    uint32_t pci_address = 0;
    bool sizing = false, other_sizing = false;
    uint32_t base() const { return bar_low & ~0xFu; }
    uint32_t usbcmd = 0, config = 0, crcr = 0, dcbaap = 0;
    uint32_t erstsz = 0, erstba = 0, erdp = 0;
    ring_state commands;
    uint32_t event_base = 0, event_size = 0, event_enqueue = 0, event_cycle = 1;
    uint32_t event_unread = 0; // places written that the driver has not given back
    bool ring_full_told = false;
    std::deque<std::array<uint32_t, 4>> backlog;

    uint32_t read(uint32_t address);
    void write(uint32_t address, uint32_t value);
    uint32_t pci_read(uint32_t address);
    uint32_t portsc(int port) const;
    void write_portsc(int port, uint32_t value);
    void reset();
    void post(uint32_t p0, uint32_t p1, uint32_t status, uint32_t control);
    void write_event(const std::array<uint32_t, 4> &event);
    void events_read(uint32_t erdp);
    void fault(const std::string &what);
    // The driver's memory at `address`, or null (and a fault) for address 0.
    uint32_t *memory(uint32_t address, const char *what);
    void port_event(int port);
    uint32_t *next_trb(ring_state &ring);
    void run_commands();
    uint32_t command(const uint32_t *trb);
    void run_control(int port);
    void deliver_reports(int port);
    uint32_t context_size() const { return context_64 ? 64 : 32; }
};
