// The real processor and port primitives, one instruction or two each.
#include "lib/cpu.h"

uint32_t cpu_get_eflags()
{
    uint32_t flags;
    // EFLAGS cannot be read with a plain move, so its value goes through the stack.
    asm volatile("pushfl; popl %0" : "=r"(flags) : : "memory");
    return flags;
}

void cpu_set_eflags(uint32_t flags)
{
    // Popping the flags also overwrites the arithmetic flags, hence the "cc" clobber. If the saved
    // value had interrupts on, they can arrive again from here.
    asm volatile("pushl %0; popfl" : : "r"(flags) : "memory", "cc");
}

void cpu_cli()
{
    // The memory clobber keeps the compiler from moving loads and stores across this point, so
    // accesses meant to run with interrupts off stay behind it.
    asm volatile("cli" : : : "memory");
}

void cpu_hlt()
{
    asm volatile("hlt" : : : "memory");
}

void halt()
{
    for (;;)
        asm volatile("cli; hlt" : : : "memory");
}

namespace {

// The width of the access follows from the register the value is in.
template <typename T> T port_in(uint16_t port)
{
    T value;
    // "Nd" lets a constant port from 0 to 255 be encoded in the instruction; any other port number
    // goes through dx.
    asm volatile("in %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

template <typename T> void port_out(T value, uint16_t port)
{
    asm volatile("out %0, %1" : : "a"(value), "Nd"(port));
}

} // namespace

uint8_t inb(uint16_t port)
{
    return port_in<uint8_t>(port);
}

void outb(uint8_t value, uint16_t port)
{
    port_out(value, port);
}

uint16_t inw(uint16_t port)
{
    return port_in<uint16_t>(port);
}

void outw(uint16_t value, uint16_t port)
{
    port_out(value, port);
}

uint32_t inl(uint16_t port)
{
    return port_in<uint32_t>(port);
}

void outl(uint32_t value, uint16_t port)
{
    port_out(value, port);
}

void cpu_inl_registers(cpu_port_registers *regs)
{
    uint32_t eax = regs->eax, ebx = regs->ebx, ecx = regs->ecx, edx = regs->edx;
    uint32_t esi = regs->esi, edi = regs->edi;
    // All six operands are read and written, so the compiler assumes that the device may have
    // changed each of them, and the memory clobber makes it reload anything it had cached.
    asm volatile("inl %%dx, %%eax"
                 : "+a"(eax), "+b"(ebx), "+c"(ecx), "+d"(edx), "+S"(esi), "+D"(edi)
                 :
                 : "memory");
    *regs = {eax, ebx, ecx, edx, esi, edi};
}

// Volatile, so that every access reaches the device, in program order.
uint32_t mmio_read32(uint32_t address)
{
    return *reinterpret_cast<volatile uint32_t *>(uintptr_t{address});
}

void mmio_write32(uint32_t value, uint32_t address)
{
    *reinterpret_cast<volatile uint32_t *>(uintptr_t{address}) = value;
}

const uint8_t *cpu_physical_memory(uint32_t address, uint32_t)
{
    return reinterpret_cast<const uint8_t *>(uintptr_t{address});
}
