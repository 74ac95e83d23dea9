// Block copy and fill are the processor's string instructions: whole words,
// then the bytes left over, with no loop of our own. Every rep iteration
// moves four bytes, so a copy costs a quarter of an instruction a byte plus
// a few to set it up; the direction flag is clear, as the calling convention
// keeps it.
#include "lib/string.h"

#include <stdint.h>

void *memcpy(void *dst, const void *src, size_t n) noexcept
{
    void *d = dst;
    const void *s = src;
    size_t words = n >> 2;
    asm volatile("rep movsl\n\t"
                 "mov %k3, %%ecx\n\t"
                 "rep movsb"
                 : "+D"(d), "+S"(s), "+c"(words)
                 : "r"(static_cast<uint32_t>(n & 3))
                 : "memory");
    return dst;
}

void *memset(void *dst, int c, size_t n) noexcept
{
    void *d = dst;
    size_t words = n >> 2;
    asm volatile("rep stosl\n\t"
                 "mov %k2, %%ecx\n\t"
                 "rep stosb"
                 : "+D"(d), "+c"(words)
                 : "r"(static_cast<uint32_t>(n & 3)), "a"(static_cast<uint8_t>(c) * 0x01010101u)
                 : "memory");
    return dst;
}

int strcmp(const char *a, const char *b) noexcept
{
    auto *sa = reinterpret_cast<const signed char *>(a);
    auto *sb = reinterpret_cast<const signed char *>(b);
    size_t i = 0;
    while (sa[i] && sa[i] == sb[i])
        i++;
    return sa[i] - sb[i];
}

size_t strlen(const char *s) noexcept
{
    size_t n = 0;
    while (s[n])
        n++;
    return n;
}

char *strncpy(char *dst, const char *src, size_t n) noexcept
{
    size_t i = 0;
    for (; i < n && src[i]; i++)
        dst[i] = src[i];
    for (; i < n; i++)
        dst[i] = '\0';
    return dst;
}
