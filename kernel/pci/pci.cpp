// The PCI bus, through configuration mechanism 1: an address written to one
// port selects a function's register, which the other port then reads. On a
// machine without PCI every read sees all ones, as an empty slot does, so
// the scan simply finds nothing.
#include "kernel/pci/pci.h"

#include "lib/cpu.h"

namespace {

constexpr uint16_t CONFIG_ADDRESS = 0xCF8; // which bus, device, function and register
constexpr uint16_t CONFIG_DATA = 0xCFC;    // that register
constexpr uint32_t CONFIG_ENABLE = 1u << 31; // in the address: a configuration cycle
constexpr uint8_t CONFIG_REGISTER_MASK = 0xFC; // registers are read 32 bits at a time

constexpr uint8_t REG_CLASS = 0x08; // class, subclass, interface in bits 8-31
// A BAR that reads 0 is not implemented; an unassigned memory BAR reads an
// address of 0, which the caller takes as no address.

bool matches(uint32_t id, const krn_pci_id *ids, size_t count)
{
    for (size_t i = 0; i < count; i++)
        if ((id & 0xFFFF) == ids[i].vendor && (id >> 16) == ids[i].device)
            return true;
    return false;
}

uint32_t config_address(krn_pci_function f, uint8_t offset)
{
    return CONFIG_ENABLE | uint32_t{f.bus} << 16 | uint32_t{f.device} << 11 |
           uint32_t{f.function} << 8 | (offset & CONFIG_REGISTER_MASK);
}

krn_pci_present present[KRN_PCI_PRESENT_MAX];
int present_count;
bool scanned;
bool too_many;

} // namespace

const krn_pci_present *krn_pci_present_functions(int *count)
{
    if (!scanned) {
        present_count = 0;
        too_many = krn_pci_scan([](krn_pci_function f, uint32_t id) {
            if (present_count == KRN_PCI_PRESENT_MAX)
                return true;
            present[present_count++] = {f, id};
            return false;
        });
        scanned = true;
    }
    *count = present_count;
    return too_many ? nullptr : present;
}

void krn_pci_forget()
{
    scanned = false;
}

uint32_t krn_pci_read(krn_pci_function f, uint8_t offset)
{
    outl(config_address(f, offset), CONFIG_ADDRESS);
    return inl(CONFIG_DATA);
}

void krn_pci_write(krn_pci_function f, uint8_t offset, uint32_t value)
{
    outl(config_address(f, offset), CONFIG_ADDRESS);
    outl(value, CONFIG_DATA);
}

void krn_pci_enable(krn_pci_function f, uint32_t bits)
{
    uint32_t command = krn_pci_read(f, KRN_PCI_COMMAND) & KRN_PCI_COMMAND_BITS;
    krn_pci_write(f, KRN_PCI_COMMAND, command | bits);
}

int krn_pci_find_class(uint32_t class_code, int index, krn_pci_function *found)
{
    bool seen = krn_pci_walk([&](krn_pci_function f, uint32_t) {
        if (krn_pci_read(f, REG_CLASS) >> 8 != class_code || index-- > 0)
            return false;
        *found = f;
        return true;
    });
    return seen ? 0 : -1;
}

int krn_pci_find(const krn_pci_id *ids, size_t count, krn_pci_function *found)
{
    bool seen = krn_pci_walk([&](krn_pci_function f, uint32_t id) {
        if (!matches(id, ids, count))
            return false;
        *found = f;
        return true;
    });
    return seen ? 0 : -1;
}

int krn_pci_find_in_class(const krn_pci_id *ids, size_t count, uint16_t class_code,
                          krn_pci_function *found)
{
    bool seen = krn_pci_walk([&](krn_pci_function f, uint32_t id) {
        if (!matches(id, ids, count) || krn_pci_read(f, REG_CLASS) >> 16 != class_code)
            return false;
        *found = f;
        return true;
    });
    return seen ? 0 : -1;
}

uint8_t krn_pci_header_type(krn_pci_function f)
{
    return static_cast<uint8_t>(krn_pci_read(f, KRN_PCI_HEADER) >> 16) & KRN_PCI_HEADER_TYPE_MASK;
}

uint32_t krn_pci_first_memory_bar(krn_pci_function f)
{
    if (krn_pci_header_type(f) != KRN_PCI_HEADER_FUNCTION)
        return 0;
    for (int i = 0; i < KRN_PCI_BARS; i++) {
        uint8_t offset = static_cast<uint8_t>(KRN_PCI_BAR0 + 4 * i);
        uint32_t bar = krn_pci_read(f, offset);
        if (bar == 0 || bar & KRN_PCI_BAR_IO) // not implemented, or I/O ports
            continue;
        if ((bar & KRN_PCI_BAR_TYPE_MASK) == KRN_PCI_BAR_TYPE_64) {
            // Its upper half is the next register: above 4 GiB this system
            // cannot reach it.
            if (i + 1 >= KRN_PCI_BARS || krn_pci_read(f, offset + 4) != 0)
                return 0;
        }
        return bar & KRN_PCI_BAR_ADDRESS_MASK;
    }
    return 0;
}

// Nothing may reach the function while it does not decode, not even an
// interrupt handler that polls it.
uint32_t krn_pci_bar_size(krn_pci_function f, uint8_t offset)
{
    cpu_interrupts_masked masked;
    uint32_t command = krn_pci_read(f, KRN_PCI_COMMAND) & KRN_PCI_COMMAND_BITS;
    krn_pci_write(f, KRN_PCI_COMMAND, command & ~(KRN_PCI_COMMAND_IO | KRN_PCI_COMMAND_MEMORY));
    uint32_t bar = krn_pci_read(f, offset);
    krn_pci_write(f, offset, 0xFFFFFFFF);
    uint32_t mask = krn_pci_read(f, offset);
    krn_pci_write(f, offset, bar);
    krn_pci_write(f, KRN_PCI_COMMAND, command);
    mask &= bar & KRN_PCI_BAR_IO ? ~0x3u : KRN_PCI_BAR_ADDRESS_MASK;
    // The lowest bit the BAR keeps: its size, and its alignment even where
    // a device's mask has gaps above it.
    return mask & (~mask + 1);
}
