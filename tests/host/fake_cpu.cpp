/*
 * Stands in for the processor, port and memory primitives by routing each call to one global fake
 * machine. Port writes are recorded and then shown to a hook, while reads are answered by a
 * script, a hook or stored memory, with all ones as the fallback. Accesses of different widths
 * share helpers that pass the width on to the hook. The machine outlives a single test, so
 * reset_machine() has to come before a test installs its hooks or memory.
 */
#include "tests/host/fake_cpu.h"

#include "kernel/debug.h"
#include "kernel/pci/pci.h"
#include "lib/cpu.h"

#include <stdexcept>

fake_machine machine;

void reset_machine()
{
    machine = fake_machine();
    // A fresh machine has no fatal report running, and a bus not yet scanned.
    krn_debug_reporting = false;
    krn_pci_forget();
}

// Keeps the low byte of each write, whatever its width, so a wide write adds one character.
std::string fake_machine::written_to(uint16_t port) const
{
    std::string text;
    for (const port_write &w : writes)
        if (w.port == port)
            text += static_cast<char>(w.value);
    return text;
}

std::vector<port_write> fake_machine::writes_to(uint16_t port) const
{
    std::vector<port_write> result;
    for (const port_write &w : writes)
        if (w.port == port)
            result.push_back(w);
    return result;
}

bool fake_machine::interrupts_enabled() const
{
    return eflags & CPU_EFLAGS_IF;
}

uint32_t cpu_get_eflags()
{
    return machine.eflags;
}

void cpu_set_eflags(uint32_t flags)
{
    machine.eflags = flags;
}

void cpu_cli()
{
    machine.eflags &= ~CPU_EFLAGS_IF;
}

void cpu_hlt()
{
    // Counted before the hook runs, so a hook can use the count to decide when to act. Unlike
    // halt(), this returns to the caller unless the hook throws.
    machine.halts++;
    if (machine.on_hlt)
        machine.on_hlt();
}

void halt()
{
    // The flag is cleared before the throw, so a test that catches the exception finds interrupts
    // off.
    machine.eflags &= ~CPU_EFLAGS_IF;
    throw machine_halted();
}

uint8_t inb(uint16_t port)
{
    // A script that has run out falls through to the hook: with one scripted byte, the first read
    // takes it and the second asks on_read. Using find() avoids adding an empty script for every
    // port read.
    auto scripted = machine.scripted_reads.find(port);
    if (scripted != machine.scripted_reads.end() && !scripted->second.empty()) {
        uint8_t value = scripted->second.front();
        scripted->second.pop_front();
        return value;
    }
    if (machine.on_read)
        return machine.on_read(port);
    return 0xFF;
}

namespace {

uint32_t read_wide(uint16_t port, int width)
{
    if (machine.on_read_wide)
        return machine.on_read_wide(port, width);
    return width == 2 ? 0xFFFF : 0xFFFFFFFF;
}

void write(uint16_t port, uint32_t value, int width)
{
    machine.writes.push_back({port, value, static_cast<uint8_t>(width)});
    if (machine.on_write)
        machine.on_write(port, value, width);
}

} // namespace

// The value comes first here but the port comes first in write(). Both are integers, so swapped
// arguments would still compile.
void outb(uint8_t value, uint16_t port)
{
    write(port, value, 1);
}

uint16_t inw(uint16_t port)
{
    return static_cast<uint16_t>(read_wide(port, 2));
}

void outw(uint16_t value, uint16_t port)
{
    write(port, value, 2);
}

uint32_t inl(uint16_t port)
{
    return read_wide(port, 4);
}

void outl(uint32_t value, uint16_t port)
{
    write(port, value, 4);
}

void cpu_inl_registers(cpu_port_registers *regs)
{
    if (machine.on_inl_registers)
        machine.on_inl_registers(*regs);
    else
        regs->eax = 0xFFFFFFFF;
}

uint32_t mmio_read32(uint32_t address)
{
    return machine.on_mmio_read ? machine.on_mmio_read(address) : 0xFFFFFFFF;
}

void mmio_write32(uint32_t value, uint32_t address)
{
    if (machine.on_mmio_write)
        machine.on_mmio_write(address, value);
}

namespace {

// Narrow reads have their own hook: a device model that sets only on_mmio_read still reads as all
// ones here.
uint32_t mmio_read_narrow(uint32_t address, int width)
{
    if (machine.on_mmio_read_narrow)
        return machine.on_mmio_read_narrow(address, width);
    return width == 1 ? 0xFF : 0xFFFF;
}

void mmio_write_narrow(uint32_t address, uint32_t value, int width)
{
    if (machine.on_mmio_write_narrow)
        machine.on_mmio_write_narrow(address, value, width);
}

} // namespace

uint8_t mmio_read8(uint32_t address)
{
    return static_cast<uint8_t>(mmio_read_narrow(address, 1));
}

uint16_t mmio_read16(uint32_t address)
{
    return static_cast<uint16_t>(mmio_read_narrow(address, 2));
}

void mmio_write8(uint8_t value, uint32_t address)
{
    mmio_write_narrow(address, value, 1);
}

void mmio_write16(uint16_t value, uint32_t address)
{
    mmio_write_narrow(address, value, 2);
}

const uint8_t *cpu_physical_memory(uint32_t address, uint32_t length)
{
    // upper_bound() gives the first area starting above the address, so the one before it is the
    // only candidate; begin() means that no area starts low enough.
    auto region = machine.physical.upper_bound(address);
    if (region != machine.physical.begin()) {
        --region;
        // 64 bits keep offset + length from wrapping. In an area of 0x100 bytes, offset 0xF0 with
        // length 0x10 just fits, while length 0x11 falls through to all ones.
        uint64_t offset = address - region->first;
        if (offset + length <= region->second.size())
            return region->second.data() + offset;
    }
    // Nothing put there: the bus reads all ones. No reader takes more than
    // the largest stretch the firmware's tables are looked for in.
    static const std::vector<uint8_t> nothing(0x200000, 0xFF);
    // Callers get a bare pointer, so a length beyond this 2 MiB block has to throw, or they would
    // read past its end.
    if (length > nothing.size())
        throw std::length_error("a read of unbounded length");
    return nothing.data();
}
