// The PS/2 keyboard: set-1 scan codes (the controller translates) become key
// events carrying the modifier state; Ctrl+Alt+Delete resets the machine.
#pragma once

#include <stdint.h>

struct krn_interrupt_frame;

constexpr uint8_t KRN_KEY_MOD_EXTENDED = 0x01; // the code followed the prefix 0xE0
constexpr uint8_t KRN_KEY_MOD_SHIFT = 0x02;
constexpr uint8_t KRN_KEY_MOD_CTRL = 0x04;
constexpr uint8_t KRN_KEY_MOD_ALT = 0x08;

void krn_keyboard_init();
void krn_keyboard_handle_intr(krn_interrupt_frame *frame);
// One key as the PS/2 bytes name it once the prefix is read: its 7-bit set-1
// code, whether the prefix 0xE0 came first, press or release. Every keyboard
// goes through here, so that all of them give the same events. Interrupts
// must be off.
void krn_keyboard_handle_key(uint8_t code, bool extended, bool make);
