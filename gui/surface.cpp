// The drawing primitives. Solid rows and copies are the processor's string
// instructions, one loop over the rows with nothing called inside it; a
// pattern row is built once and copied to every row that repeats it.
#include "gui/surface.h"

#include "kernel/debug.h"
#include "lib/string.h"

namespace {

uint8_t *pixel_at(gui_surface *sf, int x, int y)
{
    return sf->pixels + y * sf->stride + x;
}

// As copy_rows (lib/string), for one colour.
void fill_rows(uint8_t *dst, intptr_t stride, int width, int height, gui_color color)
{
    if (width <= 0 || height <= 0)
        return;
    if (width == stride) {
        memset(dst, color, static_cast<size_t>(width) * height);
        return;
    }
    size_t words = static_cast<size_t>(width) >> 2;
    uint32_t tail = width & 3;
    uint32_t pixels = color * 0x01010101u;
    stride -= width;
    if (tail == 0) {
        for (; height > 0; height--) {
            size_t count = words;
            asm volatile("rep stosl" : "+D"(dst), "+c"(count) : "a"(pixels) : "memory");
            dst += stride;
        }
        return;
    }
    for (; height > 0; height--) {
        size_t count = words;
        asm volatile("rep stosl\n\t"
                     "mov %k2, %%ecx\n\t"
                     "rep stosb"
                     : "+D"(dst), "+c"(count)
                     : "r"(tail), "a"(pixels)
                     : "memory");
        dst += stride;
    }
}

bool bit_set(const uint8_t *row, int column)
{
    return row[column / 8] & (0x80 >> (column % 8));
}

// The eight pixels of every byte of a 1-bit image in one pair of colours:
// a row of an 8-wide glyph, or eight pixels of a pattern, is then two word
// copies. The interface draws in few pairs (black on grey, black on amber,
// the desktop's two...), so the last few tables are kept, for text and for
// patterns apart.
typedef uint32_t glyph_row[2];

struct colour_table {
    gui_color fg, bg;
    bool built;
    glyph_row rows[256];
};

struct colour_tables {
    colour_table tables[4];
    colour_table *last;
    unsigned next;
};

const glyph_row *colour_rows(colour_tables &cache, gui_color fg, gui_color bg)
{
    colour_table *last = cache.last;
    if (last && last->fg == fg && last->bg == bg)
        return last->rows;
    for (colour_table &t : cache.tables)
        if (t.built && t.fg == fg && t.bg == bg) {
            cache.last = &t;
            return t.rows;
        }
    colour_table &t = cache.tables[cache.next++ % 4];
    for (int bits = 0; bits < 256; bits++) {
        uint8_t *pixels = reinterpret_cast<uint8_t *>(t.rows[bits]);
        for (int j = 0; j < 8; j++)
            pixels[j] = bits & (0x80 >> j) ? fg : bg;
    }
    t.fg = fg;
    t.bg = bg;
    t.built = true;
    cache.last = &t;
    return t.rows;
}

const glyph_row *glyph_rows(gui_color fg, gui_color bg)
{
    static colour_tables cache;
    return colour_rows(cache, fg, bg);
}

// Enough for a row of any screen this system drives; wider rectangles are
// filled a piece at a time.
constexpr int PATTERN_LINE_MAX = 1024;
// Patterns up to this wide, in whole bytes, are expanded eight pixels at a
// time; the built-in ones are 16 to 32.
constexpr int PATTERN_FAST_WIDTH = 64;

// Pattern row bits from column u0 on, tile pixels of it, into line.
void expand_pattern_row(uint8_t *line, const uint8_t *bits, int width, int u0, int tile,
                        gui_color fg, gui_color bg)
{
    if (width % 8 == 0 && width <= PATTERN_FAST_WIDTH) {
        static colour_tables cache;
        const glyph_row *rows = colour_rows(cache, fg, bg);
        // The row twice over, so that tile pixels from any u0 lie in one piece.
        uint8_t twice[2 * PATTERN_FAST_WIDTH];
        for (int b = 0; b < width / 8; b++)
            __builtin_memcpy(twice + 8 * b, rows[bits[b]], 8);
        memcpy(twice + width, twice, width);
        memcpy(line, twice + u0, tile);
        return;
    }
    for (int j = 0, u = u0; j < tile; j++, u = u + 1 == width ? 0 : u + 1)
        line[j] = bit_set(bits, u) ? fg : bg;
}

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
            expand_pattern_row(line, bits, width, u0, tile, fg, bg);
            // The line repeats with the pattern's period: double it up.
            for (int done = tile; done < span;) {
                int chunk = done <= span - done ? done : span - done;
                memcpy(line + done, line, chunk);
                done += chunk;
            }
            // Every height-th row from this one shows the same line.
            copy_rows(pixel_at(sf, rect.x + left, rect.y + i), sf->stride * height, line, 0, span,
                      (rect.height - i + height - 1) / height);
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
    copy_rows(pixel_at(dst_sf, dst_x, dst_y), dst_sf->stride,
              source->pixels + src_rect.y * source->stride + src_rect.x, source->stride, width,
              height);
}

