// The interval timer: a 100 Hz interrupt that keeps the millisecond count,
// queues a tick on every interrupt and samples whether the processor was idle.
// Work that must happen on the tick registers through its slot, so the timer
// knows no driver.
#pragma once

#include <stdint.h>

#include "lib/cpu.h"

struct krn_interrupt_frame;

// Milliseconds since the timer started, 10 a tick; wraps after 49.7 days.
// Written only by the handler.
extern volatile uint32_t timer_msecs;

// Set by the main loop around its halt, so the timer knows an interrupt
// ended an idle wait.
extern volatile uint8_t krn_timer_is_cpu_idle;

// What else the tick does, called from the interrupt with the new count
// before the tick is queued: filled by input at start-up (its devices' polls
// and the button events a full queue refused); null, nothing.
typedef void (*krn_timer_tick_callback)(uint32_t msecs);
extern krn_timer_tick_callback krn_timer_tick_cb;
// The same for sound, filled by it at start-up where a sound device plays
// (it keeps the device's buffer in step); null, nothing.
extern krn_timer_tick_callback krn_timer_sound_cb;

void krn_timer_init();
void krn_timer_handle_intr(krn_interrupt_frame *frame);
uint32_t krn_timer_get_msecs();
// Halts between ticks until `done` or `msecs` have passed (interrupts on);
// whether it was done.
template <typename Done> bool krn_timer_wait_for(Done done, uint32_t msecs)
{
    uint32_t start = krn_timer_get_msecs();
    while (!done()) {
        if (krn_timer_get_msecs() - start >= msecs)
            return false;
        cpu_hlt();
    }
    return true;
}
// Load in percent since the previous call; starts a new interval.
uint8_t krn_timer_get_cpu_usage();
