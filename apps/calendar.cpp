// Calendar: one month as six weeks from Sunday under a heading with the month
// and year, stepped with the arrow buttons between January 1900 and December
// 2099. Today's date, read from the real-time clock once at the first start,
// is highlighted.
#include "apps/apps.h"

#include "data/images.h"
#include "gui/button.h"
#include "gui/grid.h"
#include "gui/window.h"
#include "gui/wm.h"
#include "kernel/rtc.h"
#include "lib/printf.h"

namespace {

constexpr int WIDTH = 232, HEIGHT = 278;
constexpr gui_color BG_COLOR = 7, LINE_COLOR = 0, TEXT_COLOR = 0;
constexpr gui_color PRESSED_COLOR = 8, TODAY_COLOR = 14;
constexpr int FIRST_YEAR = 1900, LAST_YEAR = 2099;
// The year a chip that lost its settings stands for: its zeroed year register
// reads as 2000.
constexpr int FALLBACK_YEAR = 2000;
constexpr gui_rect HEADING_RECT = {33, 23, 166, 34}; // sharing its side outlines with the arrows
constexpr int HEADER_Y = 56, HEADER_WIDTH = 34, HEADER_HEIGHT = 24; // neighbours share an outline
constexpr int DAY_COUNT = 42;

const char *const month_names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char *const day_names[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr int days_in_month[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// Month offsets of the weekday formula in draw_selected_month.
constexpr int t[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};

uint8_t window_pixels[WIDTH * HEIGHT];
gui_surface window_surface;
gui_window window;
gui_widget title_bar;
gui_widget close_button;
gui_widget prev_button;
gui_widget next_button;
gui_widget day_buttons[DAY_COUNT];
gui_widget *widgets[4 + DAY_COUNT];
gui_grid grid;

// Today, as read at the first start; all 0 when the clock gave no real date.
int32_t current_day, current_month, current_year;
int32_t selected_month, selected_year; // the month shown

bool is_leap_year(int year)
{
    return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0);
}

int month_length(int month, int year)
{
    return month == 2 && is_leap_year(year) ? 29 : days_in_month[month];
}

// Each cell's data1 is its day of the shown month less one: negative or too
// large outside the month.
void draw_day_button(gui_widget *w)
{
    int a = w->data1;
    bool valid = a >= 0 && a < month_length(selected_month, selected_year);
    bool today = a == current_day - 1 && selected_month == current_month &&
                 selected_year == current_year;
    bool pressed = w->window->pressed_widget == w || w->toggled;
    if (!valid) {
        gui_surface_draw_rect(&window_surface, w->rect, BG_COLOR);
    } else {
        gui_color fill = pressed ? PRESSED_COLOR : today ? TODAY_COLOR : BG_COLOR;
        gui_surface_draw_rect(&window_surface, w->rect, fill);
        char text[3];
        snprintf(text, sizeof text, "%d", a + 1);
        gui_surface_draw_str_centered(&window_surface, w->rect, w->font ? w->font : &fonts[0],
                                      text, TEXT_COLOR, fill);
    }
    gui_wm_render_window_region(&window, w->rect);
}

void draw_selected_month()
{
    // The weekday of the first, 0 for Sunday; January and February count
    // with the year before.
    int y = selected_month <= 2 ? selected_year - 1 : selected_year;
    int first = (y + y / 4 - y / 100 + y / 400 + t[selected_month - 1] + 1) % 7;
    for (int i = 0; i < DAY_COUNT; i++) {
        day_buttons[i].data1 = i - first;
        gui_widget_draw(&day_buttons[i]);
    }
    // Every heading is as long as the last, so nothing needs clearing.
    char heading[16];
    snprintf(heading, sizeof heading, "%s %d", month_names[selected_month - 1], selected_year);
    gui_surface_draw_border(&window_surface, HEADING_RECT, LINE_COLOR);
    gui_surface_draw_str_centered(&window_surface, HEADING_RECT, &fonts[0], heading, TEXT_COLOR,
                                  BG_COLOR);
    gui_wm_render_window_region(&window, HEADING_RECT);
}

void on_prev_button(gui_widget *w, krn_event event, int x, int y)
{
    gui_button_on_pointer_up(w, event, x, y);
    if (selected_month > 1) {
        selected_month--;
    } else if (selected_year > FIRST_YEAR) {
        selected_year--;
        selected_month = 12;
    } else {
        return;
    }
    draw_selected_month();
}

void on_next_button(gui_widget *w, krn_event event, int x, int y)
{
    gui_button_on_pointer_up(w, event, x, y);
    if (selected_month < 12) {
        selected_month++;
    } else if (selected_year < LAST_YEAR) {
        selected_year++;
        selected_month = 1;
    } else {
        return;
    }
    draw_selected_month();
}

// A clock that cannot be read gives all zeros, and a chip that lost its
// settings may hold anything; neither is a date to highlight. The month shown
// is then the one read if it is a month of the calendar, else January of the
// fallback year.
void read_today()
{
    krn_rtc_time now;
    krn_rtc_get_time(&now);
    int day = now.day, month = now.month, year = now.year;
    bool real_month = year >= FIRST_YEAR && year <= LAST_YEAR && month >= 1 && month <= 12;
    selected_month = real_month ? month : 1;
    selected_year = real_month ? year : FALLBACK_YEAR;
    if (real_month && day >= 1 && day <= month_length(month, year)) {
        current_day = day;
        current_month = month;
        current_year = year;
    }
}

void init_button(gui_widget *w, gui_rect rect, const char *label, gui_pointer_callback on_up)
{
    gui_button_init(w);
    w->rect = rect;
    w->label = label;
    w->on_pointer_up = on_up;
    gui_window_add_widget(&window, w);
}

void init_app()
{
    gui_window_init(&window, &window_surface, window_pixels, {WIDTH, HEIGHT}, "Calendar", BG_COLOR,
                    widgets, 4 + DAY_COUNT, &title_bar, &close_button);
    init_button(&prev_button, {0, 23, 34, 34}, "<", on_prev_button);
    init_button(&next_button, {198, 23, 34, 34}, ">", on_next_button);

    grid = {32, 32, 7, 6, 1, 80};
    gui_grid_draw_background(&grid, &window, LINE_COLOR);
    // Before the cells, so that each draws for a real month from the start.
    read_today();
    for (int i = 0; i < DAY_COUNT; i++) {
        gui_widget *cell = &day_buttons[i];
        gui_button_init(cell);
        cell->rect = gui_grid_cell_rect(&grid, i % grid.cols, i / grid.cols);
        cell->draw = draw_day_button;
        cell->font = &fonts[0];
        cell->press_on_enter = 1;
        gui_window_add_widget(&window, cell);
    }

    for (int k = 0; k < 7; k++) {
        gui_rect header = {(HEADER_WIDTH - 1) * k, HEADER_Y, HEADER_WIDTH, HEADER_HEIGHT};
        gui_surface_draw_border(&window_surface, header, LINE_COLOR);
        gui_surface_draw_str_centered(&window_surface, header, &fonts[0], day_names[k],
                                      TEXT_COLOR, BG_COLOR);
    }
    draw_selected_month();
}

// Today is not read again: the highlight stays on the date of the first start.
void show_app()
{
    gui_wm_add_window(&window);
}

} // namespace

gui_app app_calendar = {&icon_calendar, init_app, show_app};
