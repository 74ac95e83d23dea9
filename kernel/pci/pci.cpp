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

constexpr uint8_t REG_ID = 0x00;     // vendor (low 16 bits), device (high)
constexpr uint8_t REG_COMMAND = 0x04; // command in bits 0-15, status above
constexpr uint32_t COMMAND_DECODE = 0x3;  // I/O and memory decoding
constexpr uint8_t REG_CLASS = 0x08;  // class, subclass, interface in bits 8-31
constexpr uint8_t REG_HEADER = 0x0C; // header type in bits 16-23
constexpr uint8_t REG_BAR0 = 0x10;   // six base address registers follow
constexpr int BAR_COUNT = 6;         // in a header of type 0 (an ordinary function)
constexpr int BRIDGE_BAR_COUNT = 2;  // in a bridge's header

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

// Calls `visit` for every function present until it returns true; returns
// whether one did.
template <typename Visit> bool walk(Visit visit)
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
                if ((id & 0xFFFF) != NO_VENDOR && visit(f, id))
                    return true;
            }
        }
    return false;
}

uint32_t config_address(krn_pci_function f, uint8_t offset)
{
    return CONFIG_ENABLE | uint32_t{f.bus} << 16 | uint32_t{f.device} << 11 |
           uint32_t{f.function} << 8 | (offset & CONFIG_REGISTER_MASK);
}

} // namespace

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

int krn_pci_find_class(uint32_t class_code, int index, krn_pci_function *found)
{
    bool seen = walk([&](krn_pci_function f, uint32_t) {
        if (krn_pci_read(f, REG_CLASS) >> 8 != class_code || index-- > 0)
            return false;
        *found = f;
        return true;
    });
    return seen ? 0 : -1;
}

int krn_pci_find(const krn_pci_id *ids, size_t count, krn_pci_function *found)
{
    bool seen = walk([&](krn_pci_function f, uint32_t id) {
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
    bool seen = walk([&](krn_pci_function f, uint32_t id) {
        if (!matches(id, ids, count) || krn_pci_read(f, REG_CLASS) >> 16 != class_code)
            return false;
        *found = f;
        return true;
    });
    return seen ? 0 : -1;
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

uint32_t krn_pci_bar_size(krn_pci_function f, uint8_t offset)
{
    uint32_t command = krn_pci_read(f, REG_COMMAND) & 0xFFFF;
    krn_pci_write(f, REG_COMMAND, command & ~COMMAND_DECODE);
    uint32_t bar = krn_pci_read(f, offset);
    krn_pci_write(f, offset, 0xFFFFFFFF);
    uint32_t mask = krn_pci_read(f, offset);
    krn_pci_write(f, offset, bar);
    krn_pci_write(f, REG_COMMAND, command);
    mask &= bar & BAR_IO ? ~0x3u : BAR_ADDRESS_MASK;
    return mask ? ~mask + 1 : 0;
}

uint32_t krn_pci_memory_top()
{
    uint32_t top = 0;
    walk([&](krn_pci_function f, uint32_t) {
        int bars = (header_type(f) & HEADER_TYPE_MASK) == 0 ? BAR_COUNT : BRIDGE_BAR_COUNT;
        for (int i = 0; i < bars; i++) {
            uint8_t offset = static_cast<uint8_t>(REG_BAR0 + 4 * i);
            uint32_t bar = krn_pci_read(f, offset);
            if (bar & BAR_IO)
                continue;
            bool wide = (bar & BAR_TYPE_MASK) == BAR_TYPE_64;
            uint32_t high = wide && i + 1 < bars ? krn_pci_read(f, offset + 4) : 0;
            uint32_t base = bar & BAR_ADDRESS_MASK;
            if (base && high == 0) {
                uint64_t end = uint64_t{base} + krn_pci_bar_size(f, offset);
                if (end <= 0xFFFFFFFFu && end > top)
                    top = static_cast<uint32_t>(end);
            }
            if (wide)
                i++;
        }
        return false;
    });
    return top;
}
