// Pseudo-random numbers: a 32-bit xorshift seeded from the clock.
#pragma once

#include <stdint.h>

extern uint32_t rand_seed; // never 0

extern "C" {
void rand_init();
// Never 0.
uint32_t rand();
}
