// The xHCI host controller: its bring-up from the firmware's hands, its
// command and event rings, and its root ports, where devices come and go
// (kernel/usb_device sets each one up). Nothing here waits on a device: a
// step submits a command or a transfer and returns; the controller's answer,
// polled from the event ring on the next tick, starts the next step, and a
// step without an answer in time gives the device up. Rings, contexts and
// buffers are static; the kernel maps memory one to one, so their addresses
// are what the controller is given.
#include "kernel/input/usb/xhci.h"

#include "kernel/pci/pci.h"
#include "kernel/pci/placement.h"
#include "kernel/timer.h"
#include "kernel/input/usb/usb_device.h"
#include "kernel/input/usb/usb_hid.h"
#include "lib/cpu.h"
#include "lib/string.h"

namespace usb {

// PCI: the class of an xHCI controller, and the registers we touch.
constexpr uint32_t PCI_CLASS_XHCI = 0x0C0330; // serial bus, USB, xHCI
constexpr uint8_t PCI_COMMAND = 0x04;
constexpr uint32_t PCI_COMMAND_MEMORY = 0x02;      // answers at its memory BAR
constexpr uint32_t PCI_COMMAND_BUS_MASTER = 0x04;  // may reach memory itself
constexpr uint8_t PCI_BAR0 = 0x10;

// Capability registers, from the BAR.
constexpr uint32_t CAP_LENGTH = 0x00;     // bits 0-7: where the operational registers start
constexpr uint32_t CAP_HCSPARAMS1 = 0x04; // slots in bits 0-7, ports in bits 24-31
constexpr uint32_t CAP_HCSPARAMS2 = 0x08; // scratchpad pages: bits 21-25 high, 27-31 low
constexpr uint32_t CAP_HCCPARAMS1 = 0x10; // context size bit 2, extended capabilities 16-31
constexpr uint32_t CAP_DBOFF = 0x14;
constexpr uint32_t CAP_RTSOFF = 0x18;
constexpr uint32_t HCC_CONTEXT_64 = 1u << 2;
constexpr uint32_t HCC_PORT_POWER = 1u << 3; // ports are powered by software

// Extended capability: the firmware's legacy USB support.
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
constexpr uint32_t PORT_CHANGES = 0x7Fu << 17; // connect, enable, warm reset, overcurrent,
                                               // reset, link, config error: written 1 to clear
// The bits a write must give back as read: power, indicators, wake enables.
constexpr uint32_t PORT_KEEP = PORT_POWER | 3u << 14 | 7u << 25;

// Runtime registers, from RTSOFF: interrupter 0.
constexpr uint32_t RT_ERSTSZ = 0x28;
constexpr uint32_t RT_ERSTBA = 0x30;
constexpr uint32_t RT_ERDP = 0x38;
constexpr uint32_t ERDP_BUSY = 1u << 3; // written 1 to clear

// How long an answer may take before the device, or the controller, is given up.
constexpr uint32_t HANDOVER_TIMEOUT = 1000; // the firmware's release of the controller
constexpr uint32_t HALT_TIMEOUT = 100;
constexpr uint32_t RESET_TIMEOUT = 1000;
constexpr uint32_t SETTLE_TIMEOUT = 3000; // all devices present at start-up, set up

constexpr int MAX_PORTS = 32;
constexpr int MAX_SCRATCHPADS = 64;
constexpr int COMMAND_TRBS = 32;
constexpr int EVENT_TRBS = 128;
constexpr uint32_t PAGE = 4096;

struct alignas(64) erst_entry {
    uint32_t base_low, base_high, size, reserved;
};

alignas(512) trb command_trbs[COMMAND_TRBS];
alignas(2048) trb event_trbs[EVENT_TRBS];
erst_entry erst;
alignas(64) uint64_t dcbaa[MAX_SLOTS + 1];
alignas(64) uint64_t scratchpad_array[MAX_SCRATCHPADS];
alignas(PAGE) uint8_t scratchpads[MAX_SCRATCHPADS][PAGE];

uint32_t base, op, runtime, doorbells;
int ports;
bool running;
ring command;
int8_t command_owner[COMMAND_TRBS]; // the device each command is for, -1 for none
uint32_t context_size;
uint32_t now;
device devices[MAX_DEVICES];
const char *problem;
uint8_t problem_port;
uint16_t event_dequeue;
uint32_t event_cycle;

uint32_t address_of(const volatile void *p)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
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

uint32_t port_register(int port)
{
    return op + OP_PORTSC + 0x10 * (port - 1);
}

// Waits, halting between ticks, until `done` or `msecs` have passed.
template <typename Done> bool wait_for(Done done, uint32_t msecs)
{
    uint32_t start = krn_timer_get_msecs();
    while (!done()) {
        if (krn_timer_get_msecs() - start >= msecs)
            return false;
        cpu_hlt();
    }
    return true;
}

// Rings: the last place holds a link back to the first, which flips the
// cycle bit that tells the controller which places are new.
void ring_init(ring &r, trb *trbs, int size)
{
    memset(const_cast<void *>(static_cast<volatile void *>(trbs)), 0, size * sizeof(trb));
    r = {trbs, 0, TRB_CYCLE};
    trb &link = trbs[size - 1];
    link.parameter_low = address_of(trbs);
    link.control = TRB_LINK << TRB_TYPE_SHIFT | TRB_TOGGLE;
}

// The control word goes last: its cycle bit hands the place over.
const trb *ring_push(ring &r, int size, uint32_t low, uint32_t high, uint32_t status,
                     uint32_t control)
{
    trb &t = r.trbs[r.enqueue];
    t.parameter_low = low;
    t.parameter_high = high;
    t.status = status;
    t.control = control | r.cycle;
    if (++r.enqueue == size - 1) {
        trb &link = r.trbs[size - 1];
        link.control = (link.control & ~TRB_CYCLE) | r.cycle;
        r.enqueue = 0;
        r.cycle ^= TRB_CYCLE;
    }
    return &t;
}

void set_device_context(uint8_t slot, uint32_t address)
{
    dcbaa[slot] = address;
}

void ring_doorbell(int slot, uint32_t target)
{
    set_reg(doorbells + 4 * slot, target);
}

void submit_command(device &d, uint32_t low, uint32_t control)
{
    command_owner[command.enqueue] = static_cast<int8_t>(&d - devices);
    ring_push(command, COMMAND_TRBS, low, 0, 0, control);
    d.command_pending = true;
    d.deadline = now + ANSWER_TIMEOUT;
    ring_doorbell(0, 0);
}

// --- Steps, in order ----------------------------------------------------------

void reset_port(device &d)
{
    d.at = STEP_RESETTING;
    d.deadline = now + ANSWER_TIMEOUT;
    uint32_t sc = reg(port_register(d.port));
    set_reg(port_register(d.port), (sc & PORT_KEEP) | PORT_RESET);
}

void enable_slot(device &d)
{
    d.speed = static_cast<uint8_t>(reg(port_register(d.port)) >> PORT_SPEED_SHIFT & PORT_SPEED_MASK);
    d.at = STEP_ENABLING_SLOT;
    submit_command(d, 0, TRB_ENABLE_SLOT << TRB_TYPE_SHIFT);
}

void slot_disabled(device &d)
{
    if (d.slot)
        dcbaa[d.slot] = 0;
    d.slot = 0;
    d.at = d.unplugged ? STEP_FREE : STEP_LEFT;
}

device *device_on_port(int port)
{
    for (device &d : devices)
        if (d.at != STEP_FREE && d.port == port)
            return &d;
    return nullptr;
}

device *device_in_slot(uint32_t slot)
{
    for (device &d : devices)
        if (d.at != STEP_FREE && slot && d.slot == slot)
            return &d;
    return nullptr;
}

// --- Events -------------------------------------------------------------------

// A port changed (or is looked at for the first time): takes up a device
// plugged in, lets go of one pulled out, and goes on once a reset is done.
void port_changed(int port)
{
    if (port < 1 || port > ports)
        return;
    uint32_t sc = reg(port_register(port));
    set_reg(port_register(port), (sc & PORT_KEEP) | (sc & PORT_CHANGES));
    device *d = device_on_port(port);
    if (!(sc & PORT_CONNECTED)) {
        if (d && d->at != STEP_DISABLING) {
            d->unplugged = true;
            give_up(*d, nullptr);
        } else if (d) {
            d->unplugged = true;
        }
        return;
    }
    if (!d) {
        for (device &free : devices)
            if (free.at == STEP_FREE) {
                free = {};
                free.port = static_cast<uint8_t>(port);
                // A USB 3 port enables itself once the link is up; a USB 2
                // port needs the reset.
                if (sc & PORT_ENABLED)
                    enable_slot(free);
                else
                    reset_port(free);
                return;
            }
        if (!problem) {
            problem = "too many devices";
            problem_port = static_cast<uint8_t>(port);
        }
        return;
    }
    if (d->at == STEP_RESETTING && sc & PORT_ENABLED && !(sc & PORT_RESET))
        enable_slot(*d);
}

void command_done(const trb &event)
{
    uint32_t index = (event.parameter_low - address_of(command_trbs)) / sizeof(trb);
    if (index >= COMMAND_TRBS || command_owner[index] < 0)
        return;
    device &d = devices[command_owner[index]];
    command_owner[index] = -1;
    d.command_pending = false;
    uint8_t code = static_cast<uint8_t>(event.status >> 24);
    uint32_t slot = event.control >> SLOT_SHIFT;
    if (d.at == STEP_DISABLING) {
        // An Enable Slot answered after the device was given up: its slot
        // goes back too.
        if (!d.slot && code == COMPLETION_SUCCESS && slot)
            d.slot = static_cast<uint8_t>(slot);
        if (type_of(command_trbs[index].control) == TRB_DISABLE_SLOT || !d.slot)
            slot_disabled(d);
        else
            give_up(d, nullptr);
        return;
    }
    advance(d, code == COMPLETION_SUCCESS, slot);
}

void take_events()
{
    bool took = false;
    for (;;) {
        const trb &event = event_trbs[event_dequeue];
        uint32_t control = event.control;
        if ((control & TRB_CYCLE) != event_cycle)
            break;
        switch (type_of(control)) {
        case EVENT_COMMAND: command_done(event); break;
        case EVENT_TRANSFER:
            if (device *d = device_in_slot(event.control >> SLOT_SHIFT))
                transfer_done(*d, event);
            break;
        case EVENT_PORT: port_changed(event.parameter_low >> 24); break;
        default: break;
        }
        took = true;
        if (++event_dequeue == EVENT_TRBS) {
            event_dequeue = 0;
            event_cycle ^= TRB_CYCLE;
        }
    }
    if (took)
        set_reg64(runtime + RT_ERDP, address_of(&event_trbs[event_dequeue]) | ERDP_BUSY);
}

void check_deadlines()
{
    for (device &d : devices) {
        if (d.at == STEP_FREE || d.at == STEP_RUNNING || d.at == STEP_LEFT)
            continue;
        if (static_cast<int32_t>(now - d.deadline) < 0)
            continue;
        if (d.at == STEP_RESETTING) {
            // The reset's event may have gone missing: the port tells.
            uint32_t sc = reg(port_register(d.port));
            if (sc & PORT_ENABLED && !(sc & PORT_RESET)) {
                enable_slot(d);
                continue;
            }
        }
        if (d.at == STEP_DISABLING || d.command_pending) {
            // The controller itself stopped answering: forget the slot.
            for (int8_t &owner : command_owner)
                if (owner == &d - devices)
                    owner = -1;
            d.command_pending = false;
            if (!problem)
                problem = "the controller did not answer";
            d.slot = 0;
            d.at = d.unplugged ? STEP_FREE : STEP_LEFT;
            continue;
        }
        give_up(d, "no answer");
    }
}

// --- Start-up -------------------------------------------------------------------

// The firmware may run the controller for its own keyboard emulation: it is
// asked to let go, and its interrupts on our use of the controller are cut.
bool take_from_firmware(uint32_t hccparams)
{
    bool released = true;
    uint32_t offset = (hccparams >> 16) << 2;
    for (int hops = 0; offset && hops < 64; hops++) {
        uint32_t at = base + offset;
        uint32_t cap = reg(at);
        if ((cap & 0xFF) == EXT_LEGACY) {
            set_reg(at, cap | LEGACY_OS_OWNED);
            released = wait_for([&] { return !(reg(at) & LEGACY_BIOS_OWNED); }, HANDOVER_TIMEOUT);
            if (!released)
                set_reg(at, (reg(at) & ~LEGACY_BIOS_OWNED) | LEGACY_OS_OWNED);
            uint32_t control = reg(at + LEGACY_CONTROL);
            set_reg(at + LEGACY_CONTROL, (control & ~LEGACY_SMI_ENABLES) | LEGACY_SMI_EVENTS);
        }
        uint32_t next = (cap >> 8 & 0xFF) << 2;
        offset = next ? offset + next : 0;
    }
    return released;
}

// The memory BAR, mapped, wherever the firmware put it (the placement moves
// it below 4 GiB if need be); 0 when the controller has none we can reach.
uint32_t map_registers(krn_pci_function f)
{
    const char *why;
    uint32_t address = krn_pci_placement_map_bar(f, PCI_BAR0, &why);
    if (address == 0)
        return 0;
    uint32_t command_register = krn_pci_read(f, PCI_COMMAND) & 0xFFFF;
    krn_pci_write(f, PCI_COMMAND, command_register | PCI_COMMAND_MEMORY | PCI_COMMAND_BUS_MASTER);
    // A controller that is switched off answers nothing.
    if (reg(address + CAP_LENGTH) == 0xFFFFFFFF)
        return 0;
    return address;
}

bool reset_controller()
{
    set_reg(op + OP_USBCMD, reg(op + OP_USBCMD) & ~USBCMD_RUN);
    if (!wait_for([] { return reg(op + OP_USBSTS) & USBSTS_HALTED; }, HALT_TIMEOUT))
        return false;
    set_reg(op + OP_USBCMD, USBCMD_RESET);
    return wait_for([] { return !(reg(op + OP_USBCMD) & USBCMD_RESET) &&
                                !(reg(op + OP_USBSTS) & USBSTS_NOT_READY); },
                    RESET_TIMEOUT);
}

// The controller may ask for pages of our memory for its own use.
bool give_scratchpads()
{
    uint32_t params2 = reg(base + CAP_HCSPARAMS2);
    uint32_t count = (params2 >> 21 & 0x1F) << 5 | (params2 >> 27 & 0x1F);
    if (count > MAX_SCRATCHPADS)
        return false;
    for (uint32_t i = 0; i < count; i++)
        scratchpad_array[i] = address_of(scratchpads[i]);
    dcbaa[0] = count ? address_of(scratchpad_array) : 0;
    return true;
}

const char *start_controller()
{
    uint32_t hccparams = reg(base + CAP_HCCPARAMS1);
    context_size = hccparams & HCC_CONTEXT_64 ? 64 : 32;
    op = base + (reg(base + CAP_LENGTH) & 0xFF);
    doorbells = base + (reg(base + CAP_DBOFF) & ~0x3u);
    runtime = base + (reg(base + CAP_RTSOFF) & ~0x1Fu);
    uint32_t params1 = reg(base + CAP_HCSPARAMS1);
    uint32_t slots = params1 & 0xFF;
    ports = static_cast<int>(params1 >> 24);
    if (ports > MAX_PORTS)
        ports = MAX_PORTS;

    if (!take_from_firmware(hccparams) && !problem)
        problem = "the firmware kept the controller";
    if (!reset_controller())
        return "the controller did not reset";
    if (!(reg(op + OP_PAGESIZE) & PAGESIZE_4K))
        return "the controller's pages are not 4 KiB";
    memset(dcbaa, 0, sizeof dcbaa);
    if (!give_scratchpads())
        return "the controller wants too much memory";
    set_reg(op + OP_CONFIG, slots < MAX_SLOTS ? slots : MAX_SLOTS);
    set_reg64(op + OP_DCBAAP, address_of(dcbaa));

    ring_init(command, command_trbs, COMMAND_TRBS);
    for (int8_t &owner : command_owner)
        owner = -1;
    set_reg64(op + OP_CRCR, address_of(command_trbs) | CRCR_CYCLE);

    memset(const_cast<void *>(static_cast<volatile void *>(event_trbs)), 0, sizeof event_trbs);
    event_dequeue = 0;
    event_cycle = TRB_CYCLE;
    erst = {address_of(event_trbs), 0, EVENT_TRBS, 0};
    set_reg(runtime + RT_ERSTSZ, 1);
    set_reg64(runtime + RT_ERDP, address_of(event_trbs));
    set_reg64(runtime + RT_ERSTBA, address_of(&erst));

    set_reg(op + OP_USBCMD, USBCMD_RUN);
    if (!wait_for([] { return !(reg(op + OP_USBSTS) & USBSTS_HALTED); }, HALT_TIMEOUT))
        return "the controller did not start";
    if (hccparams & HCC_PORT_POWER)
        for (int port = 1; port <= ports; port++) {
            uint32_t sc = reg(port_register(port));
            if (!(sc & PORT_POWER))
                set_reg(port_register(port), (sc & PORT_KEEP) | PORT_POWER);
        }
    return nullptr;
}

bool settled()
{
    cpu_interrupts_masked masked;
    for (const device &d : devices)
        if (d.at != STEP_FREE && d.at != STEP_RUNNING && d.at != STEP_LEFT)
            return false;
    return true;
}

} // namespace usb

