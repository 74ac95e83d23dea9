// The PS/2 keyboard on IRQ 1. The controller translates to scan code set 1,
// so each byte is a make or break code, maybe after the prefix 0xE0. We track
// Shift, Ctrl and Alt, attach them to every key event, and reset the machine
// on Ctrl+Alt+Delete.
#include "kernel/keyboard.h"

#include "kernel/debug.h"
#include "kernel/event.h"
#include "kernel/input/input_queue.h"
#include "kernel/interrupt.h"
#include "kernel/ps2.h"
#include "lib/cpu.h"

namespace {

constexpr uint8_t KEYBOARD_VECTOR = KRN_INTERRUPT_IRQ_BASE + 1;

constexpr uint16_t SYSTEM_CONTROL = 0x61;    // system control port B; bits 0-1 drive the speaker
constexpr uint8_t SYSTEM_CONTROL_ACK = 0x80; // pulsed high to acknowledge a keyboard byte

constexpr uint8_t SCAN_EXTENDED = 0xE0; // prefix of the grey keys, right Ctrl and Alt
// Pause sends E1 1D 45 E1 9D C5 at once when pressed and nothing when let
// go: each E1 leads two bytes that would read as Ctrl and Num Lock.
constexpr uint8_t SCAN_PAUSE = 0xE1;
constexpr uint8_t PAUSE_BYTES_PER_PREFIX = 2;
constexpr uint8_t SCAN_BREAK = 0x80;    // set in a release
constexpr uint8_t SCAN_CODE = 0x7F;

constexpr uint8_t SCAN_CTRL = 0x1D;
constexpr uint8_t SCAN_LSHIFT = 0x2A;
constexpr uint8_t SCAN_RSHIFT = 0x36;
constexpr uint8_t SCAN_ALT = 0x38;
constexpr uint8_t SCAN_DELETE = 0x53; // keypad full stop; the grey Delete with the prefix

// 1 while held. Left and right Ctrl share one flag, as do the two Alts.
uint8_t lshift, rshift, ctrl, alt;
bool last_scan_was_e0;
uint8_t pause_bytes_left;

// The flag a modifier key drives, by scan code alone: the prefixed codes of
// right Ctrl and right Alt count like the left keys. Null for other keys.
uint8_t *modifier_flag(uint8_t code)
{
    switch (code) {
    case SCAN_LSHIFT:
        return &lshift;
    case SCAN_RSHIFT:
        return &rshift;
    case SCAN_CTRL:
        return &ctrl;
    case SCAN_ALT:
        return &alt;
    default:
        return nullptr;
    }
}

void handle_byte(uint8_t byte)
{
    if (pause_bytes_left) {
        pause_bytes_left--;
        return;
    }
    if (byte == SCAN_PAUSE) {
        pause_bytes_left = PAUSE_BYTES_PER_PREFIX;
        last_scan_was_e0 = false;
        return;
    }
    bool extended = last_scan_was_e0;
    if (byte == SCAN_EXTENDED) {
        last_scan_was_e0 = true;
        return;
    }
    last_scan_was_e0 = false;
    krn_keyboard_handle_key(byte & SCAN_CODE, extended, !(byte & SCAN_BREAK));
}

} // namespace

void krn_keyboard_handle_key(uint8_t code, bool extended, bool make)
{
    // Around Print Screen and the grey keys the keyboard adds Shift presses
    // and releases of its own, with the prefix, so that old software sees
    // those keys unshifted. They are not keys, and the real Shift keys'
    // state stands.
    if (extended && (code == SCAN_LSHIFT || code == SCAN_RSHIFT))
        return;

    // A held modifier repeats like any key; only its changes are news.
    if (uint8_t *flag = modifier_flag(code)) {
        if (*flag == make)
            return;
        *flag = make;
    }

    // On a machine whose reset line did not answer, the key is reported as usual.
    if (code == SCAN_DELETE && make && ctrl && alt)
        krn_ps2_reboot();

    uint8_t mods = (extended ? KRN_KEY_MOD_EXTENDED : 0) |
                   (lshift || rshift ? KRN_KEY_MOD_SHIFT : 0) | (ctrl ? KRN_KEY_MOD_CTRL : 0) |
                   (alt ? KRN_KEY_MOD_ALT : 0);
    // Behind any click still owed, which came first.
    krn_input_queue_push(make ? KRN_EVENT_KEY_DOWN : KRN_EVENT_KEY_UP,
                         static_cast<uint32_t>(mods) << 8 | code);
}

// Nothing is sent to the keyboard: the PS/2 start-up, which runs next, sets
// up the controller for both ports.
void krn_keyboard_init()
{
    krn_debug_printf("Initializing keyboard... ");
    krn_interrupt_set_handler(KEYBOARD_VECTOR, krn_keyboard_handle_intr);
    krn_debug_printf("ok\n");
}

// The interrupt says a byte is there, so it is read without waiting; but
// one that start-up already read by polling can still raise it, and then
// there is nothing to take. The acknowledge on port B comes after the byte, as on the original PC; the
// speaker bits are written back as they were.
void krn_keyboard_handle_intr(krn_interrupt_frame *)
{
    if (!krn_ps2_has_data())
        return;
    handle_byte(krn_ps2_read_data(0));
    uint8_t control = inb(SYSTEM_CONTROL);
    outb(control | SYSTEM_CONTROL_ACK, SYSTEM_CONTROL);
    outb(control, SYSTEM_CONTROL);
}
