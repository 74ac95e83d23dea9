/*
 * The benchmark build's own primitives. Under QEMU's instruction counting
 * (-icount shift=0) the time-stamp counter advances by one for each guest
 * instruction and by one for each iteration of a string instruction, so two
 * reads of it give the exact instruction count of what ran between them.
 * rdtsc came with the Pentium: it lives here, never in the kernel proper.
 * The floors are the least any code can do to write the same bytes: one
 * string instruction over all of them, four bytes an iteration.
 */
        .text

/* uint64_t bench_counter_read(void) */
        .global bench_counter_read
        .type bench_counter_read, @function
bench_counter_read:
        rdtsc
        ret
        .size bench_counter_read, . - bench_counter_read

/* void bench_fill_dwords(void *dst, uint32_t value, uint32_t count) */
        .global bench_fill_dwords
        .type bench_fill_dwords, @function
bench_fill_dwords:
        push %edi
        mov 8(%esp), %edi
        mov 12(%esp), %eax
        mov 16(%esp), %ecx
        cld
        rep stosl
        pop %edi
        ret
        .size bench_fill_dwords, . - bench_fill_dwords

/* void bench_copy_dwords(void *dst, const void *src, uint32_t count) */
        .global bench_copy_dwords
        .type bench_copy_dwords, @function
bench_copy_dwords:
        push %edi
        push %esi
        mov 12(%esp), %edi
        mov 16(%esp), %esi
        mov 20(%esp), %ecx
        cld
        rep movsl
        pop %esi
        pop %edi
        ret
        .size bench_copy_dwords, . - bench_copy_dwords
