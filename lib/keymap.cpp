// Characters of a US keyboard layout, indexed by set-1 scan code. Each line
// below is one row of the keyboard (or one block of keys); 0 marks a key
// without a character.
#include "lib/keymap.h"

#include "kernel/keyboard.h"

const char key_char_map_default[KEY_MAP_SIZE] = {
    0, 0x1B,                                                        // 00-01: none, Esc
    '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '-', '=', '\b', // 02-0E: digits to Backspace
    '\t', 'q', 'w', 'e', 'r', 't', 'y', 'u', 'i', 'o', 'p', '[', ']', // 0F-1B: Tab to ]
    '\n', 0,                                                        // 1C-1D: Enter, Ctrl
    'a', 's', 'd', 'f', 'g', 'h', 'j', 'k', 'l', ';', '\'', '`',    // 1E-29: A to `
    0, '\\', 'z', 'x', 'c', 'v', 'b', 'n', 'm', ',', '.', '/', 0,   // 2A-36: Shifts and Z row
    '*', 0, ' ',                                                    // 37-39: keypad *, Alt, Space
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                                // 3A-44: Caps Lock, F1-F10
    0, 0,                                                           // 45-46: Num Lock, Scroll Lock
    0, 0, 0, '-', 0, 0, 0, '+',                                     // 47-4E: keypad 7 8 9 - 4 5 6 +
    0, 0, 0, 0, 0,                                                  // 4F-53: keypad 1 2 3 0 .
    0, 0, 0, 0, 0, 0,                                               // 54-59: F11 (57), F12 (58)
};

const char key_char_map_shifted[KEY_MAP_SIZE] = {
    0, 0x1B,
    '!', '@', '#', '$', '%', '^', '&', '*', '(', ')', '_', '+', '\b',
    '\t', 'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', '{', '}',
    '\n', 0,
    'A', 'S', 'D', 'F', 'G', 'H', 'J', 'K', 'L', ':', '"', '~',
    0, '|', 'Z', 'X', 'C', 'V', 'B', 'N', 'M', '<', '>', '?', 0,
    '*', 0, ' ',
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0,
    0, 0, 0, '-', 0, 0, 0, '+',
    0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0,
};

char key_char_for_code(uint8_t code, uint8_t mods)
{
    if (code >= KEY_MAP_SIZE)
        return 0;
    return mods & KRN_KEY_MOD_SHIFT ? key_char_map_shifted[code] : key_char_map_default[code];
}

// Scan codes run 1 2 ... 9 0 along the row, so 0x0B is the zero.
int key_number_for_code(uint8_t code)
{
    constexpr uint8_t KEY_1 = 0x02;
    constexpr uint8_t KEY_9 = 0x0A;
    constexpr uint8_t KEY_0 = 0x0B;
    if (code >= KEY_1 && code <= KEY_9)
        return code - 1;
    if (code == KEY_0)
        return 0;
    return -1;
}
