// Drawing and composition benchmarks, each a ratio against the floor of the
// same work done by the system's own memset or memcpy: a fill or copy cannot
// be cheaper than writing its bytes once. Work and floor run alternately, and
// the medians of several rounds are compared, so a busy machine slows both
// alike.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "data/images.h"
#include "gui/drag.h"
#include "gui/fb.h"
#include "gui/main.h"
#include "gui/pointer.h"
#include "gui/surface.h"
#include "gui/wm.h"
#include "kernel/event.h"
#include "kernel/mboot.h"
#include "tests/host/fake_cpu.h"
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
    while (seconds_for(floor, repeats) * repeats < 0.02)
        repeats *= 2;
    std::vector<double> work_times, floor_times;
    for (int round = 0; round < 21; round++) {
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
// Static, so that its address fits the boot information's 32 bits.
uint8_t display_pixels[800 * 600];
uint8_t text_pixels[720 * 16];

krn_event event_at(krn_event_type type, int x, int y)
{
    return {type, static_cast<uint32_t>(y) << 16 | static_cast<uint16_t>(x)};
}

int area(gui_rect r)
{
    return gui_rect_is_empty(r) ? 0 : r.width * r.height;
}

// A framed window as an application makes one.
struct bench_window {
    std::vector<uint8_t> pixels;
    gui_surface surface;
    gui_window window = {};
    gui_widget title_bar = {}, close_button = {};
    gui_widget *widgets[2];

    bench_window(int width, int height, const char *title)
        : pixels(width * height), surface{{width, height}, width, pixels.data()}
    {
        window.surface = &surface;
        window.title = title;
        window.bg_color = 7;
        window.widgets = widgets;
        window.widget_capacity = 2;
        gui_window_init_frame(&window, &title_bar, &close_button);
    }
};

struct loop_halted {};

// The desktop as the main loop leaves it at its first idle halt, on a display
// in memory.
void start_desktop()
{
    static krn_mboot_info info;
    info.framebuffer_addr = reinterpret_cast<uintptr_t>(display_pixels);
    info.framebuffer_pitch = 800;
    info.framebuffer_bpp = 8;
    krn_core_mboot_info = &info;
    machine.on_hlt = [] { throw loop_halted(); };
    try {
        gui_main();
    } catch (const loop_halted &) {
    }
    machine.on_hlt = nullptr;
}

// The bytes the repaint of a screen rectangle from the background up writes
// into the back buffer: the wallpaper, then each window's part of it.
int repaint_bytes(gui_rect r)
{
    int bytes = area(r);
    for (gui_window *w : gui_wm_windows)
        if (w)
            bytes += area(gui_rect_clip(r, w->rect));
    return bytes;
}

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

    // Ten windows over the desktop: eight of 240x160 in a cascade, then two
    // of 325x222, the upper one (b) covering part of the lower one (a).
    // From here on the back buffer is the window system's own.
    start_desktop();
    static const char *const names[] = {"One", "Two", "Three", "Four",
                                        "Five", "Six", "Seven", "Eight"};
    std::vector<std::unique_ptr<bench_window>> windows;
    for (int i = 0; i < 8; i++) {
        windows.push_back(std::make_unique<bench_window>(240, 160, names[i]));
        windows.back()->window.rect = {20 + 60 * i, 20 + 45 * i, 240, 160};
        gui_wm_add_window(&windows.back()->window);
    }
    bench_window a(325, 222, "Lower"), b(325, 222, "Upper");
    b.window.rect = gui_rect_translate(a.window.rect, 60, 40);
    gui_wm_add_window(&a.window);
    gui_wm_add_window(&b.window);

    // Each call raises whichever of the two lies second, so every raise is of
    // a 325x222 window under the other and recomposes its rectangle. Also in
    // the work, as in every raise: both title bars redrawn, the status line
    // cleared. What reaches the back buffer is the raised window whole and
    // the lowered one's title bar and close button, which turn grey.
    constexpr int raised_bytes = 325 * 222 + (325 - 23) * 24 + 24 * 24;
    static uint8_t source[raised_bytes];
    report("raising a 325x222 window from under another", "memcpy of the bytes it changes",
           ratio([] { gui_wm_raise_window(gui_wm_windows[1]); },
                 [] { vos_memcpy(gui_fb_pixels, source, sizeof source); }),
           1.5);

    // A drag of a's title bar by (40, 30) and, the next time, back; a is on
    // top, as the press on its title bar leaves it. Either way the end
    // repaints the same two rectangles from the background up, and a's part
    // of them is the same wherever it stands, so one count serves both.
    gui_wm_raise_window(&a.window);
    gui_rect home = a.window.rect, away = gui_rect_translate(home, 40, 30);
    int drag_bytes = repaint_bytes(home) + repaint_bytes(away);
    constexpr int BACK_BUFFER = sizeof gui_fb_pixels;
    static uint8_t drag_source[BACK_BUFFER];
    bool there = false;
    report("ending a drag of that window by (40, 30), ten windows", "memcpy of the bytes repainted",
           ratio([&] {
               int dx = there ? -40 : 40, dy = there ? -30 : 30;
               int x = a.window.rect.x + 50, y = a.window.rect.y + 10;
               gui_drag_start(&a.window, event_at(KRN_EVENT_POINTER_DOWN, x, y));
               gui_drag_move(event_at(KRN_EVENT_POINTER_MOVE, x + dx, y + dy));
               gui_drag_end();
               there = !there;
           },
                 [&] {
                     // In pieces of the back buffer's size, should they be more.
                     for (int left = drag_bytes; left > 0; left -= BACK_BUFFER)
                         vos_memcpy(gui_fb_pixels, drag_source, std::min(left, BACK_BUFFER));
                 }),
           0);

    // A burst of pointer moves out along a diagonal and back, then one flush.
    // What is measured is not gui_main itself: it cannot be made to take
    // 1,000 moves before one flush here, since the queue holds 31, consecutive
    // moves merge in it, and the loop flushes each time it runs empty. So each
    // move is pushed and popped on its own, as when every interrupt lands
    // while the loop dispatches, and then gets what the loop's dispatch gives
    // a move while no window holds the pointer: gui_pointer_move. The flush
    // copies the rectangle enclosing every place the pointer left; the path
    // ends where it began, so those are the places it visits.
    gui_fb_flush(); // what the raises and drags left dirty
    constexpr int MOVES = 1000;
    static krn_event moves[MOVES];
    for (int i = 0; i < MOVES; i++) {
        int step = i < MOVES / 2 ? i + 1 : MOVES - 1 - i;
        moves[i] = event_at(KRN_EVENT_POINTER_MOVE, 200 + step * 4 / 5, 150 + step * 14 / 25);
    }
    gui_pointer_move(200, 150);
    gui_fb_flush();
    gui_rect swept = {0, 0, 0, 0};
    for (krn_event e : moves)
        swept = gui_rect_enclose(swept, {static_cast<int>(e.data & 0xFFFF), static_cast<int>(e.data >> 16),
                                         gui_pointer_rect.width, gui_pointer_rect.height});
    swept = gui_rect_clip(swept, {0, 0, GUI_SCREEN_WIDTH, GUI_SCREEN_HEIGHT});
    int swept_bytes = area(swept);
    report("1,000 pointer moves through the queue, one flush", "memcpy of the bytes flushed",
           ratio([] {
               krn_event e;
               for (krn_event move : moves) {
                   krn_event_push(move.type, move.data);
                   krn_event_pop(&e);
                   gui_pointer_move(e.data & 0xFFFF, e.data >> 16);
               }
               gui_fb_flush();
           },
                 [&] { vos_memcpy(display_pixels, gui_fb_pixels, swept_bytes); }),
           0);
    return 0;
}
