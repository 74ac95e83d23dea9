// The rules the patience games share, and their play: runs down the
// columns, the foundations by suit, the cards safe to put up by themselves,
// and the state of a game whose safe cards climb one every few ticks after
// each move, with its status line and its R key. Klondike and FreeCell each
// hold a card_patience record over their own piles.
#include "gui/card_patience.h"

#include "gui/status.h"
#include "kernel/debug.h"

namespace {

constexpr const char *SOURCE = "gui/card_patience";
constexpr int RANK_ACE = 0;
constexpr int RANK_TWO = 1;
constexpr int RANK_KING = 12;
constexpr uint8_t SCANCODE_R = 0x13;
// A card about to go up by itself shows picked up from this tick on.
constexpr int AUTO_MOVE_HIGHLIGHT_TICK = 2;
constexpr gui_color BG_COLOR = 7;

// The games whose windows the callbacks below serve; each game registers
// once, when it frames its window. Two do, with slots to spare.
constexpr int PATIENCE_MAX = 8;
card_patience *patience_games[PATIENCE_MAX];

card_patience *patience_of(gui_window *w)
{
    for (card_patience *p : patience_games)
        if (p && p->window == w)
            return p;
    return nullptr;
}

void on_key_down(gui_window *w, krn_event event)
{
    card_patience_on_key_down(patience_of(w), event);
}

void on_tick(gui_window *w)
{
    card_patience_on_tick(patience_of(w));
}

void on_activate(gui_window *w)
{
    card_patience_update_status(patience_of(w));
}

void pile_widget_draw(gui_widget *widget)
{
    card_patience *p = patience_of(widget->window);
    card_pile_draw(p->game, p->piles[widget->data1]);
}

} // namespace

bool card_continues_run(uint8_t card, uint8_t target)
{
    return card_rank(card) + 1 == card_rank(target) && card_color(card) != card_color(target);
}

int card_pile_run_length(const card_pile *pile)
{
    if (pile->len == 0)
        return 0;
    int run = 1;
    for (int i = pile->len - 2; i >= 0 && i >= pile->covered; i--) {
        if (!card_continues_run(pile->cards[i + 1], pile->cards[i]))
            break;
        run++;
    }
    return run;
}

bool card_found_accepts(const card_pile *founds, uint8_t card)
{
    const card_pile *found = &founds[card_suit(card)];
    if (found->len == 0)
        return card_rank(card) == RANK_ACE;
    return card_rank(card) == card_rank(card_pile_top_card(found)) + 1;
}

bool card_should_auto_promote(const card_pile *founds, uint8_t card)
{
    if (!card_found_accepts(founds, card))
        return false;
    int rank = card_rank(card);
    if (rank <= RANK_TWO)
        return true;
    // Foundations 2 and 3 for a red card, 0 and 1 for a black one.
    int first_other = card_color(card) == 0 ? 2 : 0;
    for (int i = first_other; i < first_other + 2; i++)
        if (founds[i].len == 0 || card_rank(card_pile_top_card(&founds[i])) < rank - 1)
            return false;
    return true;
}

namespace {

// The first of n piles whose top card is safe to put up, or null.
card_pile *find_auto_promote(const card_pile *founds, card_pile *piles, int n)
{
    for (int i = 0; i < n; i++)
        if (piles[i].len > 0 && card_should_auto_promote(founds, card_pile_top_card(&piles[i])))
            return &piles[i];
    return nullptr;
}

// Every foundation shows its king.
bool founds_complete(const card_pile *founds)
{
    for (int suit = 0; suit < 4; suit++)
        if (founds[suit].len == 0 || card_rank(card_pile_top_card(&founds[suit])) != RANK_KING)
            return false;
    return true;
}

// Every card not on a foundation.
int remaining(const card_patience *p)
{
    int count = 0;
    for (int i = 0; i < p->pile_count; i++) {
        const card_pile *pile = p->piles[i];
        bool found = false;
        for (int suit = 0; suit < 4; suit++)
            found = found || pile == &p->founds[suit];
        if (!found)
            count += pile->len;
    }
    return count;
}

} // namespace

