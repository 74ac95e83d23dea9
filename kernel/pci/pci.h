// The PCI bus through the configuration ports: reading a function's
// registers, finding a function by its vendor and device, and its memory BARs.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct krn_pci_function {
    uint8_t bus, device, function;
};

struct krn_pci_id {
    uint16_t vendor, device;
};

constexpr uint16_t KRN_PCI_CLASS_VGA = 0x0300; // a display that answers the VGA's ports

// The registers every function has, and what their bits mean.
constexpr uint8_t KRN_PCI_ID = 0x00;           // vendor (low 16 bits), device (high)
constexpr uint16_t KRN_PCI_NO_VENDOR = 0xFFFF; // what an empty slot reads
constexpr uint8_t KRN_PCI_COMMAND = 0x04;      // command in bits 0-15, status above
// The command's half: a status bit written 1 is cleared, so they are written 0.
constexpr uint32_t KRN_PCI_COMMAND_BITS = 0xFFFF;
constexpr uint32_t KRN_PCI_COMMAND_IO = 0x1;     // answers at its I/O BARs
constexpr uint32_t KRN_PCI_COMMAND_MEMORY = 0x2; // answers at its memory BARs
constexpr uint32_t KRN_PCI_COMMAND_BUS_MASTER = 0x4; // reaches memory itself
constexpr uint8_t KRN_PCI_HEADER = 0x0C;       // header type in bits 16-23
constexpr uint8_t KRN_PCI_HEADER_TYPE_MASK = 0x7F;
constexpr uint8_t KRN_PCI_HEADER_FUNCTION = 0; // an ordinary function, six BARs
constexpr uint8_t KRN_PCI_HEADER_BRIDGE = 1;   // a PCI-to-PCI bridge, two BARs
constexpr uint8_t KRN_PCI_HEADER_MULTIFUNCTION = 0x80; // in function 0: functions 1-7 may exist
constexpr uint8_t KRN_PCI_BAR0 = 0x10;         // the base address registers follow
constexpr int KRN_PCI_BARS = 6;                // in an ordinary function's header
constexpr int KRN_PCI_BRIDGE_BARS = 2;         // in a bridge's
constexpr uint32_t KRN_PCI_BAR_IO = 0x1;       // an I/O BAR, not memory
constexpr uint32_t KRN_PCI_BAR_TYPE_MASK = 0x6; // memory BAR: 0 is 32-bit, 4 is 64-bit
constexpr uint32_t KRN_PCI_BAR_TYPE_64 = 0x4;   // its upper half is the next register
constexpr uint32_t KRN_PCI_BAR_PREFETCHABLE = 0x8;
constexpr uint32_t KRN_PCI_BAR_ADDRESS_MASK = ~0xFu; // the low bits describe the BAR

constexpr int KRN_PCI_BUSES = 256, KRN_PCI_DEVICES = 32, KRN_PCI_FUNCTIONS = 8;

// One 32-bit register of a function's configuration space; `offset` is
// rounded down to a multiple of four. All ones where no function answers.
uint32_t krn_pci_read(krn_pci_function f, uint8_t offset);
// Writes one 32-bit register of a function's configuration space.
void krn_pci_write(krn_pci_function f, uint8_t offset, uint32_t value);
// The `index`th function (counting from 0) whose class, subclass and
// programming interface are `class_code` (as class << 16 | subclass << 8 |
// interface); 0 and the function in `found`, or -1 if there are fewer.
int krn_pci_find_class(uint32_t class_code, int index, krn_pci_function *found);
// Turns the command register's `bits` on, leaving the others as they are.
void krn_pci_enable(krn_pci_function f, uint32_t bits);
// The size of a BAR (the register at `offset`), found by writing all ones
// with the function's decoding (and interrupts) off; 0 for a BAR not
// implemented, and for a 64-bit one of 4 GiB or more.
uint32_t krn_pci_bar_size(krn_pci_function f, uint8_t offset);
// The function's header type, KRN_PCI_HEADER_FUNCTION or another.
uint8_t krn_pci_header_type(krn_pci_function f);
// Scans every bus for the first function whose vendor and device are one of
// `ids`; returns 0 and the function in `found`, or -1 if there is none.
int krn_pci_find(const krn_pci_id *ids, size_t count, krn_pci_function *found);
// The same, but only functions of the given class and subclass (class << 8
// | subclass, as 0x0300 for a VGA-compatible display) count.
int krn_pci_find_in_class(const krn_pci_id *ids, size_t count, uint16_t class_code,
                          krn_pci_function *found);
// The address of the function's first memory BAR, or 0 if it has none that
// a 32-bit system can reach.
uint32_t krn_pci_first_memory_bar(krn_pci_function f);

// A function present on the bus, as the scan found it.
struct krn_pci_present {
    krn_pci_function function;
    uint32_t id; // vendor (low 16 bits), device (high)
};
constexpr int KRN_PCI_PRESENT_MAX = 256; // far more than a PC has

// Calls `visit(function, id)` for every function that answers, in bus
// order, until it returns true; returns whether one did. Reads the ID of
// every device number of every bus: over 8,000 registers.
template <typename Visit> bool krn_pci_scan(Visit visit)
{
    for (int bus = 0; bus < KRN_PCI_BUSES; bus++)
        for (int device = 0; device < KRN_PCI_DEVICES; device++) {
            krn_pci_function f = {static_cast<uint8_t>(bus), static_cast<uint8_t>(device), 0};
            uint32_t id = krn_pci_read(f, KRN_PCI_ID);
            if ((id & 0xFFFF) == KRN_PCI_NO_VENDOR)
                continue;
            bool multifunction = (krn_pci_read(f, KRN_PCI_HEADER) >> 16) & KRN_PCI_HEADER_MULTIFUNCTION;
            int functions = multifunction ? KRN_PCI_FUNCTIONS : 1;
            for (int function = 0; function < functions; function++) {
                f.function = static_cast<uint8_t>(function);
                if (function > 0)
                    id = krn_pci_read(f, KRN_PCI_ID);
                if ((id & 0xFFFF) != KRN_PCI_NO_VENDOR && visit(f, id))
                    return true;
            }
        }
    return false;
}

// Every function present, in bus order, `*count` of them: the bus is
// scanned at the first call only, since start-up looks for a device of
// several classes, and for each controller of a class, one after another.
// nullptr where the bus has more functions than the table holds.
const krn_pci_present *krn_pci_present_functions(int *count);
// The next look scans the bus again: for a machine that is not the one
// scanned (the host tests' fakes).
void krn_pci_forget();

// As krn_pci_scan, over the functions the first scan found.
template <typename Visit> bool krn_pci_walk(Visit visit)
{
    int count;
    const krn_pci_present *present = krn_pci_present_functions(&count);
    if (present == nullptr)
        return krn_pci_scan(visit);
    for (int i = 0; i < count; i++)
        if (visit(present[i].function, present[i].id))
            return true;
    return false;
}
