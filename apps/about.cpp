// About: the system's banner, the display mode, the processor load (refreshed
// about once a second), the machine's memory, what the kernel image takes and
// what is left, and a line naming the source repository.
#include "apps/apps.h"

#include "data/images.h"
#include "gui/fb.h"
#include "gui/grid.h"
#include "gui/window.h"
#include "gui/wm.h"
#include "kernel/display/display.h"
#include "kernel/system.h"
#include "kernel/timer.h"
#include "lib/printf.h"

namespace {

constexpr int WIDTH = 217, HEIGHT = 200;
constexpr gui_color TEXT_COLOR = 0, BG_COLOR = 7, LINE_COLOR = 0;
constexpr int LABEL_COL = 2, VALUE_COL = 11;
constexpr uint32_t MILLIONS = 1u << 20;
constexpr int DISPLAY_ROW = 0, CPU_ROW = 1, MEM_ROW = 2;
constexpr uint32_t REFRESH_TICKS = 100; // about once a second
constexpr uint32_t KIB = 1024;

const char BANNER[] = "-=[ VOSTIL OS / 32 ]=-";
constexpr gui_rect BANNER_RECT = {1, 25, 215, 34}; // {0, 24, 217, 36} inside its outline
constexpr int TOP_LINE_Y = 60, BOTTOM_LINE_Y = 163;
// The icon sits over the three leading spaces.
const char REPOSITORY_LINE[] = "   git: vostilos/vostil32";
constexpr gui_rect REPOSITORY_RECT = {1, 164, 215, 34};
constexpr unsigned REPOSITORY_WIDTH = 8 * (sizeof REPOSITORY_LINE - 1);
static_assert(REPOSITORY_WIDTH <= 215, "the repository line must fit the window");
// One pixel left of where the centred line begins.
constexpr gui_rect ICON_RECT = {static_cast<int>((215 - REPOSITORY_WIDTH) / 2), 164, 16, 34};

const gui_font *const large_font = &fonts[0];
const gui_font *const small_font = &fonts[1];

uint8_t window_pixels[WIDTH * HEIGHT];
gui_surface window_surface;
gui_window window;
gui_widget title_bar;
gui_widget close_button;
gui_widget *widgets[2];
gui_grid grid;

uint32_t count; // ticks since the last load refresh
char info_text[15];
char load_text[8];

void draw_text(int col, int row, const char *text)
{
    gui_rect cell = gui_grid_cell_rect(&grid, col, row);
    gui_surface_draw_str(&window_surface, static_cast<uint16_t>(cell.x),
                         static_cast<uint16_t>(cell.y), small_font, text, TEXT_COLOR, BG_COLOR);
}

// Each reading starts a new measuring interval. The trailing spaces cover
// the digits of a longer figure.
void refresh_load()
{
    snprintf(load_text, sizeof load_text, "%u%%   ", unsigned{krn_timer_get_cpu_usage()});
    draw_text(VALUE_COL, CPU_ROW, load_text);
    gui_rect cell = gui_grid_cell_rect(&grid, VALUE_COL, CPU_ROW);
    gui_wm_render_window_region(&window, {cell.x, cell.y, 7 * small_font->width, cell.height});
}

void on_tick(gui_window *)
{
    if (++count >= REFRESH_TICKS) {
        count = 0;
        refresh_load();
    }
}

void init_app()
{
    window.on_tick = on_tick;
    gui_window_init(&window, &window_surface, window_pixels, {WIDTH, HEIGHT}, "About", BG_COLOR,
                    widgets, 2, &title_bar, &close_button);
    grid = {7, 15, 27, 5, 1, 76};
}

void show_app()
{
    gui_surface_draw_rect(&window_surface, gui_grid_rect(&grid), window.bg_color);

    // The number of colours the display tells apart. Millions are counted
    // in millions, as "16M": the full figure would run into the frame.
    uint32_t colors = krn_display_output.colors;
    if (colors >= MILLIONS)
        snprintf(info_text, sizeof info_text, "%dx%dx%uM", GUI_SCREEN_WIDTH, GUI_SCREEN_HEIGHT,
                 colors >> 20);
    else
        snprintf(info_text, sizeof info_text, "%dx%dx%u", GUI_SCREEN_WIDTH, GUI_SCREEN_HEIGHT,
                 colors);
    draw_text(LABEL_COL, DISPLAY_ROW, "Display:");
    draw_text(VALUE_COL, DISPLAY_ROW, info_text);

    draw_text(LABEL_COL, CPU_ROW, "CPU:");
    refresh_load();

    const struct {
        const char *label;
        uint32_t bytes;
    } memory[] = {
        {"Mem:", krn_system_get_total_mem()},
        {"Used:", krn_system_get_used_mem()},
        {"Avail:", krn_system_get_avail_mem()},
    };
    for (int i = 0; i < 3; i++) {
        snprintf(info_text, sizeof info_text, "%u KB", memory[i].bytes / KIB);
        draw_text(LABEL_COL, MEM_ROW + i, memory[i].label);
        draw_text(VALUE_COL, MEM_ROW + i, info_text);
    }

    gui_surface_draw_h_seg(&window_surface, 0, TOP_LINE_Y, WIDTH, LINE_COLOR);
    gui_surface_draw_str_centered(&window_surface, BANNER_RECT, large_font, BANNER, TEXT_COLOR,
                                  BG_COLOR);

    gui_surface_draw_h_seg(&window_surface, 0, BOTTOM_LINE_Y, WIDTH, LINE_COLOR);
    gui_surface_draw_str_centered(&window_surface, REPOSITORY_RECT, small_font, REPOSITORY_LINE,
                                  TEXT_COLOR, BG_COLOR);
    gui_surface_draw_bitmap_centered(&window_surface, ICON_RECT, &icon_repository, TEXT_COLOR);

    gui_wm_render_window_region(&window, gui_grid_rect(&grid));
    gui_wm_add_window(&window);
}

} // namespace

gui_app app_about = {&icon_about, init_app, show_app};
