// The main loop: takes one event at a time from the queue, moves the pointer
// with the mouse, and when the queue runs empty shows what changed and halts
// until the next interrupt. For now the screen is the bare desktop.
#include "gui/main.h"

#include "gui/fb.h"
#include "gui/pointer.h"
#include "kernel/event.h"
#include "kernel/timer.h"
#include "lib/cpu.h"

namespace {

constexpr gui_rect desktop_rect = {0, 0, 736, 576};
constexpr gui_color DESKTOP_COLOR = 3;

bool is_pointer_event(krn_event_type type)
{
    return type >= KRN_EVENT_POINTER_MOVE && type <= KRN_EVENT_POINTER_ALT;
}

} // namespace

void gui_main()
{
    gui_fb_init();
    gui_pointer_init();
    gui_fb_draw_rect(desktop_rect, DESKTOP_COLOR);
    gui_fb_mark_dirty({0, 0, GUI_SCREEN_WIDTH, GUI_SCREEN_HEIGHT});
    gui_fb_flush();

    for (;;) {
        krn_event event;
        if (krn_event_pop(&event) == 0) {
            if (is_pointer_event(event.type))
                gui_pointer_move(event.data & 0xFFFF, event.data >> 16);
            continue;
        }
        gui_fb_flush();
        krn_timer_is_cpu_idle = 1;
        cpu_hlt();
        krn_timer_is_cpu_idle = 0;
    }
}
