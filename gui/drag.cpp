// Window dragging. The window stays put while only an outline of its future
// place follows the pointer; the outline lives on the display alone, so the
// flush erases it (through the dirty rectangle) before each copy and draws
// it again after.
#include "gui/drag.h"

#include "gui/fb.h"
#include "gui/wm.h"

namespace {

gui_window *drag_window;
int drag_origin_x, drag_origin_y;
int drag_current_x, drag_current_y;
gui_rect drag_origin_rect;
int drag_outline_drawn;
gui_rect drag_outline_rect;

// Where the window would land now: moved with the pointer, kept inside the
// desktop area.
gui_rect drag_target_rect()
{
    gui_rect moved = gui_rect_translate(drag_origin_rect, drag_current_x - drag_origin_x,
                                        drag_current_y - drag_origin_y);
    return gui_rect_limit(moved, gui_wm_container);
}

} // namespace

void gui_drag_start(gui_window *w, krn_event event)
{
    drag_origin_x = drag_current_x = event.data & 0xFFFF;
    drag_origin_y = drag_current_y = event.data >> 16;
    drag_origin_rect = w->rect;
    drag_window = w;
    drag_outline_drawn = 0;
}

void gui_drag_move(krn_event event)
{
    if (!drag_window)
        return;
    drag_current_x = event.data & 0xFFFF;
    drag_current_y = event.data >> 16;
    // At x = 800 or y = 600 the pointer is off the screen and its move marks
    // nothing dirty; the outline must still follow, so its old place is
    // marked here, which the flush then repaints before drawing the new one.
    if (!drag_outline_drawn)
        return;
    // The size never changes, so the corner tells whether it moves.
    gui_rect target = drag_target_rect();
    if (target.x != drag_outline_rect.x || target.y != drag_outline_rect.y)
        gui_fb_mark_dirty(drag_outline_rect);
}

void gui_drag_end()
{
    if (!drag_window)
        return;
    gui_rect target = drag_target_rect();
    drag_window->rect = target;
    drag_window = nullptr;
    // The old place without the window, then the new one with it on top. The
    // last outline goes with the next flush.
    gui_wm_render_desktop_region(drag_origin_rect, nullptr);
    gui_wm_render_desktop_region(target, nullptr);
}

void gui_drag_clear_outline()
{
    if (drag_outline_drawn) {
        gui_fb_mark_dirty(drag_outline_rect);
        drag_outline_drawn = 0;
    }
}

void gui_drag_draw_outline()
{
    if (drag_window) {
        drag_outline_rect = drag_target_rect();
        gui_fb_draw_outline(drag_outline_rect);
        drag_outline_drawn = 1;
    }
}
