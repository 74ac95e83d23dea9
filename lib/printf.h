// Formatted output: a small state machine that writes every character through
// an emit callback, and the bounded-buffer calls built on it.
//
// Accepted: %%, and % [0 and - flags] [decimal width] [h or l] d u x X, or
// % [flags] [width] c s. Every conversion takes one argument word; h keeps
// the low 16 bits of the value, l changes nothing. Anything else (precision,
// *, +, space, #, i, o, p, ...) is a format error.
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

struct pf_state {
    int (*emit)(void *emit_data, int ch); // 0 on success
    void *emit_data;
    va_list *args;
    uint32_t count; // characters emitted, terminator included
    bool error;     // sticky: once set, nothing more is emitted
    uint8_t state;
    bool zero_pad;
    bool left_align;
    int32_t width;
    uint8_t length;
    uint8_t conv;
};

struct pf_buffer {
    char *buf;
    uint32_t pos; // characters offered so far, including those that did not fit
    uint32_t size;
};

// Emits `fmt` with its conversions and a terminating NUL through st->emit.
void pf_cprintf(const char *fmt, pf_state *st);
int pf_vasnprintf_emit(pf_buffer *b, int ch);

extern "C" {
// Write at most `size` bytes, terminator included, and return the length of
// the whole text even when it was cut, or -1 on a format error (the buffer
// then holds, terminated, what came before the error). With `size` 0 nothing
// is written.
int vsnprintf(char *buf, size_t size, const char *fmt, va_list args) noexcept;
int snprintf(char *buf, size_t size, const char *fmt, ...) noexcept __attribute__((format(printf, 3, 4)));
}