void gui_surface_draw_h_seg(gui_surface *sf, int x, int y, int length, gui_color color)
{
    if (length > 0)
        memset(pixel_at(sf, x, y), color, length);
}

void gui_surface_draw_v_seg(gui_surface *sf, int x, int y, int length, gui_color color)
{
    // In locals: each pixel stored could be the surface record, as far as
    // the compiler knows.
    intptr_t stride = sf->stride;
    for (uint8_t *out = pixel_at(sf, x, y); length > 0; length--, out += stride)
        *out = color;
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
    if (!gui_rect_is_empty(rect))
        fill_rows(pixel_at(sf, rect.x, rect.y), sf->stride, rect.width, rect.height, color);
}

namespace {

// One 8-wide glyph row: two word stores from the colours' table.
inline void draw_glyph_row(uint8_t *out, const glyph_row *rows, uint8_t bits)
{
    const uint32_t *row = rows[bits];
    uint32_t left = row[0], right = row[1];
    __builtin_memcpy(out, &left, 4);
    __builtin_memcpy(out + 4, &right, 4);
}

// One 8-wide glyph. Everything the loop needs is in locals: a store of a
// pixel could otherwise be the font's height or the surface's stride, as
// far as the compiler knows, and it would load them again after every row.
// The default font's 16 rows are written out, six instructions a row, in
// the few registers the 32-bit processor has: the compiler's own version of
// the same spills them and takes half as many again.
void draw_glyph_8(uint8_t *out, intptr_t stride, const uint8_t *glyph, int height,
                  const glyph_row *rows)
{
    if (height == 16) {
        size_t bits;
        uint32_t left;
        asm volatile(".irp row, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\n\t"
                     "movzbl \\row(%[glyph]), %k[bits]\n\t"
                     "mov (%[rows],%[bits],8), %[left]\n\t"
                     "mov 4(%[rows],%[bits],8), %k[bits]\n\t"
                     "mov %[left], (%[out])\n\t"
                     "mov %k[bits], 4(%[out])\n\t"
                     "add %[stride], %[out]\n\t"
                     ".endr"
                     : [out] "+r"(out), [bits] "=&r"(bits), [left] "=&r"(left)
                     : [glyph] "r"(glyph), [rows] "r"(rows), [stride] "g"(stride)
                     : "memory");
        return;
    }
    for (const uint8_t *end = glyph + height; glyph < end; glyph++, out += stride)
        draw_glyph_row(out, rows, *glyph);
}

uint8_t glyph_code(char ch)
{
    uint8_t code = static_cast<uint8_t>(ch);
    return code == 0 ? ' ' : code;
}

} // namespace

void gui_surface_draw_char(gui_surface *sf, uint16_t x, uint16_t y, const gui_font *font,
                           char ch, gui_color fg, gui_color bg)
{
    const uint8_t *glyph = font->data + glyph_code(ch) * font->height;
    if (font->width == 8) {
        draw_glyph_8(pixel_at(sf, x, y), sf->stride, glyph, font->height, glyph_rows(fg, bg));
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
    if (font->width != 8) {
        for (int i = 0; str[i]; i++)
            gui_surface_draw_char(sf, static_cast<uint16_t>(x + i * font->width), y, font, str[i],
                                  fg, bg);
        return;
    }
    // The colours' table and the glyphs' row once for the whole line.
    const glyph_row *rows = glyph_rows(fg, bg);
    const uint8_t *data = font->data;
    int height = font->height;
    intptr_t stride = sf->stride;
    uint8_t *row = sf->pixels + y * stride;
    for (uint16_t at = x; *str; str++, at = static_cast<uint16_t>(at + 8))
        draw_glyph_8(row + at, stride, data + glyph_code(*str) * height, height, rows);
}

void gui_surface_draw_str_centered(gui_surface *sf, gui_rect rect, const gui_font *font,
                                   const char *str, gui_color fg, gui_color bg)
{
    int n = static_cast<int>(strlen(str));
    int x0 = rect.x + (rect.width - n * font->width) / 2;
    int y = rect.y + (rect.height - font->height) / 2 + 1;
    gui_surface_draw_str(sf, static_cast<uint16_t>(x0), static_cast<uint16_t>(y), font, str, fg,
                         bg);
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
