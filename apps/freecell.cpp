// FreeCell patience: every card dealt face up to eight columns, four free
// cells of one card each, runs of alternating colour down the columns, and
// safe cards climbing to the foundations by themselves a few ticks after each
// move. A group moves at once only if it could go card by card through the
// free cells and the empty columns. Played with the pointer; R deals again.
#include "apps/freecell.h"

#include "apps/apps.h"
#include "data/images.h"
#include "gui/card_patience.h"
#include "gui/window.h"
#include "gui/wm.h"
#include "kernel/debug.h"

namespace {

constexpr int WINDOW_WIDTH = 356;
constexpr int WINDOW_HEIGHT = 293;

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

// The automatic move lands on the seventh tick, highlighted from the second.
constexpr int AUTO_MOVE_LAST_WAIT = 6;

constexpr const char *SOURCE = "apps/freecell";
constexpr uint32_t CHECK_COLUMN_SOURCE = 410;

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

// The player may act, a card is about to go up by itself, or the game is won.
enum game_state {
    STATE_IDLE = CARD_PATIENCE_IDLE,
    STATE_AUTO_MOVE = CARD_PATIENCE_AUTO_MOVE,
    STATE_WON = CARD_PATIENCE_WON,
};
int state; // a game_state
int ticks_waited;

void deal_cards();
// Safe cards are looked for on the free cells first, then on the columns.
card_patience patience = {&game, &window, all_piles, PILE_COUNT, founds, holds, HOLD_COUNT, columns,
                          COLUMN_COUNT, &state, &ticks_waited, AUTO_MOVE_LAST_WAIT, deal_cards};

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

// The cards stay where they were; the line says why nothing happened.
void reject_move(const char *message)
{
    card_patience_reject(&patience, message);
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

void exec_move()
{
    card_patience_exec_move(&patience);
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
    card_patience_pick_up(&patience, pile, count);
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
        card_patience_clear_selection(&patience);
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
    card_patience_clear_selection(&patience);
    card_patience_pick_up(&patience, pile, 1);
    request_move_to_found();
}

void init_pile(int i, card_pile *pile, int kind, int index, int capacity, uint8_t *cards, gui_rect rect)
{
    all_piles[i] = pile;
    card_pile_init(pile, &pile_widgets[i], kind, index, capacity, cards, rect);
}

void init_app()
{
    game = {&window_surface, CARD_WIDTH, CARD_HEIGHT, MAX_STEP, {}};
    card_patience_init_window(&patience, window_pixels, {WINDOW_WIDTH, WINDOW_HEIGHT}, "FreeCell",
                              widgets, 2 + PILE_COUNT, &title_bar, &close_button);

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
    card_patience_add_widgets(&patience, pile_widgets, on_pile_pointer_up, on_pile_pointer_alt);

    card_patience_deal(&patience);
}

void show_app()
{
    gui_wm_add_window(&window);
}

} // namespace

gui_app app_freecell = {&icon_freecell, init_app, show_app};
card_patience *const app_freecell_patience = &patience;
