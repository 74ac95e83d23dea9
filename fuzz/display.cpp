// The loader's boot information through the display's choice, then the
// back buffer through the flush onto what was chosen, with rectangles drawn
// at random, pointer moves (to the screen's far edge too), outlines and
// colour changes. The framebuffer lies in the fake's memory, at an offset
// and with lines the input chooses; nothing may be written outside it, the
// display must show the back buffer at every place looked at after each
// flush, and a record the display cannot be drawn on must be refused.
#include <stdint.h>
#include <string.h>

#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz/fuzz.h"
#include "gui/fb.h"
#include "gui/pointer.h"
#include "kernel/display/convert.h"
#include "kernel/display/display.h"
#include "kernel/mboot.h"
#include "kernel/vga.h"
#include "tests/host/fake_cpu.h"

namespace {

// The fake's memory: room for a framebuffer of 32 MiB with guards around
// it; static, so that its address fits the record's 32 bits.
constexpr size_t GUARD = 4096;
constexpr size_t FRAMEBUFFER_MAX = 32u << 20;
uint8_t memory[GUARD + FRAMEBUFFER_MAX + 64 + GUARD];
constexpr uint8_t GUARD_BYTE = 0xA5;

krn_mboot_info info;

uint32_t pick_size(FuzzedDataProvider &in, uint32_t least, uint32_t common_max)
{
    switch (in.ConsumeIntegralInRange(0, 7)) {
    case 0:
        return in.ConsumeIntegral<uint32_t>(); // anything at all
    case 1:
        return in.ConsumeIntegralInRange<uint32_t>(0, least); // too small, or just enough
    case 2:
        return least;
    default:
        return in.ConsumeIntegralInRange<uint32_t>(least, common_max);
    }
}

void fill_record(FuzzedDataProvider &in)
{
    info = {};
    info.flags = in.ConsumeIntegral<uint8_t>() ? KRN_MBOOT_FLAG_FRAMEBUFFER : 0;
    static const uint8_t depths[] = {8, 15, 16, 24, 32};
    info.framebuffer_bpp = in.ConsumeBool() ? in.PickValueInArray(depths) : in.ConsumeIntegral<uint8_t>();
    info.framebuffer_type = in.ConsumeIntegralInRange<uint8_t>(0, 3) == 3
                                ? in.ConsumeIntegral<uint8_t>()
                                : info.framebuffer_bpp == 8 ? KRN_MBOOT_FRAMEBUFFER_INDEXED
                                                            : KRN_MBOOT_FRAMEBUFFER_RGB;
    info.framebuffer_width = pick_size(in, 800, in.ConsumeBool() ? 1024 : 2560);
    info.framebuffer_height = pick_size(in, 600, in.ConsumeBool() ? 768 : 1600);
    uint32_t bytes = (info.framebuffer_bpp + 7u) / 8;
    // Whole pixels and a little more, or a pitch of any kind at all.
    info.framebuffer_pitch = in.ConsumeBool()
                                 ? info.framebuffer_width * bytes + in.ConsumeIntegralInRange(0, 64)
                                 : in.ConsumeIntegral<uint32_t>();
    // Within the fake's memory (maybe not on a pixel's boundary), or anywhere.
    uint32_t offset = in.ConsumeIntegralInRange<uint32_t>(0, 63);
    info.framebuffer_addr = in.ConsumeIntegralInRange(0, 15) == 0
                                ? in.ConsumeIntegral<uint64_t>()
                                : reinterpret_cast<uintptr_t>(memory + GUARD) + offset;
    // GRUB's channels for the depth, or any.
    if (in.ConsumeBool()) {
        bool wide = info.framebuffer_bpp >= 24;
        info.framebuffer_red_position = wide ? 16 : 11, info.framebuffer_red_size = wide ? 8 : 5;
        info.framebuffer_green_position = wide ? 8 : 5, info.framebuffer_green_size = wide ? 8 : 6;
        info.framebuffer_blue_position = 0, info.framebuffer_blue_size = wide ? 8 : 5;
    } else {
        info.framebuffer_red_position = in.ConsumeIntegral<uint8_t>();
        info.framebuffer_red_size = in.ConsumeIntegral<uint8_t>();
        info.framebuffer_green_position = in.ConsumeIntegral<uint8_t>();
        info.framebuffer_green_size = in.ConsumeIntegral<uint8_t>();
        info.framebuffer_blue_position = in.ConsumeIntegral<uint8_t>();
        info.framebuffer_blue_size = in.ConsumeIntegral<uint8_t>();
    }
}

uint8_t *framebuffer() { return reinterpret_cast<uint8_t *>(uintptr_t{krn_display.framebuffer}); }

// The loader's framebuffer as the display took it lies in the fake's memory.
bool inside_memory()
{
    uint64_t start = krn_display.framebuffer, size = uint64_t{krn_display.pitch} * krn_display.height;
    uint64_t low = reinterpret_cast<uintptr_t>(memory + GUARD);
    return start >= low && start + size <= low + FRAMEBUFFER_MAX + 64;
}

uint32_t shown(uint32_t x, uint32_t y)
{
    uint32_t bytes = (krn_display.bpp + 7u) / 8;
    uint32_t value = 0;
    memcpy(&value, framebuffer() + uint64_t{y} * krn_display.pitch + uint64_t{x} * bytes, bytes);
    return value;
}

// What desktop pixel (x, y) must look like, on every display pixel it covers.
void check_pixel(int x, int y, const char *when)
{
    const gui_rect &p = gui_pointer_rect;
    if (x >= p.x && x < p.x + p.width && y >= p.y && y < p.y + p.height)
        return; // the pointer's own
    uint8_t index = gui_fb_pixels[y * 800 + x];
    bool direct = krn_display.type == KRN_MBOOT_FRAMEBUFFER_RGB;
    uint32_t bytes = (krn_display.bpp + 7u) / 8;
    uint32_t mask = bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1;
    uint32_t want = direct ? krn_convert_table[index] & mask : index;
    for (uint32_t dy = 0; dy < krn_display.scale; dy++)
        for (uint32_t dx = 0; dx < krn_display.scale; dx++) {
            uint32_t at_x = krn_display.origin_x + x * krn_display.scale + dx;
            uint32_t at_y = krn_display.origin_y + y * krn_display.scale + dy;
            uint32_t got = shown(at_x, at_y);
            FUZZ_CHECK(got == want, "%s: desktop pixel %d,%d (index %u) shows %x, not %x", when, x, y,
                       index, got, want);
        }
}

// The record says what the display can be drawn on; check its promise.
void check_choice()
{
    if (krn_display.source != KRN_DISPLAY_LOADER)
        return;
    uint32_t bytes = (krn_display.bpp + 7u) / 8;
    uint32_t store = bytes == 3 ? 1 : bytes;
    FUZZ_CHECK(krn_display.width >= 800 && krn_display.height >= 600, "a display below 800x600 taken");
    FUZZ_CHECK(uint64_t{krn_display.pitch} >= uint64_t{krn_display.width} * bytes,
               "lines of %u bytes taken for %u pixels", krn_display.pitch, krn_display.width);
    FUZZ_CHECK(krn_display.pitch % store == 0 && krn_display.framebuffer % store == 0,
               "a framebuffer at %x with lines of %u bytes taken for %u-byte pixels",
               krn_display.framebuffer, krn_display.pitch, bytes);
    FUZZ_CHECK(krn_display.scale >= 1 &&
                   krn_display.origin_x + 800 * krn_display.scale <= krn_display.width &&
                   krn_display.origin_y + 600 * krn_display.scale <= krn_display.height,
               "the desktop placed beyond the display");
    if (krn_display.type == KRN_MBOOT_FRAMEBUFFER_RGB)
        for (int i = 0; i < KRN_CONVERT_COLORS; i++) {
            uint32_t channels = 0;
            for (krn_display_channel c : {krn_display.red, krn_display.green, krn_display.blue})
                channels |= ((1u << c.size) - 1) << c.position;
            FUZZ_CHECK((krn_convert_table[i] & ~channels) == 0,
                       "colour %d's value %x has bits outside its channels", i, krn_convert_table[i]);
        }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    reset_machine();
    fill_record(in);
    krn_core_mboot_info = &info;
    memset(gui_fb_pixels, 0, sizeof gui_fb_pixels);
    {
        // The record is read at start-up, and the time bound is the
        // decoder's. The drawing after it writes the framebuffer, up to
        // 30 MiB a flush here (tens of milliseconds under the sanitizers):
        // its cost is the bytes that change, which the benchmark measures,
        // and libFuzzer's own bound of seconds catches a flush that runs on.
        fuzz_timer timer;
        krn_vga_init(); // the choice and the palette
        check_choice();
    }
    if (krn_display.source != KRN_DISPLAY_LOADER || !inside_memory()) {
        // Chosen, but not in memory this program has: drawing there would
        // hit this program, not a display.
        krn_display = {};
        krn_display_output = {};
        return 0;
    }
    uint8_t *start = framebuffer();
    uint8_t *end = start + uint64_t{krn_display.pitch} * krn_display.height;
    memset(start - GUARD, GUARD_BYTE, GUARD);
    memset(end, GUARD_BYTE, GUARD);

    gui_fb_init();
    gui_pointer_init();
    gui_fb_mark_dirty({0, 0, 800, 600});
    gui_fb_flush();
    for (int corner = 0; corner < 4; corner++)
        check_pixel(corner & 1 ? 799 : 0, corner & 2 ? 599 : 0, "the first flush");

    // A few flushes an input: each may convert the whole desktop.
    std::vector<gui_rect> drawn;
    int flushes = 0;
    for (int step = 0; step < 48 && flushes < 6 && in.remaining_bytes(); step++) {
        switch (in.ConsumeIntegralInRange(0, 5)) {
        case 0: { // the window manager draws within the screen
            int x = in.ConsumeIntegralInRange(0, 799), y = in.ConsumeIntegralInRange(0, 599);
            gui_rect r = {x, y, in.ConsumeIntegralInRange(0, 800 - x), in.ConsumeIntegralInRange(0, 600 - y)};
            gui_fb_draw_rect(r, in.ConsumeIntegral<uint8_t>());
            drawn.push_back(r);
            break;
        }
        case 1: // and marks what it likes, on the screen or off it
            gui_fb_mark_dirty({in.ConsumeIntegralInRange(-900, 900), in.ConsumeIntegralInRange(-700, 700),
                               in.ConsumeIntegralInRange(-10, 900), in.ConsumeIntegralInRange(-10, 700)});
            break;
        case 2:
            gui_pointer_move(in.ConsumeIntegralInRange<uint16_t>(0, 800),
                             in.ConsumeIntegralInRange<uint16_t>(0, 600));
            break;
        case 3: { // a drag's outline (on the screen) straight onto the display, then repaired
            int x = in.ConsumeIntegralInRange(0, 799), y = in.ConsumeIntegralInRange(0, 599);
            gui_rect r = {x, y, in.ConsumeIntegralInRange(1, 800 - x), in.ConsumeIntegralInRange(1, 600 - y)};
            gui_fb_draw_outline(r);
            gui_fb_mark_dirty(r);
            break;
        }
        case 4:
            krn_vga_set_color(in.ConsumeIntegral<uint8_t>(), in.ConsumeIntegral<uint32_t>());
            break;
        case 5: {
            gui_fb_flush();
            flushes++;
            // Each rectangle's corners, and places the input names.
            for (const gui_rect &r : drawn) {
                int left = r.x < 0 ? 0 : r.x > 799 ? 799 : r.x;
                int top = r.y < 0 ? 0 : r.y > 599 ? 599 : r.y;
                int right = r.x + r.width - 1, bottom = r.y + r.height - 1;
                right = right < 0 ? 0 : right > 799 ? 799 : right;
                bottom = bottom < 0 ? 0 : bottom > 599 ? 599 : bottom;
                check_pixel(left, top, "after a flush");
                check_pixel(right, bottom, "after a flush");
                check_pixel(left, bottom, "after a flush");
                check_pixel(right, top, "after a flush");
            }
            drawn.clear();
            for (int i = 0; i < 8; i++)
                check_pixel(in.ConsumeIntegralInRange(0, 799), in.ConsumeIntegralInRange(0, 599),
                            "after a flush");
            break;
        }
        }
    }
    gui_fb_flush();
    for (size_t i = 0; i < GUARD; i++)
        FUZZ_CHECK(start[-1 - static_cast<ptrdiff_t>(i)] == GUARD_BYTE && end[i] == GUARD_BYTE,
                   "written outside the framebuffer, %zu bytes before its start or after its end", i);
    krn_display = {};
    krn_display_output = {};
    return 0;
}
