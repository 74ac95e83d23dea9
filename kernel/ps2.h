// The 8042-compatible PS/2 controller: set-up of both ports and the mouse,
// the mouse interrupt, and the machine reset line.
#pragma once

#include <stdint.h>

struct krn_interrupt_frame;

// Where the mouse interrupt sends its bytes: to the PS/2 mouse's packets
// (krn_mouse_handle_ps2_data) unless input chose another device that these
// interrupts announce.
typedef void (*krn_ps2_mouse_callback)(uint8_t byte);
extern krn_ps2_mouse_callback krn_ps2_mouse_cb;

void krn_ps2_init();
// With `wait` nonzero, first waits (boundedly) for a byte; reads port 0x60 in
// any case.
uint8_t krn_ps2_read_data(int wait);
// True when a byte waits on port 0x60. An interrupt handler asks first: an
// interrupt may arrive for a byte that start-up has already read.
bool krn_ps2_has_data();
void krn_ps2_handle_intr(krn_interrupt_frame *frame);
// Pulses the processor reset line; returns only if the reset did not happen.
void krn_ps2_reboot();
