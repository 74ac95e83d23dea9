// The flush onto direct-colour displays. The display is memory of the
// benchmark's own: from the first whole 4 MiB above the kernel's image, which
// nothing else uses (outside the image, so that the image's size, which the
// About window shows, stays as it is), mapped one to one as a loader's
// framebuffer is. It is handed to the display's choice as a loader's
// framebuffer record would hand it: the same choice, palette and conversion
// as on a real PC. Afterwards the real display comes back as it was, the
// whole screen flushed to it, so that what follows counts and draws as
// without this.
#include "lib/string.h"

#include "bench/kernel/bench.h"
#include "gui/fb.h"
#include "kernel/display/convert.h"
#include "kernel/core.h"
#include "kernel/paging.h"
#include "kernel/debug.h"
#include "kernel/display/display.h"
#include "kernel/mboot.h"
#include "kernel/vga.h"
#include "lib/printf.h"

extern "C" char krn_link_end[];

uint8_t *bench_display_memory;
uint8_t *bench_copy_memory;

namespace {

constexpr uint32_t REGION = 4 << 20;
constexpr int BACK_BUFFER_BYTES = GUI_SCREEN_WIDTH * GUI_SCREEN_HEIGHT;
constexpr uint32_t UPPER_MEMORY_START = 1 << 20;

uint32_t display_memory;

krn_mboot_info fabricated;

struct channels {
    uint8_t red_position, red_size, green_position, green_size, blue_position, blue_size;
};

// Chooses a direct-colour display of width x height over display_memory,
// through the loader's path, and takes it for the desktop.
void use_direct(uint32_t width, uint32_t height, uint8_t bpp, channels c)
{
    fabricated = {};
    fabricated.flags = KRN_MBOOT_FLAG_FRAMEBUFFER;
    fabricated.framebuffer_addr = display_memory;
    fabricated.framebuffer_width = width;
    fabricated.framebuffer_height = height;
    fabricated.framebuffer_pitch = width * ((bpp + 7u) / 8);
    fabricated.framebuffer_bpp = bpp;
    fabricated.framebuffer_type = KRN_MBOOT_FRAMEBUFFER_RGB;
    fabricated.framebuffer_red_position = c.red_position;
    fabricated.framebuffer_red_size = c.red_size;
    fabricated.framebuffer_green_position = c.green_position;
    fabricated.framebuffer_green_size = c.green_size;
    fabricated.framebuffer_blue_position = c.blue_position;
    fabricated.framebuffer_blue_size = c.blue_size;
    krn_core_mboot_info = &fabricated;
    krn_vga_init(); // the choice, then the palette into the conversion table
    gui_fb_init();
}

void flush_whole_screen()
{
    gui_fb_mark_dirty({0, 0, GUI_SCREEN_WIDTH, GUI_SCREEN_HEIGHT});
    gui_fb_flush();
}

// A hash of the display's memory: bytes for the displays that had it so
// first, words for the larger ones, which are too many bytes to take one
// at a time.
uint32_t hash_display(int bytes, bool by_words)
{
    const uint8_t *shown = reinterpret_cast<const uint8_t *>(uintptr_t{display_memory});
    uint32_t h = 2166136261u;
    if (by_words) {
        for (int i = 0; i < bytes; i += 4) {
            uint32_t word;
            memcpy(&word, shown + i, 4);
            h = (h ^ word) * 16777619u;
        }
        return h;
    }
    for (int i = 0; i < bytes; i++)
        h = (h ^ shown[i]) * 16777619u;
    return h;
}

} // namespace

bool bench_memory_init()
{
    const krn_mboot_info *info = krn_core_mboot_info;
    uint32_t image_end = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(krn_link_end));
    display_memory = (image_end + REGION - 1) / REGION * REGION;
    uint64_t bytes = uint64_t{BENCH_DISPLAY_BYTES} + BENCH_COPY_BYTES;
    if (!(info->flags & KRN_MBOOT_FLAG_MEMORY) ||
        display_memory + bytes > UPPER_MEMORY_START + uint64_t{info->mem_upper} * 1024) {
        krn_debug_printf("bench: no memory above the image for its own displays\n");
        return false;
    }
    krn_paging_map_range(display_memory, bytes);
    bench_display_memory = reinterpret_cast<uint8_t *>(uintptr_t{display_memory});
    bench_copy_memory = bench_display_memory + BENCH_DISPLAY_BYTES;
    return true;
}

void bench_use_direct_display(uint32_t width, uint32_t height, uint8_t bpp)
{
    use_direct(width, height, bpp, {16, 8, 8, 8, 0, 8});
}

void bench_direct_flush()
{
    struct display {
        uint32_t width, height;
        uint8_t bpp;
        channels c;
        const char *scaled;
        uint32_t scale;
        int goal_percent;
        bool hash_words;
    };
    static const display displays[] = {
        {800, 600, 32, {16, 8, 8, 8, 0, 8}, "", 1, 150, false},
        {1600, 1200, 32, {16, 8, 8, 8, 0, 8}, ", scaled 2x", 2, 0, false},
        {800, 600, 16, {11, 5, 5, 6, 0, 5}, "", 1, 0, false},
        {3840, 2160, 32, {16, 8, 8, 8, 0, 8}, ", scaled 3x", 3, 0, true},
        {3200, 2400, 32, {16, 8, 8, 8, 0, 8}, ", scaled 4x", 4, 0, true},
        {800, 600, 24, {16, 8, 8, 8, 0, 8}, "", 1, 0, true},
    };
    const krn_mboot_info *real_info = krn_core_mboot_info;
    // What is shown now, back afterwards as it was.
    gui_fb_flush();
    krn_display_info real = krn_display;
    krn_display_driver real_output = krn_display_output;
    static uint32_t real_table[KRN_CONVERT_COLORS];
    memcpy(real_table, krn_convert_table, sizeof real_table);

    for (const display &d : displays) {
        use_direct(d.width, d.height, d.bpp, d.c);
        if (krn_display.scale != d.scale || krn_display.type != KRN_MBOOT_FRAMEBUFFER_RGB) {
            krn_debug_printf("bench: the %ux%u display was not taken as direct colour\n",
                             d.width, d.height);
            continue; // no line: the harness sees it missing
        }
        int bytes = static_cast<int>(d.width * d.height * (d.bpp / 8u));
        char what[96], floor_name[64];
        snprintf(what, sizeof what,
                 "flush of the whole screen to a %ux%u display at %u bits a pixel%s", d.width,
                 d.height, d.bpp, d.scaled);
        snprintf(floor_name, sizeof floor_name, "rep movsd of the %d bytes it writes", bytes);
        bench_report(what, bench_count(flush_whole_screen), bench_copy_floor(bytes), floor_name,
                     d.goal_percent);
        // The converted pixels themselves, which the hash of the palette
        // indices after each report cannot show.
        krn_debug_printf("Pixels: %s, the display's memory|%08x\n", what,
                         hash_display(bytes, d.hash_words));
        // The same again, when nothing of it has changed.
        snprintf(what, sizeof what, "flush of the whole screen again, unchanged, %ux%u at %u bits%s",
                 d.width, d.height, d.bpp, d.scaled);
        bench_report(what, bench_count(flush_whole_screen), bench_copy_floor(BACK_BUFFER_BYTES),
                     "rep movsd of the picture's 480000 bytes");
    }

    krn_core_mboot_info = real_info;
    krn_display = real;
    krn_display_output = real_output;
    memcpy(krn_convert_table, real_table, sizeof real_table);
    gui_fb_init();
    flush_whole_screen();
}
