// The system's runtime routines under the names they carry in the test
// process, where the host C library keeps the usual ones.
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

extern "C" {
void *vos_memcpy(void *dst, const void *src, size_t n);
void *vos_memset(void *dst, int c, size_t n);
int vos_strcmp(const char *a, const char *b);
size_t vos_strlen(const char *s);
char *vos_strncpy(char *dst, const char *src, size_t n);
int vos_vsnprintf(char *buf, size_t size, const char *fmt, va_list args);
int vos_snprintf(char *buf, size_t size, const char *fmt, ...);
uint32_t vos_rand();
void vos_rand_init();
void vos_sleep(uint32_t msecs);
}
