// The 8042-compatible PS/2 controller: start-up of its mouse port and the
// mouse, both ports' interrupts and the translation of keyboard codes to scan
// code set 1; the mouse interrupt; and the processor reset line. Every wait on
// the controller is a bounded poll after which we carry on regardless.
#include "kernel/ps2.h"

#include "kernel/core.h"
#include "kernel/debug.h"
#include "kernel/interrupt.h"
#include "kernel/mouse.h"
#include "lib/cpu.h"

namespace {

constexpr uint16_t PS2_DATA = 0x60;    // bytes from and to the devices
constexpr uint16_t PS2_STATUS = 0x64;  // status, when read
constexpr uint16_t PS2_COMMAND = 0x64; // controller command, when written

constexpr uint8_t STATUS_OUTPUT_FULL = 0x01; // a byte waits to be read from 0x60
constexpr uint8_t STATUS_INPUT_FULL = 0x02;  // the controller has not taken our last byte
// No controller decodes the ports: the bus reads all ones, a status no
// controller ever shows (parity and timeout errors with both buffers full).
constexpr uint8_t STATUS_NO_CONTROLLER = 0xFF;

constexpr uint8_t COMMAND_READ_CONFIG = 0x20;   // the configuration byte follows on 0x60
constexpr uint8_t COMMAND_WRITE_CONFIG = 0x60;  // the next byte on 0x60 is the configuration
constexpr uint8_t COMMAND_ENABLE_MOUSE = 0xA8;  // second port on
constexpr uint8_t COMMAND_DISABLE_KEYBOARD = 0xAD; // first port off
constexpr uint8_t COMMAND_ENABLE_KEYBOARD = 0xAE;  // first port on
constexpr uint8_t COMMAND_TO_MOUSE = 0xD4;      // the next byte on 0x60 goes to the mouse
constexpr uint8_t COMMAND_PULSE_RESET = 0xFE;   // pulses the processor reset line

constexpr uint8_t CONFIG_KEYBOARD_IRQ = 0x01;       // IRQ 1 when a keyboard byte waits
constexpr uint8_t CONFIG_MOUSE_IRQ = 0x02;          // IRQ 12 when a mouse byte waits
constexpr uint8_t CONFIG_KEYBOARD_CLOCK_OFF = 0x10; // first port clock disabled
constexpr uint8_t CONFIG_MOUSE_CLOCK_OFF = 0x20;    // second port clock disabled
constexpr uint8_t CONFIG_TRANSLATE = 0x40;          // keyboard codes translated to set 1

constexpr uint8_t MOUSE_RESET = 0xFF;            // answers ack, self-test result, device id
constexpr int MOUSE_RESET_ANSWERS = 3;
constexpr uint8_t MOUSE_SET_DEFAULTS = 0xF6;     // answers ack; reporting stays off
constexpr uint8_t MOUSE_ENABLE_REPORTING = 0xF4; // answers ack, then packets
constexpr uint8_t MOUSE_ACK = 0xFA;
constexpr uint8_t KEYBOARD_ENABLE_SCANNING = 0xF4; // answers ack, then sends keys

// The chipset's reset control register (PIIX and its successors): setting
// the pulse bit with the system-reset bit set resets the whole machine.
constexpr uint16_t RESET_CONTROL = 0xCF9;
constexpr uint8_t RESET_CONTROL_SYSTEM = 0x02; // a full reset, not just the processor
constexpr uint8_t RESET_CONTROL_PULSE = 0x04;  // starts the reset

constexpr uint8_t MOUSE_VECTOR = KRN_INTERRUPT_IRQ_BASE + 12;
constexpr uint16_t KEYBOARD_AND_MOUSE_IRQS = 1u << 1 | 1u << 12; // as the controllers mask them

constexpr uint32_t POLL_LIMIT = 1000000; // status reads before a wait gives up
// Bytes thrown away at most when emptying the output buffer: a device sends
// a handful at a time, and where no controller decodes the port the status
// reads 0xFF forever.
constexpr uint32_t DISCARD_LIMIT = 256;

// Set while the acknowledge of "enable reporting" is still to come through
// IRQ 12. Passed to the packet decoder, that 0xFA would look like a packet's
// first byte and take the first two bytes of the first real packet with it,
// leaving the decoder out of step.
volatile bool mouse_ack_pending;

void wait_to_write()
{
    for (uint32_t i = 0; i < POLL_LIMIT; i++)
        if (!(inb(PS2_STATUS) & STATUS_INPUT_FULL))
            return;
}

void wait_to_read()
{
    for (uint32_t i = 0; i < POLL_LIMIT; i++)
        if (inb(PS2_STATUS) & STATUS_OUTPUT_FULL)
            return;
}

void send_command(uint8_t command)
{
    wait_to_write();
    outb(command, PS2_COMMAND);
}

void send_data(uint8_t byte)
{
    wait_to_write();
    outb(byte, PS2_DATA);
}

void send_to_mouse(uint8_t byte)
{
    send_command(COMMAND_TO_MOUSE);
    send_data(byte);
}

void discard_waiting_bytes()
{
    for (uint32_t i = 0; i < DISCARD_LIMIT && (inb(PS2_STATUS) & STATUS_OUTPUT_FULL); i++)
        inb(PS2_DATA);
}

} // namespace

