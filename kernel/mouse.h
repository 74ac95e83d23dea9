// The pointer: packets from the PS/2 mouse (or the serial mouse protocol)
// move an absolute position and yield at most one pointer event each.
#pragma once

#include <stdint.h>

struct krn_mouse_state {
    int16_t x; // 0-800
    int16_t y; // 0-600
    uint16_t left;  // held, as the window system has been or will be told
    uint16_t right;
};

extern krn_mouse_state mouse_state;

void krn_mouse_handle_ps2_data(uint8_t byte);
// Takes a PS/2 mouse byte into the packet framing only, reporting nothing:
// while another device serves the pointer, the PS/2 packets stay in step
// for the moment the mouse may have to serve again.
void krn_mouse_skip_ps2_data(uint8_t byte);
void krn_mouse_handle_uart_data(uint8_t byte);
// dx to the right, dy upward; buttons 0 or 1.
void krn_mouse_handle_packet(int dx, int dy, int left, int right);
// An absolute pointing device: x and y from 0 to 65535 across the whole
// display, the host's pixel p of n at p * 65535 / n rounded down (as QEMU's
// frontends encode it), rows downward; buttons 0 or 1. Every display pixel
// is reached, the last included.
void krn_mouse_handle_absolute(uint16_t x, uint16_t y, int left, int right);
