// The dispatch table. Drivers register their handlers here during start-up;
// afterwards the table is only read, once per interrupt.
#include "kernel/interrupt.h"

#include "kernel/debug.h"

krn_interrupt_handler krn_interrupt_handlers[KRN_INTERRUPT_VECTORS];

void krn_interrupt_set_handler(uint8_t vector, krn_interrupt_handler handler)
{
    krn_interrupt_handlers[vector] = handler;
}

// Returning from a fault re-runs the faulting instruction, so an exception
// nobody handles would hang the machine without a word. Only these four may
// be returned from: they are traps or come from outside the program.
static bool is_fatal_exception(uint32_t vector)
{
    constexpr uint32_t debug = 1, nmi = 2, breakpoint = 3, overflow = 4;
    if (vector >= KRN_INTERRUPT_IRQ_BASE)
        return false;
    return vector != debug && vector != nmi && vector != breakpoint && vector != overflow;
}

void krn_interrupt_handle(krn_interrupt_frame *frame)
{
    uint32_t vector = frame->vector;
    if (vector >= KRN_INTERRUPT_VECTORS)
        return;
    if (krn_interrupt_handler handler = krn_interrupt_handlers[vector])
        handler(frame);
    else if (is_fatal_exception(vector))
        krn_debug_fatal_exception(frame);
}
