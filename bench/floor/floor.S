/*
 * The floor of the boot benchmark: the least a Multiboot image can do that
 * GRUB loads the same way as the kernel. It writes one byte to the debug port
 * and ends the emulator through its debug-exit device.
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
        mov $'F', %al
        out %al, $0xE9
        out %al, $0xF4
1:      cli
        hlt
        jmp 1b
