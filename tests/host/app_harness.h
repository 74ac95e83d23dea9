// Using an application window as the main loop would: a fresh desktop, the
// application open alone on it, another window to cover it with, the
// pointer and keys at window-local points, ticks to every open window,
// pixels and the status line read back from the back buffer, and the
// system's generator as a model.
#pragma once

#include <stdint.h>

#include <string>

#include "gui/fb.h"
#include "gui/main.h"
#include "gui/window.h"
#include "gui/wm.h"
#include "tests/host/fake_cpu.h"
#include "tests/host/glyph_reader.h"

// The window manager started again with no window open. The machine is
// left as it is, so a test sets up its devices first.
inline void fresh_desktop()
{
    gui_wm_init();
    while (gui_wm_windows[0])
        gui_wm_remove_window(gui_wm_windows[0]);
}

// A fresh machine and desktop, with the application's window open alone
// on it. The application keeps its state from earlier tests: it is set up
// at its first start only.
inline void open_alone(gui_app *app)
{
    reset_machine();
    fresh_desktop();
    gui_run_app(app);
}

// A small framed window that another application's would be; adding it to
// the window manager puts it on top.
inline gui_window *other_window()
{
    static uint8_t pixels[100 * 60];
    static gui_surface surface;
    static gui_widget frame[2], *frame_widgets[2];
    static gui_window other = {};
    if (!other.surface)
        gui_window_init(&other, &surface, pixels, {100, 60}, "Other", 0, frame_widgets, 2, &frame[0],
                        &frame[1]);
    return &other;
}

// The stack filled to its ten places with small framed windows, as ten other
// applications' would fill it, each further down and to the right than the
// one before; the last one is on top and active.
inline void fill_stack()
{
    constexpr int WIDTH = 100, HEIGHT = 60, STEP = 16;
    static uint8_t pixels[GUI_WM_MAX_WINDOWS][WIDTH * HEIGHT];
    static gui_surface surfaces[GUI_WM_MAX_WINDOWS];
    static gui_widget frames[GUI_WM_MAX_WINDOWS][2], *frame_widgets[GUI_WM_MAX_WINDOWS][2];
    static gui_window others[GUI_WM_MAX_WINDOWS];
    for (int i = 0; i < GUI_WM_MAX_WINDOWS; i++) {
        gui_window &w = others[i];
        if (!w.surface) {
            gui_window_init(&w, &surfaces[i], pixels[i], {WIDTH, HEIGHT}, "Other", 0, frame_widgets[i],
                            2, &frames[i][0], &frames[i][1]);
            w.rect = gui_rect_translate(w.rect, (i - GUI_WM_MAX_WINDOWS / 2) * STEP,
                                        (i - GUI_WM_MAX_WINDOWS / 2) * STEP);
        }
        gui_wm_add_window(&w);
    }
}

// A pointer event at a window-local point, as the queue holds it: the
// screen position, y above x.
inline krn_event window_event(const gui_window *w, krn_event_type type, int x, int y)
{
    return {type, static_cast<uint32_t>(w->rect.y + y) << 16 | static_cast<uint32_t>(w->rect.x + x)};
}

inline void press_at(gui_window *w, int x, int y)
{
    gui_window_on_pointer_down(w, window_event(w, KRN_EVENT_POINTER_DOWN, x, y));
}

inline void move_to(gui_window *w, int x, int y)
{
    gui_window_on_pointer_move(w, window_event(w, KRN_EVENT_POINTER_MOVE, x, y));
}

inline void release_at(gui_window *w, int x, int y)
{
    gui_window_on_pointer_up(w, window_event(w, KRN_EVENT_POINTER_UP, x, y));
}

inline void click_at(gui_window *w, int x, int y)
{
    press_at(w, x, y);
    release_at(w, x, y);
}

inline void press_key(gui_window *w, uint8_t scancode, uint8_t mods = 0)
{
    w->on_key_down(w, {KRN_EVENT_KEY_DOWN, uint32_t{mods} << 8 | scancode});
}

inline void ticks(int n)
{
    for (int i = 0; i < n; i++)
        gui_wm_on_tick();
}

// What the window's own surface holds at a window-local point.
inline uint8_t window_pixel(const gui_window *w, int x, int y)
{
    return w->surface->pixels[y * w->surface->stride + x];
}

// What the back buffer shows at a screen point.
inline uint8_t &screen_pixel(int x, int y)
{
    return gui_fb_surface.pixels[y * gui_fb_surface.stride + x];
}

// The one colour of every pixel in r, or -1 when they differ.
inline int uniform_color(const gui_surface *s, gui_rect r)
{
    uint8_t first = s->pixels[r.y * s->stride + r.x];
    for (int y = r.y; y < r.y + r.height; y++)
        for (int x = r.x; x < r.x + r.width; x++)
            if (s->pixels[y * s->stride + x] != first)
                return -1;
    return first;
}

// The status line on the screen, read back through the font.
inline std::string status_text()
{
    return text_at(&gui_fb_surface, 8, 580, &fonts[0], 90, 0, 7, true);
}

// The line of Snake and Tetris, with the pause's suffix when paused.
inline std::string score_line(int score, int best, bool paused = false)
{
    return "Score: " + std::to_string(score) + "  Best: " + std::to_string(best) +
           (paused ? "  \xB3  Press 'p' to resume" : "");
}

// The system's generator, started from a seed, to predict a shuffle.
struct model_rand {
    uint32_t state;
    uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};
