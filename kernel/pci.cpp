// The PCI bus, through configuration mechanism 1: an address written to one
// port selects a function's register, which the other port then reads. On a
// machine without PCI every read sees all ones, as an empty slot does, so
// the scan simply finds nothing.
#include "kernel/pci.h"

#include "lib/cpu.h"

namespace {

constexpr uint16_t CONFIG_ADDRESS = 0xCF8; // which bus, device, function and register
constexpr uint16_t CONFIG_DATA = 0xCFC;    // that register
constexpr uint32_t CONFIG_ENABLE = 1u << 31; // in the address: a configuration cycle
constexpr uint8_t CONFIG_REGISTER_MASK = 0xFC; // registers are read 32 bits at a time

constexpr uint8_t REG_ID = 0x00;     // vendor (low 16 bits), device (high)
constexpr uint8_t REG_CLASS = 0x08;  // class in bits 24-31, subclass in 16-23
constexpr uint8_t REG_HEADER = 0x0C; // header type in bits 16-23
constexpr uint8_t REG_BAR0 = 0x10;   // six base address registers follow
constexpr int BAR_COUNT = 6;         // in a header of type 0 (an ordinary function)

constexpr uint16_t NO_VENDOR = 0xFFFF;       // what an empty slot reads
constexpr uint8_t HEADER_TYPE_MASK = 0x7F;   // 0: ordinary function, others: bridges
constexpr uint8_t HEADER_MULTIFUNCTION = 0x80; // in function 0: functions 1-7 may exist

constexpr uint32_t BAR_IO = 0x1;             // an I/O BAR, not memory
constexpr uint32_t BAR_TYPE_MASK = 0x6;      // memory BAR: 0 is 32-bit, 4 is 64-bit
constexpr uint32_t BAR_TYPE_64 = 0x4;
constexpr uint32_t BAR_ADDRESS_MASK = ~0xFu; // the low bits describe the BAR
// A BAR that reads 0 is not implemented; an unassigned memory BAR reads an
// address of 0, which the caller takes as no address.

constexpr int BUSES = 256, DEVICES = 32, FUNCTIONS = 8;
constexpr uint32_t ANY_CLASS = 0x10000; // no class of 16 bits is this

uint8_t header_type(krn_pci_function f)
{
    return static_cast<uint8_t>(krn_pci_read(f, REG_HEADER) >> 16);
}

bool matches(uint32_t id, const krn_pci_id *ids, size_t count)
{
    for (size_t i = 0; i < count; i++)
        if ((id & 0xFFFF) == ids[i].vendor && (id >> 16) == ids[i].device)
            return true;
    return false;
}

int find(const krn_pci_id *ids, size_t count, uint32_t class_code, krn_pci_function *found)
{
    for (int bus = 0; bus < BUSES; bus++)
        for (int device = 0; device < DEVICES; device++) {
            krn_pci_function f = {static_cast<uint8_t>(bus), static_cast<uint8_t>(device), 0};
            uint32_t id = krn_pci_read(f, REG_ID);
            if ((id & 0xFFFF) == NO_VENDOR)
                continue;
            int functions = header_type(f) & HEADER_MULTIFUNCTION ? FUNCTIONS : 1;
            for (int function = 0; function < functions; function++) {
                f.function = static_cast<uint8_t>(function);
                if (function > 0)
                    id = krn_pci_read(f, REG_ID);
                if ((id & 0xFFFF) == NO_VENDOR || !matches(id, ids, count))
                    continue;
                if (class_code == ANY_CLASS || krn_pci_read(f, REG_CLASS) >> 16 == class_code) {
                    *found = f;
                    return 0;
                }
            }
        }
    return -1;
}

} // namespace

uint32_t krn_pci_read(krn_pci_function f, uint8_t offset)
{
    outl(CONFIG_ENABLE | uint32_t{f.bus} << 16 | uint32_t{f.device} << 11 |
             uint32_t{f.function} << 8 | (offset & CONFIG_REGISTER_MASK),
         CONFIG_ADDRESS);
    return inl(CONFIG_DATA);
}

int krn_pci_find(const krn_pci_id *ids, size_t count, krn_pci_function *found)
{
    return find(ids, count, ANY_CLASS, found);
}

int krn_pci_find_class(const krn_pci_id *ids, size_t count, uint16_t class_code,
                       krn_pci_function *found)
{
    return find(ids, count, class_code, found);
}

uint32_t krn_pci_first_memory_bar(krn_pci_function f)
{
    if ((header_type(f) & HEADER_TYPE_MASK) != 0)
        return 0;
    for (int i = 0; i < BAR_COUNT; i++) {
        uint8_t offset = static_cast<uint8_t>(REG_BAR0 + 4 * i);
        uint32_t bar = krn_pci_read(f, offset);
        if (bar == 0 || bar & BAR_IO) // not implemented, or I/O ports
            continue;
        if ((bar & BAR_TYPE_MASK) == BAR_TYPE_64) {
            // Its upper half is the next register: above 4 GiB this system
            // cannot reach it.
            if (i + 1 >= BAR_COUNT || krn_pci_read(f, offset + 4) != 0)
                return 0;
        }
        return bar & BAR_ADDRESS_MASK;
    }
    return 0;
}
