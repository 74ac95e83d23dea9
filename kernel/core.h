// The C side of the entry code: the segment and gate encodings, the interrupt
// controller programming, and the two functions the assembly calls.
#pragma once

#include <stdint.h>

#include "kernel/interrupt.h"

struct krn_core_segment_descriptor {
    uint16_t limit_low;
    uint16_t base_low;
    uint8_t base_middle;
    uint8_t access;
    uint8_t flags_limit_high; // flags in the high nibble, limit bits 16-19 low
    uint8_t base_high;
} __attribute__((packed));

struct krn_core_idt_gate {
    uint16_t offset_low;
    uint16_t selector;
    uint8_t zero;
    uint8_t type;
    uint16_t offset_high;
} __attribute__((packed));

static_assert(sizeof(krn_core_segment_descriptor) == 8);
static_assert(sizeof(krn_core_idt_gate) == 8);

constexpr uint16_t KRN_CORE_CODE_SELECTOR = 0x08;
constexpr uint16_t KRN_CORE_DATA_SELECTOR = 0x10;

constexpr krn_core_segment_descriptor krn_core_make_segment(uint32_t base, uint32_t limit,
                                                            uint8_t access, uint8_t flags)
{
    return {
        .limit_low = static_cast<uint16_t>(limit & 0xFFFF),
        .base_low = static_cast<uint16_t>(base & 0xFFFF),
        .base_middle = static_cast<uint8_t>((base >> 16) & 0xFF),
        .access = access,
        .flags_limit_high = static_cast<uint8_t>((flags << 4) | ((limit >> 16) & 0x0F)),
        .base_high = static_cast<uint8_t>(base >> 24),
    };
}

constexpr krn_core_idt_gate krn_core_make_gate(uint32_t stub)
{
    return {
        .offset_low = static_cast<uint16_t>(stub & 0xFFFF),
        .selector = KRN_CORE_CODE_SELECTOR,
        .zero = 0,
        .type = 0x8E, // present, ring 0, 32-bit interrupt gate: IF cleared on entry
        .offset_high = static_cast<uint16_t>(stub >> 16),
    };
}

// The interrupt lines masked at the two controllers, bit n for IRQ n: read
// back from them, and written to both.
uint16_t krn_core_pic_get_mask();
void krn_core_pic_set_mask(uint16_t mask);

extern "C" {
extern const krn_core_segment_descriptor krn_core_gdt_descriptors[3];
// Defined by the entry code: the 64 stub addresses, and the table they fill.
extern const uint32_t krn_core_isr_pointers[KRN_INTERRUPT_VECTORS];
extern krn_core_idt_gate krn_core_idt[KRN_INTERRUPT_VECTORS];

void krn_core_pic_init();
void krn_core_idt_build();
void krn_core_c_isr_handle(krn_interrupt_frame *frame);
[[noreturn]] void krn_core_c_main();
}