void card_patience_init_window(card_patience *p, uint8_t *pixels, gui_size size, const char *title,
                               gui_widget **widgets, uint32_t widget_capacity, gui_widget *title_bar,
                               gui_widget *close_button)
{
    gui_window *w = p->window;
    w->on_activate = on_activate;
    w->on_key_down = on_key_down;
    w->on_tick = on_tick;
    gui_window_init(w, p->game->surface, pixels, size, title, BG_COLOR, widgets, widget_capacity,
                    title_bar, close_button);
    for (card_patience *&slot : patience_games) {
        if (!slot || slot == p) {
            slot = p;
            return;
        }
    }
    // More patience games than slots.
    krn_debug_assert(false, SOURCE, __LINE__);
}

void card_patience_add_widgets(card_patience *p, gui_widget *widgets, gui_pointer_callback on_pointer_up,
                               gui_pointer_callback on_pointer_alt)
{
    for (int i = 0; i < p->pile_count; i++) {
        widgets[i].data1 = i;
        widgets[i].draw = pile_widget_draw;
        widgets[i].on_pointer_up = on_pointer_up;
        widgets[i].on_pointer_alt = on_pointer_alt;
        gui_window_add_widget(p->window, &widgets[i]);
    }
}

void card_patience_update_status(const card_patience *p)
{
    // The status line belongs to the active window: automatic moves of a
    // game below another window wait for its activation to show their count.
    if (*p->state == CARD_PATIENCE_WON)
        gui_status_set_for(p->window, "You won! Press R to restart");
    else
        gui_status_set_for(p->window, "Remaining: %d  \xB3  R: Restart", remaining(p));
}

void card_patience_draw_piles(const card_patience *p)
{
    for (int i = 0; i < p->pile_count; i++)
        card_pile_draw(p->game, p->piles[i]);
}

void card_patience_clear_selection(card_patience *p)
{
    card_game_clear_selection(p->game);
    card_patience_update_status(p);
}

void card_patience_pick_up(card_patience *p, card_pile *pile, int count)
{
    p->game->cur_move.src = pile;
    p->game->cur_move.count = count;
    card_pile_draw(p->game, pile);
    card_patience_update_status(p);
}

void card_patience_reject(card_patience *p, const char *message)
{
    card_patience_clear_selection(p);
    gui_status_set_for(p->window, "%s", message);
}

void card_patience_check_auto_move(card_patience *p)
{
    card_pile *source = find_auto_promote(p->founds, p->reserve, p->reserve_count);
    if (!source)
        source = find_auto_promote(p->founds, p->columns, p->column_count);
    if (!source)
        return;
    p->game->cur_move = {source, &p->founds[card_suit(card_pile_top_card(source))], 1};
    *p->state = CARD_PATIENCE_AUTO_MOVE;
    *p->ticks_waited = 0;
}

void card_patience_exec_move(card_patience *p)
{
    card_game_exec_cur_move(p->game);
    card_patience_update_status(p);
    if (founds_complete(p->founds)) {
        *p->state = CARD_PATIENCE_WON;
        card_patience_update_status(p);
        return;
    }
    card_patience_check_auto_move(p);
}

// Every tick, on top or not; a closed window gets none and its move waits.
void card_patience_on_tick(card_patience *p)
{
    if (*p->state != CARD_PATIENCE_AUTO_MOVE)
        return;
    int waited = ++*p->ticks_waited;
    if (waited == AUTO_MOVE_HIGHLIGHT_TICK)
        card_pile_draw(p->game, p->game->cur_move.src);
    if (waited > p->auto_move_last_wait) {
        *p->state = CARD_PATIENCE_IDLE;
        card_patience_exec_move(p);
    }
}

void card_patience_deal(card_patience *p)
{
    p->deal();
    card_patience_draw_piles(p);
    card_patience_update_status(p);
}

void card_patience_on_key_down(card_patience *p, krn_event event)
{
    if (*p->state != CARD_PATIENCE_AUTO_MOVE && (event.data & 0xFF) == SCANCODE_R)
        card_patience_deal(p);
}
