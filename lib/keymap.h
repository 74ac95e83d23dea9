// Characters of a US keyboard layout by set-1 scan code.
#pragma once

#include <stdint.h>

constexpr uint8_t KEY_MAP_SIZE = 0x5A; // scan codes 0x00-0x59

extern const char key_char_map_default[KEY_MAP_SIZE];
extern const char key_char_map_shifted[KEY_MAP_SIZE];

// 0 for codes above the map or keys without a character; only the Shift bit
// of `mods` counts.
char key_char_for_code(uint8_t code, uint8_t mods);
// The digit of a main-row number key, -1 for any other key.
int key_number_for_code(uint8_t code);
