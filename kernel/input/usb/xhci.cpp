// The xHCI host controller: its bring-up from the firmware's hands, its
// command and event rings, and its root ports, where devices come and go.
// Each device is taken through its steps by kernel/input/usb/usb_device,
// which reaches the controller through the usb_device_controller record in
// the controller's own record; the controller's answers, polled from the
// event ring on the tick, go back to it. Nothing here waits on a device, and
// nothing here is shared between controllers but the pool of scratchpad
// pages they may ask for.
#include "kernel/input/usb/xhci.h"

#include <stddef.h>

#include "kernel/input/usb/xhci_intel.h"
#include "kernel/pci/placement.h"
#include "kernel/timer.h"
#include "lib/cpu.h"
#include "lib/string.h"

namespace {

constexpr uint32_t NOTHING_THERE = 0xFFFFFFFF; // what a read where nothing answers gives

// Capability registers, from the BAR.
constexpr uint32_t CAP_LENGTH = 0x00;     // where the operational registers start
constexpr uint32_t CAP_LENGTH_MASK = 0xFF;
constexpr uint32_t CAP_HCSPARAMS1 = 0x04; // slots and ports
constexpr uint32_t HCS1_SLOTS = 0xFF, HCS1_PORTS_SHIFT = 24;
constexpr uint32_t CAP_HCSPARAMS2 = 0x08; // scratchpad pages: bits 21-25 high, 27-31 low
constexpr uint32_t HCS2_SCRATCHPADS_HIGH_SHIFT = 21, HCS2_SCRATCHPADS_LOW_SHIFT = 27;
constexpr uint32_t HCS2_SCRATCHPADS = 0x1F, HCS2_SCRATCHPADS_LOW_BITS = 5;
constexpr uint32_t CAP_HCCPARAMS1 = 0x10;
constexpr uint32_t HCC_CONTEXT_64 = 1u << 2;   // contexts of 64 bytes, not 32
constexpr uint32_t HCC_PORT_POWER = 1u << 3;   // ports are powered by software
constexpr uint32_t HCC_EXTENDED_SHIFT = 16;    // the extended capabilities, in words
constexpr uint32_t CAP_DBOFF = 0x14;
constexpr uint32_t DBOFF_MASK = ~0x3u;
constexpr uint32_t CAP_RTSOFF = 0x18;
constexpr uint32_t RTSOFF_MASK = ~0x1Fu;
constexpr uint32_t WORD_SHIFT = 2; // offsets given in 32-bit words

// Extended capabilities: an id in bits 0-7, the next one's offset in words
// in bits 8-15. The one we look for is the firmware's legacy USB support.
constexpr uint32_t EXT_ID = 0xFF, EXT_NEXT_SHIFT = 8, EXT_NEXT = 0xFF;
constexpr int EXT_HOPS = 64; // against a list that loops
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
constexpr uint32_t PORTSC_STRIDE = 0x10;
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
constexpr uint32_t PORT_INDICATOR = 3u << 14;
constexpr uint32_t PORT_CONNECT_CHANGE = 1u << 17;
constexpr uint32_t PORT_CHANGES = 0x7Fu << 17; // connect, enable, warm reset, overcurrent,
                                               // reset, link, config error: written 1 to clear
constexpr uint32_t PORT_WAKE = 7u << 25;       // wake on connect, disconnect, overcurrent
// The bits a write must give back as read.
constexpr uint32_t PORT_KEEP = PORT_POWER | PORT_INDICATOR | PORT_WAKE;

// Runtime registers, from RTSOFF: interrupter 0.
constexpr uint32_t RT_ERSTSZ = 0x28;
constexpr uint32_t RT_ERSTBA = 0x30;
constexpr uint32_t RT_ERDP = 0x38;
constexpr uint32_t ERDP_BUSY = 1u << 3; // written 1 to clear

// Doorbells, from DBOFF: one register per slot, 0 for the command ring.
constexpr uint32_t DOORBELL_STRIDE = 4;
constexpr uint32_t DOORBELL_COMMANDS = 0;

// How long an answer may take before a port, or the controller, is given up.
constexpr uint32_t HANDOVER_TIMEOUT = 1000; // the firmware's release of the controller
constexpr uint32_t HALT_TIMEOUT = 100;
constexpr uint32_t RESET_TIMEOUT = 1000;
constexpr uint32_t PORT_RESET_TIMEOUT = 1000;

constexpr uint32_t PAGE = 4096;
constexpr uint32_t CONTEXT_BYTES = 32, CONTEXT_BYTES_64 = 64;
constexpr int SCRATCHPAD_ENTRY = 0; // of the device context array

// Pages a controller may ask for its own use, from one pool for all of
// them; each page knows its controller.
constexpr int POOL_PAGES = 64;
alignas(PAGE) uint8_t pool[POOL_PAGES][PAGE];
const usb_xhci *pool_owner[POOL_PAGES];

usb_xhci &controller_of(usb_device_controller *c)
{
    return *reinterpret_cast<usb_xhci *>(reinterpret_cast<uint8_t *>(c) -
                                         offsetof(usb_xhci, devices));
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

uint32_t port_register(const usb_xhci &x, int port)
{
    return x.op + OP_PORTSC + PORTSC_STRIDE * (port - 1);
}

// --- What a device needs of us --------------------------------------------------

void note_problem(usb_device_controller *c, const usb_device_place *where, const char *why)
{
    usb_xhci &x = controller_of(c);
    if (x.problem)
        return;
    x.problem = why;
    x.problem_placed = where != nullptr;
    if (where)
        x.problem_place = *where;
}

void ring_doorbell(usb_device_controller *c, uint8_t slot, uint32_t target)
{
    usb_xhci &x = controller_of(c);
    set_reg(x.doorbells + DOORBELL_STRIDE * slot, target);
}

void submit_command(usb_device_controller *c, usb_device *d, uint32_t parameter, uint32_t control)
{
    usb_xhci &x = controller_of(c);
    x.command_owner[x.command.enqueue] = d;
    usb_trb_ring_push(&x.command, parameter, 0, 0, control);
    ring_doorbell(c, 0, DOORBELL_COMMANDS);
}

void set_device_context(usb_device_controller *c, usb_device *d, uint8_t slot, uint32_t address)
{
    usb_xhci &x = controller_of(c);
    if (slot == 0 || slot > USB_XHCI_SLOTS)
        return;
    x.dcbaa[slot] = address;
    x.slot_devices[slot] = address ? d : nullptr;
}

void forget_device(usb_device_controller *c, usb_device *d)
{
    usb_xhci &x = controller_of(c);
    for (usb_device *&owner : x.command_owner)
        if (owner == d)
            owner = nullptr;
    for (usb_device *&served : x.slot_devices)
        if (served == d)
            served = nullptr;
}

void set_port_state(usb_xhci &x, usb_xhci_root_port &p, usb_xhci_port_state state)
{
    x.ports_resetting += (state == USB_XHCI_PORT_RESETTING) - (p.state == USB_XHCI_PORT_RESETTING);
    p.state = state;
}

void device_gone(usb_device_controller *c, usb_device *d, bool still_plugged)
{
    usb_xhci &x = controller_of(c);
    for (usb_xhci_root_port &p : x.root_ports)
        if (p.device == d) {
            p.device = nullptr;
            set_port_state(x, p, still_plugged ? USB_XHCI_PORT_LEFT : USB_XHCI_PORT_EMPTY);
        }
}

// --- Root ports -------------------------------------------------------------------

void reset_port(usb_xhci &x, int port)
{
    usb_xhci_root_port &p = x.root_ports[port];
    set_port_state(x, p, USB_XHCI_PORT_RESETTING);
    p.deadline = x.devices.now + PORT_RESET_TIMEOUT;
    uint32_t sc = reg(port_register(x, port));
    set_reg(port_register(x, port), (sc & PORT_KEEP) | PORT_RESET);
}

// The port is enabled: its device is handed to the device side.
void take_up(usb_xhci &x, int port, uint32_t sc)
{
    usb_xhci_root_port &p = x.root_ports[port];
    uint8_t speed = static_cast<uint8_t>(sc >> PORT_SPEED_SHIFT & PORT_SPEED_MASK);
    set_port_state(x, p, USB_XHCI_PORT_SERVING);
    p.device = usb_device_attach(&x.devices, nullptr, static_cast<uint8_t>(port), speed);
    if (!p.device) {
        usb_device_place where = {static_cast<uint8_t>(port), 0, 0};
        note_problem(&x.devices, &where, "too many devices");
        set_port_state(x, p, USB_XHCI_PORT_LEFT);
    }
}

void let_go(usb_xhci &x, usb_xhci_root_port &p)
{
    usb_device *d = p.device;
    p.device = nullptr;
    set_port_state(x, p, USB_XHCI_PORT_EMPTY);
    if (d)
        usb_device_detach(d);
}

// A port changed (or is looked at for the first time): takes up a device
// plugged in, lets go of one pulled out (or replaced by another between two
// looks), and goes on once a reset is done.
void port_changed(usb_xhci &x, int port)
{
    if (port < 1 || port > x.ports)
        return;
    uint32_t sc = reg(port_register(x, port));
    set_reg(port_register(x, port), (sc & PORT_KEEP) | (sc & PORT_CHANGES));
    usb_xhci_root_port &p = x.root_ports[port];
    if (!(sc & PORT_CONNECTED)) {
        let_go(x, p);
        return;
    }
    if (sc & PORT_CONNECT_CHANGE &&
        (p.state == USB_XHCI_PORT_SERVING || p.state == USB_XHCI_PORT_LEFT))
        let_go(x, p);
    // A USB 3 port enables itself once the link is up; a USB 2 port needs
    // the reset.
    if (p.state == USB_XHCI_PORT_EMPTY && sc & PORT_ENABLED)
        take_up(x, port, sc);
    else if (p.state == USB_XHCI_PORT_EMPTY)
        reset_port(x, port);
    else if (p.state == USB_XHCI_PORT_RESETTING && sc & PORT_ENABLED && !(sc & PORT_RESET))
        take_up(x, port, sc);
}

// A reset whose event went missing: the port tells whether it is done.
void check_port_resets(usb_xhci &x)
{
    for (int port = 1; port <= x.ports; port++) {
        usb_xhci_root_port &p = x.root_ports[port];
        if (p.state != USB_XHCI_PORT_RESETTING ||
            static_cast<int32_t>(x.devices.now - p.deadline) < 0)
            continue;
        uint32_t sc = reg(port_register(x, port));
        if (sc & PORT_ENABLED && !(sc & PORT_RESET)) {
            take_up(x, port, sc);
            continue;
        }
        usb_device_place where = {static_cast<uint8_t>(port), 0, 0};
        note_problem(&x.devices, &where, "no answer");
        set_port_state(x, p, USB_XHCI_PORT_LEFT);
    }
}

// --- Events -------------------------------------------------------------------

void command_done(usb_xhci &x, const usb_trb &event)
{
    uint32_t index = (event.parameter_low - usb_trb_address(x.command_trbs)) / sizeof(usb_trb);
    if (index >= USB_XHCI_COMMAND_TRBS || !x.command_owner[index])
        return;
    usb_device *d = x.command_owner[index];
    x.command_owner[index] = nullptr;
    uint8_t slot = usb_trb_slot(event);
    usb_device_command_done(d, usb_trb_type(x.command_trbs[index].control),
                            usb_trb_completion(event) == USB_TRB_SUCCESS,
                            slot <= USB_XHCI_SLOTS ? slot : 0);
}

bool event_waiting(const usb_xhci &x)
{
    return (x.event_trbs[x.event_dequeue].control & USB_TRB_CYCLE) == x.event_cycle;
}

// At most a ring's worth at a time: the controller keeps adding while we
// read, and the rest waits for the next tick.
void take_events(usb_xhci &x)
{
    int taken = 0;
    for (; taken < USB_XHCI_EVENT_TRBS; taken++) {
        const usb_trb &event = x.event_trbs[x.event_dequeue];
        uint32_t control = event.control;
        if ((control & USB_TRB_CYCLE) != x.event_cycle)
            break;
        switch (usb_trb_type(control)) {
        case USB_TRB_EVENT_COMMAND: command_done(x, event); break;
        case USB_TRB_EVENT_TRANSFER: {
            uint8_t slot = usb_trb_slot(event);
            if (slot <= USB_XHCI_SLOTS && x.slot_devices[slot])
                usb_device_transfer_done(x.slot_devices[slot], &event);
            break;
        }
        case USB_TRB_EVENT_PORT: port_changed(x, event.parameter_low >> USB_TRB_PORT_SHIFT); break;
        default: break;
        }
        if (++x.event_dequeue == USB_XHCI_EVENT_TRBS) {
            x.event_dequeue = 0;
            x.event_cycle ^= USB_TRB_CYCLE;
        }
    }
    if (taken)
        set_reg64(x.runtime + RT_ERDP, usb_trb_address(&x.event_trbs[x.event_dequeue]) | ERDP_BUSY);
}

// --- Start-up -------------------------------------------------------------------

// The firmware may run the controller for its own keyboard emulation: it is
// asked to let go, and its interrupts on our use of the controller are cut.
bool take_from_firmware(const usb_xhci &x, uint32_t hccparams)
{
    bool released = true;
    uint32_t offset = (hccparams >> HCC_EXTENDED_SHIFT) << WORD_SHIFT;
    for (int hops = 0; offset && hops < EXT_HOPS; hops++) {
        uint32_t at = x.base + offset;
        uint32_t cap = reg(at);
        if ((cap & EXT_ID) == EXT_LEGACY) {
            set_reg(at, cap | LEGACY_OS_OWNED);
            released = krn_timer_wait_for([&] { return !(reg(at) & LEGACY_BIOS_OWNED); },
                                          HANDOVER_TIMEOUT);
            if (!released)
                set_reg(at, (reg(at) & ~LEGACY_BIOS_OWNED) | LEGACY_OS_OWNED);
            uint32_t control = reg(at + LEGACY_CONTROL);
            set_reg(at + LEGACY_CONTROL, (control & ~LEGACY_SMI_ENABLES) | LEGACY_SMI_EVENTS);
        }
        uint32_t next = (cap >> EXT_NEXT_SHIFT & EXT_NEXT) << WORD_SHIFT;
        offset = next ? offset + next : 0;
    }
    return released;
}

// The memory BAR, mapped, wherever the firmware put it (the placement moves
// it below 4 GiB if need be); 0 when the controller has none we can reach,
// with what stood in the way in `*why`.
uint32_t map_registers(krn_pci_function f, const char **why)
{
    uint32_t address = krn_pci_placement_map_bar(f, KRN_PCI_BAR0, why);
    if (address == 0)
        return 0;
    krn_pci_enable(f, KRN_PCI_COMMAND_MEMORY | KRN_PCI_COMMAND_BUS_MASTER);
    // A controller that is switched off answers nothing.
    if (reg(address + CAP_LENGTH) == NOTHING_THERE) {
        *why = "the controller's registers do not answer";
        return 0;
    }
    return address;
}

bool reset_controller(const usb_xhci &x)
{
    uint32_t op = x.op;
    set_reg(op + OP_USBCMD, reg(op + OP_USBCMD) & ~USBCMD_RUN);
    if (!krn_timer_wait_for([op] { return reg(op + OP_USBSTS) & USBSTS_HALTED; }, HALT_TIMEOUT))
        return false;
    set_reg(op + OP_USBCMD, USBCMD_RESET);
    return krn_timer_wait_for([op] { return !(reg(op + OP_USBCMD) & USBCMD_RESET) &&
                                            !(reg(op + OP_USBSTS) & USBSTS_NOT_READY); },
                              RESET_TIMEOUT);
}

void return_scratchpads(const usb_xhci &x)
{
    for (const usb_xhci *&owner : pool_owner)
        if (owner == &x)
            owner = nullptr;
}

// The controller may ask for pages of our memory for its own use.
bool give_scratchpads(usb_xhci &x)
{
    uint32_t params2 = reg(x.base + CAP_HCSPARAMS2);
    uint32_t count = (params2 >> HCS2_SCRATCHPADS_HIGH_SHIFT & HCS2_SCRATCHPADS)
                         << HCS2_SCRATCHPADS_LOW_BITS |
                     (params2 >> HCS2_SCRATCHPADS_LOW_SHIFT & HCS2_SCRATCHPADS);
    if (count > USB_XHCI_SCRATCHPADS)
        return false;
    uint32_t given = 0;
    for (int page = 0; page < POOL_PAGES && given < count; page++)
        if (!pool_owner[page]) {
            pool_owner[page] = &x;
            memset(pool[page], 0, PAGE);
            x.scratchpad_array[given++] = usb_trb_address(pool[page]);
        }
    if (given < count) {
        return_scratchpads(x);
        return false;
    }
    x.dcbaa[SCRATCHPAD_ENTRY] = count ? usb_trb_address(x.scratchpad_array) : 0;
    return true;
}

const char *start_controller(usb_xhci &x)
{
    uint32_t hccparams = reg(x.base + CAP_HCCPARAMS1);
    x.devices.context_size = hccparams & HCC_CONTEXT_64 ? CONTEXT_BYTES_64 : CONTEXT_BYTES;
    x.op = x.base + (reg(x.base + CAP_LENGTH) & CAP_LENGTH_MASK);
    x.doorbells = x.base + (reg(x.base + CAP_DBOFF) & DBOFF_MASK);
    x.runtime = x.base + (reg(x.base + CAP_RTSOFF) & RTSOFF_MASK);
    uint32_t params1 = reg(x.base + CAP_HCSPARAMS1);
    uint32_t slots = params1 & HCS1_SLOTS;
    x.ports = static_cast<int>(params1 >> HCS1_PORTS_SHIFT);
    if (x.ports > USB_XHCI_PORTS)
        x.ports = USB_XHCI_PORTS;

    if (!take_from_firmware(x, hccparams))
        note_problem(&x.devices, nullptr, "the firmware kept the controller");
    // Intel's chipsets of 2012-2016 give their shared ports to the xHCI
    // controller only when asked, and before its ports are set up.
    usb_xhci_intel_switch_ports(x.pci);
    if (!reset_controller(x))
        return "the controller did not reset";
    if (!(reg(x.op + OP_PAGESIZE) & PAGESIZE_4K))
        return "the controller's pages are not 4 KiB";
    memset(x.dcbaa, 0, sizeof x.dcbaa);
    if (!give_scratchpads(x))
        return "the controller wants too much memory";
    set_reg(x.op + OP_CONFIG, slots < USB_XHCI_SLOTS ? slots : USB_XHCI_SLOTS);
    set_reg64(x.op + OP_DCBAAP, usb_trb_address(x.dcbaa));

    usb_trb_ring_init(&x.command, x.command_trbs, USB_XHCI_COMMAND_TRBS);
    set_reg64(x.op + OP_CRCR, usb_trb_address(x.command_trbs) | CRCR_CYCLE);

    memset(const_cast<void *>(static_cast<volatile void *>(x.event_trbs)), 0, sizeof x.event_trbs);
    x.event_dequeue = 0;
    x.event_cycle = USB_TRB_CYCLE;
    x.erst = {usb_trb_address(x.event_trbs), 0, USB_XHCI_EVENT_TRBS, 0};
    set_reg(x.runtime + RT_ERSTSZ, 1);
    set_reg64(x.runtime + RT_ERDP, usb_trb_address(x.event_trbs));
    set_reg64(x.runtime + RT_ERSTBA, usb_trb_address(&x.erst));

    uint32_t op = x.op;
    set_reg(op + OP_USBCMD, USBCMD_RUN);
    if (!krn_timer_wait_for([op] { return !(reg(op + OP_USBSTS) & USBSTS_HALTED); }, HALT_TIMEOUT))
        return "the controller did not start";
    if (hccparams & HCC_PORT_POWER)
        for (int port = 1; port <= x.ports; port++) {
            uint32_t sc = reg(port_register(x, port));
            if (!(sc & PORT_POWER))
                set_reg(port_register(x, port), (sc & PORT_KEEP) | PORT_POWER);
        }
    return nullptr;
}

} // namespace

// Everything from an earlier start is let go of, and the record filled.
void usb_xhci_forget(usb_xhci *x)
{
    usb_device_forget(&x->devices);
    return_scratchpads(*x);
    x->running = false;
    x->problem = nullptr;
    x->problem_placed = false;
    x->devices = {0, 0, nullptr, submit_command, ring_doorbell, set_device_context, forget_device,
                  note_problem, device_gone};
    for (usb_device *&owner : x->command_owner)
        owner = nullptr;
    for (usb_device *&served : x->slot_devices)
        served = nullptr;
    for (usb_xhci_root_port &p : x->root_ports)
        p = {};
    x->ports_resetting = 0;
}

const char *usb_xhci_start(usb_xhci *x, krn_pci_function f)
{
    usb_xhci_forget(x);
    x->pci = f;
    const char *why = nullptr;
    x->base = map_registers(f, &why);
    if (x->base == 0)
        return why;
    return start_controller(*x);
}

// From here the tick polls too: the ports are looked at with it held off.
void usb_xhci_take_up_ports(usb_xhci *x)
{
    cpu_interrupts_masked masked;
    x->devices.now = krn_timer_get_msecs();
    x->running = true;
    for (int port = 1; port <= x->ports; port++)
        if (reg(port_register(*x, port)) & PORT_CONNECTED)
            port_changed(*x, port);
}

bool usb_xhci_settled(usb_xhci *x)
{
    cpu_interrupts_masked masked;
    return x->ports_resetting == 0 && usb_device_settled(&x->devices);
}

void usb_xhci_poll(usb_xhci *x, uint32_t msecs)
{
    if (!x->running)
        return;
    x->devices.now = msecs;
    if (event_waiting(*x))
        take_events(*x);
    if (x->ports_resetting)
        check_port_resets(*x);
}
