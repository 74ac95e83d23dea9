// Memory and string routines. The compiler emits calls to memcpy and memset
// on its own, so they keep their C names and linkage; they are declared
// exactly as a C library declares them, so that host tests can see both.
// Beside them, the copy of a rectangle between two pictures of bytes, which
// the drawing and the 8-bit display share, and the comparison of two runs
// of words, which the direct-colour display uses to find what changed.
#pragma once

#include <stddef.h>
#include <stdint.h>

extern "C" {
// Copies lowest address first; the areas must not overlap.
void *memcpy(void *dst, const void *src, size_t n) noexcept;
void *memset(void *dst, int c, size_t n) noexcept;
// Compares as signed characters: a byte of 0x80 or more sorts below ASCII.
int strcmp(const char *a, const char *b) noexcept;
size_t strlen(const char *s) noexcept;
// Pads with NULs when `src` is shorter than `n`; writes no terminator when
// it is not.
char *strncpy(char *dst, const char *src, size_t n) noexcept;
}

// How many of the first `words` four-byte words at a and b are equal before
// the first that differs (all of them if none does): one instruction a word.
inline size_t count_same_words(const void *a, const void *b, size_t words)
{
    if (words == 0)
        return 0;
    size_t left = words;
    bool equal;
    asm("repe cmpsl" : "+S"(a), "+D"(b), "+c"(left), "=@ccz"(equal) : : "memory");
    return equal ? words : words - left - 1;
}

// Copies width bytes a row for height rows: a row costs its words, one
// instruction each, and six more; a width of whole words saves the two that
// move the bytes left over. A source stride of 0 copies one row to all.
inline void copy_rows(uint8_t *dst, intptr_t dst_stride, const uint8_t *src, intptr_t src_stride,
               int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    if (width == dst_stride && width == src_stride) {
        memcpy(dst, src, static_cast<size_t>(width) * height);
        return;
    }
    size_t words = static_cast<size_t>(width) >> 2;
    uint32_t tail = width & 3;
    dst_stride -= width;
    src_stride -= width;
    if (tail == 0) {
        for (; height > 0; height--) {
            size_t count = words;
            asm volatile("rep movsl" : "+D"(dst), "+S"(src), "+c"(count) : : "memory");
            dst += dst_stride;
            src += src_stride;
        }
        return;
    }
    for (; height > 0; height--) {
        size_t count = words;
        asm volatile("rep movsl\n\t"
                     "mov %k3, %%ecx\n\t"
                     "rep movsb"
                     : "+D"(dst), "+S"(src), "+c"(count)
                     : "r"(tail)
                     : "memory");
        dst += dst_stride;
        src += src_stride;
    }
}
