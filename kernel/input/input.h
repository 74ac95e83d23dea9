// Which input devices serve, decided in one place: the PS/2 keyboard and
// mouse, the VMware pointer beside the PS/2 mouse, and USB keyboards and
// pointers; in the order of the start-up log, and what the tick does for them.
#pragma once

#include <stdint.h>

// In the start-up log's place for the keyboard and the PS/2 controller:
// their lines, then the VMware pointer where it answers, which then moves
// the pointer on the PS/2 mouse's interrupts.
void krn_input_init_ps2();
// After the log's boot information: takes up the USB keyboards and pointers
// and says in one more line what it found (nothing where there is no USB
// controller). Needs interrupts on.
void krn_input_init_usb();

// What the timer's tick does for input where a USB controller serves: the
// button events the full queue owes (all it does elsewhere), the
// controllers' events and the USB keyboards' repeats.
void krn_input_tick_usb(uint32_t msecs);
