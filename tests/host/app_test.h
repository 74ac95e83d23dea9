// What the tests of an application share: a desktop with only that
// application open, another window to cover it with, the status line read
// back from the screen, and the system's generator as a model.
#pragma once

#include <stdint.h>

#include <string>

#include "gui/fb.h"
#include "gui/main.h"
#include "gui/window.h"
#include "gui/wm.h"
#include "tests/host/fake_cpu.h"
#include "tests/host/glyph_reader.h"

// A fresh machine and desktop, with the application's window open alone
// on it. The application keeps its state from earlier tests: it is set up
// at its first start only.
inline void open_alone(gui_app *app)
{
    reset_machine();
    gui_wm_init();
    while (gui_wm_windows[0])
        gui_wm_remove_window(gui_wm_windows[0]);
    gui_run_app(app);
}

// A small framed window that another application's would be; adding it to
// the window manager puts it on top.
inline gui_window *other_window()
{
    static uint8_t pixels[100 * 60];
    static gui_surface surface = {{100, 60}, 100, pixels};
    static gui_widget frame[2], *frame_widgets[2];
    static gui_window other = {};
    if (!other.surface) {
        other.surface = &surface;
        other.title = "Other";
        other.widgets = frame_widgets;
        other.widget_capacity = 2;
        gui_window_init_frame(&other, &frame[0], &frame[1]);
    }
    return &other;
}

// The status line on the screen, read back through the font.
inline std::string status_text()
{
    return text_at(&gui_fb_surface, 8, 580, &fonts[0], 90, 0, 7, true);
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
