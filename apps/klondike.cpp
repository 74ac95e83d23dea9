// Klondike patience: one card at a time from the stock to the waste, runs of
// alternating colour down the seven columns, and cards that can no longer
// help on the tableau climbing to the foundations by themselves, one every
// few ticks. Played with the pointer; R deals again.
#include "apps/apps.h"
#include "data/images.h"
#include "gui/card_patience.h"
#include "gui/status.h"
#include "gui/window.h"
#include "gui/wm.h"

namespace {

constexpr int WINDOW_WIDTH = 306;
constexpr int WINDOW_HEIGHT = 242;

constexpr int CARD_WIDTH = 38;
constexpr int CARD_HEIGHT = 44;
constexpr int MAX_STEP = 11;

constexpr int PILE_STOCK = 1;
constexpr int PILE_WASTE = 2;
constexpr int PILE_FOUND = 3;
constexpr int PILE_COLUMN = 4;

constexpr int FOUND_COUNT = 4;
constexpr int COLUMN_COUNT = 7;
constexpr int PILE_COUNT = 2 + FOUND_COUNT + COLUMN_COUNT;
// At most 6 face-down cards under a king-to-ace run.
constexpr int COLUMN_CAPACITY = 24;
constexpr int DECK_SIZE = 52;

constexpr int PILE_SPACING = 42;
constexpr int MARGIN = 8;
constexpr int TOP_ROW_Y = 32;
constexpr int FOUND_X = 134; // above columns 3 to 6
constexpr int COLUMN_Y = 84;
constexpr int COLUMN_HEIGHT = 150;

constexpr int RANK_KING = 12;


// The automatic move lands on the sixth tick, highlighted from the second.
constexpr int AUTO_MOVE_LAST_WAIT = 5;

gui_window window;
gui_surface window_surface;
uint8_t window_pixels[WINDOW_WIDTH * WINDOW_HEIGHT];
gui_widget title_bar;
gui_widget close_button;
gui_widget *widgets[2 + PILE_COUNT];

card_game game;
card_pile stock;
uint8_t stock_cards[DECK_SIZE];
card_pile waste;
uint8_t waste_cards[DECK_SIZE];
card_pile founds[FOUND_COUNT];
uint8_t found_cards[FOUND_COUNT];
card_pile columns[COLUMN_COUNT];
uint8_t column_cards[COLUMN_COUNT * COLUMN_CAPACITY];
// Stock, waste, foundations, columns: a pile widget's data1 indexes this.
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
// Safe cards are looked for on the waste first, then on the columns.
card_patience patience = {&game, &window, all_piles, PILE_COUNT, founds, &waste, 1, columns,
                          COLUMN_COUNT, &state, &ticks_waited, AUTO_MOVE_LAST_WAIT, deal_cards};

void deal_cards()
{
    uint8_t deck[DECK_SIZE];
    card_deck_init(deck, DECK_SIZE);
    card_deck_shuffle(deck, DECK_SIZE);

    stock.len = 0;
    waste.len = 0;
    for (card_pile &found : founds)
        found.len = 0;
    int next = 0;
    for (int k = 0; k < COLUMN_COUNT; k++) {
        columns[k].len = 0;
        columns[k].covered = 0;
        for (int i = 0; i <= k; i++)
            card_pile_push(&columns[k], deck[next++]);
        columns[k].covered = k;
    }
    // The last card pushed is the first one turned.
    while (next < DECK_SIZE)
        card_pile_push(&stock, deck[next++]);

    game.cur_move.src = nullptr;
    state = STATE_IDLE;
}

bool column_accepts(const card_pile *src, const card_pile *dst, int count)
{
    if (src->kind == PILE_COLUMN && card_pile_run_length(src) < count)
        return false;
    uint8_t low = src->cards[src->len - count];
    if (dst->len == 0)
        return card_rank(low) == RANK_KING;
    return card_continues_run(low, card_pile_top_card(dst));
}

// Only the top card, and only onto its own suit's foundation.
bool found_accepts(const card_pile *src, const card_pile *dst, int count)
{
    if (count != 1)
        return false;
    uint8_t card = card_pile_top_card(src);
    return card_suit(card) == dst->index && card_found_accepts(founds, card);
}

void request_move()
{
    const card_pile *src = game.cur_move.src;
    const card_pile *dst = game.cur_move.dst;
    int count = game.cur_move.count;
    bool legal = false;
    if (dst->kind == PILE_COLUMN)
        legal = column_accepts(src, dst, count);
    else if (dst->kind == PILE_FOUND)
        legal = found_accepts(src, dst, count);
    if (legal)
        card_patience_exec_move(&patience);
    else
        card_patience_reject(&patience, "Invalid move");
}

// Turns one card, or the whole waste back over once the stock is empty, so
// that the cards come round again in the order they first came.
void turn_stock()
{
    card_patience_clear_selection(&patience);
    if (stock.len > 0) {
        card_pile_push(&waste, card_pile_pop(&stock));
    } else {
        while (waste.len > 0)
            card_pile_push(&stock, card_pile_pop(&waste));
    }
    card_pile_draw(&game, &stock);
    card_pile_draw(&game, &waste);
    card_patience_update_status(&patience);
    card_patience_check_auto_move(&patience);
}

// A click: turns the stock, picks cards up, or puts the picked-up cards down.
void on_pile_pointer_up(gui_widget *widget, krn_event, int, int y)
{
    if (state != STATE_IDLE)
        return;
    card_pile *pile = all_piles[widget->data1];
    card_pile *selected = game.cur_move.src;

    if (pile->kind == PILE_STOCK) {
        turn_stock();
        return;
    }
    if (selected) {
        if (selected == pile) {
            card_patience_clear_selection(&patience);
        } else {
            game.cur_move.dst = pile;
            request_move();
        }
        return;
    }
    if (pile->kind == PILE_FOUND || pile->len == 0)
        return;
    int index = card_pile_get_card_index_by_ypos(pile, y - widget->rect.y);
    if (pile->kind == PILE_COLUMN && index < pile->covered)
        return;
    // The card under the pointer and all above it; whether they form a run
    // is for the move to decide.
    card_patience_pick_up(&patience, pile, pile->len - index);
}

// The secondary button sends a top card to its foundation.
void on_pile_pointer_alt(gui_widget *widget, krn_event, int, int)
{
    if (state != STATE_IDLE)
        return;
    card_pile *pile = all_piles[widget->data1];
    if ((pile->kind != PILE_WASTE && pile->kind != PILE_COLUMN) || pile->len == 0)
        return;
    card_patience_clear_selection(&patience);
    card_patience_pick_up(&patience, pile, 1);
    game.cur_move.dst = &founds[card_suit(card_pile_top_card(pile))];
    request_move();
}

void init_pile(int i, int kind, int index, int capacity, uint8_t *cards, gui_rect rect)
{
    card_pile_init(all_piles[i], &pile_widgets[i], kind, index, capacity, cards, rect);
}

void init_app()
{
    game = {&window_surface, CARD_WIDTH, CARD_HEIGHT, MAX_STEP, {}};
    card_patience_init_window(&patience, window_pixels, {WINDOW_WIDTH, WINDOW_HEIGHT}, "Klondike",
                              widgets, 2 + PILE_COUNT, &title_bar, &close_button);

    all_piles[0] = &stock;
    all_piles[1] = &waste;
    for (int i = 0; i < FOUND_COUNT; i++)
        all_piles[2 + i] = &founds[i];
    for (int i = 0; i < COLUMN_COUNT; i++)
        all_piles[2 + FOUND_COUNT + i] = &columns[i];
    init_pile(0, PILE_STOCK, 0, DECK_SIZE, stock_cards,
              {MARGIN, TOP_ROW_Y, CARD_WIDTH, CARD_HEIGHT});
    stock.covered = 255; // face down whatever its size
    init_pile(1, PILE_WASTE, 0, DECK_SIZE, waste_cards,
              {MARGIN + PILE_SPACING, TOP_ROW_Y, CARD_WIDTH, CARD_HEIGHT});
    for (int i = 0; i < FOUND_COUNT; i++) {
        init_pile(2 + i, PILE_FOUND, i, 1, &found_cards[i],
                  {FOUND_X + PILE_SPACING * i, TOP_ROW_Y, CARD_WIDTH, CARD_HEIGHT});
        founds[i].top_only = 1;
    }
    for (int i = 0; i < COLUMN_COUNT; i++) {
        init_pile(2 + FOUND_COUNT + i, PILE_COLUMN, i, COLUMN_CAPACITY,
                  &column_cards[i * COLUMN_CAPACITY],
                  {MARGIN + PILE_SPACING * i, COLUMN_Y, CARD_WIDTH, COLUMN_HEIGHT});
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

gui_app app_klondike = {&icon_klondike, init_app, show_app};
