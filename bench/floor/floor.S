/*
 * The floor of the boot benchmark: the least a Multiboot image can do that
 * GRUB loads the same way as the kernel. It writes one byte to the debug port
 * and ends the emulator through its debug-exit device.
 */
#include "bench/floor/header.inc"

        .text
        .global krn_core_entry
krn_core_entry:
        mov $'F', %al
        out %al, $0xE9
        out %al, $0xF4
1:      cli
        hlt
        jmp 1b
