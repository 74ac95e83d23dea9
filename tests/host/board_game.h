// What the tests of the board games share: a fresh desktop with the game's
// window open on it, keys to that window, ticks to every open window, and
// the status line read back from the screen.
#pragma once

#include <stdint.h>

#include <string>

#include "gui/fb.h"
#include "gui/main.h"
#include "gui/wm.h"
#include "tests/host/fake_cpu.h"
#include "tests/host/glyph_reader.h"

inline void open_on_fresh_desktop(gui_app *app)
{
    reset_machine();
    gui_wm_init();
    while (gui_wm_windows[0])
        gui_wm_remove_window(gui_wm_windows[0]);
    gui_run_app(app);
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

inline void press_key(gui_window *w, uint8_t scancode, uint8_t mods = 0)
{
    w->on_key_down(w, {KRN_EVENT_KEY_DOWN, uint32_t{mods} << 8 | scancode});
}

inline void ticks(int n)
{
    for (int i = 0; i < n; i++)
        gui_wm_on_tick();
}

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
