// The 8042-compatible PS/2 controller: start-up of its mouse port and the
// mouse, both ports' interrupts and the translation of keyboard codes to scan
// code set 1; the mouse interrupt; and the processor reset line. Every wait on
// the controller is a bounded poll after which we carry on regardless.
#include "kernel/ps2.h"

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

constexpr uint8_t MOUSE_VECTOR = KRN_INTERRUPT_IRQ_BASE + 12;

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

// The keyboard port off, the mouse reset to its defaults, and the interrupts
// of both ports and the translation to set 1 on in the configuration; then the
// keyboard port on and the keyboard told to scan. Firmware usually leaves it
// scanning, but a machine started without firmware (the emulator in the web
// page loads the kernel itself) has a keyboard that stays silent until told.
void configure_controller()
{
    cpu_interrupts_masked masked;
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

    send_command(COMMAND_ENABLE_KEYBOARD);
    send_data(KEYBOARD_ENABLE_SCANNING);
    krn_ps2_read_data(1); // the acknowledge
}

} // namespace

// Until the handler is registered, everything the mouse answers is read here
// by polling; the keyboard port stays off meanwhile so that its bytes cannot
// mix with the mouse's answers. Interrupts stay off as well until the new
// configuration is written: a controller may raise the keyboard interrupt for
// its own answer to "read configuration" even with that port off (v86 does),
// and the keyboard handler would take the byte, leaving the poll to wait its
// whole bound for it (seconds in an emulator) and a stray key in the queue.
void krn_ps2_init()
{
    krn_debug_printf("Initializing PS2... ");
    configure_controller();

    krn_interrupt_set_handler(MOUSE_VECTOR, krn_ps2_handle_intr);
    mouse_ack_pending = true;
    send_to_mouse(MOUSE_ENABLE_REPORTING);
    krn_debug_printf("ok\n");
}

uint8_t krn_ps2_read_data(int wait)
{
    if (wait)
        wait_to_read();
    return inb(PS2_DATA);
}

void krn_ps2_handle_intr(krn_interrupt_frame *)
{
    uint8_t byte = krn_ps2_read_data(0);
    if (mouse_ack_pending) {
        mouse_ack_pending = false;
        if (byte == MOUSE_ACK)
            return;
    }
    krn_mouse_handle_ps2_data(byte);
}

// Called from the keyboard interrupt. The controller ignores a command that
// arrives while its input buffer is full, so this one waits its turn too.
void krn_ps2_reboot()
{
    send_command(COMMAND_PULSE_RESET);
}
