// The xHCI host controller: its bring-up from the firmware's hands, its
// command and event rings, and its root ports, where devices come and go.
// Each device is taken through its steps by kernel/input/usb/usb_device,
// which reaches the controller through the usb_device_controller record
// this file fills; the controller's answers, polled from the event ring on
// the tick, go back to it. Nothing here waits on a device. One controller:
// its state is this file's, and the record is the one a second controller
// would have of its own.
#include "kernel/input/usb/xhci.h"

#include "kernel/input/usb/trb.h"
#include "kernel/input/usb/usb_device.h"
#include "kernel/pci/pci.h"
#include "kernel/pci/placement.h"
#include "kernel/timer.h"
#include "lib/cpu.h"
#include "lib/string.h"

namespace xhci {

// PCI: the class of an xHCI controller, and the registers we touch.
constexpr uint32_t PCI_CLASS_XHCI = 0x0C0330; // serial bus, USB, xHCI
constexpr uint8_t PCI_COMMAND = 0x04;
constexpr uint32_t PCI_COMMAND_BITS = 0xFFFF;      // the status above is written 1 to clear
constexpr uint32_t PCI_COMMAND_MEMORY = 0x02;      // answers at its memory BAR
constexpr uint32_t PCI_COMMAND_BUS_MASTER = 0x04;  // may reach memory itself
constexpr uint8_t PCI_BAR0 = 0x10;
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
constexpr uint32_t SETTLE_TIMEOUT = 3000; // all devices present at start-up, set up

constexpr int MAX_SLOTS = 16;
constexpr int MAX_PORTS = 32;
constexpr int MAX_SCRATCHPADS = 64;
constexpr uint16_t COMMAND_TRBS = 32;
constexpr uint16_t EVENT_TRBS = 128;
constexpr uint32_t PAGE = 4096;
constexpr uint32_t CONTEXT_BYTES = 32, CONTEXT_BYTES_64 = 64;

struct alignas(64) erst_entry {
    uint32_t base_low, base_high, size, reserved;
};

// A root port: nothing on it, being reset, serving a device, or given up
// until the device is pulled out.
enum port_state : uint8_t { PORT_EMPTY, PORT_RESETTING, PORT_SERVING, PORT_LEFT };

struct root_port {
    port_state state;
    uint32_t deadline; // of its reset
    usb_device *device;
};

alignas(512) usb_trb command_trbs[COMMAND_TRBS];
alignas(2048) usb_trb event_trbs[EVENT_TRBS];
erst_entry erst;
// The device contexts by slot; entry 0 holds the scratchpad pages instead.
constexpr int SCRATCHPAD_ENTRY = 0;
alignas(64) uint64_t dcbaa[MAX_SLOTS + 1];
alignas(64) uint64_t scratchpad_array[MAX_SCRATCHPADS];
alignas(PAGE) uint8_t scratchpads[MAX_SCRATCHPADS][PAGE];

uint32_t base, op, runtime, doorbells;
int ports;
bool running;
usb_trb_ring command;
usb_device *command_owner[COMMAND_TRBS]; // the device each command is for
usb_device *slot_devices[MAX_SLOTS + 1]; // the device each slot's events are for
root_port root_ports[MAX_PORTS + 1];     // from 1
int ports_resetting;
const char *problem; // what went wrong first, for the start-up line
uint8_t problem_port;
uint16_t event_dequeue;
uint32_t event_cycle;
usb_device_controller controller;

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
    return op + OP_PORTSC + PORTSC_STRIDE * (port - 1);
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

// --- What a device needs of us --------------------------------------------------

void note_problem(usb_device_controller *, uint8_t port, const char *why)
{
    if (problem)
        return;
    problem = why;
    problem_port = port;
}

void ring_doorbell(usb_device_controller *, uint8_t slot, uint32_t target)
{
    set_reg(doorbells + DOORBELL_STRIDE * slot, target);
}

void submit_command(usb_device_controller *c, usb_device *d, uint32_t parameter, uint32_t control)
{
    command_owner[command.enqueue] = d;
    usb_trb_ring_push(&command, parameter, 0, 0, control);
    ring_doorbell(c, 0, DOORBELL_COMMANDS);
}

void set_device_context(usb_device_controller *, usb_device *d, uint8_t slot, uint32_t address)
{
    if (slot == 0 || slot > MAX_SLOTS)
        return;
    dcbaa[slot] = address;
    slot_devices[slot] = address ? d : nullptr;
}

void forget_device(usb_device_controller *, usb_device *d)
{
    for (usb_device *&owner : command_owner)
        if (owner == d)
            owner = nullptr;
    for (usb_device *&served : slot_devices)
        if (served == d)
            served = nullptr;
}

// --- Root ports -------------------------------------------------------------------

void set_port_state(root_port &p, port_state state)
{
    ports_resetting += (state == PORT_RESETTING) - (p.state == PORT_RESETTING);
    p.state = state;
}

void reset_port(int port)
{
    root_port &p = root_ports[port];
    set_port_state(p, PORT_RESETTING);
    p.deadline = controller.now + PORT_RESET_TIMEOUT;
    uint32_t sc = reg(port_register(port));
    set_reg(port_register(port), (sc & PORT_KEEP) | PORT_RESET);
}

// The port is enabled: its device is handed to the device side.
void take_up(int port, uint32_t sc)
{
    root_port &p = root_ports[port];
    uint8_t speed = static_cast<uint8_t>(sc >> PORT_SPEED_SHIFT & PORT_SPEED_MASK);
    p.device = usb_device_attach(&controller, static_cast<uint8_t>(port), speed);
    if (!p.device) {
        note_problem(&controller, static_cast<uint8_t>(port), "too many devices");
        set_port_state(p, PORT_EMPTY);
        return;
    }
    set_port_state(p, PORT_SERVING);
}

// A port changed (or is looked at for the first time): takes up a device
// plugged in, lets go of one pulled out, and goes on once a reset is done.
void port_changed(int port)
{
    if (port < 1 || port > ports)
        return;
    uint32_t sc = reg(port_register(port));
    set_reg(port_register(port), (sc & PORT_KEEP) | (sc & PORT_CHANGES));
    root_port &p = root_ports[port];
    if (!(sc & PORT_CONNECTED)) {
        if (p.state == PORT_SERVING)
            usb_device_detach(p.device);
        set_port_state(p, PORT_EMPTY);
        p.device = nullptr;
        return;
    }
    // A USB 3 port enables itself once the link is up; a USB 2 port needs
    // the reset.
    if (p.state == PORT_EMPTY && sc & PORT_ENABLED)
        take_up(port, sc);
    else if (p.state == PORT_EMPTY)
        reset_port(port);
    else if (p.state == PORT_RESETTING && sc & PORT_ENABLED && !(sc & PORT_RESET))
        take_up(port, sc);
}

// A reset whose event went missing: the port tells whether it is done.
void check_port_resets()
{
    for (int port = 1; port <= ports; port++) {
        root_port &p = root_ports[port];
        if (p.state != PORT_RESETTING || static_cast<int32_t>(controller.now - p.deadline) < 0)
            continue;
        uint32_t sc = reg(port_register(port));
        if (sc & PORT_ENABLED && !(sc & PORT_RESET)) {
            take_up(port, sc);
            continue;
        }
        note_problem(&controller, static_cast<uint8_t>(port), "no answer");
        set_port_state(p, PORT_LEFT);
    }
}

// --- Events -------------------------------------------------------------------

void command_done(const usb_trb &event)
{
    uint32_t index = (event.parameter_low - usb_trb_address(command_trbs)) / sizeof(usb_trb);
    if (index >= COMMAND_TRBS || !command_owner[index])
        return;
    usb_device *d = command_owner[index];
    command_owner[index] = nullptr;
    uint8_t slot = usb_trb_slot(event);
    usb_device_command_done(d, usb_trb_type(command_trbs[index].control),
                            usb_trb_completion(event) == USB_TRB_SUCCESS,
                            slot <= MAX_SLOTS ? slot : 0);
}

void take_events()
{
    bool took = false;
    for (;;) {
        const usb_trb &event = event_trbs[event_dequeue];
        uint32_t control = event.control;
        if ((control & USB_TRB_CYCLE) != event_cycle)
            break;
        switch (usb_trb_type(control)) {
        case USB_TRB_EVENT_COMMAND: command_done(event); break;
        case USB_TRB_EVENT_TRANSFER: {
            uint8_t slot = usb_trb_slot(event);
            if (slot <= MAX_SLOTS && slot_devices[slot])
                usb_device_transfer_done(slot_devices[slot], &event);
            break;
        }
        case USB_TRB_EVENT_PORT: port_changed(event.parameter_low >> USB_TRB_PORT_SHIFT); break;
        default: break;
        }
        took = true;
        if (++event_dequeue == EVENT_TRBS) {
            event_dequeue = 0;
            event_cycle ^= USB_TRB_CYCLE;
        }
    }
    if (took)
        set_reg64(runtime + RT_ERDP, usb_trb_address(&event_trbs[event_dequeue]) | ERDP_BUSY);
}

// --- Start-up -------------------------------------------------------------------

// The firmware may run the controller for its own keyboard emulation: it is
// asked to let go, and its interrupts on our use of the controller are cut.
bool take_from_firmware(uint32_t hccparams)
{
    bool released = true;
    uint32_t offset = (hccparams >> HCC_EXTENDED_SHIFT) << WORD_SHIFT;
    for (int hops = 0; offset && hops < EXT_HOPS; hops++) {
        uint32_t at = base + offset;
        uint32_t cap = reg(at);
        if ((cap & EXT_ID) == EXT_LEGACY) {
            set_reg(at, cap | LEGACY_OS_OWNED);
            released = wait_for([&] { return !(reg(at) & LEGACY_BIOS_OWNED); }, HANDOVER_TIMEOUT);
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
// it below 4 GiB if need be); 0 when the controller has none we can reach.
uint32_t map_registers(krn_pci_function f)
{
    const char *why;
    uint32_t address = krn_pci_placement_map_bar(f, PCI_BAR0, &why);
    if (address == 0)
        return 0;
    uint32_t command_register = krn_pci_read(f, PCI_COMMAND) & PCI_COMMAND_BITS;
    krn_pci_write(f, PCI_COMMAND, command_register | PCI_COMMAND_MEMORY | PCI_COMMAND_BUS_MASTER);
    // A controller that is switched off answers nothing.
    if (reg(address + CAP_LENGTH) == NOTHING_THERE)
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
    uint32_t count = (params2 >> HCS2_SCRATCHPADS_HIGH_SHIFT & HCS2_SCRATCHPADS)
                         << HCS2_SCRATCHPADS_LOW_BITS |
                     (params2 >> HCS2_SCRATCHPADS_LOW_SHIFT & HCS2_SCRATCHPADS);
    if (count > MAX_SCRATCHPADS)
        return false;
    for (uint32_t i = 0; i < count; i++)
        scratchpad_array[i] = usb_trb_address(scratchpads[i]);
    dcbaa[SCRATCHPAD_ENTRY] = count ? usb_trb_address(scratchpad_array) : 0;
    return true;
}

const char *start_controller()
{
    uint32_t hccparams = reg(base + CAP_HCCPARAMS1);
    controller.context_size = hccparams & HCC_CONTEXT_64 ? CONTEXT_BYTES_64 : CONTEXT_BYTES;
    op = base + (reg(base + CAP_LENGTH) & CAP_LENGTH_MASK);
    doorbells = base + (reg(base + CAP_DBOFF) & DBOFF_MASK);
    runtime = base + (reg(base + CAP_RTSOFF) & RTSOFF_MASK);
    uint32_t params1 = reg(base + CAP_HCSPARAMS1);
    uint32_t slots = params1 & HCS1_SLOTS;
    ports = static_cast<int>(params1 >> HCS1_PORTS_SHIFT);
    if (ports > MAX_PORTS)
        ports = MAX_PORTS;

    if (!take_from_firmware(hccparams))
        note_problem(&controller, 0, "the firmware kept the controller");
    if (!reset_controller())
        return "the controller did not reset";
    if (!(reg(op + OP_PAGESIZE) & PAGESIZE_4K))
        return "the controller's pages are not 4 KiB";
    memset(dcbaa, 0, sizeof dcbaa);
    if (!give_scratchpads())
        return "the controller wants too much memory";
    set_reg(op + OP_CONFIG, slots < MAX_SLOTS ? slots : MAX_SLOTS);
    set_reg64(op + OP_DCBAAP, usb_trb_address(dcbaa));

    usb_trb_ring_init(&command, command_trbs, COMMAND_TRBS);
    set_reg64(op + OP_CRCR, usb_trb_address(command_trbs) | CRCR_CYCLE);

    memset(const_cast<void *>(static_cast<volatile void *>(event_trbs)), 0, sizeof event_trbs);
    event_dequeue = 0;
    event_cycle = USB_TRB_CYCLE;
    erst = {usb_trb_address(event_trbs), 0, EVENT_TRBS, 0};
    set_reg(runtime + RT_ERSTSZ, 1);
    set_reg64(runtime + RT_ERDP, usb_trb_address(event_trbs));
    set_reg64(runtime + RT_ERSTBA, usb_trb_address(&erst));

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
    return ports_resetting == 0 && usb_device_settled(&controller);
}

// Everything from an earlier start let go of, the record filled.
void forget_everything()
{
    running = false;
    problem = nullptr;
    problem_port = 0;
    usb_device_forget(&controller);
    controller = {0, 0, submit_command, ring_doorbell, set_device_context, forget_device,
                  note_problem};
    for (usb_device *&owner : command_owner)
        owner = nullptr;
    for (usb_device *&served : slot_devices)
        served = nullptr;
    for (root_port &p : root_ports)
        p = {};
    ports_resetting = 0;
}

} // namespace xhci

using namespace xhci;

void usb_xhci_init(usb_xhci_summary *summary)
{
    *summary = {};
    forget_everything();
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
        controller.now = krn_timer_get_msecs();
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
    summary->keyboards = static_cast<uint8_t>(usb_device_count(&controller, USB_HID_KEYBOARD));
    summary->mice = static_cast<uint8_t>(usb_device_count(&controller, USB_HID_MOUSE));
    summary->tablets = static_cast<uint8_t>(usb_device_count(&controller, USB_HID_TABLET));
}

void usb_xhci_poll(uint32_t msecs)
{
    if (!running)
        return;
    controller.now = msecs;
    take_events();
    if (ports_resetting)
        check_port_resets();
    usb_device_check_deadlines(&controller);
}
