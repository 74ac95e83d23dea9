// The desktop's 8-bit picture on a direct-colour display: each palette
// index becomes the display's own pixel value through one table, and each
// desktop pixel a square of scale x scale display pixels at the desktop's
// place (kernel/display says where and how large).
#pragma once

#include <stdint.h>

constexpr int KRN_CONVERT_COLORS = 256;

// The display's pixel value of each palette index, in its low bits.
extern uint32_t krn_convert_table[KRN_CONVERT_COLORS];
// Counts the changes of the table, for whoever shows the picture to see
// that what the display shows is out of date.
extern uint32_t krn_convert_changes;

// Sets an index's pixel value from 6-bit red, green and blue (the DAC's
// intensities), shaped for the display's channels.
void krn_convert_set_color(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
// Draws the rectangle x, y, width, height (desktop pixels, inside the
// desktop) of the picture, `stride` bytes a line, onto the display.
void krn_convert_rect(const uint8_t *picture, uint32_t stride, int x, int y, int width,
                      int height);
// Turns the whole display black: what lies around the desktop stays so.
void krn_convert_clear();
