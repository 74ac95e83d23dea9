// The flush onto direct-colour displays. The display is memory of the
// benchmark's own: the first whole 4 MiB above the kernel's image, which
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

namespace {

constexpr uint32_t LARGEST_BYTES = 2 * GUI_SCREEN_WIDTH * 2 * GUI_SCREEN_HEIGHT * 4;
constexpr uint32_t REGION = 4 << 20;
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

} // namespace

void bench_direct_flush()
{
    struct display {
        uint32_t width, height;
        uint8_t bpp;
        channels c;
        const char *scaled;
        int goal_percent;
    };
    static const display displays[] = {
        {800, 600, 32, {16, 8, 8, 8, 0, 8}, "", 150},
        {1600, 1200, 32, {16, 8, 8, 8, 0, 8}, ", scaled 2x", 0},
        {800, 600, 16, {11, 5, 5, 6, 0, 5}, "", 0},
    };
    const krn_mboot_info *real_info = krn_core_mboot_info;
    uint32_t image_end = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(krn_link_end));
    display_memory = (image_end + REGION - 1) / REGION * REGION;
    if (!(real_info->flags & KRN_MBOOT_FLAG_MEMORY) ||
        display_memory + uint64_t{LARGEST_BYTES} >
            UPPER_MEMORY_START + uint64_t{real_info->mem_upper} * 1024) {
        krn_debug_printf("bench: no memory above the image for a direct-colour display\n");
        return;
    }
    krn_paging_map_range(display_memory, LARGEST_BYTES);
    // What is shown now, back afterwards as it was.
    gui_fb_flush();
    krn_display_info real = krn_display;
    krn_display_driver real_output = krn_display_output;
    static uint32_t real_table[KRN_CONVERT_COLORS];
    memcpy(real_table, krn_convert_table, sizeof real_table);

    for (const display &d : displays) {
        use_direct(d.width, d.height, d.bpp, d.c);
        if (krn_display.scale * GUI_SCREEN_WIDTH != d.width || krn_display.type != KRN_MBOOT_FRAMEBUFFER_RGB) {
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
        const uint8_t *shown = reinterpret_cast<const uint8_t *>(uintptr_t{display_memory});
        uint32_t h = 2166136261u;
        for (int i = 0; i < bytes; i++)
            h = (h ^ shown[i]) * 16777619u;
        krn_debug_printf("Pixels: %s, the display's memory|%08x\n", what, h);
    }

    krn_core_mboot_info = real_info;
    krn_display = real;
    krn_display_output = real_output;
    memcpy(krn_convert_table, real_table, sizeof real_table);
    gui_fb_init();
    flush_whole_screen();
}
