// Clock: the time of the real-time clock as HH:MM:SS in large block digits,
// each a 3 x 5 matrix of square dots drawn as grid cells. It looks at the
// clock about three times a second and redraws only when the time changed.
#include "apps/apps.h"

#include "data/images.h"
#include "gui/grid.h"
#include "gui/window.h"
#include "gui/wm.h"
#include "kernel/rtc.h"

namespace {

constexpr int WIDTH = 264, HEIGHT = 89;
constexpr gui_color LIT = 0, BG_COLOR = 7;
constexpr uint32_t REFRESH_TICKS = 33; // about every 330 ms

// Grid columns of the tens digits of hour, minute and second; the units
// follow four columns on, and a colon four columns after those.
constexpr int HOUR_COL = 1, MINUTE_COL = 11, SECOND_COL = 21;
constexpr int DIGIT_ROW = 1; // digits take rows 1 to 5

// Bit 15 - i lights the dot at column i % 3, row i / 3 of the digit.
constexpr uint16_t digit_pixels[10] = {
    0xF6DE, 0x592E, 0xE7CE, 0xE79E, 0xB792, 0xF39E, 0xF3DE, 0xE492, 0xF7DE, 0xF79E,
};

uint8_t window_pixels[WIDTH * HEIGHT];
gui_surface window_surface;
gui_window window;
gui_widget title_bar;
gui_widget close_button;
gui_widget *widgets[2];
gui_grid grid;

// The time on display. No reading has an hour of 24, so the first drawing
// always happens, also of the zero time that a failed read gives.
krn_rtc_time last_time = {0, 0, 24, 0, 0, 0};
uint32_t count; // ticks since the last look at the clock

void draw_cell(int col, int row, bool lit)
{
    gui_rect r = gui_grid_cell_rect(&grid, col, row);
    gui_surface_draw_rect(&window_surface, r, lit ? LIT : BG_COLOR);
    gui_wm_render_window_region(&window, r);
}

void draw_digit(int digit, int col)
{
    uint16_t mask = digit_pixels[digit];
    for (int i = 0; i < 15; i++)
        draw_cell(col + i % 3, DIGIT_ROW + i / 3, mask & (0x8000 >> i));
}

// Two digits and, unless it is the seconds, the colon after them. A broken
// chip may report more than two digits: the last two show.
void draw_number(int value, int col, bool colon)
{
    value %= 100;
    draw_digit(value / 10, col);
    draw_digit(value % 10, col + 4);
    if (colon) {
        draw_cell(col + 8, DIGIT_ROW + 1, true);
        draw_cell(col + 8, DIGIT_ROW + 3, true);
    }
}

void draw_time()
{
    krn_rtc_time now;
    krn_rtc_get_time(&now);
    if (krn_rtc_are_times_equal(&now, &last_time))
        return;
    last_time = now;
    draw_number(now.hour, HOUR_COL, true);
    draw_number(now.minute, MINUTE_COL, true);
    draw_number(now.second, SECOND_COL, false);
}

void on_tick(gui_window *)
{
    if (++count >= REFRESH_TICKS) {
        count = 0;
        draw_time();
    }
}

void init_app()
{
    window.on_tick = on_tick;
    gui_window_init(&window, &window_surface, window_pixels, {WIDTH, HEIGHT}, "Clock", BG_COLOR,
                    widgets, 2, &title_bar, &close_button);
    grid = {8, 8, 29, 7, 2, 25};
    // Into the surface only: the window is not shown yet.
    draw_time();
}

void show_app()
{
    gui_wm_add_window(&window);
}

} // namespace

gui_app app_clock = {&icon_clock, init_app, show_app};
