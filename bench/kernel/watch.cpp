// What the display's slots write to the display and what changes there, in
// the benchmark build: each slot is wrapped, and its wrapper's own
// instructions are counted apart and taken out of every count, so the
// figures are the system's alone (a run without the wrappers, "watch=off",
// counts the same). How the bytes are found, by display:
// - 8-bit: a present copies every byte of its rectangle, and the outline's
//   four edges are drawn whole; both are counted from their rectangles. The
//   pointer is painted straight onto the display between take_under and
//   show_overlay: the area under it is filled beforehand with its
//   transparent index, which the painting never writes, so the bytes that
//   are not that index afterwards are those it wrote (and the others get
//   back what they held).
// - 32-bit: every pixel a slot may write (at once or at the flush's
//   finish) gets its unused top byte set beforehand; a pixel value the
//   display is given never has one, so the pixels whose top byte is clear
//   after the step are those written (and the others lose it again). A
//   pixel written twice in one step counts once: the display writes each
//   pixel of a flush once.
// What changed: the display's memory is copied before the first write of a
// step and compared with itself after the step.
#include "bench/kernel/bench.h"
#include "data/images.h"
#include "gui/fb.h"
#include "kernel/debug.h"
#include "kernel/display/display.h"
#include "lib/string.h"

uint32_t bench_uncounted;

