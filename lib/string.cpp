// Block copy and fill move whole words, two a step, once the destination is
// aligned; the source is read as it comes, which the processor allows
// unaligned.
#include "lib/string.h"

#include <stdint.h>

namespace {
typedef uint32_t __attribute__((may_alias)) word;
typedef uint32_t __attribute__((may_alias, aligned(1))) unaligned_word;

bool word_aligned(const void *p)
{
    return (reinterpret_cast<uintptr_t>(p) & 3) == 0;
}
} // namespace

void *memcpy(void *dst, const void *src, size_t n) noexcept
{
    auto *d = static_cast<uint8_t *>(dst);
    auto *s = static_cast<const uint8_t *>(src);
    for (; n > 0 && !word_aligned(d); n--)
        *d++ = *s++;
    for (; n >= 8; n -= 8, d += 8, s += 8) {
        reinterpret_cast<word *>(d)[0] = reinterpret_cast<const unaligned_word *>(s)[0];
        reinterpret_cast<word *>(d)[1] = reinterpret_cast<const unaligned_word *>(s)[1];
    }
    if (n >= 4) {
        *reinterpret_cast<word *>(d) = *reinterpret_cast<const unaligned_word *>(s);
        d += 4;
        s += 4;
        n -= 4;
    }
    for (; n > 0; n--)
        *d++ = *s++;
    return dst;
}

void *memset(void *dst, int c, size_t n) noexcept
{
    auto *d = static_cast<uint8_t *>(dst);
    uint8_t byte = static_cast<uint8_t>(c);
    for (; n > 0 && !word_aligned(d); n--)
        *d++ = byte;
    uint32_t pattern = byte * 0x01010101u;
    for (; n >= 8; n -= 8, d += 8) {
        reinterpret_cast<word *>(d)[0] = pattern;
        reinterpret_cast<word *>(d)[1] = pattern;
    }
    if (n >= 4) {
        *reinterpret_cast<word *>(d) = pattern;
        d += 4;
        n -= 4;
    }
    for (; n > 0; n--)
        *d++ = byte;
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
