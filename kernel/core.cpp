// The steps of the entry code that need no special instructions, and the two
// places where the assembly enters C++: start-up and every interrupt.
#include "kernel/core.h"

#include "kernel/main.h"
#include "kernel/mboot.h"
#include "lib/cpu.h"

const krn_mboot_info *krn_core_mboot_info;

// Flat 4 GiB segments in ring 0; the flags 0xC mean 32-bit, 4 KiB granularity.
const krn_core_segment_descriptor krn_core_gdt_descriptors[3] = {
    krn_core_make_segment(0, 0, 0x00, 0x0),
    krn_core_make_segment(0, 0xFFFFF, 0x9A, 0xC), // code: present, ring 0, readable
    krn_core_make_segment(0, 0xFFFFF, 0x92, 0xC), // data: present, ring 0, writable
};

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
} // namespace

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
