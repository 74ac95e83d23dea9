/*
 * The floor of the idle benchmark: a Multiboot image that GRUB loads and
 * sets up exactly as the kernel (same header, same video mode), runs the
 * same 100 Hz timer as the kernel with a handler that only acknowledges it,
 * says one byte on the debug port so the benchmark knows it is up, and then
 * halts between the ticks: the least an idle machine with a running clock
 * can cost the emulator.
 */
#include "bench/floor/header.inc"

        .set PIC_MASTER_COMMAND, 0x20
        .set PIC_MASTER_DATA, 0x21
        .set PIC_SLAVE_COMMAND, 0xA0
        .set PIC_SLAVE_DATA, 0xA1
        .set PIC_ICW1_INIT, 0x11        /* edge triggered, cascaded, ICW4 follows */
        .set PIC_MASTER_VECTORS, 0x20   /* IRQ 0-7 -> vectors 32-39, as the kernel's */
        .set PIC_SLAVE_VECTORS, 0x28    /* IRQ 8-15 -> vectors 40-47 */
        .set PIC_MASTER_CASCADE, 0x04   /* slave on IRQ 2 (bit mask) */
        .set PIC_SLAVE_IDENTITY, 0x02   /* cascade identity 2 (number) */
        .set PIC_ICW4_8086, 0x01
        .set PIC_ONLY_TIMER, 0xFE       /* every IRQ masked but IRQ 0 */
        .set PIC_MASK_ALL, 0xFF
        .set PIC_EOI, 0x20              /* non-specific end of interrupt */

        .set PIT_CHANNEL0, 0x40
        .set PIT_COMMAND, 0x43
        .set PIT_CHANNEL0_SQUARE_WAVE, 0x36 /* channel 0, low then high byte, mode 3 */
        .set PIT_DIVISOR_100HZ, 11931   /* the kernel's: 1.193182 MHz / 11931 */

        .set VECTORS, 48                /* the exceptions and the sixteen IRQs */
        .set TIMER_VECTOR, 0x20
        .set GATE_INTERRUPT, 0x8E00     /* present, ring 0, 32-bit interrupt gate */

        .bss
        .align 8
idt:    .skip VECTORS * 8

        .section .rodata
        .align 4
idt_pointer:
        .word VECTORS * 8 - 1
        .long idt

        .text
        .global krn_core_entry
krn_core_entry:
        cli
        /* The timer's gate, in the loader's code segment. */
        mov $timer_tick, %eax
        mov %cs, %ecx
        shl $16, %ecx
        mov %ax, %cx
        mov %ecx, idt + TIMER_VECTOR * 8
        and $0xFFFF0000, %eax
        or $GATE_INTERRUPT, %eax
        mov %eax, idt + TIMER_VECTOR * 8 + 4
        lidt idt_pointer

        mov $PIC_ICW1_INIT, %al
        out %al, $PIC_MASTER_COMMAND
        out %al, $PIC_SLAVE_COMMAND
        mov $PIC_MASTER_VECTORS, %al
        out %al, $PIC_MASTER_DATA
        mov $PIC_SLAVE_VECTORS, %al
        out %al, $PIC_SLAVE_DATA
        mov $PIC_MASTER_CASCADE, %al
        out %al, $PIC_MASTER_DATA
        mov $PIC_SLAVE_IDENTITY, %al
        out %al, $PIC_SLAVE_DATA
        mov $PIC_ICW4_8086, %al
        out %al, $PIC_MASTER_DATA
        out %al, $PIC_SLAVE_DATA
        mov $PIC_ONLY_TIMER, %al
        out %al, $PIC_MASTER_DATA
        mov $PIC_MASK_ALL, %al
        out %al, $PIC_SLAVE_DATA

        mov $PIT_CHANNEL0_SQUARE_WAVE, %al
        out %al, $PIT_COMMAND
        mov $(PIT_DIVISOR_100HZ & 0xFF), %al
        out %al, $PIT_CHANNEL0
        mov $(PIT_DIVISOR_100HZ >> 8), %al
        out %al, $PIT_CHANNEL0

        mov $'I', %al
        out %al, $0xE9
        sti
1:      hlt
        jmp 1b

/* The tick: acknowledged, nothing else. */
timer_tick:
        push %eax
        mov $PIC_EOI, %al
        out %al, $PIC_MASTER_COMMAND
        pop %eax
        iret