namespace {

constexpr int WIDTH = KRN_DISPLAY_WIDTH, HEIGHT = KRN_DISPLAY_HEIGHT;
constexpr uint32_t WRITTEN_MARK = 0xFF000000u; // no pixel value reaches this byte
constexpr int POINTER_BYTES_MAX = 32 * 32;

krn_display_driver own; // the display's own slots, which the wrappers call
bool watching, copied;
bench_bytes tally;

// The instructions of each wrapper that its counter reads do not see: the
// way in and out and the call of the slot inside. Found once at the start.
enum { PRESENT, TAKE_UNDER, SHOW_OVERLAY, SHOW_BORDER, FINISH, SLOTS };
uint32_t unseen[SLOTS];

bool is_direct()
{
    return krn_display.type == KRN_MBOOT_FRAMEBUFFER_RGB;
}

uint32_t bytes_per_pixel()
{
    return (krn_display.bpp + 7u) / 8;
}

uint8_t *line(int y)
{
    return reinterpret_cast<uint8_t *>(uintptr_t{krn_display.framebuffer}) +
           static_cast<uint32_t>(y) * krn_display.pitch;
}

bool clip(int &x, int &y, int &width, int &height)
{
    int right = x + width < WIDTH ? x + width : WIDTH;
    int bottom = y + height < HEIGHT ? y + height : HEIGHT;
    x = x > 0 ? x : 0;
    y = y > 0 ? y : 0;
    width = right - x;
    height = bottom - y;
    return width > 0 && height > 0;
}

// What the desktop's lines of the display hold before the step's first
// write.
void copy_once()
{
    if (!watching || copied)
        return;
    copied = true;
    copy_rows(bench_copy_memory, WIDTH * bytes_per_pixel(), line(0), krn_display.pitch,
              WIDTH * bytes_per_pixel(), HEIGHT);
}

// --- 32-bit: the written pixels lose the mark ---------------------------

constexpr uint32_t TOP_BYTE = 0xFF000000u;
constexpr uint32_t COUNTED = 0x01000000u; // written, and counted once

struct area {
    int x, y, width, height;
};
constexpr int MARKED_MAX = 16;
area marked[MARKED_MAX];
int marked_count;

// Calls f on each pixel of the areas marked in the step.
template <typename F> void each_marked_pixel(F f)
{
    for (int k = 0; k < marked_count; k++) {
        const area &a = marked[k];
        for (int row = a.y; row < a.y + a.height; row++) {
            uint32_t *pixel = reinterpret_cast<uint32_t *>(line(row)) + a.x;
            for (int i = 0; i < a.width; i++)
                f(pixel[i]);
        }
    }
}

void mark(int x, int y, int width, int height)
{
    copy_once();
    if (!watching || !clip(x, y, width, height))
        return;
    krn_debug_assert(marked_count < MARKED_MAX, "watch", __LINE__);
    marked[marked_count++] = {x, y, width, height};
    for (int row = y; row < y + height; row++) {
        uint32_t *pixel = reinterpret_cast<uint32_t *>(line(row)) + x;
        for (int i = 0; i < width; i++)
            pixel[i] |= WRITTEN_MARK;
    }
}

// After the step: each written pixel once, and every mark gone.
void count_marked()
{
    // The marks stay until all areas are counted: they may overlap.
    each_marked_pixel([](uint32_t &pixel) {
        if ((pixel & TOP_BYTE) == 0) {
            tally.written += 4;
            pixel |= COUNTED;
        }
    });
    each_marked_pixel([](uint32_t &pixel) { pixel &= ~TOP_BYTE; });
    marked_count = 0;
}

// --- 8-bit: the pointer's bytes under its transparent index --------------

struct {
    int x, y, width, height;
    uint8_t bytes[POINTER_BYTES_MAX];
} under;

void fill_under(int x, int y, int width, int height)
{
    copy_once();
    under.width = 0;
    if (!watching || !clip(x, y, width, height) || width * height > POINTER_BYTES_MAX)
        return;
    under = {x, y, width, height, {}};
    copy_rows(under.bytes, width, line(y) + x, krn_display.pitch, width, height);
    for (int row = y; row < y + height; row++)
        memset(line(row) + x, bitmap_pointer.transparent, width);
}

void count_painted()
{
    if (!watching || under.width == 0)
        return;
    for (int row = 0; row < under.height; row++) {
        uint8_t *pixel = line(under.y + row) + under.x;
        for (int i = 0; i < under.width; i++) {
            if (pixel[i] == bitmap_pointer.transparent)
                pixel[i] = under.bytes[row * under.width + i];
            else
                tally.written++;
        }
    }
    under.width = 0;
}

void count_rectangle(int x, int y, int width, int height)
{
    copy_once();
    if (watching && clip(x, y, width, height)) {
        tally.dirty += width * height;
        tally.written += width * height;
    }
}

void count_border(int x, int y, int width, int height)
{
    copy_once();
    if (watching && clip(x, y, width, height))
        tally.written += 2 * (width + height);
}

void count_dirty(int x, int y, int width, int height)
{
    if (watching && clip(x, y, width, height))
        tally.dirty += width * height * 4;
}

void nothing(int, int, int, int) {}

// --- The wrappers -----------------------------------------------------------

// What each wrapper does before and after the display's own slot; the
// slot's own instructions are all that counts.
struct watch {
    void (*before)(int x, int y, int width, int height);
    void (*after)(int x, int y, int width, int height);
};
watch on[SLOTS];

template <int Slot> void add_unseen(uint64_t start, uint64_t slot_start, uint64_t slot_end)
{
    uint64_t end = bench_counter_read();
    bench_uncounted += static_cast<uint32_t>(end - start - (slot_end - slot_start)) + unseen[Slot];
}

void watched_present(const uint8_t *picture, int x, int y, int width, int height)
{
    uint64_t start = bench_counter_read();
    on[PRESENT].before(x, y, width, height);
    uint64_t slot_start = bench_counter_read();
    own.present(picture, x, y, width, height);
    uint64_t slot_end = bench_counter_read();
    on[PRESENT].after(x, y, width, height);
    add_unseen<PRESENT>(start, slot_start, slot_end);
}

void watched_take_under(const uint8_t *picture, int x, int y, int width, int height)
{
    uint64_t start = bench_counter_read();
    on[TAKE_UNDER].before(x, y, width, height);
    uint64_t slot_start = bench_counter_read();
    own.take_under(picture, x, y, width, height);
    uint64_t slot_end = bench_counter_read();
    on[TAKE_UNDER].after(x, y, width, height);
    add_unseen<TAKE_UNDER>(start, slot_start, slot_end);
}

void watched_show_overlay(int x, int y, int width, int height)
{
    uint64_t start = bench_counter_read();
    on[SHOW_OVERLAY].before(x, y, width, height);
    uint64_t slot_start = bench_counter_read();
    own.show_overlay(x, y, width, height);
    uint64_t slot_end = bench_counter_read();
    on[SHOW_OVERLAY].after(x, y, width, height);
    add_unseen<SHOW_OVERLAY>(start, slot_start, slot_end);
}

void watched_show_border(int x, int y, int width, int height)
{
    uint64_t start = bench_counter_read();
    on[SHOW_BORDER].before(x, y, width, height);
    uint64_t slot_start = bench_counter_read();
    own.show_border(x, y, width, height);
    uint64_t slot_end = bench_counter_read();
    on[SHOW_BORDER].after(x, y, width, height);
    add_unseen<SHOW_BORDER>(start, slot_start, slot_end);
}

void watched_finish()
{
    uint64_t start = bench_counter_read();
    on[FINISH].before(0, 0, 0, 0);
    uint64_t slot_start = bench_counter_read();
    own.finish();
    uint64_t slot_end = bench_counter_read();
    on[FINISH].after(0, 0, 0, 0);
    add_unseen<FINISH>(start, slot_start, slot_end);
}

// Each slot called on an empty rectangle through its wrapper and straight:
// what the wrapper's reads do not see is the difference.
const krn_display_driver *calling;

uint32_t count_call(int slot)
{
    static int which;
    which = slot;
    return bench_count([] {
        switch (which) {
        case PRESENT: calling->present(gui_fb_pixels, 0, 0, 0, 0); break;
        case TAKE_UNDER: calling->take_under(gui_fb_pixels, 0, 0, 0, 0); break;
        case SHOW_OVERLAY: calling->show_overlay(0, 0, 0, 0); break;
        case SHOW_BORDER: calling->show_border(0, 0, 0, 0); break;
        default: calling->finish(); break;
        }
    });
}

void measure_unseen()
{
    watching = true;
    for (int slot = 0; slot < SLOTS; slot++) {
        unseen[slot] = 0;
        calling = &own;
        uint32_t straight = count_call(slot);
        calling = &krn_display_output;
        unseen[slot] = count_call(slot) - straight; // what the reads saw is off already
        krn_debug_assert(count_call(slot) == straight, "watch", __LINE__);
    }
    watching = copied = false;
    tally = {};
}

// The bytes of the desktop's pixels that differ from the copy: equal words
// are skipped a run at a time, and a word that differs is looked at pixel
// by pixel.
uint32_t changed_bytes()
{
    uint32_t bytes = bytes_per_pixel(), changed = 0;
    uint32_t words = WIDTH * bytes / 4;
    for (int y = 0; y < HEIGHT; y++) {
        const uint8_t *now = line(y), *before = bench_copy_memory + y * WIDTH * bytes;
        for (uint32_t at = 0; at < words; at++) {
            at += count_same_words(now + 4 * at, before + 4 * at, words - at);
            if (at == words)
                break;
            uint32_t a, b;
            memcpy(&a, now + 4 * at, 4);
            memcpy(&b, before + 4 * at, 4);
            if (bytes == 4)
                changed++;
            else
                for (uint32_t difference = a ^ b; difference; difference >>= 8)
                    changed += (difference & 0xFF) != 0;
        }
    }
    return changed * bytes;
}

void mark_dirty(int x, int y, int width, int height)
{
    count_dirty(x, y, width, height);
    mark(x, y, width, height);
}

void count_painted_pointer(int, int, int, int)
{
    count_painted();
}

} // namespace

