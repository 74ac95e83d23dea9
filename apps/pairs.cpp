// Pairs, the memory game: 42 tiles face down hide 21 pairs of pictures. A
// try turns two tiles; a pair stays open, two different pictures show for a
// moment and the timer turns them back. After the last pair any click on the
// board deals again.
#include "apps/apps.h"
#include "data/images.h"
#include "gui/button.h"
#include "gui/card.h" // the shuffle of a deck, here of tiles
#include "gui/grid.h"
#include "gui/status.h"
#include "gui/window.h"
#include "gui/wm.h"

namespace {

constexpr int WIDTH = 260, HEIGHT = 246;
constexpr gui_color BG_COLOR = 0, TILE = 7, PRESSED = 8, PICTURE = 0;

constexpr int PICTURES = 21;
constexpr int TILES = 2 * PICTURES;
constexpr int GRID_COLS = 7;

// Ticks a mismatched pair stays open: 0.8 s at 100 ticks a second.
constexpr int MISMATCH_TICKS = 80;

enum tile_state : uint8_t { FACE_DOWN = 0, TURNED = 1, MATCHED = 2 };

const gui_bitmap *const icons[PICTURES] = {
    &glyph_mn_bbchick_2x, &glyph_mn_beaver_2x,   &glyph_mn_cactus_2x,   &glyph_mn_dolphin_2x,
    &glyph_mn_drmcamel_2x, &glyph_mn_elephant_2x, &glyph_mn_flamingo_2x, &glyph_mn_horsefac_2x,
    &glyph_mn_monkey_2x,  &glyph_mn_mushroom_2x, &glyph_mn_octopus_2x,  &glyph_mn_pandafac_2x,
    &glyph_mn_palmtree_2x, &glyph_mn_pumpkin_2x, &glyph_mn_rabbit_2x,   &glyph_mn_robotfac_2x,
    &glyph_mn_sloth_2x,   &glyph_mn_snail_2x,    &glyph_mn_tigerfac_2x, &glyph_mn_trex_2x,
    &glyph_mn_tulip_2x,
};

uint8_t window_pixels[WIDTH * HEIGHT];
gui_surface window_surface;
gui_window window;
gui_widget title_bar;
gui_widget close_button;
gui_widget buttons[TILES];
gui_widget *widgets[2 + TILES];
gui_grid grid;

uint8_t button_icons[TILES]; // the picture under each tile
uint8_t button_states[TILES];
int first_pick, second_pick; // -1: not turned yet
int tries;
int matched_count;
int waiting; // ticks before a mismatched pair turns back; 0: none

// The status line belongs to the active window.
void update_status()
{
    if (matched_count == PICTURES)
        gui_status_set_for(&window, "You won after %d tries! Click to play again", tries);
    else
        gui_status_set_for(&window, "Tries: %d", tries);
}

// Face down in light grey, dark while pressed, unless a mismatch is on
// show; turned and matched tiles look alike.
void draw_button(gui_widget *widget)
{
    int i = widget->data1;
    if (button_states[i] != FACE_DOWN) {
        gui_surface_draw_rect(&window_surface, widget->rect, TILE);
        gui_surface_draw_bitmap_centered(&window_surface, widget->rect, icons[button_icons[i]],
                                         PICTURE);
    } else {
        bool pressed = window.pressed_widget == widget && waiting == 0;
        gui_surface_draw_rect(&window_surface, widget->rect, pressed ? PRESSED : TILE);
    }
    gui_wm_render_window_region(&window, widget->rect);
}

void restart_game()
{
    uint8_t deck[TILES];
    for (int i = 0; i < TILES; i++)
        deck[i] = static_cast<uint8_t>(i / 2);
    card_deck_shuffle(deck, TILES);
    for (int i = 0; i < TILES; i++)
        button_icons[i] = deck[i];
    first_pick = second_pick = -1;
    tries = matched_count = waiting = 0;
    for (gui_widget &button : buttons) {
        button_states[button.data1] = FACE_DOWN;
        draw_button(&button);
    }
    update_status();
}

void turn(int i)
{
    button_states[i] = TURNED;
    draw_button(&buttons[i]);
}

void turn_back(int i)
{
    button_states[i] = FACE_DOWN;
    draw_button(&buttons[i]);
}

void on_cell_pointer_up(gui_widget *widget, krn_event, int, int)
{
    int i = widget->data1;
    if (matched_count == PICTURES) {
        restart_game();
        return;
    }
    if (waiting != 0 || button_states[i] != FACE_DOWN)
        return;
    if (first_pick < 0) {
        first_pick = i;
        turn(i);
        return;
    }
    second_pick = i;
    turn(i);
    tries++;
    if (button_icons[first_pick] == button_icons[second_pick]) {
        button_states[first_pick] = button_states[second_pick] = MATCHED;
        first_pick = second_pick = -1;
        matched_count++;
    } else {
        waiting = MISMATCH_TICKS;
    }
    update_status();
}

// Every tick while the window is open, on top or not: a game below another
// window turns its pair back in time and leaves the status line alone.
void on_tick(gui_window *)
{
    if (waiting == 0 || --waiting > 0)
        return;
    turn_back(first_pick);
    first_pick = -1;
    turn_back(second_pick);
    second_pick = -1;
    update_status();
}

void init_app()
{
    window.on_tick = on_tick;
    window.on_activate = [](gui_window *) { update_status(); };
    gui_window_init(&window, &window_surface, window_pixels, {WIDTH, HEIGHT}, "Pairs", BG_COLOR,
                    widgets, 2 + TILES, &title_bar, &close_button);
    grid = {36, 36, GRID_COLS, TILES / GRID_COLS, 1, 24};
    for (int i = 0; i < TILES; i++) {
        gui_widget *button = &buttons[i];
        gui_button_init(button);
        button->rect = gui_grid_cell_rect(&grid, i % GRID_COLS, i / GRID_COLS);
        button->data1 = i;
        button->borderless = 1;
        button->draw = draw_button;
        button->on_pointer_up = on_cell_pointer_up;
        gui_window_add_widget(&window, button);
    }
    restart_game();
}

// A closed window gets no ticks, so a mismatch closed mid-pause is still
// open when the window comes back: the player sees it for a whole pause
// again before it turns.
void show_app()
{
    if (!window.visible && waiting > 0)
        waiting = MISMATCH_TICKS;
    gui_wm_add_window(&window);
}

} // namespace

gui_app app_pairs = {&icon_pairs, init_app, show_app};
