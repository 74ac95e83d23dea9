// What the entry code defines in the kernel: the stub addresses and the
// interrupt table they fill. The addresses are made up, each with distinct
// high and low halves so that a swapped half shows.
#include <array>

#include "kernel/core.h"
#include "tests/host/fake_core.h"

static constexpr uint32_t stub_address(uint32_t vector)
{
    return 0xC0DE0000u + (vector << 8) + vector;
}

uint32_t fake_stub_address(uint32_t vector)
{
    return stub_address(vector);
}

static constexpr std::array<uint32_t, KRN_INTERRUPT_VECTORS> make_stub_addresses()
{
    std::array<uint32_t, KRN_INTERRUPT_VECTORS> addresses{};
    for (uint32_t vector = 0; vector < KRN_INTERRUPT_VECTORS; vector++)
        addresses[vector] = stub_address(vector);
    return addresses;
}

// Same layout as the assembly's array of 64 words, under its name.
extern "C" const std::array<uint32_t, KRN_INTERRUPT_VECTORS> fake_isr_pointers asm(
    "krn_core_isr_pointers") = make_stub_addresses();

krn_core_idt_gate krn_core_idt[KRN_INTERRUPT_VECTORS];

// The stack's guard page and the stack, where the tests can look at them.
alignas(KRN_PAGING_PAGE_SIZE) uint8_t krn_core_stack_guard[KRN_PAGING_PAGE_SIZE];
uint8_t krn_core_stack[65536];
