// Interrupt dispatch: every entry stub hands its frame to krn_interrupt_handle,
// which runs the handler a driver registered for that vector.
#pragma once

#include <stdint.h>

// What a stub leaves on the stack, lowest address first: the registers in
// the order pushal stores them, the vector and error code the stub pushes,
// then what the processor pushed itself.
struct krn_interrupt_frame {
    uint32_t edi;
    uint32_t esi;
    uint32_t ebp;
    uint32_t esp; // before the registers were pushed: points at vector
    uint32_t ebx;
    uint32_t edx;
    uint32_t ecx;
    uint32_t eax;
    uint32_t vector;
    uint32_t error_code; // 0 for vectors without one
    uint32_t eip;
    uint32_t cs;
    uint32_t eflags;
};

static_assert(sizeof(krn_interrupt_frame) == 13 * 4);

typedef void (*krn_interrupt_handler)(krn_interrupt_frame *frame);

constexpr uint8_t KRN_INTERRUPT_VECTORS = 64;
constexpr uint8_t KRN_INTERRUPT_IRQ_BASE = 32; // IRQ 0-15 arrive as vectors 32-47

extern krn_interrupt_handler krn_interrupt_handlers[KRN_INTERRUPT_VECTORS];

// Replaces the handler of `vector` (below 64); null silences the vector.
void krn_interrupt_set_handler(uint8_t vector, krn_interrupt_handler handler);
void krn_interrupt_handle(krn_interrupt_frame *frame);
