/*
 * The first code after the boot loader: the Multiboot header, the entry that
 * takes over the processor (32-bit protected mode, paging and interrupts off),
 * the table registers, and the 64 interrupt entry stubs. Everything that needs
 * no special instruction is done in kernel/core.cpp.
 */

        .set MBOOT_MAGIC, 0x1BADB002
        .set MBOOT_FLAGS, 0x00000007    /* page-aligned modules, memory info, video mode */

        .set CODE_SELECTOR, 0x08
        .set DATA_SELECTOR, 0x10
        .set MAIN_TSS_SELECTOR, 0x18
        .set GDT_ENTRIES, 5
        .set STACK_SIZE, 65536
        .set PAGE_SIZE, 4096
        .set VECTORS, 64
        .set CR0_PAGING, 0x80000000

        .set PIC_MASTER_COMMAND, 0x20
        .set PIC_SLAVE_COMMAND, 0xA0
        .set PIC_EOI, 0x20              /* non-specific end of interrupt */

/* The loader finds the header in the first 8 KiB of the image: the linker
   script puts this section first. Bit 16 of the flags is clear, so the
   address fields stay 0 and the loader lays the image out from its ELF
   headers. */
        .section .multiboot, "a"
        .align 4
        .global krn_core_mboot_header
krn_core_mboot_header:
        .long MBOOT_MAGIC
        .long MBOOT_FLAGS
        .long -(MBOOT_MAGIC + MBOOT_FLAGS)
        .long 0, 0, 0, 0, 0             /* header, load, load end, bss end, entry */
        .long 0                         /* linear graphics */
        .long 800, 600, 8               /* width, height, depth */

/* The stack and the interrupt table are the last objects of the image, the
   table directly above the stack top (the linker script keeps this section
   at the end of the bss). Below the stack lies a page that is left
   unmapped, so that running out of stack faults instead of overwriting
   what lies below. */
        .section .kernel_stack_idt, "aw", @nobits
        .align PAGE_SIZE
        .global krn_core_stack_guard, krn_core_stack, krn_core_stack_end, krn_core_idt
krn_core_stack_guard:
        .skip PAGE_SIZE
krn_core_stack:
        .skip STACK_SIZE
krn_core_stack_end:
krn_core_idt:
        .skip VECTORS * 8

        .section .rodata
        .align 4
krn_core_gdt_pointer:
        .word GDT_ENTRIES * 8 - 1
        .long krn_core_gdt_descriptors
        .align 4
krn_core_idt_pointer:
        .word VECTORS * 8 - 1
        .long krn_core_idt

        .text
        .global krn_core_entry
        .type krn_core_entry, @function
krn_core_entry:
        mov $krn_core_stack_end, %esp
        mov %esp, %ebp
        mov %ebx, krn_core_mboot_info   /* the magic in EAX is not examined */
        call krn_core_tables_build      /* in the loader's flat segments */
        call krn_core_gdt_load
        call krn_core_paging_enable
        call krn_core_pic_init
        call krn_core_idt_build
        lidt krn_core_idt_pointer
        sti
        jmp krn_core_c_main

        .type krn_core_gdt_load, @function
krn_core_gdt_load:
        lgdt krn_core_gdt_pointer
        mov $DATA_SELECTOR, %ax
        mov %ax, %ds
        mov %ax, %es
        mov %ax, %fs
        mov %ax, %gs
        mov %ax, %ss
        ljmp $CODE_SELECTOR, $1f        /* CS can only be reloaded by a far jump */
1:      mov $MAIN_TSS_SELECTOR, %ax     /* where a task switch saves the kernel's state */
        ltr %ax
        ret

        .type krn_core_paging_enable, @function
krn_core_paging_enable:
        mov $krn_paging_directory, %eax
        mov %eax, %cr3
        mov %cr0, %eax
        or $CR0_PAGING, %eax
        mov %eax, %cr0
        jmp 1f                          /* the 486 drops what it prefetched unpaged */
1:      ret

/*
 * One stub per vector. The processor pushes an error code for some
 * exceptions only; the other stubs push a 0 in its place so that every
 * handler sees the same frame. Hardware lines are acknowledged after the
 * handler, whether one is registered or not; for the slave's lines the
 * master is acknowledged first.
 */
        .macro isr_stub vector
        .global krn_core_isr_\vector
        .type krn_core_isr_\vector, @function
krn_core_isr_\vector:
        .if !(\vector == 8 || (\vector >= 10 && \vector <= 14) || \vector == 17 || \vector == 30)
        push $0
        .endif
        push $\vector
        pushal
        cld                             /* C++ code expects the direction flag clear */
        push %esp                       /* the frame's address */
        call krn_core_c_isr_handle
        add $4, %esp
        .if \vector >= 32 && \vector < 48
        mov $PIC_EOI, %al
        out %al, $PIC_MASTER_COMMAND
        .endif
        .if \vector >= 40 && \vector < 48
        out %al, $PIC_SLAVE_COMMAND
        .endif
        popal
        add $8, %esp                    /* vector and error code */
        iret
        .endm

        .irp vector, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
        isr_stub \vector
        .endr
        .irp vector, 32,33,34,35,36,37,38,39,40,41,42,43,44,45,46,47,48,49,50,51,52,53,54,55,56,57,58,59,60,61,62,63
        isr_stub \vector
        .endr

        .section .rodata
        .align 4
        .global krn_core_isr_pointers
krn_core_isr_pointers:
        .irp vector, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
        .long krn_core_isr_\vector
        .endr
        .irp vector, 32,33,34,35,36,37,38,39,40,41,42,43,44,45,46,47,48,49,50,51,52,53,54,55,56,57,58,59,60,61,62,63
        .long krn_core_isr_\vector
        .endr
