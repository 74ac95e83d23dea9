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

// One 32-bit register of a function's configuration space; `offset` is
// rounded down to a multiple of four. All ones where no function answers.
uint32_t krn_pci_read(krn_pci_function f, uint8_t offset);
// Writes one 32-bit register of a function's configuration space.
void krn_pci_write(krn_pci_function f, uint8_t offset, uint32_t value);
// The `index`th function (counting from 0) whose class, subclass and
// programming interface are `class_code` (as class << 16 | subclass << 8 |
// interface); 0 and the function in `found`, or -1 if there are fewer.
int krn_pci_find_class(uint32_t class_code, int index, krn_pci_function *found);
// The size of a BAR (the register at `offset`), found by writing all ones
// with the function's decoding off; 0 for a BAR not implemented.
uint32_t krn_pci_bar_size(krn_pci_function f, uint8_t offset);
// The end of the highest memory range that any function's BAR claims below
// 4 GiB: above it, a BAR can be placed without overlapping another.
uint32_t krn_pci_memory_top();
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
