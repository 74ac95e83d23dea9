// Using an application window as the main loop would: a fresh desktop, the
// pointer at window-local points, and the status line read back from the
// back buffer through the font.
#pragma once

#include <string>

#include "gui/fb.h"
#include "gui/wm.h"
#include "tests/host/fake_cpu.h"
#include "tests/host/glyph_reader.h"

// The window manager started again with no window open.
inline void fresh_desktop()
{
    reset_machine();
    gui_wm_init();
    while (gui_wm_windows[0])
        gui_wm_remove_window(gui_wm_windows[0]);
}

inline krn_event window_event(const gui_window *w, krn_event_type type, int x, int y)
{
    return {type, static_cast<uint32_t>(w->rect.y + y) << 16 | static_cast<uint32_t>(w->rect.x + x)};
}

inline void pointer_down(gui_window *w, int x, int y)
{
    gui_window_on_pointer_down(w, window_event(w, KRN_EVENT_POINTER_DOWN, x, y));
}

inline void pointer_move(gui_window *w, int x, int y)
{
    gui_window_on_pointer_move(w, window_event(w, KRN_EVENT_POINTER_MOVE, x, y));
}

inline void pointer_up(gui_window *w, int x, int y)
{
    gui_window_on_pointer_up(w, window_event(w, KRN_EVENT_POINTER_UP, x, y));
}

inline void click(gui_window *w, int x, int y)
{
    pointer_down(w, x, y);
    pointer_up(w, x, y);
}

inline uint8_t window_pixel(const gui_window *w, int x, int y)
{
    return w->surface->pixels[y * w->surface->stride + x];
}

// What the back buffer shows at a screen point.
inline uint8_t screen_pixel(int x, int y)
{
    return gui_fb_surface.pixels[y * gui_fb_surface.stride + x];
}

inline std::string status_text()
{
    return text_at(&gui_fb_surface, 8, 580, &fonts[0], 90, 0, 7, true);
}
