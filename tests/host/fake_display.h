// Devices behind the fake ports for the display tests: a Bochs-compatible
// display (index and data registers, as QEMU's standard VGA answers them)
// and a PCI bus of configuration spaces (fake_pci.h). attach_devices() puts
// both on the fake machine; whatever has no device reads all ones.
#pragma once

#include <stdint.h>

#include <array>
#include <map>

#include "tests/host/fake_cpu.h"
#include "tests/host/fake_pci.h"

struct fake_bochs_display {
    static constexpr uint16_t INDEX = 0x1CE, DATA = 0x1CF;
    enum : uint16_t { ID, XRES, YRES, BPP, ENABLE, BANK, VIRT_WIDTH, VIRT_HEIGHT, X_OFFSET, Y_OFFSET };
    static constexpr uint16_t ENABLED = 0x01, LFB = 0x40, NOCLEARMEM = 0x80;

    uint16_t version = 0xB0C5;
    // Versions before 0xB0C2 have no bits-per-pixel register: its writes are
    // lost and it reads 0.
    bool has_bpp() const { return version >= 0xB0C2; }
    // Lines in memory longer than the mode's width, as a display may keep.
    uint16_t extra_line_pixels = 0;
    std::array<uint16_t, 16> regs = {};
    uint16_t index = 0;
    bool cleared = false; // the last enable cleared the display memory

    uint16_t read()
    {
        if (index == ID)
            return version;
        if (index == BPP && !has_bpp())
            return 0;
        return index < regs.size() ? regs[index] : 0xFFFF;
    }

    void write(uint16_t value)
    {
        if (index >= regs.size() || index == ID || (index == BPP && !has_bpp()))
            return;
        regs[index] = value;
        if (index == ENABLE && (value & ENABLED)) {
            regs[VIRT_WIDTH] = regs[XRES] + extra_line_pixels;
            cleared = !(value & NOCLEARMEM);
        }
    }

    bool in_mode(uint16_t width, uint16_t height, uint16_t bpp) const
    {
        return regs[XRES] == width && regs[YRES] == height && regs[BPP] == bpp &&
               (regs[ENABLE] & (ENABLED | LFB)) == (ENABLED | LFB);
    }
};

inline void attach_devices(fake_bochs_display *display, fake_pci_bus *bus)
{
    machine.on_write = [display, bus](uint16_t port, uint32_t value, int width) {
        if (display && width == 2 && port == fake_bochs_display::INDEX)
            display->index = static_cast<uint16_t>(value);
        else if (display && width == 2 && port == fake_bochs_display::DATA)
            display->write(static_cast<uint16_t>(value));
        else if (bus && width == 4 && port == fake_pci_bus::ADDRESS)
            bus->address = value;
        else if (bus && width == 4 && port == fake_pci_bus::DATA)
            bus->write(value);
    };
    machine.on_read_wide = [display, bus](uint16_t port, int width) -> uint32_t {
        if (display && width == 2 && port == fake_bochs_display::DATA)
            return display->read();
        if (bus && width == 4 && port == fake_pci_bus::DATA)
            return bus->read();
        return width == 2 ? 0xFFFF : 0xFFFFFFFF;
    };
}
