// Memory and string routines. The compiler emits calls to memcpy and memset
// on its own, so they keep their C names and linkage; they are declared
// exactly as a C library declares them, so that host tests can see both.
#pragma once

#include <stddef.h>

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
