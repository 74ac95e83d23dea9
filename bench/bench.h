// What every benchmark program shares: the ratio of a piece of work to its
// floor, the report line, and a desktop started in memory as the main loop
// leaves it at its first idle halt. Work and floor run alternately and the
// medians of several rounds are compared, so a busy machine slows both alike.
#pragma once

#include <stdint.h>

#include <functional>
#include <vector>

#include "gui/rect.h"
#include "gui/surface.h"
#include "gui/window.h"
#include "kernel/event.h"

// The median time of one run of work over that of floor.
double ratio(const std::function<void()> &work, const std::function<void()> &floor);

// One line: what was measured, the ratio, what it is against, and the goal
// when there is one (goal > 0).
void report(const char *what, const char *floor, double value, double goal);

krn_event event_at(krn_event_type type, int x, int y);
int area(gui_rect r);

// The display of start_desktop, 800x600 at an 800-byte pitch. Static, so
// that its address fits the boot information's 32 bits.
extern uint8_t display_pixels[800 * 600];

// The desktop as the main loop leaves it at its first idle halt, on
// display_pixels.
void start_desktop();

// The bytes the repaint of a screen rectangle from the background up writes
// into the back buffer: the wallpaper, then each window's part of it.
int repaint_bytes(gui_rect r);

// A framed window as an application makes one.
struct bench_window {
    std::vector<uint8_t> pixels;
    gui_surface surface;
    gui_window window = {};
    gui_widget title_bar = {}, close_button = {};
    gui_widget *widgets[2];

    bench_window(int width, int height, const char *title)
        : pixels(width * height), surface{{width, height}, width, pixels.data()}
    {
        window.surface = &surface;
        window.title = title;
        window.bg_color = 7;
        window.widgets = widgets;
        window.widget_capacity = 2;
        gui_window_init_frame(&window, &title_bar, &close_button);
    }
};
