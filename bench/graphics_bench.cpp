// Drawing and composition benchmarks, each a ratio against the floor of the
// same work done by the system's own memset or memcpy: a fill or copy cannot
// be cheaper than writing its bytes once.
#include <algorithm>
#include <memory>
#include <vector>

#include "bench/bench.h"
#include "data/images.h"
#include "gui/drag.h"
#include "gui/fb.h"
#include "gui/main.h"
#include "gui/pointer.h"
#include "gui/surface.h"
#include "gui/wm.h"
#include "kernel/event.h"
#include "tests/host/runtime.h"

namespace {

uint8_t desktop_pixels[736 * 576];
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
