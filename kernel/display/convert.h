// The desktop's 8-bit picture on a direct-colour display: each palette
// index becomes the display's own pixel value through one table, and each
// desktop pixel a square of scale x scale display pixels at the desktop's
// place (kernel/display says where and how large).
#pragma once

#include <stdint.h>

constexpr int KRN_CONVERT_COLORS = 256;

// The display's pixel value of each palette index, in its low bits.
extern uint32_t krn_convert_table[KRN_CONVERT_COLORS];

// Sets an index's pixel value from 6-bit red, green and blue (the DAC's
// intensities), shaped for the display's channels. What the display shows
// keeps the old value: the change is counted in the display's record.
void krn_convert_set_color(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
// Draws the rectangle x, y, width, height (desktop pixels, inside the
// desktop) of the picture, `stride` bytes a line, onto the display, every
// pixel of it, whatever the display shows.
void krn_convert_rect(const uint8_t *picture, uint32_t stride, int x, int y, int width,
                      int height);

// The display's slots (kernel/display/display.h). The clear blackens the
// whole display; the first flush after it draws the whole desktop, where
// nothing was presented in index 0.
// Then only the pixels whose index differs from what the display shows are
// written, and kept as shown. A present is held, with the overlay's areas
// shown after it, until the finish (or the next present): then the picture
// is written where no overlay lies, and the overlay where it does. The
// overlay is a picture in memory; outside a flush its areas are shown at
// once. Rectangles are cut to the desktop first.
void krn_convert_clear();
void krn_convert_present(const uint8_t *picture, int x, int y, int width, int height);
void krn_convert_take_under(const uint8_t *picture, int x, int y, int width, int height);
void krn_convert_show_overlay(int x, int y, int width, int height);
void krn_convert_show_border(int x, int y, int width, int height);
void krn_convert_finish();
