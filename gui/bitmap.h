// The formats of the constant graphic data: palette indices, bitmaps of 1 or
// 8 bits per pixel, fixed-width fonts, and the compile-time conversion of the
// ASCII art in which every image is authored.
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef uint8_t gui_color; // an index into the 256-entry palette

struct gui_bitmap {
    int32_t width;
    int32_t height;
    uint32_t bpp; // 1 or 8; drawing ignores anything else
    int32_t stride; // bytes from one row to the next
    uint32_t reserved;
    uint32_t transparent; // 8 bpp: the index that is not drawn (low byte)
    const uint8_t *data; // rows, top first; 1 bpp: leftmost pixel in bit 7
};

struct gui_font {
    int32_t width; // at most 8
    int32_t height; // also the bytes per glyph
    const char *name;
    const uint8_t *data; // 256 glyphs, glyph n at n * height, bit 7 leftmost
};

// The window system's records are pinned to their layout on the target, as
// the kernel's are. The layouts hold where pointers are 4 bytes wide, so the
// kernel build checks them; the host's wider pointers move the fields.
constexpr bool gui_layout_is_target = sizeof(void *) == 4;

static_assert(!gui_layout_is_target || sizeof(gui_bitmap) == 28);
static_assert(!gui_layout_is_target || offsetof(gui_bitmap, stride) == 12);
static_assert(!gui_layout_is_target || offsetof(gui_bitmap, transparent) == 20);
static_assert(!gui_layout_is_target || offsetof(gui_bitmap, data) == 24);
static_assert(!gui_layout_is_target || sizeof(gui_font) == 16);
static_assert(!gui_layout_is_target || offsetof(gui_font, name) == 8);
static_assert(!gui_layout_is_target || offsetof(gui_font, data) == 12);

// "PC 8x16" (the default) and "PC 8x8", code page 437.
extern const gui_font fonts[2];

// Pixel bytes converted from ASCII art at compile time.
template <size_t N>
struct gui_art {
    uint8_t bytes[N];
};

namespace gui_art_detail {
// Not constexpr: reaching one of these during conversion stops the build,
// and the compiler names it in its message.
void art_has_a_row_of_the_wrong_width();
void art_has_the_wrong_number_of_rows();
void art_uses_a_character_outside_its_legend();

// The art is one string, rows separated by newlines; a newline right at the
// start and spaces before a row (the indentation of the source) are ignored.
constexpr const char *first_row(const char *art)
{
    if (*art == '\n')
        art++;
    return art;
}

template <int W, int H, typename Pixel>
constexpr void for_each_pixel(const char *art, Pixel pixel)
{
    const char *p = first_row(art);
    int row = 0;
    while (*p) {
        while (*p == ' ')
            p++;
        if (!*p)
            break;
        int column = 0;
        for (; *p && *p != '\n'; p++, column++) {
            if (column < W)
                pixel(column, row, *p);
        }
        if (column != W)
            art_has_a_row_of_the_wrong_width();
        if (*p == '\n')
            p++;
        row++;
    }
    if (row != H)
        art_has_the_wrong_number_of_rows();
}
} // namespace gui_art_detail

// A 1-bpp image: '#' set, '.' clear, W characters a row, H rows.
template <int W, int H>
consteval gui_art<H * ((W + 7) / 8)> gui_art_1bpp(const char *art)
{
    gui_art<H * ((W + 7) / 8)> result{};
    gui_art_detail::for_each_pixel<W, H>(art, [&](int x, int y, char c) {
        if (c == '#')
            result.bytes[y * ((W + 7) / 8) + x / 8] |= uint8_t(0x80 >> (x % 8));
        else if (c != '.')
            gui_art_detail::art_uses_a_character_outside_its_legend();
    });
    return result;
}

// An 8-bpp image: a hexadecimal digit 0-9, a-f is palette index 0-15, '.'
// the image's transparent index.
template <int W, int H>
consteval gui_art<W * H> gui_art_8bpp(const char *art, gui_color transparent)
{
    gui_art<W * H> result{};
    gui_art_detail::for_each_pixel<W, H>(art, [&](int x, int y, char c) {
        uint8_t index = transparent;
        if (c >= '0' && c <= '9')
            index = c - '0';
        else if (c >= 'a' && c <= 'f')
            index = c - 'a' + 10;
        else if (c != '.')
            gui_art_detail::art_uses_a_character_outside_its_legend();
        result.bytes[y * W + x] = index;
    });
    return result;
}

constexpr gui_bitmap gui_bitmap_1bpp(int32_t width, int32_t height, const uint8_t *data)
{
    return {width, height, 1, (width + 7) / 8, 0, 0, data};
}

constexpr gui_bitmap gui_bitmap_8bpp(int32_t width, int32_t height, gui_color transparent,
                                     const uint8_t *data)
{
    return {width, height, 8, width, 0, transparent, data};
}
