// USB keyboards in the boot protocol: each report says which keys are down
// now, and the changes against the last one become the keys a PS/2
// keyboard would send. All of it runs with interrupts off, from the tick.
#pragma once

#include <stddef.h>
#include <stdint.h>

constexpr size_t USB_KEYBOARD_BOOT_REPORT = 8;
constexpr int USB_KEYBOARD_KEYS = 6; // key usages a boot report holds

// A keyboard's last report: what it holds down.
struct usb_keyboard {
    uint8_t modifiers;
    uint8_t keys[USB_KEYBOARD_KEYS];
};

// The set-1 code of a key usage, with 0x100 set for the keys that follow the
// prefix 0xE0; 0 for a usage without a key.
uint16_t usb_keyboard_scancode(uint8_t usage);

// A keyboard's boot report: presses and releases against the last one. A
// report whose usages say the keyboard could not tell (too many keys at
// once) is ignored.
void usb_keyboard_report(usb_keyboard *keyboard, const uint8_t *report, size_t length);
// Releases whatever the keyboard holds (it is gone).
void usb_keyboard_release(usb_keyboard *keyboard);
// The key repeat a PS/2 keyboard does itself: the last key pressed, while it
// is held, comes again after a delay and then at the typematic rate.
void usb_keyboard_tick(uint32_t msecs);
