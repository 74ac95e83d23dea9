// Sounds: a two-octave piano, fifteen white keys from C3 to C5 and ten black
// ones. A key pressed with the pointer plays its note on the PC speaker until
// the button is released or the pointer leaves the key; dragging across the
// keys plays each key entered. The keys reuse the push button's pointer
// handling with drawings of their own.
#include "apps/apps.h"

#include "data/images.h"
#include "gui/button.h"
#include "gui/window.h"
#include "gui/wm.h"
#include "kernel/speaker.h"

namespace {

constexpr int WIDTH = 436, HEIGHT = 153;
constexpr int WHITE_COUNT = 15, BLACK_COUNT = 10;
constexpr int WHITE_PITCH = 29, WHITE_WIDTH = 30, WHITE_HEIGHT = 130, WHITE_TOP = 23;
constexpr int BLACK_WIDTH = 17, BLACK_HEIGHT = 80, BLACK_TOP = 24, BLACK_OFFSET = 8;
constexpr int KIND_WHITE = 1, KIND_BLACK = 2;
constexpr gui_color BG_COLOR = 0, WHITE_FACE = 7, BLACK_FACE = 0, LIT = 14;

// The lowest octave; each octave up doubles them.
const uint32_t freqs_w[7] = {131, 147, 165, 175, 196, 220, 247}; // C3 D3 E3 F3 G3 A3 B3
const uint32_t freqs_b[5] = {139, 156, 185, 208, 233};           // C#3 D#3 F#3 G#3 A#3

// Where the strip of a white key between the black keys begins and how much
// narrower than the key it is, by note C D E F G A B: a black key on the
// left takes 8 columns, one on the right 8 more.
constexpr struct {
    int left, narrower;
} strips[7] = {{0, 8}, {8, 16}, {8, 8}, {0, 8}, {8, 16}, {8, 16}, {8, 8}};

uint8_t window_pixels[WIDTH * HEIGHT];
gui_surface window_surface;
gui_window window;
gui_widget title_bar;
gui_widget close_button;
gui_widget *widgets[2 + WHITE_COUNT + BLACK_COUNT];
gui_widget keys_w[WHITE_COUNT];
gui_widget keys_b[BLACK_COUNT];

uint32_t key_frequency(const gui_widget *key)
{
    int n = key->data2;
    if (key->data1 == KIND_WHITE)
        return freqs_w[n % 7] << (n / 7);
    return freqs_b[n % 5] << (n / 5);
}

bool lit(const gui_widget *key)
{
    return key->window->pressed_widget == key;
}

void draw_black_key(gui_widget *key)
{
    gui_surface_draw_rect(&window_surface, key->rect, lit(key) ? LIT : BLACK_FACE);
    gui_wm_render_window_region(key->window, key->rect);
}

// Only the parts of a white key that no black key covers are painted, and
// never its outline, which shows the black background.
void draw_white_key(gui_widget *key)
{
    int i = key->data2;
    gui_rect r = gui_rect_shrink(key->rect, 1);
    gui_color face = lit(key) ? LIT : WHITE_FACE;
    int narrower = i == WHITE_COUNT - 1 ? 0 : strips[i % 7].narrower;
    gui_surface_draw_rect(&window_surface,
                          {r.x + strips[i % 7].left, r.y, r.width - narrower, r.height}, face);
    gui_surface_draw_rect(&window_surface,
                          {r.x, r.y + BLACK_HEIGHT, r.width, r.height - BLACK_HEIGHT}, face);
    gui_wm_render_window_region(key->window, key->rect);
}

void on_key_down(gui_widget *key, krn_event event, int x, int y)
{
    krn_speaker_play(key_frequency(key));
    gui_button_on_pointer_down(key, event, x, y);
}

void on_key_up(gui_widget *key, krn_event event, int x, int y)
{
    krn_speaker_stop();
    gui_button_on_pointer_up(key, event, x, y);
}

void on_key_out(gui_widget *key, krn_event event, int x, int y)
{
    krn_speaker_stop();
    gui_button_on_pointer_out(key, event, x, y);
}

void add_key(gui_widget *key, int kind, int number, gui_rect rect, void (*draw)(gui_widget *))
{
    key->rect = rect;
    key->data1 = kind;
    key->data2 = number;
    key->press_on_enter = 1;
    key->draw = draw;
    key->on_pointer_down = on_key_down;
    key->on_pointer_up = on_key_up;
    key->on_pointer_out = on_key_out;
    gui_window_add_widget(&window, key);
}

void init_app()
{
    gui_window_init(&window, &window_surface, window_pixels, {WIDTH, HEIGHT}, "Sounds", BG_COLOR,
                    widgets, 2 + WHITE_COUNT + BLACK_COUNT, &title_bar, &close_button);

    // The black keys go first: the hit test gives the first widget added the
    // place where a black key lies over a white one. Black key j sits on the
    // boundary before white key k.
    for (int j = 0; j < BLACK_COUNT; j++) {
        int k = j % 5 + 1 + (j % 5 >= 2) + (j >= 5 ? 7 : 0);
        add_key(&keys_b[j], KIND_BLACK, j,
                {WHITE_PITCH * k - BLACK_OFFSET, BLACK_TOP, BLACK_WIDTH, BLACK_HEIGHT},
                draw_black_key);
    }
    for (int i = 0; i < WHITE_COUNT; i++)
        add_key(&keys_w[i], KIND_WHITE, i, {WHITE_PITCH * i, WHITE_TOP, WHITE_WIDTH, WHITE_HEIGHT},
                draw_white_key);
}

void show_app()
{
    gui_wm_add_window(&window);
}

} // namespace

gui_app app_sounds = {&icon_sounds, init_app, show_app};
