/* The kernel image at 1 MiB: the Multiboot header first, then code and
   constants, data, and the bss with the stack and interrupt table last. */
ENTRY(krn_core_entry)

SECTIONS
{
    . = 1M;
    krn_link_start = .;
    krn_link_text_start = .;
    .text : {
        KEEP(*(.multiboot))
        /* Between the header and the constants, only instructions: the
           check for instructions the oldest processors lack reads it all. */
        krn_link_code_start = .;
        *(.text .text.*)
        krn_link_code_end = .;
        *(.rodata .rodata.*)
    }
    krn_link_text_end = .;

    . = ALIGN(16);
    krn_link_data_start = .;
    .data : {
        *(.data .data.*)
    }
    /* Nothing runs global constructors: the kernel must have none. */
    .init_array : {
        *(.init_array .init_array.* .ctors .ctors.*)
    }
    krn_link_data_end = .;

    . = ALIGN(4K);
    krn_link_bss_start = .;
    .bss : {
        *(COMMON)
        *(.bss .bss.*)
        *(.kernel_stack_idt)
    }
    krn_link_bss_end = .;
    krn_link_end = .;

    /DISCARD/ : {
        *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr)
    }
}

ASSERT(SIZEOF(.init_array) == 0, "the kernel has global constructors, and nothing runs them")
