// The flush onto a direct-colour display, against the floor of the same
// work: the system's own memcpy of the bytes the flush writes to the
// display. At 1x each pixel is one table lookup more than a copy; scaled 2x
// each converted line is copied once more.
#include <string.h>

#include "bench/bench.h"
#include "gui/fb.h"
#include "gui/pointer.h"
#include "kernel/display.h"
#include "kernel/mboot.h"
#include "kernel/vga.h"
#include "tests/host/runtime.h"

namespace {

// 1600x1200 at 32 bits; static, so that its address fits the boot
// information's 32 bits.
uint32_t display_memory[1600 * 1200];
uint32_t floor_source[1600 * 1200];

void start_direct(uint32_t width, uint32_t height)
{
    static krn_mboot_info info;
    info = {};
    info.flags = KRN_MBOOT_FLAG_FRAMEBUFFER;
    info.framebuffer_addr = reinterpret_cast<uintptr_t>(display_memory);
    info.framebuffer_width = width, info.framebuffer_height = height;
    info.framebuffer_pitch = width * 4, info.framebuffer_bpp = 32;
    info.framebuffer_type = KRN_MBOOT_FRAMEBUFFER_RGB;
    info.framebuffer_red_position = 16, info.framebuffer_red_size = 8;
    info.framebuffer_green_position = 8, info.framebuffer_green_size = 8;
    info.framebuffer_blue_position = 0, info.framebuffer_blue_size = 8;
    krn_core_mboot_info = &info;
    krn_vga_init();
    gui_fb_init();
    gui_pointer_init();
    for (int i = 0; i < 800 * 600; i++)
        gui_fb_pixels[i] = static_cast<uint8_t>(i * 7 + i / 800);
}

} // namespace

int main()
{
    start_direct(800, 600);
    report("flush of the whole screen to an 800x600 display at 32 bits a pixel",
           "memcpy of the 1920000 bytes it writes",
           ratio([] {
               gui_fb_mark_dirty({0, 0, 800, 600});
               gui_fb_flush();
           },
                 [] { vos_memcpy(display_memory, floor_source, 800 * 600 * 4); }),
           1.5);

    start_direct(1600, 1200);
    report("flush of the whole screen to a 1600x1200 display at 32 bits a pixel, scaled 2x",
           "memcpy of the 7680000 bytes it writes",
           ratio([] {
               gui_fb_mark_dirty({0, 0, 800, 600});
               gui_fb_flush();
           },
                 [] { vos_memcpy(display_memory, floor_source, 1600 * 1200 * 4); }),
           0);
}
