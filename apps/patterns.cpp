// Patterns: the desktop background chooser. Eight pattern swatches (the
// first is no pattern) and two rows of sixteen colours, the desktop colour
// and the pattern's second colour. A press changes the window manager's
// setting at once and repaints the whole desktop; the settings last until
// the machine restarts.
#include "apps/apps.h"

#include "data/images.h"
#include "gui/grid.h"
#include "gui/window.h"
#include "gui/wm.h"

namespace {

constexpr int WIDTH = 201, HEIGHT = 166;
constexpr int PATTERN_COUNT = 8, COLOR_COUNT = 16;
constexpr gui_color BG_COLOR = 0, FRAME_COLOR = 0;
// The previews show the shapes in fixed colours, not the chosen ones.
constexpr gui_color PREVIEW_INK = 0, PREVIEW_PAPER = 7;
constexpr int COLOR1_Y = 90, COLOR2_Y = 128;

const gui_bitmap *const patterns[PATTERN_COUNT] = {
    nullptr,           &bitmap_pattern_1, &bitmap_pattern_2, &bitmap_pattern_3,
    &bitmap_pattern_4, &bitmap_pattern_5, &bitmap_pattern_6, &bitmap_pattern_7,
};

uint8_t window_pixels[WIDTH * HEIGHT];
gui_surface window_surface;
gui_window window;
gui_widget title_bar;
gui_widget close_button;
gui_widget *widgets[2 + PATTERN_COUNT + 2 * COLOR_COUNT];
gui_grid pattern_grid;
gui_grid color1_grid;
gui_grid color2_grid;
gui_widget pattern_buttons[PATTERN_COUNT];
gui_widget color1_buttons[COLOR_COUNT];
gui_widget color2_buttons[COLOR_COUNT];

gui_widget *active_pattern_button;
gui_widget *active_color1_button;
gui_widget *active_color2_button;

void draw_pattern_button(gui_widget *w)
{
    int i = w->data1;
    if (i != 0)
        gui_surface_draw_pattern_rel(&window_surface, w->rect, patterns[i], PREVIEW_INK,
                                     PREVIEW_PAPER);
    else
        gui_surface_draw_rect(&window_surface, w->rect, PREVIEW_PAPER);
    if (w == active_pattern_button)
        gui_surface_draw_border(&window_surface, w->rect, FRAME_COLOR);
    gui_wm_render_window_region(w->window, w->rect);
}

// A selected colour has a black frame inside its cell.
void draw_color_button(gui_widget *w)
{
    gui_color color = w->data2 & 0xFF;
    gui_rect fill = w->rect;
    if (w == active_color1_button || w == active_color2_button) {
        gui_surface_draw_rect(&window_surface, w->rect, FRAME_COLOR);
        fill = gui_rect_shrink(w->rect, 1);
    }
    gui_surface_draw_rect(&window_surface, fill, color);
    gui_wm_render_window_region(w->window, w->rect);
}

// What every press ends with: the swatches redrawn, then the whole desktop,
// background and windows, so that the change shows at once. Pressing the
// selected swatch again only repaints the desktop.
void select(gui_widget **active, gui_widget *w)
{
    gui_widget_select(active, w);
    gui_wm_render_desktop_region(gui_wm_container, nullptr);
}

void on_pattern_button_press(gui_widget *w, krn_event, int, int)
{
    gui_wm_bg_pattern = patterns[w->data1];
    select(&active_pattern_button, w);
}

void on_color1_button_press(gui_widget *w, krn_event, int, int)
{
    gui_wm_desktop_color = w->data2 & 0xFF;
    select(&active_color1_button, w);
}

void on_color2_button_press(gui_widget *w, krn_event, int, int)
{
    gui_wm_desktop_alt_color = w->data2 & 0xFF;
    select(&active_color2_button, w);
}

void init_swatch(gui_widget *w, gui_rect rect, void (*draw)(gui_widget *),
                 gui_pointer_callback on_press)
{
    w->rect = rect;
    w->draw = draw;
    w->on_pointer_down = on_press;
    w->press_on_enter = 1;
    gui_window_add_widget(&window, w);
}

void init_color_buttons(gui_grid *grid, gui_widget *buttons, int y, gui_pointer_callback handler)
{
    *grid = {24, 18, 8, 2, 1, y};
    for (int i = 0; i < COLOR_COUNT; i++) {
        buttons[i].data2 = i;
        init_swatch(&buttons[i], gui_grid_cell_rect(grid, i % grid->cols, i / grid->cols),
                    draw_color_button, handler);
    }
}

void init_app()
{
    gui_window_init(&window, &window_surface, window_pixels, {WIDTH, HEIGHT}, "Patterns", BG_COLOR,
                    widgets, 2 + PATTERN_COUNT + 2 * COLOR_COUNT, &title_bar, &close_button);

    // The selection follows the window manager's settings, which only this
    // application changes.
    for (int i = 0; i < PATTERN_COUNT; i++)
        if (patterns[i] == gui_wm_bg_pattern) {
            active_pattern_button = &pattern_buttons[i];
            break;
        }
    if (gui_wm_desktop_color < COLOR_COUNT)
        active_color1_button = &color1_buttons[gui_wm_desktop_color];
    if (gui_wm_desktop_alt_color < COLOR_COUNT)
        active_color2_button = &color2_buttons[gui_wm_desktop_alt_color];

    pattern_grid = {49, 32, 4, 2, 1, 24};
    for (int i = 0; i < PATTERN_COUNT; i++) {
        pattern_buttons[i].data1 = i;
        init_swatch(&pattern_buttons[i],
                    gui_grid_cell_rect(&pattern_grid, i % pattern_grid.cols, i / pattern_grid.cols),
                    draw_pattern_button, on_pattern_button_press);
    }
    init_color_buttons(&color1_grid, color1_buttons, COLOR1_Y, on_color1_button_press);
    init_color_buttons(&color2_grid, color2_buttons, COLOR2_Y, on_color2_button_press);
}

void show_app()
{
    gui_wm_add_window(&window);
}

} // namespace

gui_app app_patterns = {&icon_patterns, init_app, show_app};
