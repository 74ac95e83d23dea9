// The main loop: takes one event at a time from the queue and hands it to a
// window; when the queue runs empty it shows what changed and halts until
// the next interrupt. A pointer down captures the window under it, which
// then gets the moves and the up wherever the pointer goes.
#include "gui/main.h"

#include "gui/fb.h"
#include "gui/pointer.h"
#include "gui/status.h"
#include "gui/wm.h"
#include "kernel/debug.h"
#include "kernel/event.h"
#include "kernel/timer.h"
#include "lib/cpu.h"

namespace {

gui_window *captured;

void dispatch(krn_event event)
{
    uint16_t x = event.data & 0xFFFF, y = event.data >> 16;
    switch (event.type) {
    case KRN_EVENT_NONE:
        break;
    case KRN_EVENT_POINTER_MOVE:
        gui_pointer_move(x, y);
        if (captured)
            gui_window_on_pointer_move(captured, event);
        break;
    case KRN_EVENT_POINTER_DOWN:
        gui_pointer_move(x, y);
        if (gui_window *w = gui_wm_find_window(x, y)) {
            // Raised before its widgets see the press.
            gui_wm_raise_window(w);
            gui_window_on_pointer_down(w, event);
            captured = w;
        }
        break;
    case KRN_EVENT_POINTER_UP:
        gui_pointer_move(x, y);
        if (captured)
            gui_window_on_pointer_up(captured, event);
        captured = nullptr;
        break;
    case KRN_EVENT_POINTER_ALT:
        gui_pointer_move(x, y);
        if (gui_window *w = gui_wm_find_window(x, y); w && !captured)
            gui_window_on_pointer_alt(w, event);
        break;
    case KRN_EVENT_KEY_DOWN:
        if (gui_window *w = gui_wm_top_window(); w && w->on_key_down)
            w->on_key_down(w, event);
        break;
    case KRN_EVENT_KEY_UP:
        if (gui_window *w = gui_wm_top_window(); w && w->on_key_up)
            w->on_key_up(w, event);
        break;
    case KRN_EVENT_TICK:
        gui_wm_on_tick();
        break;
    }
}

} // namespace

void gui_main()
{
    gui_fb_init();
    gui_pointer_init();
    gui_wm_init();
    gui_fb_flush();
    krn_debug_status_cb = gui_status_set_alert;

    for (;;) {
        // Handle everything queued, show the result once, and halt only when
        // nothing came in meanwhile.
        krn_event event;
        while (krn_event_count() != 0) {
            while (krn_event_pop(&event) == 0)
                dispatch(event);
            gui_fb_flush();
        }
        krn_timer_is_cpu_idle = 1;
        cpu_hlt();
        krn_timer_is_cpu_idle = 0;
    }
}
