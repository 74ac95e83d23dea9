// Conversion from palette indices to a direct-colour display. A line of the
// picture is converted once; where the desktop is scaled, the display line
// it gives is then copied for the other lines of the same desktop line, so
// scaling costs copies, not lookups. The display's depth picks one of a few
// plain loops: the flush is the system's busiest drawing.
#include "kernel/display/convert.h"

#include "kernel/display/display.h"
#include "lib/string.h"

uint32_t krn_convert_table[KRN_CONVERT_COLORS];

namespace {

constexpr int DAC_BITS = 6;

// A 6-bit intensity widened to 8 bits as the emulators show a DAC's (42 is
// 168, 63 is 255: the lowest bit fills the two new ones), then cut to the
// channel's size and moved to its place. The same colours on every display.
uint32_t channel_value(uint8_t intensity, krn_display_channel channel)
{
    uint32_t full = uint32_t{intensity} << (8 - DAC_BITS) | (intensity & 1u) * 3;
    return full >> (8 - channel.size) << channel.position;
}

uint8_t *display_at(uint32_t x, uint32_t y, uint32_t bytes)
{
    return reinterpret_cast<uint8_t *>(uintptr_t{krn_display.framebuffer}) +
           y * krn_display.pitch + x * bytes;
}

// Sixteen pixels of a line at a time: each costs what a lookup cannot do
// without (a load of its index, a load of its value, a store, and a second
// store for a pixel drawn twice), and the loop's own steps are shared by
// sixteen. The index is loaded on its own: taking four from one load costs
// more in shifts and masks than the three loads it saves.
constexpr int UNROLL = 16;

// One picture line of `width` pixels to one display line, each pixel
// `scale` times.
template <typename Pixel>
void convert_line(const uint8_t *__restrict from, Pixel *__restrict to, int width,
                  uint32_t scale)
{
    // The table is not written while a line is converted.
    const uint32_t *__restrict table = krn_convert_table;
    const uint8_t *unrolled_end = from + (width & ~(UNROLL - 1));
    const uint8_t *end = from + width;
    if (scale == 1) {
        for (; from != unrolled_end; from += UNROLL, to += UNROLL)
            for (int k = 0; k < UNROLL; k++)
                to[k] = static_cast<Pixel>(table[from[k]]);
        for (; from != end; from++, to++)
            *to = static_cast<Pixel>(table[*from]);
        return;
    }
    if (scale == 2) {
        for (; from != unrolled_end; from += UNROLL, to += 2 * UNROLL)
            for (int k = 0; k < UNROLL; k++) {
                Pixel value = static_cast<Pixel>(table[from[k]]);
                to[2 * k] = value;
                to[2 * k + 1] = value;
            }
        for (; from != end; from++, to += 2) {
            Pixel value = static_cast<Pixel>(table[*from]);
            to[0] = value;
            to[1] = value;
        }
        return;
    }
    for (; from != end; from++) {
        Pixel value = static_cast<Pixel>(table[*from]);
        for (uint32_t k = 0; k < scale; k++)
            *to++ = value;
    }
}

// Three bytes a pixel, lowest first, as the display's memory holds them.
void convert_line_24(const uint8_t *__restrict from, uint8_t *__restrict to, int width,
                     uint32_t scale)
{
    const uint32_t *__restrict table = krn_convert_table;
    for (int i = 0; i < width; i++) {
        uint32_t value = table[from[i]];
        for (uint32_t k = 0; k < scale; k++) {
            to[0] = static_cast<uint8_t>(value);
            to[1] = static_cast<uint8_t>(value >> 8);
            to[2] = static_cast<uint8_t>(value >> 16);
            to += 3;
        }
    }
}

// Cuts a rectangle to the desktop; false if nothing of it is left.
bool clip_to_desktop(int &x, int &y, int &width, int &height)
{
    constexpr int desktop_width = KRN_DISPLAY_WIDTH, desktop_height = KRN_DISPLAY_HEIGHT;
    int right = x + width < desktop_width ? x + width : desktop_width;
    int bottom = y + height < desktop_height ? y + height : desktop_height;
    x = x > 0 ? x : 0;
    y = y > 0 ? y : 0;
    width = right - x;
    height = bottom - y;
    return width > 0 && height > 0;
}

} // namespace

void krn_convert_set_color(uint8_t index, uint8_t red, uint8_t green, uint8_t blue)
{
    krn_convert_table[index] = channel_value(red, krn_display.red) |
                               channel_value(green, krn_display.green) |
                               channel_value(blue, krn_display.blue);
    krn_display_output.color_changes++;
}

void krn_convert_rect(const uint8_t *picture, uint32_t stride, int x, int y, int width,
                      int height)
{
    uint32_t bytes = (krn_display.bpp + 7u) / 8;
    uint32_t scale = krn_display.scale;
    uint32_t line_bytes = static_cast<uint32_t>(width) * scale * bytes;
    const uint8_t *from = picture + static_cast<uint32_t>(y) * stride + static_cast<uint32_t>(x);
    uint8_t *to = display_at(krn_display.origin_x + static_cast<uint32_t>(x) * scale,
                             krn_display.origin_y + static_cast<uint32_t>(y) * scale, bytes);
    for (int row = 0; row < height; row++, from += stride) {
        if (bytes == 4)
            convert_line(from, reinterpret_cast<uint32_t *>(to), width, scale);
        else if (bytes == 2)
            convert_line(from, reinterpret_cast<uint16_t *>(to), width, scale);
        else
            convert_line_24(from, to, width, scale);
        uint8_t *first = to;
        to += krn_display.pitch;
        for (uint32_t k = 1; k < scale; k++, to += krn_display.pitch)
            memcpy(to, first, line_bytes);
    }
}

void krn_convert_present(const uint8_t *picture, int x, int y, int width, int height)
{
    if (clip_to_desktop(x, y, width, height))
        krn_convert_rect(picture, KRN_DISPLAY_WIDTH, x, y, width, height);
}

void krn_convert_take_under(const uint8_t *picture, int x, int y, int width, int height)
{
    if (!clip_to_desktop(x, y, width, height))
        return;
    intptr_t at = y * intptr_t{KRN_DISPLAY_WIDTH} + x;
    copy_rows(krn_display_output.overlay + at, KRN_DISPLAY_WIDTH, picture + at, KRN_DISPLAY_WIDTH,
              width, height);
}

void krn_convert_show_overlay(int x, int y, int width, int height)
{
    krn_convert_present(krn_display_output.overlay, x, y, width, height);
}

void krn_convert_show_border(int x, int y, int width, int height)
{
    krn_convert_show_overlay(x, y, width, 1);
    krn_convert_show_overlay(x, y + height - 1, width, 1);
    krn_convert_show_overlay(x, y, 1, height);
    krn_convert_show_overlay(x + width - 1, y, 1, height);
}
