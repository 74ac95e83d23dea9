// Calendar's month step: a click on an arrow draws the 42 day cells and the
// heading afresh and recomposes each of them into the back buffer, against
// copying the bytes of those rectangles once, as they are repainted.
#include "apps/apps.h"
#include "bench/bench.h"
#include "gui/wm.h"
#include "tests/host/runtime.h"

namespace {

constexpr gui_rect HEADING = {33, 23, 166, 34};
constexpr gui_rect NEXT_INSIDE = {199, 24, 32, 32}, PREV_INSIDE = {1, 24, 32, 32};
constexpr int CELL = 32;

uint8_t copy[800 * 600];

void click(gui_window *w, gui_rect r)
{
    int x = w->rect.x + r.x + r.width / 2, y = w->rect.y + r.y + r.height / 2;
    gui_window_on_pointer_down(w, event_at(KRN_EVENT_POINTER_DOWN, x, y));
    gui_window_on_pointer_up(w, event_at(KRN_EVENT_POINTER_UP, x, y));
}

} // namespace

int main()
{
    start_desktop();
    gui_run_app(&app_calendar);
    gui_window *calendar = gui_wm_top_window();

    // What one step copies into the back buffer: the window is alone on the
    // desktop, so each rectangle once; the arrow clicked twice, on its press
    // and on its release.
    int bytes = 2 * area(NEXT_INSIDE) + area(HEADING) + 42 * CELL * CELL;
    // Forth and back, so that the month never reaches an end of the range.
    report("a Calendar month step: 42 day cells and the heading", "memcpy of what it repaints",
           ratio([&] {
               click(calendar, NEXT_INSIDE);
               click(calendar, PREV_INSIDE);
           },
                 [&] {
                     vos_memcpy(copy, display_pixels, bytes);
                     vos_memcpy(copy, display_pixels, bytes);
                 }),
           0);
}
