// Byte-per-pixel drawing areas and the drawing primitives on them. Apart from
// the copy and the bitmap draw nothing clips: callers keep what they draw
// inside the surface.
#pragma once

#include <stdint.h>

#include "gui/bitmap.h"
#include "gui/rect.h"

struct gui_size {
    int32_t width;
    int32_t height;
};

// Does not own its pixels; pixel (x, y) is pixels[y * stride + x].
struct gui_surface {
    gui_size size;
    int32_t stride;
    uint8_t *pixels;
};

// Copies src_rect of the source to (dst_x, dst_y), cut at the right and
// bottom edges; a destination that starts outside is refused with a message.
void gui_surface_copy(gui_surface *dst_sf, int dst_x, int dst_y, const gui_surface *source,
                      gui_rect src_rect);
void gui_surface_draw_h_seg(gui_surface *sf, int x, int y, int length, gui_color color);
void gui_surface_draw_v_seg(gui_surface *sf, int x, int y, int length, gui_color color);
void gui_surface_draw_border(gui_surface *sf, gui_rect rect, gui_color color);
void gui_surface_draw_rect(gui_surface *sf, gui_rect rect, gui_color color);
// One opaque glyph cell: glyph pixels in fg, the rest in bg. Code 0 is a space.
void gui_surface_draw_char(gui_surface *sf, uint16_t x, uint16_t y, const gui_font *font,
                           char ch, gui_color fg, gui_color bg);
// One line, no breaking: control codes are drawn as their glyphs.
void gui_surface_draw_str(gui_surface *sf, uint16_t x, uint16_t y, const gui_font *font,
                          const char *str, gui_color fg, gui_color bg);
// Centred in rect, one pixel below the exact middle; may overhang it.
void gui_surface_draw_str_centered(gui_surface *sf, gui_rect rect, const gui_font *font,
                                   const char *str, gui_color fg, gui_color bg);
// The set pixels of the top-left src_rect.width x src_rect.height of a 1-bpp
// bitmap, in one colour; clear pixels leave the surface as it was.
void gui_surface_draw_bitmap_1bpp(gui_surface *sf, gui_rect src_rect, int x, int y,
                                  const gui_bitmap *bitmap, gui_color color);
// A bitmap of 1 bpp (in `color`) or 8 bpp (its own colours, but for its
// transparent index), cut at the right and bottom edges.
void gui_surface_draw_bitmap(gui_surface *sf, int x, int y, const gui_bitmap *bitmap,
                             gui_color color);
void gui_surface_draw_bitmap_centered(gui_surface *sf, gui_rect rect, const gui_bitmap *bitmap,
                                      gui_color color);
// Two-colour pattern fills: set bits fg, clear bits bg. The absolute fill
// takes its phase from the surface origin, so neighbouring fills join without
// seams; the relative one starts the pattern at the rectangle's corner.
void gui_surface_draw_pattern_abs(gui_surface *sf, gui_rect rect, const gui_bitmap *pattern,
                                  gui_color fg, gui_color bg);
void gui_surface_draw_pattern_rel(gui_surface *sf, gui_rect rect, const gui_bitmap *pattern,
                                  gui_color fg, gui_color bg);
