// A fake of the processor and port primitives: it records every port write,
// serves scripted port reads, keeps an interrupt flag and turns halt() into
// an exception that a test can expect.
#pragma once

#include <stdint.h>

#include <deque>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "lib/cpu.h"

struct port_write {
    uint16_t port;
    uint32_t value;
    uint8_t width = 1; // bytes: outb 1, outw 2, outl 4
    bool operator==(const port_write &) const = default;
};

inline std::ostream &operator<<(std::ostream &out, const port_write &w)
{
    out << std::hex << "{port " << w.port << ": " << w.value;
    if (w.width != 1)
        out << " (" << unsigned(w.width) << " bytes)";
    return out << "}" << std::dec;
}

// Thrown by halt(): the machine would stop here for good.
struct machine_halted {};

struct fake_machine {
    std::vector<port_write> writes;
    // Reads of a port take the scripted bytes first, then ask `on_read`,
    // then see 0xFF, as an absent device leaves the bus.
    std::map<uint16_t, std::deque<uint8_t>> scripted_reads;
    std::function<uint8_t(uint16_t port)> on_read;
    // Reads of two or four bytes ask `on_read_wide`, else see all ones.
    std::function<uint32_t(uint16_t port, int width)> on_read_wide;
    // Sees every write, of any width, after it is recorded: a device model
    // reacts to its registers here.
    std::function<void(uint16_t port, uint32_t value, int width)> on_write;
    std::function<void()> on_hlt;
    // Answers cpu_inl_registers: a device that reads and writes the general
    // registers. Without one, the read sees all ones in EAX and leaves the
    // other registers as they were, as where nothing decodes the port.
    std::function<void(cpu_port_registers &regs)> on_inl_registers;
    // Memory-mapped registers: reads ask `on_mmio_read` (else all ones, as
    // where nothing decodes the address), writes go to `on_mmio_write`.
    std::function<uint32_t(uint32_t address)> on_mmio_read;
    std::function<void(uint32_t address, uint32_t value)> on_mmio_write;
    // Memory the loader or the firmware filled, by its physical address:
    // cpu_physical_memory() serves a read that lies wholly in one of these;
    // anywhere else it reads all ones, as where nothing was put.
    std::map<uint32_t, std::vector<uint8_t>> physical;
    uint32_t eflags = 0x202; // interrupts on, as after start-up
    unsigned halts = 0;

    // The bytes written to one port, as text.
    std::string written_to(uint16_t port) const;
    std::vector<port_write> writes_to(uint16_t port) const;
    bool interrupts_enabled() const;
};

// The machine the primitives act on; each test starts from a fresh one.
extern fake_machine machine;
void reset_machine();
