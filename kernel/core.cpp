// The steps of the entry code that need no special instructions (the task
// segments, the interrupt controllers, the gate table; the page tables are
// kernel/paging's), and the places where the assembly enters C++: start-up,
// every interrupt and the double fault.
#include "kernel/core.h"

#include "kernel/debug.h"
#include "kernel/main.h"
#include "kernel/mboot.h"
#include "kernel/paging.h"
#include "lib/cpu.h"

const krn_mboot_info *krn_core_mboot_info;

// Flat 4 GiB segments in ring 0; the flags 0xC mean 32-bit, 4 KiB granularity.
// The task segments need their tasks' addresses: krn_core_tables_build.
krn_core_segment_descriptor krn_core_gdt_descriptors[KRN_CORE_GDT_ENTRIES] = {
    krn_core_make_segment(0, 0, 0x00, 0x0),
    krn_core_make_segment(0, 0xFFFFF, 0x9A, 0xC), // code: present, ring 0, readable
    krn_core_make_segment(0, 0xFFFFF, 0x92, 0xC), // data: present, ring 0, writable
};

krn_core_tss krn_core_tss_main, krn_core_tss_double_fault;

namespace {
// The two 8259A interrupt controllers.
constexpr uint16_t PIC_MASTER_COMMAND = 0x20;
constexpr uint16_t PIC_MASTER_DATA = 0x21;
constexpr uint16_t PIC_SLAVE_COMMAND = 0xA0;
constexpr uint16_t PIC_SLAVE_DATA = 0xA1;

constexpr uint8_t PIC_ICW1_INIT = 0x11;          // edge triggered, cascaded, ICW4 follows
constexpr uint8_t PIC_MASTER_VECTORS = 0x20;     // IRQ 0-7 -> vectors 32-39
constexpr uint8_t PIC_SLAVE_VECTORS = 0x28;      // IRQ 8-15 -> vectors 40-47
constexpr uint8_t PIC_MASTER_CASCADE = 0x04;     // slave on IRQ 2 (bit mask)
constexpr uint8_t PIC_SLAVE_IDENTITY = 0x02;     // cascade identity 2 (number)
constexpr uint8_t PIC_ICW4_8086 = 0x01;
constexpr uint8_t PIC_UNMASK_ALL = 0x00;

constexpr uint32_t EFLAGS_RESERVED = 0x02; // always set; interrupts stay off
// A double fault with the stack pointer this close to the stack's bottom (or
// below it) came from running out of stack.
constexpr uint32_t STACK_OVERFLOW_MARGIN = 256;
// Enough for the report and the status bar's alert, formatter included.
constexpr uint32_t DOUBLE_FAULT_STACK_SIZE = 8192;

alignas(16) uint8_t double_fault_stack[DOUBLE_FAULT_STACK_SIZE];

uint32_t address_of(const void *p)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

// The double-fault task starts afresh at its entry on its own stack, with
// interrupts off and the kernel's segments and page tables.
void build_tasks()
{
    uint32_t directory = address_of(krn_paging_directory);
    krn_core_tss_main = {};
    krn_core_tss_main.cr3 = directory;
    krn_core_tss_main.iomap_base = sizeof(krn_core_tss);

    krn_core_tss &t = krn_core_tss_double_fault;
    t = {};
    t.cr3 = directory;
    t.eip = address_of(reinterpret_cast<const void *>(&krn_core_c_double_fault));
    t.eflags = EFLAGS_RESERVED;
    t.esp = address_of(double_fault_stack + DOUBLE_FAULT_STACK_SIZE);
    t.cs = KRN_CORE_CODE_SELECTOR;
    t.ss = t.ds = t.es = t.fs = t.gs = KRN_CORE_DATA_SELECTOR;
    t.iomap_base = sizeof(krn_core_tss);

    krn_core_gdt_descriptors[KRN_CORE_MAIN_TSS_SELECTOR / 8] =
        krn_core_make_tss_segment(address_of(&krn_core_tss_main));
    krn_core_gdt_descriptors[KRN_CORE_DOUBLE_FAULT_TSS_SELECTOR / 8] =
        krn_core_make_tss_segment(address_of(&krn_core_tss_double_fault));
}

} // namespace

void krn_core_tables_build()
{
    krn_paging_build();
    build_tasks();
}

// The firmware leaves the IRQs on vectors 8-15, where they would look like
// processor exceptions; move them above the 32 exception vectors. Lines
// without a handler are acknowledged by their stub and otherwise ignored.
void krn_core_pic_init()
{
    outb(PIC_ICW1_INIT, PIC_MASTER_COMMAND);
    outb(PIC_ICW1_INIT, PIC_SLAVE_COMMAND);
    outb(PIC_MASTER_VECTORS, PIC_MASTER_DATA);
    outb(PIC_SLAVE_VECTORS, PIC_SLAVE_DATA);
    outb(PIC_MASTER_CASCADE, PIC_MASTER_DATA);
    outb(PIC_SLAVE_IDENTITY, PIC_SLAVE_DATA);
    outb(PIC_ICW4_8086, PIC_MASTER_DATA);
    outb(PIC_ICW4_8086, PIC_SLAVE_DATA);
    outb(PIC_UNMASK_ALL, PIC_MASTER_DATA);
    outb(PIC_UNMASK_ALL, PIC_SLAVE_DATA);
}

uint16_t krn_core_pic_get_mask()
{
    return static_cast<uint16_t>(inb(PIC_MASTER_DATA) | inb(PIC_SLAVE_DATA) << 8);
}

void krn_core_pic_set_mask(uint16_t mask)
{
    outb(static_cast<uint8_t>(mask), PIC_MASTER_DATA);
    outb(static_cast<uint8_t>(mask >> 8), PIC_SLAVE_DATA);
}

void krn_core_idt_build()
{
    for (uint32_t vector = 0; vector < KRN_INTERRUPT_VECTORS; vector++)
        krn_core_idt[vector] = krn_core_make_gate(krn_core_isr_pointers[vector]);
    // A double fault may come from a stack that has no room left for its
    // frame: it switches to a task of its own instead.
    krn_core_idt[KRN_CORE_DOUBLE_FAULT_VECTOR] =
        krn_core_make_task_gate(KRN_CORE_DOUBLE_FAULT_TSS_SELECTOR);
}

// The task switch saved the interrupted state in the kernel's own task.
void krn_core_c_double_fault()
{
    const krn_core_tss &interrupted = krn_core_tss_main;
    if (interrupted.esp < address_of(krn_core_stack) + STACK_OVERFLOW_MARGIN)
        krn_debug_stack_overflow(interrupted.eip, interrupted.esp);
    krn_interrupt_frame frame = {};
    frame.vector = KRN_CORE_DOUBLE_FAULT_VECTOR;
    frame.eip = interrupted.eip;
    frame.cs = interrupted.cs;
    frame.eflags = interrupted.eflags;
    krn_debug_fatal_exception(&frame);
}

void krn_core_c_isr_handle(krn_interrupt_frame *frame)
{
    krn_interrupt_handle(frame);
}

void krn_core_c_main()
{
    krn_main();
    for (;;) {
    }
}
