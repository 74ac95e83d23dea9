// The drawing primitives. Solid rows and copies are one memset or memcpy a
// row; a pattern row is built once and copied to every row that repeats it.
#include "gui/surface.h"

#include "kernel/debug.h"
#include "lib/string.h"

namespace {

uint8_t *pixel_at(gui_surface *sf, int x, int y)
{
    return sf->pixels + y * sf->stride + x;
}

bool bit_set(const uint8_t *row, int column)
{
    return row[column / 8] & (0x80 >> (column % 8));
}

// Enough for a row of any screen this system drives; wider rectangles are
// filled a piece at a time.
constexpr int PATTERN_LINE_MAX = 1024;

// Fills rect with the pattern, where (phase_x, phase_y) is the pattern
// position of the rectangle's top-left pixel.
void fill_pattern(gui_surface *sf, gui_rect rect, const gui_bitmap *pattern, int phase_x,
                  int phase_y, gui_color fg, gui_color bg)
{
    if (gui_rect_is_empty(rect) || pattern->width <= 0 || pattern->height <= 0)
        return;
    static uint8_t line[PATTERN_LINE_MAX];
    int width = pattern->width, height = pattern->height;

    for (int left = 0; left < rect.width; left += PATTERN_LINE_MAX) {
        int span = rect.width - left < PATTERN_LINE_MAX ? rect.width - left : PATTERN_LINE_MAX;
        int u0 = (phase_x + left) % width;
        // Each pattern row is expanded once and then copied to every surface
        // row that shows it.
        for (int i = 0; i < height && i < rect.height; i++) {
            int v = (phase_y + i) % height;
            const uint8_t *bits = pattern->data + v * pattern->stride;
            int tile = span < width ? span : width;
            for (int j = 0, u = u0; j < tile; j++, u = u + 1 == width ? 0 : u + 1)
                line[j] = bit_set(bits, u) ? fg : bg;
            // The line repeats with the pattern's period: double it up.
            for (int done = tile; done < span;) {
                int chunk = done <= span - done ? done : span - done;
                memcpy(line + done, line, chunk);
                done += chunk;
            }
            for (int y = rect.y + i; y < rect.y + rect.height; y += height)
                memcpy(pixel_at(sf, rect.x + left, y), line, span);
        }
    }
}

} // namespace

void gui_surface_copy(gui_surface *dst_sf, int dst_x, int dst_y, const gui_surface *source,
                      gui_rect src_rect)
{
    int width = src_rect.width;
    if (dst_x + width > dst_sf->size.width)
        width = dst_sf->size.width - dst_x < 0 ? 0 : dst_sf->size.width - dst_x;
    int height = src_rect.height;
    if (dst_y + height > dst_sf->size.height)
        height = dst_sf->size.height - dst_y < 0 ? 0 : dst_sf->size.height - dst_y;

    // The destination is never clipped at the left or top, and one beyond
    // the right or bottom edge is refused, not cut to nothing.
    if (dst_y < 0 || dst_y + height > dst_sf->size.height) {
        krn_debug_printf("err: dst_y: %d, src_rect.height: %d, dst_sf->size.height: %d\n", dst_y,
                         height, dst_sf->size.height);
        return;
    }
    if (dst_x < 0 || dst_x + width > dst_sf->size.width) {
        krn_debug_printf("err: dst_x: %d, src_rect.width: %d, dst_sf->size.width: %d\n", dst_x,
                         width, dst_sf->size.width);
        return;
    }
    if (width <= 0)
        return;
    const uint8_t *from = source->pixels + src_rect.y * source->stride + src_rect.x;
    for (int i = 0; i < height; i++)
        memcpy(pixel_at(dst_sf, dst_x, dst_y + i), from + i * source->stride, width);
}

void gui_surface_draw_h_seg(gui_surface *sf, int x, int y, int length, gui_color color)
{
    if (length > 0)
        memset(pixel_at(sf, x, y), color, length);
}

void gui_surface_draw_v_seg(gui_surface *sf, int x, int y, int length, gui_color color)
{
    for (int i = 0; i < length; i++)
        *pixel_at(sf, x, y + i) = color;
}

void gui_surface_draw_border(gui_surface *sf, gui_rect rect, gui_color color)
{
    if (gui_rect_is_empty(rect))
        return;
    gui_surface_draw_h_seg(sf, rect.x, rect.y, rect.width, color);
    gui_surface_draw_h_seg(sf, rect.x, rect.y + rect.height - 1, rect.width, color);
    gui_surface_draw_v_seg(sf, rect.x, rect.y, rect.height, color);
    gui_surface_draw_v_seg(sf, rect.x + rect.width - 1, rect.y, rect.height, color);
}

void gui_surface_draw_rect(gui_surface *sf, gui_rect rect, gui_color color)
{
    if (gui_rect_is_empty(rect))
        return;
    for (int y = rect.y; y < rect.y + rect.height; y++)
        memset(pixel_at(sf, rect.x, y), color, rect.width);
}