using namespace usb;

void krn_xhci_init(krn_xhci_summary *summary)
{
    *summary = {};
    running = false;
    problem = nullptr;
    problem_port = 0;
    for (device &d : devices) {
        if (d.kind == USB_HID_KEYBOARD)
            usb_hid_keyboard_release(&d.keyboard);
        d = {};
    }
    krn_pci_function f;
    if (krn_pci_find_class(PCI_CLASS_XHCI, 0, &f) != 0)
        return;
    summary->found = true;
    base = map_registers(f);
    if (base == 0) {
        summary->problem = "the controller's registers are out of reach";
        return;
    }
    if (const char *why = start_controller()) {
        summary->problem = why;
        return;
    }
    {
        // From here the tick polls too: the ports are looked at with it held off.
        cpu_interrupts_masked masked;
        now = krn_timer_get_msecs();
        running = true;
        for (int port = 1; port <= ports; port++)
            if (reg(port_register(port)) & PORT_CONNECTED)
                port_changed(port);
    }
    wait_for(settled, SETTLE_TIMEOUT);

    cpu_interrupts_masked masked;
    summary->running = true;
    summary->problem = problem;
    summary->problem_port = problem_port;
    for (const device &d : devices) {
        if (d.at != STEP_RUNNING)
            continue;
        summary->keyboards += d.kind == USB_HID_KEYBOARD;
        summary->mice += d.kind == USB_HID_MOUSE;
        summary->tablets += d.kind == USB_HID_TABLET;
    }
}

void krn_xhci_poll(uint32_t msecs)
{
    if (!running)
        return;
    now = msecs;
    take_events();
    check_deadlines();
}
