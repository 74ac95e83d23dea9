// FreeCell patience: every card dealt face up to eight columns, four free
// cells of one card each, runs of alternating colour down the columns, and
// safe cards climbing to the foundations by themselves a few ticks after each
// move. A group moves at once only if it could go card by card through the
// free cells and the empty columns. Played with the pointer; R deals again.
#include "apps/apps.h"
#include "data/images.h"
#include "gui/card.h"
#include "gui/status.h"
#include "gui/window.h"
#include "gui/wm.h"
#include "kernel/debug.h"

namespace {

constexpr int WINDOW_WIDTH = 356;
constexpr int WINDOW_HEIGHT = 293;
constexpr gui_color BG_COLOR = 7;

constexpr int CARD_WIDTH = 38;
constexpr int CARD_HEIGHT = 45;
constexpr int MAX_STEP = 11;

constexpr int PILE_HOLD = 1;
constexpr int PILE_FOUND = 2;
constexpr int PILE_COLUMN = 3;

constexpr int HOLD_COUNT = 4;
constexpr int FOUND_COUNT = 4;
constexpr int COLUMN_COUNT = 8;
constexpr int PILE_COUNT = HOLD_COUNT + FOUND_COUNT + COLUMN_COUNT;
// Seven dealt cards at most, or six under a king with a queen-to-ace run on
// it: 19 cards.
constexpr int COLUMN_CAPACITY = 21;
constexpr int DECK_SIZE = 52;

constexpr int PILE_SPACING = 42;
constexpr int HOLD_X = 8;
constexpr int FOUND_X = 184;
constexpr int TOP_ROW_Y = 32;
constexpr int COLUMN_X = 12;
constexpr int COLUMN_Y = 85;
constexpr int COLUMN_HEIGHT = 200;

constexpr uint8_t SCANCODE_R = 0x13;

// The automatic move lands on the seventh tick, highlighted from the second.
constexpr int AUTO_MOVE_LAST_WAIT = 6;

constexpr const char *SOURCE = "apps/freecell";
constexpr uint32_t CHECK_COLUMN_SOURCE = 410;

enum game_state { STATE_IDLE = 0, STATE_AUTO_MOVE = 1, STATE_WON = 2 };

gui_window window;
gui_surface window_surface;
uint8_t window_pixels[WINDOW_WIDTH * WINDOW_HEIGHT];
gui_widget title_bar;
gui_widget close_button;
gui_widget *widgets[2 + PILE_COUNT];

card_game game;
card_pile holds[HOLD_COUNT];
uint8_t holds_cards[HOLD_COUNT];
card_pile founds[FOUND_COUNT];
uint8_t founds_cards[FOUND_COUNT];
card_pile columns[COLUMN_COUNT];
uint8_t columns_cards[COLUMN_COUNT * COLUMN_CAPACITY];
// Free cells, foundations, columns: a pile widget's data1 indexes this.
card_pile *all_piles[PILE_COUNT];
gui_widget pile_widgets[PILE_COUNT];

game_state state;
int ticks_waited;

// The status line belongs to the active window: automatic moves of a game
// below another window wait for its activation to show their count.
void update_status()
{
    if (!window.active)
        return;
    if (state == STATE_WON) {
        gui_status_set("You won! Press R to restart");
        return;
    }
    int remaining = 0;
    for (const card_pile &hold : holds)
        remaining += hold.len;
    for (const card_pile &column : columns)
        remaining += column.len;
    gui_status_set("Remaining: %d  \xB3  R: Restart", remaining);
}

void deal_cards()
{
    uint8_t deck[DECK_SIZE];
    card_deck_init(deck, DECK_SIZE);
    card_deck_shuffle(deck, DECK_SIZE);
    for (card_pile *pile : all_piles)
        pile->len = 0;
    // Round the columns: 7, 7, 7, 7, 6, 6, 6, 6 cards.
    for (int k = 0; k < DECK_SIZE; k++)
        card_pile_push(&columns[k % COLUMN_COUNT], deck[k]);
    game.cur_move.src = nullptr;
    state = STATE_IDLE;
}

void draw_piles()
{
    for (card_pile *pile : all_piles)
        card_pile_draw(&game, pile);
}

// The cards stay where they were; the line says why nothing happened.
void reject_move(const char *message)
{
    card_game_clear_selection(&game);
    update_status();
    if (window.active)
        gui_status_set("%s", message);
}

int get_max_valid_sequence_len(const card_pile *pile)
{
    return card_pile_run_length(pile);
}

// As many cards as could go one at a time through the empty free cells and
// the empty columns other than the target.
int get_max_movable_cards_count(const card_pile *dst)
{
    int free_holds = 0, free_columns = 0;
    for (const card_pile &hold : holds)
        free_holds += hold.len == 0;
    for (const card_pile &column : columns)
        free_columns += column.len == 0 && &column != dst;
    return (free_holds + 1) * (free_columns + 1);
}

// Schedules the next safe card, the free cells' before the columns'; the
// tick callback carries it out.
void check_auto_move()
{
    card_pile *source = card_find_auto_promote(founds, holds, HOLD_COUNT);
    if (!source)
        source = card_find_auto_promote(founds, columns, COLUMN_COUNT);
    if (!source)
        return;
    game.cur_move = {source, &founds[card_suit(card_pile_top_card(source))], 1};
    state = STATE_AUTO_MOVE;
    ticks_waited = 0;
}

void exec_move()
{
    card_game_exec_cur_move(&game);
    update_status();
    if (card_founds_complete(founds)) {
        state = STATE_WON;
        update_status();
        return;
    }
    check_auto_move();
}

// One card, to its own suit's foundation whichever one was clicked.
void request_move_to_found()
{
    uint8_t card = card_pile_top_card(game.cur_move.src);
    if (game.cur_move.count != 1 || !card_found_accepts(founds, card)) {
        reject_move("Invalid move");
        return;
    }
    game.cur_move.dst = &founds[card_suit(card)];
    exec_move();
}

bool column_accepts(const card_pile *src, const card_pile *dst, int count)
{
    if (src->kind == PILE_HOLD)
        return dst->len == 0 || card_continues_run(card_pile_top_card(src), card_pile_top_card(dst));
    // Only free cells and columns can be picked up from.
    krn_debug_assert(src->kind == PILE_COLUMN, SOURCE, CHECK_COLUMN_SOURCE);
    if (count > get_max_valid_sequence_len(src) || count > get_max_movable_cards_count(dst))
        return false;
    // Any run may start an empty column.
    return dst->len == 0 || card_continues_run(src->cards[src->len - count], card_pile_top_card(dst));
}

void request_move(card_pile *dst)
{
    const card_pile *src = game.cur_move.src;
    int count = game.cur_move.count;
    game.cur_move.dst = dst;
    if (dst->kind == PILE_FOUND) {
        request_move_to_found();
        return;
    }
    if (dst->kind == PILE_HOLD) {
        if (count != 1)
            reject_move("Invalid move");
        else if (dst->len > 0)
            reject_move("Cell not empty");
        else
            exec_move();
        return;
    }
    if (column_accepts(src, dst, count))
        exec_move();
    else
        reject_move("Invalid move");
}

// Picks up the card under the pointer and all above it, if they form a run.
void pick_up(card_pile *pile, int y)
{
    int index = card_pile_get_card_index_by_ypos(pile, y - pile->widget->rect.y);
    int count = pile->len - index;
    if (get_max_valid_sequence_len(pile) < count) {
        reject_move("Invalid sequence");
        return;
    }
    game.cur_move.src = pile;
    game.cur_move.count = count;
    card_pile_draw(&game, pile);
    update_status();
}

void pile_widget_draw(gui_widget *widget)
{
    card_pile_draw(&game, all_piles[widget->data1]);
}

// A click picks cards up, drops them again, or puts them down.
void on_pile_pointer_up(gui_widget *widget, krn_event, int, int y)
{
    if (state != STATE_IDLE)
        return;
    card_pile *pile = all_piles[widget->data1];
    card_pile *selected = game.cur_move.src;
    if (!selected) {
        if (pile->kind != PILE_FOUND && pile->len > 0)
            pick_up(pile, y);
    } else if (selected == pile) {
        card_game_clear_selection(&game);
        update_status();
    } else {
        request_move(pile);
    }
}

// The secondary button sends a top card to its foundation.
void on_pile_pointer_alt(gui_widget *widget, krn_event, int, int)
{
    if (state != STATE_IDLE)
        return;
    card_pile *pile = all_piles[widget->data1];
    if (pile->kind == PILE_FOUND || pile->len == 0)
        return;
    card_game_clear_selection(&game);
    update_status();
    game.cur_move.src = pile;
    game.cur_move.count = 1;
    card_pile_draw(&game, pile);
    update_status();
    request_move_to_found();
}

// Every tick, on top or not; a closed window gets none and its move waits.
void on_tick(gui_window *)
{
    if (state != STATE_AUTO_MOVE)
        return;
    if (card_game_auto_move_due(&game, &ticks_waited, AUTO_MOVE_LAST_WAIT)) {
        state = STATE_IDLE;
        exec_move();
    }
}

void on_key_down(gui_window *, krn_event event)
{
    if (state == STATE_AUTO_MOVE)
        return;
    if ((event.data & 0xFF) == SCANCODE_R) {
        deal_cards();
        draw_piles();
        update_status();
    }
}

// Activation clears the status line: put the game's back.
void on_active_change(gui_window *w)
{
    if (w->active)
        update_status();
}

void init_pile(int i, card_pile *pile, int kind, int index, int capacity, uint8_t *cards, gui_rect rect)
{
    all_piles[i] = pile;
    card_pile_init(pile, &pile_widgets[i], kind, index, capacity, cards, rect);
}

void init_app()
{
    window_surface = {{WINDOW_WIDTH, WINDOW_HEIGHT}, WINDOW_WIDTH, window_pixels};
    window.surface = &window_surface;
    window.title = "FreeCell";
    window.bg_color = BG_COLOR;
    window.widgets = widgets;
    window.widget_capacity = 2 + PILE_COUNT;
    window.on_active_change = on_active_change;
    window.on_key_down = on_key_down;
    window.on_tick = on_tick;
    gui_window_init_frame(&window, &title_bar, &close_button);

    game.surface = &window_surface;
    game.card_width = CARD_WIDTH;
    game.card_height = CARD_HEIGHT;
    game.max_step = MAX_STEP;

    for (int i = 0; i < PILE_COUNT; i++) {
        pile_widgets[i].data1 = i;
        pile_widgets[i].draw = pile_widget_draw;
        pile_widgets[i].on_pointer_up = on_pile_pointer_up;
        pile_widgets[i].on_pointer_alt = on_pile_pointer_alt;
    }
    for (int i = 0; i < HOLD_COUNT; i++)
        init_pile(i, &holds[i], PILE_HOLD, i, 1, &holds_cards[i],
                  {HOLD_X + PILE_SPACING * i, TOP_ROW_Y, CARD_WIDTH, CARD_HEIGHT});
    for (int i = 0; i < FOUND_COUNT; i++) {
        init_pile(HOLD_COUNT + i, &founds[i], PILE_FOUND, i, 1, &founds_cards[i],
                  {FOUND_X + PILE_SPACING * i, TOP_ROW_Y, CARD_WIDTH, CARD_HEIGHT});
        founds[i].top_only = 1;
    }
    for (int i = 0; i < COLUMN_COUNT; i++) {
        init_pile(HOLD_COUNT + FOUND_COUNT + i, &columns[i], PILE_COLUMN, i, COLUMN_CAPACITY,
                  &columns_cards[i * COLUMN_CAPACITY],
                  {COLUMN_X + PILE_SPACING * i, COLUMN_Y, CARD_WIDTH, COLUMN_HEIGHT});
        columns[i].fanned = 1;
    }
    for (gui_widget &widget : pile_widgets)
        gui_window_add_widget(&window, &widget);

    deal_cards();
    draw_piles();
    update_status();
}

void show_app()
{
    gui_wm_add_window(&window);
}

} // namespace

gui_app app_freecell = {&icon_freecell, init_app, show_app};
