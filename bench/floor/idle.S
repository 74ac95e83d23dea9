/*
 * The floor of the idle benchmark: a Multiboot image that GRUB loads and
 * sets up exactly as the kernel (same header, same video mode), says one
 * byte on the debug port so the benchmark knows it is up, and then halts
 * with interrupts off: the least an idle machine can cost the emulator.
 */
        .set MBOOT_MAGIC, 0x1BADB002
        .set MBOOT_FLAGS, 0x00000007

        .section .multiboot, "a"
        .align 4
        .long MBOOT_MAGIC
        .long MBOOT_FLAGS
        .long -(MBOOT_MAGIC + MBOOT_FLAGS)
        .long 0, 0, 0, 0, 0
        .long 0
        .long 800, 600, 8

        .text
        .global krn_core_entry
krn_core_entry:
        mov $'I', %al
        out %al, $0xE9
1:      cli
        hlt
        jmp 1b
