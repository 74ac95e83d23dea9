// The C side of the entry code: the segment and gate encodings, the interrupt
// controller programming, and the two functions the assembly calls.
#pragma once

#include <stdint.h>

#include "kernel/interrupt.h"
#include "kernel/paging.h"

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

// A task-state segment: where the processor keeps a task's registers. The
// kernel runs as one task; a double fault switches to a second one, whose
// stack is its own, so that a kernel stack overflow can still be reported.
struct krn_core_tss {
    uint32_t link;
    uint32_t esp0, ss0, esp1, ss1, esp2, ss2;
    uint32_t cr3, eip, eflags;
    uint32_t eax, ecx, edx, ebx, esp, ebp, esi, edi;
    uint32_t es, cs, ss, ds, fs, gs, ldt; // selectors in the low 16 bits
    uint16_t trap;
    uint16_t iomap_base;
};

static_assert(sizeof(krn_core_segment_descriptor) == 8);
static_assert(sizeof(krn_core_idt_gate) == 8);
static_assert(sizeof(krn_core_tss) == 104);

constexpr uint16_t KRN_CORE_CODE_SELECTOR = 0x08;
constexpr uint16_t KRN_CORE_DATA_SELECTOR = 0x10;
constexpr uint16_t KRN_CORE_MAIN_TSS_SELECTOR = 0x18;
constexpr uint16_t KRN_CORE_DOUBLE_FAULT_TSS_SELECTOR = 0x20;
constexpr uint32_t KRN_CORE_GDT_ENTRIES = 5;
constexpr uint8_t KRN_CORE_DOUBLE_FAULT_VECTOR = 8;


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

// Present, ring 0, a 32-bit task-state segment that is not busy; byte granular.
constexpr krn_core_segment_descriptor krn_core_make_tss_segment(uint32_t base)
{
    return krn_core_make_segment(base, sizeof(krn_core_tss) - 1, 0x89, 0x0);
}

// Present, ring 0, a task gate: entering it switches to the task of `tss`.
constexpr krn_core_idt_gate krn_core_make_task_gate(uint16_t tss)
{
    return {.offset_low = 0, .selector = tss, .zero = 0, .type = 0x85, .offset_high = 0};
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
// The flat code and data segments, then the two tasks' segments, which
// krn_core_tables_build fills in.
extern krn_core_segment_descriptor krn_core_gdt_descriptors[KRN_CORE_GDT_ENTRIES];
extern krn_core_tss krn_core_tss_main, krn_core_tss_double_fault;
// Defined by the entry code: the unmapped page below the kernel stack, and
// the stack's lowest byte.
extern uint8_t krn_core_stack_guard[KRN_PAGING_PAGE_SIZE];
extern uint8_t krn_core_stack[];
// Defined by the entry code: the 64 stub addresses, and the table they fill.
extern const uint32_t krn_core_isr_pointers[KRN_INTERRUPT_VECTORS];
extern krn_core_idt_gate krn_core_idt[KRN_INTERRUPT_VECTORS];

// Before the tables are loaded: the page tables (kernel/paging), the task
// segments and the double-fault task.
void krn_core_tables_build();
void krn_core_pic_init();
void krn_core_idt_build();
// The double-fault task's code: reports, then halts.
[[noreturn]] void krn_core_c_double_fault();
void krn_core_c_isr_handle(krn_interrupt_frame *frame);
[[noreturn]] void krn_core_c_main();
}
