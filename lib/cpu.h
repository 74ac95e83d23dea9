// Processor and port primitives: the only privileged instructions outside the
// entry code. They are ordinary functions so that host tests can link a fake
// that records port writes and serves scripted reads.
#pragma once

#include <stdint.h>

extern "C" {

uint32_t cpu_get_eflags();
// Loads the flags register; used to restore a value saved by cpu_get_eflags,
// so interrupts come back on only if they were on when it was saved.
void cpu_set_eflags(uint32_t flags);
void cpu_cli();
// Waits for the next interrupt.
void cpu_hlt();
// Stops the processor for good: even a non-maskable interrupt only leads to
// the next halt.
[[noreturn]] void halt();

uint8_t inb(uint16_t port);
// Note the order: value first, port second.
void outb(uint8_t value, uint16_t port);
// Two and four bytes at a time, for the registers that are that wide (the
// display's mode registers, the PCI configuration ports).
uint16_t inw(uint16_t port);
void outw(uint16_t value, uint16_t port);
uint32_t inl(uint16_t port);
void outl(uint32_t value, uint16_t port);

// A device's memory-mapped register, 32 bits wide, at its physical address
// (the kernel maps such ranges one to one). The same order as the ports:
// value first.
uint32_t mmio_read32(uint32_t address);
void mmio_write32(uint32_t value, uint32_t address);

// The `length` bytes at a physical address below 4 GiB that the loader or
// the firmware filled (its memory map, its tables, the BIOS data area), once
// the kernel has mapped them: one to one, so the address itself.
const uint8_t *cpu_physical_memory(uint32_t address, uint32_t length);

}

// The general registers a port read may take and give: some emulated devices
// (the VMware interface) read their arguments from registers other than the
// port's and answer in them too.
struct cpu_port_registers {
    uint32_t eax, ebx, ecx, edx, esi, edi;
};

// Loads all six registers, reads four bytes from the port in the low half of
// `edx` into `eax`, and stores all six back as the read left them.
void cpu_inl_registers(cpu_port_registers *regs);

// The interrupt-enable bit of the flags register.
constexpr uint32_t CPU_EFLAGS_IF = 1u << 9;

// Keeps interrupts off for the life of the object, then restores the flags as
// they were: the main flow's only guard against interrupt handlers. Since it
// restores rather than enables, such sections may nest or start with
// interrupts already off.
class cpu_interrupts_masked {
public:
    cpu_interrupts_masked() : flags(cpu_get_eflags()) { cpu_cli(); }
    ~cpu_interrupts_masked() { cpu_set_eflags(flags); }
    cpu_interrupts_masked(const cpu_interrupts_masked &) = delete;
    cpu_interrupts_masked &operator=(const cpu_interrupts_masked &) = delete;

private:
    uint32_t flags;
};
