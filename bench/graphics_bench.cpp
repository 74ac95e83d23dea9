// Drawing benchmarks, each a ratio against the floor of the same work done
// by the system's own memset or memcpy: a fill or copy cannot be cheaper than
// writing its bytes once. Work and floor run alternately, and the medians of
// several rounds are compared, so a busy machine slows both alike.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include "data/images.h"
#include "gui/fb.h"
#include "gui/pointer.h"
#include "gui/surface.h"
#include "tests/host/runtime.h"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_for(const std::function<void()> &work, int repeats)
{
    auto start = clock_type::now();
    for (int i = 0; i < repeats; i++)
        work();
    return std::chrono::duration<double>(clock_type::now() - start).count() / repeats;
}

// The median time of one run of each, measured in alternating rounds.
double ratio(const std::function<void()> &work, const std::function<void()> &floor)
{
    int repeats = 1;
    while (seconds_for(floor, repeats) * repeats < 0.01)
        repeats *= 2;
    std::vector<double> work_times, floor_times;
    for (int round = 0; round < 15; round++) {
        work_times.push_back(seconds_for(work, repeats));
        floor_times.push_back(seconds_for(floor, repeats));
    }
    std::sort(work_times.begin(), work_times.end());
    std::sort(floor_times.begin(), floor_times.end());
    return work_times[work_times.size() / 2] / floor_times[floor_times.size() / 2];
}

void report(const char *what, const char *floor, double value, double goal)
{
    printf("%-58s %5.2f x %s", what, value, floor);
    if (goal > 0)
        printf(" (goal <= %.1f)", goal);
    printf("\n");
}

uint8_t desktop_pixels[736 * 576];
uint8_t display_pixels[800 * 600];
uint8_t text_pixels[720 * 16];

} // namespace

int main()
{
    gui_surface desktop = {{736, 576}, 736, desktop_pixels};
    report("pattern fill of the 736x576 desktop, 32x32 pattern", "memset of its bytes",
           ratio([&] { gui_surface_draw_pattern_abs(&desktop, {0, 0, 736, 576}, &bitmap_pattern_2, 3, 1); },
                 [&] { vos_memset(desktop_pixels, 3, sizeof desktop_pixels); }),
           2.0);

    gui_surface display = {{800, 600}, 800, display_pixels};
    gui_fb_vram_surface = &display;
    gui_pointer_init();
    report("flush of the whole screen to an 800-pixel pitch", "memcpy of its bytes",
           ratio([] {
               gui_fb_mark_dirty({0, 0, 800, 600});
               gui_fb_flush();
           },
                 [] { vos_memcpy(display_pixels, gui_fb_pixels, sizeof display_pixels); }),
           1.2);

    gui_surface line = {{720, 16}, 720, text_pixels};
    static const char text[] = "The quick brown fox jumps over the lazy dog; "
                               "PACK MY BOX WITH FIVE DOZEN LIQUOR JUGS 01234";
    static_assert(sizeof text - 1 == 90);
    report("a 90-character line of the 8x16 font", "filling its 720x16 cells",
           ratio([&] { gui_surface_draw_str(&line, 0, 0, &fonts[0], text, 0, 7); },
                 [&] { gui_surface_draw_rect(&line, {0, 0, 720, 16}, 7); }),
           0);
    return 0;
}
