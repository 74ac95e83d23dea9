// Reading text back from pixels: each glyph cell is matched against the
// font, so a test checks what a user would read, not how it was drawn.
#pragma once

#include <string.h>

#include <string>

#include "gui/surface.h"

// The code of the glyph drawn at (x, y) in ink on fill (the lowest code
// when several glyphs look alike), or -1 when the cell holds anything else.
inline int glyph_code_at(const gui_surface *s, int x, int y, const gui_font *font, uint8_t ink,
                         uint8_t fill)
{
    uint8_t rows[16] = {};
    for (int r = 0; r < font->height; r++)
        for (int c = 0; c < font->width; c++) {
            uint8_t p = s->pixels[(y + r) * s->stride + x + c];
            if (p != ink && p != fill)
                return -1;
            if (p == ink)
                rows[r] |= 0x80 >> c;
        }
    for (int code = 1; code < 256; code++)
        if (memcmp(rows, font->data + code * font->height, font->height) == 0)
            return code;
    return -1;
}

// `length` cells of text from (x, y); '?' marks a cell that holds no glyph in
// those colours. With `trim`, the trailing spaces go.
inline std::string text_at(const gui_surface *s, int x, int y, const gui_font *font, int length,
                           uint8_t ink, uint8_t fill, bool trim = false)
{
    std::string text;
    for (int i = 0; i < length; i++) {
        int code = glyph_code_at(s, x + i * font->width, y, font, ink, fill);
        text += code < 0 ? '?' : static_cast<char>(code);
    }
    while (trim && !text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}
