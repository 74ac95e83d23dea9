// Driving an application's window as the main loop would: an empty desktop
// to start from, and pointer events at window-local places.
#pragma once

#include "gui/fb.h"
#include "gui/window.h"
#include "gui/wm.h"

// The desktop after start-up with every application window closed.
inline void empty_desktop()
{
    gui_wm_init();
    while (gui_wm_windows[0])
        gui_wm_remove_window(gui_wm_windows[0]);
}

// A pointer event at a window-local place, as the queue holds it: the
// screen position, y above x.
inline krn_event window_pointer(const gui_window *w, krn_event_type type, int x, int y)
{
    x += w->rect.x, y += w->rect.y;
    return {type, static_cast<uint32_t>(y) << 16 | static_cast<uint32_t>(x)};
}

inline void press_at(gui_window *w, int x, int y)
{
    gui_window_on_pointer_down(w, window_pointer(w, KRN_EVENT_POINTER_DOWN, x, y));
}

inline void move_to(gui_window *w, int x, int y)
{
    gui_window_on_pointer_move(w, window_pointer(w, KRN_EVENT_POINTER_MOVE, x, y));
}

inline void release_at(gui_window *w, int x, int y)
{
    gui_window_on_pointer_up(w, window_pointer(w, KRN_EVENT_POINTER_UP, x, y));
}

inline void click_at(gui_window *w, int x, int y)
{
    press_at(w, x, y);
    release_at(w, x, y);
}

// What the screen shows at a window-local place.
inline uint8_t &screen_pixel(const gui_window *w, int x, int y)
{
    return gui_fb_pixels[(w->rect.y + y) * GUI_SCREEN_WIDTH + w->rect.x + x];
}
