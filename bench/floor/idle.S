/*
 * The floor of the idle benchmark: a Multiboot image that GRUB loads and
 * sets up exactly as the kernel (same header, same video mode), says one
 * byte on the debug port so the benchmark knows it is up, and then halts
 * with interrupts off: the least an idle machine can cost the emulator.
 */
#include "bench/floor/header.inc"

        .text
        .global krn_core_entry
krn_core_entry:
        mov $'I', %al
        out %al, $0xE9
1:      cli
        hlt
        jmp 1b
