// The VGA colour table (DAC): five entries are adjusted at start-up.
#pragma once

#include <stdint.h>

void krn_vga_init();
// Sets one entry from 0xRRGGBB; the DAC takes the top six bits of each.
void krn_vga_set_color(uint8_t index, uint32_t rgb);