void bench_watch_install()
{
    own = krn_display_output;
    if (is_direct()) {
        // Marks in the top byte: 32 bits a pixel, the desktop alone at 1x.
        krn_debug_assert(krn_display.bpp == 32 && krn_display.scale == 1 &&
                             krn_display.width == WIDTH && krn_display.height == HEIGHT,
                         "watch", __LINE__);
        on[PRESENT] = {mark_dirty, nothing};
        on[TAKE_UNDER] = {nothing, nothing}; // it writes the overlay, not the display
        on[SHOW_OVERLAY] = {mark, nothing};
        on[SHOW_BORDER] = {mark, nothing};
    } else {
        on[PRESENT] = {count_rectangle, nothing};
        on[TAKE_UNDER] = {fill_under, nothing};
        on[SHOW_OVERLAY] = {nothing, count_painted_pointer};
        on[SHOW_BORDER] = {count_border, nothing};
    }
    on[FINISH] = {nothing, nothing};
    krn_display_output.present = watched_present;
    krn_display_output.take_under = watched_take_under;
    krn_display_output.show_overlay = watched_show_overlay;
    krn_display_output.show_border = watched_show_border;
    krn_display_output.finish = watched_finish;
    measure_unseen();
}

void bench_watch_begin()
{
    watching = true;
    copied = false;
    tally = {};
    under.width = 0;
    marked_count = 0;
}

bench_bytes bench_watch_end()
{
    watching = false;
    if (is_direct())
        count_marked();
    if (copied)
        tally.changed = changed_bytes();
    return tally;
}
