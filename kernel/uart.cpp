// The first serial port, COM1, a 16550-compatible UART. Its receive
// interrupt only drains the port; sending is by polling. The baud rate and
// line format are left as the firmware set them.
#include "kernel/uart.h"

#include "kernel/interrupt.h"
#include "lib/cpu.h"

namespace {

constexpr uint16_t COM1_DATA = 0x3F8; // received byte when read, byte to send when written
constexpr uint16_t COM1_INTERRUPT_ENABLE = 0x3F9;
constexpr uint16_t COM1_FIFO_CONTROL = 0x3FA; // written only
constexpr uint16_t COM1_LINE_STATUS = 0x3FD;

constexpr uint8_t INTERRUPTS_NONE = 0x00;
constexpr uint8_t INTERRUPT_RECEIVED = 0x01; // interrupt when a byte has arrived
constexpr uint8_t FIFOS_OFF = 0x00;          // one byte at a time; also empties them

constexpr uint8_t LINE_DATA_READY = 0x01;     // a received byte waits
constexpr uint8_t LINE_TRANSMIT_EMPTY = 0x20; // the holding register takes a byte

constexpr uint8_t UART_VECTOR = KRN_INTERRUPT_IRQ_BASE + 4;

constexpr uint32_t TRANSMIT_POLL_LIMIT = 1000000; // status reads before a byte is dropped
// Received bytes thrown away at most in one go: with the FIFOs off one byte
// waits at a time, and where there is no port the line status reads 0xFF
// forever, which would otherwise hold us here.
constexpr uint32_t DISCARD_LIMIT = 16;

void discard_received()
{
    for (uint32_t i = 0; i < DISCARD_LIMIT && (inb(COM1_LINE_STATUS) & LINE_DATA_READY); i++)
        inb(COM1_DATA);
}

} // namespace

// Interrupts stay off until the handler is in place and stale input is gone.
void krn_uart_init()
{
    outb(INTERRUPTS_NONE, COM1_INTERRUPT_ENABLE);
    krn_interrupt_set_handler(UART_VECTOR, krn_uart_handle_intr);
    outb(FIFOS_OFF, COM1_FIFO_CONTROL);
    discard_received();
    outb(INTERRUPT_RECEIVED, COM1_INTERRUPT_ENABLE);
}

void krn_uart_handle_intr(krn_interrupt_frame *)
{
    discard_received();
}

void krn_uart_write_data(uint8_t byte)
{
    for (uint32_t i = 0; i < TRANSMIT_POLL_LIMIT; i++) {
        if (inb(COM1_LINE_STATUS) & LINE_TRANSMIT_EMPTY) {
            outb(byte, COM1_DATA);
            return;
        }
    }
}
