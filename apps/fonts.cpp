// Fonts: the first 128 characters of one of the two built-in fonts in a grid
// of 16 x 8 cells. The arrow buttons switch between the fonts; pressing a
// cell (or dragging over the grid) selects it and puts its character and
// codes on the status line.
#include "apps/apps.h"

#include "data/images.h"
#include "gui/button.h"
#include "gui/grid.h"
#include "gui/status.h"
#include "gui/window.h"
#include "gui/wm.h"

namespace {

constexpr int WIDTH = 305, HEIGHT = 205;
constexpr int CHAR_COUNT = 128, FONT_COUNT = 2;
constexpr gui_color BG_COLOR = 7, TEXT_COLOR = 0, SELECTED = 8, GAP_COLOR = 0;
constexpr gui_rect FONT_LABEL = {29, 23, 247, 30}; // between the arrow buttons

uint8_t window_pixels[WIDTH * HEIGHT];
gui_surface window_surface;
gui_window window;
gui_widget title_bar;
gui_widget close_button;
gui_widget *widgets[2 + 2 + CHAR_COUNT];
gui_widget prev_button;
gui_widget next_button;
gui_widget char_buttons[CHAR_COUNT];
gui_grid grid;

int current_font; // index into fonts
gui_widget *active_char_button;

// Code 0 has no glyph: it shows, and is named, as a space.
char shown_char(int code)
{
    return code == 0 ? ' ' : static_cast<char>(code);
}

void update_status()
{
    if (!active_char_button) {
        gui_status_set_for(&window, "");
        return;
    }
    int code = active_char_button->data2;
    gui_status_set_for(&window, "Char:%c  Hex:%02x  Dec:%d", shown_char(code), code, code);
}

// The reduced height puts an 8x16 glyph one row below the cell's top and an
// 8x8 glyph five rows below, both five columns in.
void draw_char_button(gui_widget *w)
{
    const char text[2] = {shown_char(w->data2), 0};
    gui_color fill = w == active_char_button ? SELECTED : BG_COLOR;
    gui_surface_draw_rect(&window_surface, w->rect, fill);
    gui_rect text_rect = {w->rect.x, w->rect.y, w->rect.width, w->rect.height - 1};
    gui_surface_draw_str_centered(&window_surface, text_rect, &fonts[current_font], text,
                                  TEXT_COLOR, fill);
    gui_wm_render_window_region(w->window, w->rect);
}

void draw_font_label()
{
    gui_surface_draw_border(&window_surface, FONT_LABEL, TEXT_COLOR);
    gui_surface_draw_rect(&window_surface, gui_rect_shrink(FONT_LABEL, 1), BG_COLOR);
    gui_surface_draw_str_centered(&window_surface, FONT_LABEL, &fonts[0],
                                  fonts[current_font].name, TEXT_COLOR, BG_COLOR);
    gui_wm_render_window_region(&window, FONT_LABEL);
}

void on_char_button_press(gui_widget *w, krn_event, int, int)
{
    if (gui_widget_select(&active_char_button, w))
        update_status();
}

void switch_font(int step)
{
    current_font = (current_font + step) & (FONT_COUNT - 1);
    draw_font_label();
    for (gui_widget &cell : char_buttons)
        cell.draw(&cell);
}

void on_prev_button(gui_widget *w, krn_event event, int x, int y)
{
    gui_button_on_pointer_up(w, event, x, y);
    switch_font(-1);
}

void on_next_button(gui_widget *w, krn_event event, int x, int y)
{
    gui_button_on_pointer_up(w, event, x, y);
    switch_font(1);
}

void init_arrow_button(gui_widget *w, gui_rect rect, const char *label,
                       gui_pointer_callback on_pointer_up)
{
    gui_button_init(w);
    w->rect = rect;
    w->label = label;
    w->on_pointer_up = on_pointer_up;
    gui_window_add_widget(&window, w);
}

void init_app()
{
    window.on_activate = [](gui_window *) { update_status(); };
    gui_window_init(&window, &window_surface, window_pixels, {WIDTH, HEIGHT}, "Fonts", BG_COLOR,
                    widgets, 2 + 2 + CHAR_COUNT, &title_bar, &close_button);

    init_arrow_button(&prev_button, {0, 23, 30, 30}, "<", on_prev_button);
    init_arrow_button(&next_button, {275, 23, 30, 30}, ">", on_next_button);

    grid = {18, 18, 16, 8, 1, 53};
    gui_grid_draw_background(&grid, &window, GAP_COLOR);
    for (int i = 0; i < CHAR_COUNT; i++) {
        gui_widget *cell = &char_buttons[i];
        gui_button_init(cell);
        cell->rect = gui_grid_cell_rect(&grid, i % grid.cols, i / grid.cols);
        cell->data2 = i;
        cell->window = &window;
        cell->draw = draw_char_button;
        cell->on_pointer_down = on_char_button_press;
        cell->press_on_enter = 1;
        gui_window_add_widget(&window, cell);
    }
    draw_font_label();
}

void show_app()
{
    gui_wm_add_window(&window);
}

} // namespace

gui_app app_fonts = {&icon_fonts, init_app, show_app};
