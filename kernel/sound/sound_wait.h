// Waiting on a sound device. It answers most things within microseconds, so
// it is asked at once, and many times, before we halt between ticks; every
// wait has its limit. Only the main flow waits, with interrupts on.
#pragma once

#include <stdint.h>

#include "kernel/timer.h"
#include "lib/cpu.h"

constexpr int KRN_SOUND_WAIT_SPINS = 1000;  // about a millisecond of register reads
constexpr uint32_t KRN_SOUND_TICK_MSECS = 10; // the timer's step

// Until `done` or `msecs` have passed; whether it was done.
template <typename Done> bool krn_sound_wait(Done done, uint32_t msecs)
{
    for (int i = 0; i < KRN_SOUND_WAIT_SPINS; i++)
        if (done())
            return true;
    return krn_timer_wait_for(done, msecs);
}

// At least `msecs`: the count moves a tick at a time, so one tick more.
inline void krn_sound_pause(uint32_t msecs)
{
    uint32_t start = krn_timer_get_msecs();
    while (krn_timer_get_msecs() - start < msecs + KRN_SOUND_TICK_MSECS)
        cpu_hlt();
}
