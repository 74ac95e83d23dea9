// A delay on the timer's millisecond count, halting between its ticks.
// Without interrupts no tick ever comes, so callers keep them enabled.
#include "lib/delay.h"

#include "kernel/timer.h"
#include "lib/cpu.h"

void sleep(uint32_t msecs)
{
    // The unsigned difference stays right when the count wraps past 2^32.
    uint32_t start = krn_timer_get_msecs();
    while (krn_timer_get_msecs() - start < msecs)
        cpu_hlt();
}
