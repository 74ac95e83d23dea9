// The first serial port, COM1 (16550-compatible).
#pragma once

#include <stdint.h>

struct krn_interrupt_frame;

void krn_uart_init();
void krn_uart_handle_intr(krn_interrupt_frame *frame);
// Sends one byte by polling; dropped if the port never gets ready.
void krn_uart_write_data(uint8_t byte);
