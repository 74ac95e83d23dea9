// Keys: a keyboard tester. It draws a keyboard of 81 keys, shows a key dark
// while it is held, and writes the scan code, the modifier byte and the
// character of every key press to the status line, exactly as the keyboard
// driver reports them. The keys are drawings, not widgets.
#include "apps/apps.h"

#include "data/images.h"
#include "gui/status.h"
#include "gui/window.h"
#include "gui/wm.h"
#include "kernel/keyboard.h"
#include "lib/keymap.h"

namespace {

constexpr int WIDTH = 525, HEIGHT = 192;
constexpr int KEY_COUNT = 81, KEY_HEIGHT = 29, TOP = 23;
constexpr gui_color BG_COLOR = 7, RELEASED = 7, HELD = 8, INK = 0;
constexpr uint16_t PREFIXED = 0xE000; // a key told apart by the prefix 0xE0

struct key_cell {
    uint16_t code;
    uint8_t width; // the pitch; the rectangle is one wider, sharing the outline
    const char *label;
    int32_t x = 0, y = 0; // placed by init_app
    int32_t pressed = 0;
};

// Row by row; a key follows the one before it unless init_app places it.
key_cell cells[KEY_COUNT] = {
    {0x01, 31, "Esc"},  {0x3B, 33, "F1"},   {0x3C, 33, "F2"},   {0x3D, 33, "F3"},
    {0x3E, 33, "F4"},   {0x3F, 33, "F5"},   {0x40, 33, "F6"},   {0x41, 33, "F7"},
    {0x42, 33, "F8"},   {0x43, 33, "F9"},   {0x44, 33, "F10"},  {0x57, 33, "F11"},
    {0x58, 33, "F12"},

    {0x29, 28, "`"},    {0x02, 28, "1"},    {0x03, 28, "2"},    {0x04, 28, "3"},
    {0x05, 28, "4"},    {0x06, 28, "5"},    {0x07, 28, "6"},    {0x08, 28, "7"},
    {0x09, 28, "8"},    {0x0A, 28, "9"},    {0x0B, 28, "0"},    {0x0C, 28, "-"},
    {0x0D, 28, "="},    {0x0E, 63, "Bksp"},

    {0x0F, 43, "Tab"},  {0x10, 28, "Q"},    {0x11, 28, "W"},    {0x12, 28, "E"},
    {0x13, 28, "R"},    {0x14, 28, "T"},    {0x15, 28, "Y"},    {0x16, 28, "U"},
    {0x17, 28, "I"},    {0x18, 28, "O"},    {0x19, 28, "P"},    {0x1A, 28, "["},
    {0x1B, 28, "]"},    {0x2B, 48, "\\"},

    {0x3A, 50, "Caps"}, {0x1E, 28, "A"},    {0x1F, 28, "S"},    {0x20, 28, "D"},
    {0x21, 28, "F"},    {0x22, 28, "G"},    {0x23, 28, "H"},    {0x24, 28, "J"},
    {0x25, 28, "K"},    {0x26, 28, "L"},    {0x27, 28, ";"},    {0x28, 28, "'"},
    {0x1C, 69, "Enter"},

    {0x2A, 65, "Shift"}, {0x2C, 28, "Z"},   {0x2D, 28, "X"},    {0x2E, 28, "C"},
    {0x2F, 28, "V"},    {0x30, 28, "B"},    {0x31, 28, "N"},    {0x32, 28, "M"},
    {0x33, 28, ","},    {0x34, 28, "."},    {0x35, 28, "/"},    {0x36, 82, "Shift"},

    {0x1D, 47, "Ctrl"}, {0x38, 49, "Alt"},  {0x39, 235, "Space"},
    {PREFIXED | 0x38, 49, "Alt"},           {PREFIXED | 0x1D, 47, "Ctrl"},

    // The grey keys carry their plain codes, so the keypad keys with the same
    // scan codes light them too.
    {0x52, 28, "Ins"},  {0x47, 28, "Hom"},  {0x49, 28, "PgU"},
    {0x53, 28, "Del"},  {0x4F, 28, "End"},  {0x51, 28, "PgD"},
    {0x48, 28, "\x18"},
    {0x4B, 28, "\x1B"}, {0x50, 28, "\x19"}, {0x4D, 28, "\x1A"},
};

// Where rows and the grey block begin; every other key follows its neighbour.
constexpr struct {
    int index, x, y;
} starts[] = {
    {13, 0, 28},   {27, 0, 56},   {41, 0, 84},   {54, 0, 112},  {66, 0, 140},
    {71, 440, 28}, {74, 440, 56}, {77, 468, 112}, {78, 440, 140},
};

uint8_t window_pixels[WIDTH * HEIGHT];
gui_surface window_surface;
gui_window window;
gui_widget title_bar;
gui_widget close_button;
gui_widget *widgets[2];

void draw_key(const key_cell *key, int held)
{
    gui_rect r = {key->x, key->y + TOP, key->width + 1, KEY_HEIGHT};
    gui_color fill = held ? HELD : RELEASED;
    gui_surface_draw_rect(&window_surface, r, fill);
    gui_surface_draw_border(&window_surface, r, INK);
    gui_surface_draw_str_centered(&window_surface, r, &fonts[1], key->label, INK, fill);
    gui_wm_render_window_region(&window, r);
}

key_cell *find_key(uint16_t code)
{
    for (key_cell &key : cells)
        if (key.code == code)
            return &key;
    return nullptr;
}

void update_key(uint8_t code, bool extended, int held)
{
    key_cell *key = extended ? find_key(PREFIXED | code) : nullptr;
    if (!key)
        key = find_key(code);
    if (!key || key->pressed == held)
        return;
    draw_key(key, held);
    key->pressed = held;
}

void on_key_down(gui_window *, krn_event event)
{
    uint8_t code = event.data & 0xFF, mods = (event.data >> 8) & 0xFF;
    char ch = key_char_for_code(code, mods);
    update_key(code, mods & KRN_KEY_MOD_EXTENDED, 1);
    if (code != 0)
        gui_status_set_for(&window, "Last key:%02X  Mods:%02X  Char:%02X (%c)", code, mods, ch,
                           ch ? ch : ' ');
}

void on_key_up(gui_window *, krn_event event)
{
    uint8_t code = event.data & 0xFF, mods = (event.data >> 8) & 0xFF;
    update_key(code, mods & KRN_KEY_MOD_EXTENDED, 0);
}

void init_app()
{
    for (key_cell &key : cells)
        key.x = key.y = key.pressed = 0;
    for (const auto &start : starts) {
        cells[start.index].x = start.x;
        cells[start.index].y = start.y;
    }
    for (int i = 1; i < KEY_COUNT; i++)
        if (cells[i].x == 0 && cells[i].y == 0) {
            cells[i].x = cells[i - 1].x + cells[i - 1].width;
            cells[i].y = cells[i - 1].y;
        }

    window.on_key_down = on_key_down;
    window.on_key_up = on_key_up;
    gui_window_init(&window, &window_surface, window_pixels, {WIDTH, HEIGHT}, "Keys", BG_COLOR,
                    widgets, 2, &title_bar, &close_button);
}

// A key let go while another window was on top was never seen released:
// every key starts released again, in the picture and in its state, so the
// next press of it shows.
void show_app()
{
    for (key_cell &key : cells) {
        draw_key(&key, 0);
        key.pressed = 0;
    }
    gui_wm_add_window(&window);
}

} // namespace

gui_app app_keys = {&icon_keys, init_app, show_app};
