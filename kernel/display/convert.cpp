// Conversion from palette indices to a direct-colour display. The display
// keeps the picture it last presented, as palette indices, and a present
// writes only the runs of pixels whose index differs from it: most of a
// dirty rectangle is as it was, and on a real PC the framebuffer, which the
// firmware often leaves uncached, costs far more a byte than memory does.
// A colour change, which every pixel of its index shows, redraws everything.
// Each desktop pixel is a square of display pixels, stored directly at each
// scale up to 4x by a loop of its own for each pixel size.
#include "kernel/display/convert.h"

#include "kernel/display/display.h"
#include "lib/string.h"

uint32_t krn_convert_table[KRN_CONVERT_COLORS];

namespace {

constexpr int DAC_BITS = 6;
constexpr int WIDTH = KRN_DISPLAY_WIDTH, HEIGHT = KRN_DISPLAY_HEIGHT;

// What the display shows, as the palette indices of the desktop's pixels.
uint8_t shown[WIDTH * HEIGHT];
// False from a clear to the first flush after it: the display is then
// black, whatever index 0's colour.
bool shown_is_current;
// The display record's colour changes that the display's pixels show.
uint32_t colors_shown;

// A 6-bit intensity widened to 8 bits as the emulators show a DAC's (42 is
// 168, 63 is 255: the lowest bit fills the two new ones), then cut to the
// channel's size and moved to its place. The same colours on every display.
uint32_t channel_value(uint8_t intensity, krn_display_channel channel)
{
    uint32_t full = uint32_t{intensity} << (8 - DAC_BITS) | (intensity & 1u) * 3;
    return full >> (8 - channel.size) << channel.position;
}

// --- Writing pixels ---------------------------------------------------------

// One store of the pixel's size (three bytes are two stores), wherever it
// lies: the lowest byte first, as the display's memory holds them.
template <int Bytes> inline void store(uint8_t *to, uint32_t value)
{
    if constexpr (Bytes == 4) {
        __builtin_memcpy(to, &value, 4);
    } else {
        uint16_t low = static_cast<uint16_t>(value);
        __builtin_memcpy(to, &low, 2);
        if constexpr (Bytes == 3)
            to[2] = static_cast<uint8_t>(value >> 16);
    }
}

// One desktop pixel: a square of Scale x Scale display pixels, every one
// stored, so that no display line is ever read back.
template <int Bytes, int Scale> inline void store_square(uint8_t *to, uint32_t pitch, uint32_t value)
{
    for (int dy = 0; dy < Scale; dy++)
        for (int dx = 0; dx < Scale; dx++)
            store<Bytes>(to + dy * pitch + dx * Bytes, value);
}

// Converts `count` pixels of a picture line onto the display from `to` on.
// Each pixel costs what a lookup cannot do without (a load of its index, a
// load of its value, its stores), and the loop's own steps are shared by a
// group of pixels: sixteen at 1x, fewer as the stores grow. The index is
// loaded on its own: taking four from one load costs more in shifts and
// masks than the three loads it saves.
using run_converter = void (*)(const uint8_t *from, int count, uint8_t *to, uint32_t pitch,
                               uint32_t scale);

template <int Bytes, int Scale>
void convert_run(const uint8_t *__restrict from, int count, uint8_t *__restrict to,
                 uint32_t pitch, uint32_t)
{
    constexpr int GROUP = Scale == 1 ? 16 : Scale == 2 ? 8 : 4;
    constexpr int STEP = Bytes * Scale;
    // The table is not written while a run is converted.
    const uint32_t *__restrict table = krn_convert_table;
    const uint8_t *grouped_end = from + (count & ~(GROUP - 1));
    const uint8_t *end = from + count;
    for (; from != grouped_end; from += GROUP, to += GROUP * STEP)
        for (int k = 0; k < GROUP; k++)
            store_square<Bytes, Scale>(to + k * STEP, pitch, table[from[k]]);
    for (; from != end; from++, to += STEP)
        store_square<Bytes, Scale>(to, pitch, table[*from]);
}

// Any larger scale, which few displays reach.
template <int Bytes>
void convert_run_scaled(const uint8_t *from, int count, uint8_t *to, uint32_t pitch,
                        uint32_t scale)
{
    for (int i = 0; i < count; i++, to += Bytes * scale) {
        uint32_t value = krn_convert_table[from[i]];
        for (uint32_t dy = 0; dy < scale; dy++)
            for (uint32_t dx = 0; dx < scale; dx++)
                store<Bytes>(to + dy * pitch + dx * Bytes, value);
    }
}

constexpr int SCALES = 4; // with a loop of their own

template <int Bytes>
constexpr run_converter converters[SCALES + 1] = {
    convert_run_scaled<Bytes>, convert_run<Bytes, 1>, convert_run<Bytes, 2>,
    convert_run<Bytes, 3>,     convert_run<Bytes, 4>,
};

// Where the desktop's pixels go and how.
struct frame {
    uint8_t *origin; // the display pixel of the desktop's top-left one
    uint32_t pitch, scale;
    uint32_t step;   // bytes from one desktop pixel to the next in a line
    run_converter convert;
};

frame current_frame()
{
    uint32_t bytes = (krn_display.bpp + 7u) / 8;
    uint32_t scale = krn_display.scale;
    uint32_t choice = scale <= SCALES ? scale : 0;
    frame f;
    f.origin = reinterpret_cast<uint8_t *>(uintptr_t{krn_display.framebuffer}) +
               krn_display.origin_y * krn_display.pitch + krn_display.origin_x * bytes;
    f.pitch = krn_display.pitch;
    f.scale = scale;
    f.step = bytes * scale;
    f.convert = bytes == 4 ? converters<4>[choice]
                : bytes == 2 ? converters<2>[choice]
                             : converters<3>[choice];
    return f;
}

uint8_t *display_at(const frame &f, int x, int y)
{
    return f.origin + static_cast<uint32_t>(y) * f.scale * f.pitch + static_cast<uint32_t>(x) * f.step;
}

void convert_rows(const frame &f, const uint8_t *picture, uint32_t stride, int x, int y,
                  int width, int height)
{
    const uint8_t *from = picture + static_cast<uint32_t>(y) * stride + static_cast<uint32_t>(x);
    uint8_t *to = display_at(f, x, y);
    for (int row = 0; row < height; row++, from += stride, to += f.scale * f.pitch)
        f.convert(from, width, to, f.pitch, f.scale);
}

// --- Finding what changed -------------------------------------------------

uint32_t load_word(const uint8_t *p)
{
    uint32_t word;
    __builtin_memcpy(&word, p, 4); // one load, wherever it lies
    return word;
}

struct area {
    int x, y, width, height;
};

// The bytes of a word that are 0, each as its top bit (none: the word
// has no byte 0).
uint32_t zero_bytes(uint32_t word)
{
    return (word - 0x01010101u) & ~word & 0x80808080u;
}

// How many of the first `words` words of a and b differ in all four bytes.
int count_different_words(const uint8_t *a, const uint8_t *b, int words)
{
    int i = 0;
    while (i < words && zero_bytes(load_word(a + 4 * i) ^ load_word(b + 4 * i)) == 0)
        i++;
    return i;
}

template <int Bytes, int Scale>
inline void present_square(uint8_t *to, uint32_t pitch, uint32_t scale, uint32_t value)
{
    if constexpr (Scale > 0)
        store_square<Bytes, Scale>(to, pitch, value);
    else
        for (uint32_t dy = 0; dy < scale; dy++)
            for (uint32_t dx = 0; dx < scale; dx++)
                store<Bytes>(to + dy * pitch + dx * Bytes, value);
}

// One pixel of a line written if its index differs from what is shown.
template <int Bytes, int Scale>
inline void present_pixel(const uint8_t *from, uint8_t *seen, uint8_t *to, uint32_t pitch,
                          uint32_t scale)
{
    if (*from == *seen)
        return;
    *seen = *from;
    present_square<Bytes, Scale>(to, pitch, scale, krn_convert_table[*from]);
}

// Writes the pixels of the area whose index differs from what the display
// shows, and keeps them as shown. A line is taken a word of four pixels at
// a time: a stretch of equal words is passed over by one string
// instruction, a word kept as shown whole, and in a word that differs each
// pixel that does is converted where it lies, so scattered changes cost no
// more than their words. Scale 0: any scale, given at run time.
template <int Bytes, int Scale>
void present_area(const frame &f, const uint8_t *picture, area a)
{
    const uint32_t scale = Scale > 0 ? Scale : f.scale;
    const uint32_t step = Bytes * scale, pitch = f.pitch, line_bytes = scale * pitch;
    intptr_t at = a.y * intptr_t{WIDTH} + a.x;
    const uint8_t *line_from = picture + at;
    uint8_t *line_seen = shown + at;
    uint8_t *line_to = display_at(f, a.x, a.y);
    const int words = a.width / 4;
    for (int row = 0; row < a.height;
         row++, line_from += WIDTH, line_seen += WIDTH, line_to += line_bytes) {
        const uint8_t *from = line_from;
        uint8_t *seen = line_seen;
        uint8_t *to = line_to;
        // Most lines are as they were: the first stretch of equal words is
        // passed over at once.
        int left = words;
        int same = static_cast<int>(count_same_words(from, seen, static_cast<size_t>(left)));
        from += 4 * same, seen += 4 * same, to += 4 * same * step, left -= same;
        while (left > 0) {
            uint32_t word = load_word(from), was = load_word(seen);
            if (word == was) {
                same = static_cast<int>(count_same_words(from, seen, static_cast<size_t>(left)));
                from += 4 * same, seen += 4 * same, to += 4 * same * step, left -= same;
                continue;
            }
            int run = 1;
            if (zero_bytes(word ^ was) == 0) {
                // All four differ, as inside most changed areas: a run of
                // such words, converted by the run's own loop.
                run += count_different_words(from + 4, seen + 4, left - 1);
                if constexpr (Scale > 0)
                    convert_run<Bytes, Scale>(from, 4 * run, to, pitch, scale);
                else
                    convert_run_scaled<Bytes>(from, 4 * run, to, pitch, scale);
                memcpy(seen, from, static_cast<size_t>(4 * run));
            } else {
                for (int k = 0; k < 4; k++)
                    present_pixel<Bytes, Scale>(from + k, seen + k, to + k * step, pitch, scale);
            }
            from += 4 * run, seen += 4 * run, to += 4 * run * step, left -= run;
        }
        for (int k = 0; k < (a.width & 3); k++)
            present_pixel<Bytes, Scale>(from + k, seen + k, to + k * step, pitch, scale);
    }
}

using area_presenter = void (*)(const frame &f, const uint8_t *picture, area a);

template <int Bytes>
constexpr area_presenter presenters[SCALES + 1] = {
    present_area<Bytes, 0>, present_area<Bytes, 1>, present_area<Bytes, 2>,
    present_area<Bytes, 3>, present_area<Bytes, 4>,
};

void present_changes(const frame &f, const uint8_t *picture, area a)
{
    uint32_t choice = f.scale <= SCALES ? f.scale : 0;
    area_presenter present = f.step / f.scale == 4   ? presenters<4>[choice]
                             : f.step / f.scale == 2 ? presenters<2>[choice]
                                                     : presenters<3>[choice];
    present(f, picture, a);
}

// Cuts a rectangle to the desktop; false if nothing of it is left.
bool clip_to_desktop(area &a)
{
    int right = a.x + a.width < WIDTH ? a.x + a.width : WIDTH;
    int bottom = a.y + a.height < HEIGHT ? a.y + a.height : HEIGHT;
    a.x = a.x > 0 ? a.x : 0;
    a.y = a.y > 0 ? a.y : 0;
    a.width = right - a.x;
    a.height = bottom - a.y;
    return a.width > 0 && a.height > 0;
}

// --- A flush, held until its end ---------------------------------------
//
// A flush presents a rectangle of the back buffer and then paints the
// pointer and the outline over it. Written in that order, the pixels under
// the pointer would be written twice, the picture first, whenever the
// rectangle covers them. So a flush's present is held, with the overlay's
// areas painted after it, until the flush ends: then the picture is written
// where no overlay lies, and the overlay where it does, each pixel once.

constexpr int OVERLAY_AREAS = 8; // the pointer and the outline's four edges, and room
constexpr int PARTS = 64;        // the picture's area, cut around those

struct held_flush {
    bool active;
    const uint8_t *picture;
    area presented;
    area overlay[OVERLAY_AREAS];
    int overlay_count;
} held;

// Adds to `parts` what is left of `from` outside `hole`: up to four areas,
// above it, below it, left and right of it.
int cut_around(area from, area hole, area *parts)
{
    int right = from.x + from.width, bottom = from.y + from.height;
    int hole_right = hole.x + hole.width, hole_bottom = hole.y + hole.height;
    if (hole.x >= right || hole_right <= from.x || hole.y >= bottom || hole_bottom <= from.y) {
        parts[0] = from;
        return 1;
    }
    int n = 0;
    int top = hole.y > from.y ? hole.y : from.y;
    int low = hole_bottom < bottom ? hole_bottom : bottom;
    if (hole.y > from.y)
        parts[n++] = {from.x, from.y, from.width, hole.y - from.y};
    if (hole_bottom < bottom)
        parts[n++] = {from.x, hole_bottom, from.width, bottom - hole_bottom};
    if (hole.x > from.x)
        parts[n++] = {from.x, top, hole.x - from.x, low - top};
    if (hole_right < right)
        parts[n++] = {hole_right, top, right - hole_right, low - top};
    return n;
}

// The held picture's area without the overlay's, in parts; false if they
// would be too many (the picture is then written whole, before the overlay).
bool picture_parts(area *parts, int *count)
{
    area cut[PARTS];
    int n = 1;
    parts[0] = held.presented;
    for (int i = 0; i < held.overlay_count; i++) {
        int m = 0;
        for (int j = 0; j < n; j++) {
            if (m + 4 > PARTS)
                return false;
            m += cut_around(parts[j], held.overlay[i], cut + m);
        }
        for (int j = 0; j < m; j++)
            parts[j] = cut[j];
        n = m;
    }
    *count = n;
    return true;
}

void keep_as_shown(const uint8_t *picture, area a)
{
    intptr_t at = a.y * intptr_t{WIDTH} + a.x;
    copy_rows(shown + at, WIDTH, picture + at, WIDTH, a.width, a.height);
}

void write_held_flush()
{
    held.active = false;
    area parts[PARTS];
    int count;
    if (!picture_parts(parts, &count)) {
        parts[0] = held.presented;
        count = 1;
    }
    frame f = current_frame();
    const uint8_t *overlay = krn_display_output.overlay;
    if (shown_is_current && colors_shown == krn_display_output.color_changes) {
        for (int i = 0; i < count; i++)
            present_changes(f, held.picture, parts[i]);
        for (int i = 0; i < held.overlay_count; i++)
            present_changes(f, overlay, held.overlay[i]);
        return;
    }
    // Nothing shown can be trusted in the new colours, or at all after a
    // clear: what the flush brings joins what is shown, and all is drawn.
    for (int i = 0; i < count; i++)
        keep_as_shown(held.picture, parts[i]);
    for (int i = 0; i < held.overlay_count; i++)
        keep_as_shown(overlay, held.overlay[i]);
    convert_rows(f, shown, WIDTH, 0, 0, WIDTH, HEIGHT);
    shown_is_current = true;
    colors_shown = krn_display_output.color_changes;
}

// An area of a picture shown now, outside a held.
void present_now(const uint8_t *picture, area a)
{
    held = {true, picture, a, {}, 0};
    write_held_flush();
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
    convert_rows(current_frame(), picture, stride, x, y, width, height);
}

void krn_convert_clear()
{
    memset(reinterpret_cast<uint8_t *>(uintptr_t{krn_display.framebuffer}), 0,
           krn_display.pitch * krn_display.height);
    // Index 0 everywhere, drawn in its colour at the first flush: nothing of
    // an earlier display's picture is ever shown on this one.
    memset(shown, 0, sizeof shown);
    shown_is_current = false;
    held.active = false;
}

void krn_convert_present(const uint8_t *picture, int x, int y, int width, int height)
{
    area a = {x, y, width, height};
    if (!clip_to_desktop(a))
        return;
    if (held.active)
        write_held_flush();
    held = {true, picture, a, {}, 0};
}

void krn_convert_finish()
{
    if (held.active)
        write_held_flush();
}

void krn_convert_take_under(const uint8_t *picture, int x, int y, int width, int height)
{
    area a = {x, y, width, height};
    if (!clip_to_desktop(a))
        return;
    intptr_t at = a.y * intptr_t{WIDTH} + a.x;
    copy_rows(krn_display_output.overlay + at, WIDTH, picture + at, WIDTH, a.width, a.height);
}

void krn_convert_show_overlay(int x, int y, int width, int height)
{
    area a = {x, y, width, height};
    if (!clip_to_desktop(a))
        return;
    if (held.active && held.overlay_count < OVERLAY_AREAS) {
        held.overlay[held.overlay_count++] = a;
        return;
    }
    if (held.active)
        write_held_flush();
    present_now(krn_display_output.overlay, a);
}

void krn_convert_show_border(int x, int y, int width, int height)
{
    krn_convert_show_overlay(x, y, width, 1);
    krn_convert_show_overlay(x, y + height - 1, width, 1);
    krn_convert_show_overlay(x, y, 1, height);
    krn_convert_show_overlay(x + width - 1, y, 1, height);
}
