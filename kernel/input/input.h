// Input devices beyond the PS/2 ones, decided in one place: which serve, and
// what the tick does for them.
#pragma once

#include <stdint.h>

// After the start-up log's lines: takes up the USB keyboards and pointers,
// and says in one more line what it found (nothing where there is no USB
// controller). Needs interrupts on.
void krn_input_init();
// From the timer interrupt: the USB controller's events, and key repeats.
void krn_input_on_tick(uint32_t msecs);
