// A fake PCI bus behind the configuration ports: one configuration space per
// function, ordinary functions and bridges. A BAR given a size takes writes
// as hardware does (the bits below its size stay 0, its type bits stay), so
// that sizing and moving it work; the IDs, the class and the header type
// never change. attach_devices() (fake_display.h) puts it on the machine.
#pragma once

#include <stdint.h>

#include <array>
#include <map>

struct fake_pci_bus {
    static constexpr uint16_t ADDRESS = 0xCF8, DATA = 0xCFC;

    // Configuration spaces by bus << 16 | device << 11 | function << 8.
    std::map<uint32_t, std::array<uint32_t, 64>> functions;
    // By the same place, then by register (4 for BAR 0): the sizes of BARs;
    // a size of 0 makes the register keep its value whatever is written.
    std::map<uint32_t, std::map<int, uint64_t>> bar_sizes;
    uint32_t address = 0;
    int reads = 0;

    static uint32_t place(int bus, int device, int function)
    {
        return uint32_t(bus) << 16 | uint32_t(device) << 11 | uint32_t(function) << 8;
    }

    static constexpr uint16_t CLASS_VGA = 0x0300, CLASS_OTHER_DISPLAY = 0x0380;
    static constexpr uint16_t CLASS_BRIDGE = 0x0604;

    // A function of header type 0 with the given BARs; `header` may add the
    // multifunction bit or make it a bridge; `class_code` is class << 8 |
    // subclass.
    std::array<uint32_t, 64> &add(int bus, int device, int function, uint16_t vendor,
                                  uint16_t device_id, std::array<uint32_t, 6> bars = {},
                                  uint8_t header = 0, uint16_t class_code = 0)
    {
        std::array<uint32_t, 64> &space = functions[place(bus, device, function)];
        space = {};
        space[0] = uint32_t(device_id) << 16 | vendor;
        space[2] = uint32_t(class_code) << 16;
        space[3] = uint32_t(header) << 16;
        for (int i = 0; i < 6; i++)
            space[4 + i] = bars[i];
        bar_sizes.erase(place(bus, device, function));
        return space;
    }

    // A memory BAR (`index` 0-5) at `address` of `size` bytes, 64-bit (its
    // upper half in the next register) or 32-bit, `flags` its low bits.
    void add_bar(int bus, int device, int function, int index, uint64_t address, uint64_t size,
                 bool wide, uint32_t flags = 0)
    {
        std::array<uint32_t, 64> &space = functions.at(place(bus, device, function));
        space[4 + index] = static_cast<uint32_t>(address) | (wide ? 0x4 : 0) | flags;
        if (wide)
            space[5 + index] = static_cast<uint32_t>(address >> 32);
        bar_sizes[place(bus, device, function)][4 + index] = size;
    }

    // A bridge to buses `secondary` to `subordinate`, with its memory
    // window [memory_base, memory_limit] and its 64-bit prefetchable one;
    // a window whose base lies above its limit is closed.
    std::array<uint32_t, 64> &add_bridge(int bus, int device, int function, int secondary,
                                         int subordinate, uint32_t memory_base,
                                         uint32_t memory_limit,
                                         uint64_t prefetchable_base = 0xFFF00000,
                                         uint64_t prefetchable_limit = 0)
    {
        std::array<uint32_t, 64> &space = add(bus, device, function, 0x8086, 0x2448, {}, 1,
                                              CLASS_BRIDGE);
        space[6] = uint32_t(bus) | uint32_t(secondary) << 8 | uint32_t(subordinate) << 16;
        space[8] = (memory_base >> 16 & 0xFFF0) | (memory_limit >> 16 & 0xFFF0) << 16;
        space[9] = (prefetchable_base >> 16 & 0xFFF0) | (prefetchable_limit >> 16 & 0xFFF0) << 16 |
                   0x00010001; // 64-bit, both halves
        space[10] = static_cast<uint32_t>(prefetchable_base >> 32);
        space[11] = static_cast<uint32_t>(prefetchable_limit >> 32);
        return space;
    }

    // The address a memory BAR holds, both halves of a 64-bit one.
    uint64_t bar(int bus, int device, int function, int index) const
    {
        const std::array<uint32_t, 64> &space = functions.at(place(bus, device, function));
        uint64_t low = space[4 + index] & ~0xFu;
        return space[4 + index] & 0x4 ? uint64_t(space[5 + index]) << 32 | low : low;
    }

    uint32_t read()
    {
        reads++;
        if (!(address & 0x80000000u))
            return 0xFFFFFFFF;
        auto found = functions.find(address & 0x00FFFF00u);
        return found == functions.end() ? 0xFFFFFFFF : found->second[(address & 0xFC) / 4];
    }

    void write(uint32_t value)
    {
        if (!(address & 0x80000000u))
            return;
        auto found = functions.find(address & 0x00FFFF00u);
        if (found == functions.end())
            return;
        int reg = static_cast<int>((address & 0xFC) / 4);
        std::array<uint32_t, 64> &space = found->second;
        if (reg == 0 || reg == 2 || reg == 3)
            return; // the IDs, the class, the header type
        const std::map<int, uint64_t> &sizes = bar_sizes[address & 0x00FFFF00u];
        if (reg >= 4 && reg <= 9) {
            auto low = sizes.find(reg);
            auto high = sizes.find(reg - 1);
            if (low != sizes.end() && low->second == 0)
                return; // a register made to keep its value, as a faulty device's
            if (low != sizes.end())
                space[reg] = (value & ~static_cast<uint32_t>(low->second - 1) & ~0xFu) |
                             (space[reg] & 0xFu);
            else if (high != sizes.end() && space[reg - 1] & 0x4)
                space[reg] = value & ~static_cast<uint32_t>((high->second - 1) >> 32);
            return; // a BAR with no size is not implemented: it keeps what it reads
        }
        space[reg] = value;
    }
};
