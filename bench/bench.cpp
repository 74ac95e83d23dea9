// The shared pieces of the benchmark programs (bench.h).
#include "bench/bench.h"

#include <stdio.h>

#include <algorithm>
#include <chrono>

#include "gui/main.h"
#include "gui/wm.h"
#include "kernel/display.h"
#include "kernel/mboot.h"
#include "tests/host/fake_cpu.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Averages over the whole batch, so the two clock reads are spread across all repeats.
double seconds_for(const std::function<void()> &work, int repeats)
{
    auto start = clock_type::now();
    for (int i = 0; i < repeats; i++)
        work();
    return std::chrono::duration<double>(clock_type::now() - start).count() / repeats;
}

// Thrown by the halt hook to unwind out of gui_main.
struct loop_halted {};

} // namespace

uint8_t display_pixels[800 * 600];

double ratio(const std::function<void()> &work, const std::function<void()> &floor)
{
    int repeats = 1;
    // The batch doubles until the floor fills 20 ms: a floor of 1 ms a run ends at 32 repeats.
    // Work then runs the same number of times.
    while (seconds_for(floor, repeats) * repeats < 0.02)
        repeats *= 2;
    std::vector<double> work_times, floor_times;
    for (int round = 0; round < 21; round++) {
        work_times.push_back(seconds_for(work, repeats));
        floor_times.push_back(seconds_for(floor, repeats));
    }
    std::sort(work_times.begin(), work_times.end());
    std::sort(floor_times.begin(), floor_times.end());
    // With 21 sorted rounds, index 10 is the exact middle.
    return work_times[work_times.size() / 2] / floor_times[floor_times.size() / 2];
}

void report(const char *what, const char *floor, double value, double goal)
{
    printf("%-58s %5.2f x %s", what, value, floor);
    if (goal > 0)
        printf(" (goal <= %.1f)", goal);
    printf("\n");
}

krn_event event_at(krn_event_type type, int x, int y)
{
    // The uint16_t cast keeps a negative x out of y's half: (-1, 2) packs to 0x0002FFFF.
    return {type, static_cast<uint32_t>(y) << 16 | static_cast<uint16_t>(x)};
}

int area(gui_rect r)
{
    return gui_rect_is_empty(r) ? 0 : r.width * r.height;
}

void start_desktop()
{
    // Static because krn_core_mboot_info still points to it after the return.
    static krn_mboot_info info;
    info.flags = KRN_MBOOT_FLAG_FRAMEBUFFER;
    info.framebuffer_addr = reinterpret_cast<uintptr_t>(display_pixels);
    info.framebuffer_pitch = info.framebuffer_width = 800;
    info.framebuffer_height = 600;
    info.framebuffer_bpp = 8;
    krn_core_mboot_info = &info;
    krn_display_init();
    machine.on_hlt = [] { throw loop_halted(); };
    try {
        gui_main();
    } catch (const loop_halted &) {
    }
    // Unhooked so that later halts no longer throw.
    machine.on_hlt = nullptr;
}

int repaint_bytes(gui_rect r)
{
    int bytes = area(r);
    // Overlapping windows each count in full: 100 pixels under two windows cost 300 bytes. Empty
    // slots are skipped.
    for (gui_window *w : gui_wm_windows)
        if (w)
            bytes += area(gui_rect_clip(r, w->rect));
    return bytes;
}
