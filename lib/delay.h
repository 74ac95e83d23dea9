// Waiting on the timer.
#pragma once

#include <stdint.h>

extern "C" {
// Returns once at least `msecs` ms of timer time have passed, halting between
// ticks. Needs interrupts enabled. Counts as load, not idle.
void sleep(uint32_t msecs);
}
