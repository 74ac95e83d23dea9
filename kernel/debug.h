// Diagnostics: the start-up log on the emulator debug port, the fatal
// assertion and the report of a processor exception.
#pragma once

#include <stdint.h>

struct krn_interrupt_frame;

// Shows a formatted message to the user; null until the window system sets it.
typedef void (*krn_debug_status_callback)(const char *fmt, ...);
extern krn_debug_status_callback krn_debug_status_cb;
// Set once a fatal report (assertion, exception, stack overflow) has begun:
// a second one while it runs only logs a minimal line and halts.
extern bool krn_debug_reporting;

void krn_debug_putc(char c);
// Formats like snprintf and writes at most 4095 characters to the debug port.
// Not reentrant: only the main flow logs.
void krn_debug_printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Logs, alerts through the status callback and halts when `cond` is 0.
// `file` is the caller's source path without extension, e.g. "gui/card".
void krn_debug_assert(int cond, const char *file, uint32_t line);

// `count` times a tone of `freq` Hz for `msecs` ms, then as long a silence.
// Waits on timer interrupts, so interrupts must be enabled.
void krn_debug_beep(uint32_t freq, uint32_t msecs, uint32_t count);

void krn_debug_dump_multiboot_info();
void krn_debug_dump_kernel_location();

// Reports an exception that cannot be returned from, then halts.
[[noreturn]] void krn_debug_fatal_exception(const krn_interrupt_frame *frame);
// Reports that the kernel stack ran into its guard page at `eip`, with the
// stack pointer `esp` it had there, then halts. Runs on a stack of its own.
[[noreturn]] void krn_debug_stack_overflow(uint32_t eip, uint32_t esp);