krn_ps2_mouse_callback krn_ps2_mouse_cb = krn_mouse_handle_ps2_data;

// Until the handler is registered, everything the mouse answers is read here
// by polling; the keyboard port stays off meanwhile so that its bytes cannot
// mix with the mouse's answers. Both lines stay masked at the interrupt
// controllers too: a keyboard handler running now would take the answers
// (the configuration byte among them) for keys, and the poll would wait in
// vain. The controller raises its lines for our polled answers as well, so
// unmasking may deliver an interrupt for a byte already read: the handlers
// check that a byte waits.
void krn_ps2_init()
{
    krn_debug_printf("Initializing PS2... ");
    if (inb(PS2_STATUS) == STATUS_NO_CONTROLLER) {
        krn_debug_printf("no controller found\n");
        return;
    }
    uint16_t irq_mask = krn_core_pic_get_mask();
    krn_core_pic_set_mask(irq_mask | KEYBOARD_AND_MOUSE_IRQS);

    send_command(COMMAND_DISABLE_KEYBOARD);
    send_command(COMMAND_ENABLE_MOUSE);
    discard_waiting_bytes();

    send_to_mouse(MOUSE_RESET);
    for (int i = 0; i < MOUSE_RESET_ANSWERS; i++)
        krn_ps2_read_data(1);
    send_to_mouse(MOUSE_SET_DEFAULTS);
    krn_ps2_read_data(1);
    discard_waiting_bytes();

    send_command(COMMAND_READ_CONFIG);
    uint8_t config = krn_ps2_read_data(1);
    config &= ~(CONFIG_KEYBOARD_CLOCK_OFF | CONFIG_MOUSE_CLOCK_OFF);
    config |= CONFIG_KEYBOARD_IRQ | CONFIG_MOUSE_IRQ | CONFIG_TRANSLATE;
    send_command(COMMAND_WRITE_CONFIG);
    send_data(config);

    // Firmware usually leaves the keyboard scanning, but a machine started
    // without firmware (the emulator in the web page loads the kernel itself)
    // has a keyboard that stays silent until told. Its acknowledge is read
    // here, with the lines still masked.
    send_command(COMMAND_ENABLE_KEYBOARD);
    send_data(KEYBOARD_ENABLE_SCANNING);
    krn_ps2_read_data(1);

    krn_interrupt_set_handler(MOUSE_VECTOR, krn_ps2_handle_intr);
    krn_core_pic_set_mask(irq_mask);
    mouse_ack_pending = true;
    send_to_mouse(MOUSE_ENABLE_REPORTING);
    krn_debug_printf("ok\n");
}

bool krn_ps2_has_data()
{
    return inb(PS2_STATUS) & STATUS_OUTPUT_FULL;
}

uint8_t krn_ps2_read_data(int wait)
{
    if (wait)
        wait_to_read();
    return inb(PS2_DATA);
}

void krn_ps2_handle_intr(krn_interrupt_frame *)
{
    if (!krn_ps2_has_data())
        return;
    uint8_t byte = krn_ps2_read_data(0);
    if (mouse_ack_pending) {
        mouse_ack_pending = false;
        if (byte == MOUSE_ACK)
            return;
    }
    krn_ps2_mouse_cb(byte);
}

// Called from the keyboard interrupt. The controller ignores a command that
// arrives while its input buffer is full, so this one waits its turn too.
// A machine without the controller (a USB keyboard alone) is reset through
// the chipset's reset control register instead, as is one whose controller
// did not pulse the line.
void krn_ps2_reboot()
{
    if (inb(PS2_STATUS) != STATUS_NO_CONTROLLER)
        send_command(COMMAND_PULSE_RESET);
    outb(RESET_CONTROL_SYSTEM, RESET_CONTROL);
    outb(RESET_CONTROL_SYSTEM | RESET_CONTROL_PULSE, RESET_CONTROL);
}
