// The status bar: a frameless window below the desktop area, outside the
// window stack. Messages are black, alerts red, both on light grey; a shorter
// text erases what is left of the longer one before it.
#include "gui/status.h"

#include <stdarg.h>

#include "gui/fb.h"
#include "gui/window.h"
#include "gui/wm.h"
#include "lib/printf.h"
#include "lib/string.h"

namespace {

constexpr int WIDTH = 736, HEIGHT = 24;
constexpr int TEXT_X = 8, TEXT_Y = 4;
constexpr int MAX_CHARS = 90;
constexpr gui_color LINE = 0, BACKGROUND = 7, MESSAGE = 0, ALERT = 4;

uint8_t window_pixels[WIDTH * HEIGHT];
gui_surface window_surface;
gui_window window;
gui_color status_bg_color;
uint32_t status_text_len;
char message[MAX_CHARS + 1];
char alert[MAX_CHARS + 1];
// What the line shows now: the same text again changes nothing.
char shown_text[MAX_CHARS + 1];
gui_color shown_color;

void set_bg_color(gui_color color)
{
    if (status_bg_color == color)
        return;
    gui_rect below_line = {0, 1, WIDTH, HEIGHT - 1};
    gui_surface_draw_rect(&window_surface, below_line, color);
    gui_wm_render_window_region(&window, below_line);
    status_bg_color = color;
}

void set_text(const char *text, gui_color color)
{
    if (strcmp(text, shown_text) == 0 && color == shown_color)
        return;
    const gui_font *font = &fonts[0];
    uint32_t n = strlen(text);
    gui_surface_draw_str(&window_surface, TEXT_X, TEXT_Y, font, text, color, status_bg_color);
    if (n < status_text_len)
        gui_surface_draw_rect(&window_surface,
                              {TEXT_X + static_cast<int>(n) * font->width, TEXT_Y,
                               static_cast<int>(status_text_len - n) * font->width, font->height},
                              status_bg_color);
    gui_wm_render_window_region(&window, {TEXT_X, TEXT_Y, MAX_CHARS * font->width, font->height});
    status_text_len = n;
    memcpy(shown_text, text, n + 1);
    shown_color = color;
}

void show_message(const char *fmt, va_list args)
{
    vsnprintf(message, sizeof message, fmt, args);
    set_bg_color(BACKGROUND);
    set_text(message, MESSAGE);
}

} // namespace

void gui_status_init()
{
    window_surface = {{WIDTH, HEIGHT}, WIDTH, window_pixels};
    window.rect = {0, 576, WIDTH, HEIGHT};
    window.surface = &window_surface;
    window.visible = 1;
    gui_surface_draw_h_seg(&window_surface, 0, 0, WIDTH, LINE);
    gui_status_set("");
    gui_wm_set_status_window(&window);
}

void gui_status_set(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    show_message(fmt, args);
    va_end(args);
}

void gui_status_set_for(const gui_window *w, const char *fmt, ...)
{
    if (!w->visible || !w->active)
        return;
    va_list args;
    va_start(args, fmt);
    show_message(fmt, args);
    va_end(args);
}

void gui_status_set_alert(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    vsnprintf(alert, sizeof alert, fmt, args);
    va_end(args);
    set_bg_color(BACKGROUND);
    set_text(alert, ALERT);
    // The caller may stop the machine next: show it now.
    gui_fb_flush();
}