namespace {

// The eight pixels of every glyph row byte in one pair of colours: a row of
// an 8-wide glyph is then one 8-byte copy. The interface draws its texts in
// few pairs (black on grey, black on amber, black on white...), so the last
// few tables are kept.
struct glyph_table {
    gui_color fg, bg;
    bool built;
    uint32_t rows[256][2];
};

const uint32_t (*glyph_rows(gui_color fg, gui_color bg))[2]
{
    static glyph_table tables[4];
    static unsigned next;
    for (glyph_table &t : tables)
        if (t.built && t.fg == fg && t.bg == bg)
            return t.rows;
    glyph_table &t = tables[next++ % 4];
    for (int bits = 0; bits < 256; bits++) {
        uint8_t *pixels = reinterpret_cast<uint8_t *>(t.rows[bits]);
        for (int j = 0; j < 8; j++)
            pixels[j] = bits & (0x80 >> j) ? fg : bg;
    }
    t.fg = fg;
    t.bg = bg;
    t.built = true;
    return t.rows;
}

} // namespace

void gui_surface_draw_char(gui_surface *sf, uint16_t x, uint16_t y, const gui_font *font,
                           char ch, gui_color fg, gui_color bg)
{
    uint8_t code = static_cast<uint8_t>(ch);
    if (code == 0)
        code = ' ';
    const uint8_t *glyph = font->data + code * font->height;
    if (font->width == 8) {
        const uint32_t(*rows)[2] = glyph_rows(fg, bg);
        // A copy of a constant size, which the compiler turns into two stores.
        for (int i = 0; i < font->height; i++)
            __builtin_memcpy(pixel_at(sf, x, y + i), rows[glyph[i]], 8);
        return;
    }
    for (int i = 0; i < font->height; i++) {
        uint8_t *out = pixel_at(sf, x, y + i);
        for (int j = 0; j < font->width; j++)
            out[j] = glyph[i] & (0x80 >> j) ? fg : bg;
    }
}

void gui_surface_draw_str(gui_surface *sf, uint16_t x, uint16_t y, const gui_font *font,
                          const char *str, gui_color fg, gui_color bg)
{
    for (int i = 0; str[i]; i++)
        gui_surface_draw_char(sf, static_cast<uint16_t>(x + i * font->width), y, font, str[i], fg,
                              bg);
}

void gui_surface_draw_str_centered(gui_surface *sf, gui_rect rect, const gui_font *font,
                                   const char *str, gui_color fg, gui_color bg)
{
    int n = static_cast<int>(strlen(str));
    int x0 = rect.x + (rect.width - n * font->width) / 2;
    int y = rect.y + (rect.height - font->height) / 2 + 1;
    for (int i = 0; i < n; i++)
        gui_surface_draw_char(sf, static_cast<uint16_t>(x0 + i * font->width),
                              static_cast<uint16_t>(y), font, str[i], fg, bg);
}

void gui_surface_draw_bitmap_1bpp(gui_surface *sf, gui_rect src_rect, int x, int y,
                                  const gui_bitmap *bitmap, gui_color color)
{
    for (int i = 0; i < src_rect.height; i++) {
        const uint8_t *bits = bitmap->data + i * bitmap->stride;
        uint8_t *out = pixel_at(sf, x, y + i);
        for (int j = 0; j < src_rect.width; j++)
            if (bit_set(bits, j))
                out[j] = color;
    }
}

void gui_surface_draw_bitmap(gui_surface *sf, int x, int y, const gui_bitmap *bitmap,
                             gui_color color)
{
    int w = bitmap->width, h = bitmap->height;
    if (x + w > sf->size.width)
        w = sf->size.width - x < 0 ? 0 : sf->size.width - x;
    if (y + h > sf->size.height)
        h = sf->size.height - y < 0 ? 0 : sf->size.height - y;

    if (bitmap->bpp == 1) {
        gui_surface_draw_bitmap_1bpp(sf, {0, 0, w, h}, x, y, bitmap, color);
    } else if (bitmap->bpp == 8) {
        uint8_t transparent = static_cast<uint8_t>(bitmap->transparent);
        for (int i = 0; i < h; i++) {
            const uint8_t *in = bitmap->data + i * bitmap->stride;
            uint8_t *out = pixel_at(sf, x, y + i);
            for (int j = 0; j < w; j++)
                if (in[j] != transparent)
                    out[j] = in[j];
        }
    }
}

void gui_surface_draw_bitmap_centered(gui_surface *sf, gui_rect rect, const gui_bitmap *bitmap,
                                      gui_color color)
{
    gui_surface_draw_bitmap(sf, rect.x + (rect.width - bitmap->width) / 2,
                            rect.y + (rect.height - bitmap->height) / 2, bitmap, color);
}

void gui_surface_draw_pattern_abs(gui_surface *sf, gui_rect rect, const gui_bitmap *pattern,
                                  gui_color fg, gui_color bg)
{
    // The phase is the surface position taken as 16-bit unsigned, as the
    // rest of the drawing code counts pixels.
    if (pattern->width > 0 && pattern->height > 0)
        fill_pattern(sf, rect, pattern, static_cast<uint16_t>(rect.x) % pattern->width,
                     static_cast<uint16_t>(rect.y) % pattern->height, fg, bg);
}

void gui_surface_draw_pattern_rel(gui_surface *sf, gui_rect rect, const gui_bitmap *pattern,
                                  gui_color fg, gui_color bg)
{
    fill_pattern(sf, rect, pattern, 0, 0, fg, bg);
}
