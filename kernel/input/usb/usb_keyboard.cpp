// USB keyboards in the boot protocol. Each report says which keys are down
// now (a modifier bitmap and up to six key usages); comparing it with the
// last one gives the presses and releases, which go to the keyboard driver
// as the set-1 codes a PS/2 keyboard would send for the same keys. A USB
// keyboard does not repeat keys itself, so the tick does it here with a PS/2
// keyboard's default delay and rate.
#include "kernel/input/usb/usb_keyboard.h"

#include "kernel/keyboard.h"

namespace {

constexpr uint16_t EXTENDED = 0x100; // in a table entry: the code follows the prefix 0xE0
constexpr uint16_t SET1_CODE = 0x7F;  // the code itself

// Key usages (keyboard page) 0x00-0x67 as set-1 codes, US layout positions.
constexpr uint16_t usage_codes[] = {
    // 0x00-0x03: no key, and the three error codes
    0, 0, 0, 0,
    // 0x04-0x1D: A to Z
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
    // 0x1E-0x27: 1 to 9, 0
    0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,
    // 0x28-0x38: Enter Esc Backspace Tab Space - = [ ] \ (non-US #) ; ' ` , . /
    0x1C, 0x01, 0x0E, 0x0F, 0x39, 0x0C, 0x0D, 0x1A, 0x1B, 0x2B, 0x2B, 0x27, 0x28,
    0x29, 0x33, 0x34, 0x35,
    // 0x39-0x45: Caps Lock, F1-F12
    0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x57, 0x58,
    // 0x46-0x48: Print Screen, Scroll Lock, Pause (its bytes make no event: none here)
    EXTENDED | 0x37, 0x46, 0,
    // 0x49-0x52: Insert Home PageUp Delete End PageDown Right Left Down Up
    EXTENDED | 0x52, EXTENDED | 0x47, EXTENDED | 0x49, EXTENDED | 0x53, EXTENDED | 0x4F,
    EXTENDED | 0x51, EXTENDED | 0x4D, EXTENDED | 0x4B, EXTENDED | 0x50, EXTENDED | 0x48,
    // 0x53-0x58: Num Lock, keypad / * - + Enter
    0x45, EXTENDED | 0x35, 0x37, 0x4A, 0x4E, EXTENDED | 0x1C,
    // 0x59-0x63: keypad 1-9, 0, full stop
    0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49, 0x52, 0x53,
    // 0x64-0x67: non-US \, Application, Power, keypad =
    0x56, EXTENDED | 0x5D, EXTENDED | 0x5E, 0x59,
};
constexpr uint8_t USAGE_COUNT = sizeof usage_codes / sizeof usage_codes[0];
static_assert(USAGE_COUNT == 0x68);

// The modifier bitmap, bit 0 first: left Ctrl, Shift, Alt, GUI, then the
// right ones.
constexpr int MODIFIER_BITS = 8;
constexpr uint16_t modifier_codes[MODIFIER_BITS] = {
    0x1D, 0x2A, 0x38, EXTENDED | 0x5B, EXTENDED | 0x1D, 0x36, EXTENDED | 0x38, EXTENDED | 0x5C,
};

// Usages 1-3 say the keyboard could not read its keys (too many at once):
// such a report holds no key state.
constexpr uint8_t USAGE_LAST_ERROR = 0x03;
constexpr int REPORT_KEYS = USB_KEYBOARD_KEYS;
constexpr int REPORT_MODIFIERS = 0;
constexpr int REPORT_FIRST_KEY = 2; // after the modifiers and a reserved byte

// A PS/2 keyboard's defaults: 500 ms before the first repeat, then 10.9 a
// second, which the 10 ms tick makes one every 90 ms.
constexpr uint32_t REPEAT_DELAY = 500;
constexpr uint32_t REPEAT_PERIOD = 90;

const usb_keyboard *repeat_owner; // null: nothing repeats
uint16_t repeat_code;
uint32_t repeat_at;
uint32_t now; // the last tick's time

void send(uint16_t code, bool make)
{
    if (code)
        krn_keyboard_handle_key(code & SET1_CODE, code & EXTENDED, make);
}

// Whether one of the first `count` usages is a key with this code. Keys are
// compared by their codes: two usages may name one key (the backslash and
// the non-US hash), and a report may list a usage twice.
bool holds(const uint8_t *keys, int count, uint16_t code)
{
    for (int i = 0; i < count; i++)
        if (usb_keyboard_scancode(keys[i]) == code)
            return true;
    return false;
}

// Releases first, then the modifiers, then presses: Shift let go together
// with a letter pressed gives the small letter, as it would typed quickly.
void apply(usb_keyboard *keyboard, uint8_t modifiers, const uint8_t *keys)
{
    for (int i = 0; i < REPORT_KEYS; i++) {
        uint16_t code = usb_keyboard_scancode(keyboard->keys[i]);
        if (code && !holds(keys, REPORT_KEYS, code) && !holds(keyboard->keys, i, code)) {
            send(code, false);
            if (repeat_owner == keyboard && repeat_code == code)
                repeat_owner = nullptr;
        }
    }
    uint8_t changed = modifiers ^ keyboard->modifiers;
    for (int bit = 0; bit < MODIFIER_BITS; bit++)
        if (changed & 1u << bit) {
            send(modifier_codes[bit], modifiers & 1u << bit);
            // A PS/2 keyboard would now repeat the modifier, which makes no
            // event, instead of the key before it.
            if (modifiers & 1u << bit && repeat_owner == keyboard)
                repeat_owner = nullptr;
        }
    for (int i = 0; i < REPORT_KEYS; i++) {
        uint16_t code = usb_keyboard_scancode(keys[i]);
        if (code && !holds(keyboard->keys, REPORT_KEYS, code) && !holds(keys, i, code)) {
            send(code, true);
            repeat_owner = keyboard;
            repeat_code = code;
            repeat_at = now + REPEAT_DELAY;
        }
    }
    keyboard->modifiers = modifiers;
    for (int i = 0; i < REPORT_KEYS; i++)
        keyboard->keys[i] = keys[i];
}

} // namespace

uint16_t usb_keyboard_scancode(uint8_t usage)
{
    return usage < USAGE_COUNT ? usage_codes[usage] : 0;
}

void usb_keyboard_report(usb_keyboard *keyboard, const uint8_t *report, size_t length)
{
    if (length < USB_KEYBOARD_BOOT_REPORT)
        return;
    const uint8_t *keys = report + REPORT_FIRST_KEY;
    for (int i = 0; i < REPORT_KEYS; i++)
        if (keys[i] != 0 && keys[i] <= USAGE_LAST_ERROR)
            return;
    apply(keyboard, report[REPORT_MODIFIERS], keys);
}

void usb_keyboard_release(usb_keyboard *keyboard)
{
    static constexpr uint8_t none[REPORT_KEYS] = {};
    apply(keyboard, 0, none);
}

void usb_keyboard_tick(uint32_t msecs)
{
    now = msecs;
    if (!repeat_owner || static_cast<int32_t>(msecs - repeat_at) < 0)
        return;
    send(repeat_code, true);
    repeat_at += REPEAT_PERIOD;
    // After a stall (a long stretch with interrupts off) the rate resumes
    // instead of catching up in a burst.
    if (static_cast<int32_t>(msecs - repeat_at) >= 0)
        repeat_at = msecs + REPEAT_PERIOD;
}
