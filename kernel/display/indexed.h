// The 8-bit indexed display: its colour table is the VGA's DAC, and the
// desktop's picture goes to its framebuffer byte for byte, at the top left.
#pragma once

#include <stdint.h>

// Writes one DAC entry: the index, then red, green and blue, 6 bits each.
void krn_indexed_set_color(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
// Copies a rectangle of the desktop's picture to the framebuffer, row by row.
void krn_indexed_present(const uint8_t *picture, int x, int y, int width, int height);
