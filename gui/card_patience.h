// The rules the patience games share and their play (card_patience.cpp).
#pragma once

#include "gui/card.h"
#include "gui/window.h"
#include "kernel/event.h"

// Rules the patience games share. A tableau run descends by one rank at a
// time in alternating colours: the card may lie on the target in one.
bool card_continues_run(uint8_t card, uint8_t target);
// The face-up cards at the top of a pile that form such a run, counted from
// the top down: 0 for an empty pile, 1 when the card below does not follow.
int card_pile_run_length(const card_pile *pile);
// `founds` are four foundations, one per suit in suit order, each keeping
// only its top card. The card is the next of its suit's foundation: an ace
// on an empty one, else one rank above its top card.
bool card_found_accepts(const card_pile *founds, uint8_t card);
// Safe to put up by itself: aces and twos as soon as they fit, any other
// card once both foundations of the other colour show the rank below it,
// when nothing left could still want to be laid on it.
bool card_should_auto_promote(const card_pile *founds, uint8_t card);

// The play of a patience game in which safe cards climb to the foundations
// by themselves, one every few ticks, after each move: Klondike and FreeCell.
// The game owns the record, its state and its piles; these functions carry
// out what both games do alike.
enum card_patience_state {
    CARD_PATIENCE_IDLE = 0,      // the player may act
    CARD_PATIENCE_AUTO_MOVE = 1, // cur_move holds a card about to go up by itself
    CARD_PATIENCE_WON = 2,
};

struct card_patience {
    card_game *game;
    gui_window *window;
    card_pile *const *piles; // every pile, in drawing order
    int pile_count;
    card_pile *founds; // four, one per suit
    // Searched for safe cards in this order: the waste or the free cells,
    // then the columns from the left.
    card_pile *reserve;
    int reserve_count;
    card_pile *columns;
    int column_count;
    int *state;        // a card_patience_state
    int *ticks_waited; // since the pending automatic move was scheduled
    int auto_move_last_wait; // the move lands on the tick after this many
    void (*deal)();          // a new deal into the piles, state idle
};

// Sets up the game's window with its game's surface over the pixels, and
// hands it the patience games' key, tick and activation callbacks, which
// find the record by its window; activation puts the status line back.
void card_patience_init_window(card_patience *p, uint8_t *pixels, gui_size size, const char *title,
                               gui_widget **widgets, uint32_t widget_capacity, gui_widget *title_bar,
                               gui_widget *close_button);
// Sets up the pile widgets, widget i for piles[i] with data1 = i, each
// drawing its pile, and adds them to the window in that order. The window
// must be framed first.
void card_patience_add_widgets(card_patience *p, gui_widget *widgets, gui_pointer_callback on_pointer_up,
                               gui_pointer_callback on_pointer_alt);
// The status line, while the game's window is the active one: the cards not
// yet on the foundations, or the win.
void card_patience_update_status(const card_patience *p);
void card_patience_draw_piles(const card_patience *p);
// Ends the selection, its pile redrawn, and puts the status back.
void card_patience_clear_selection(card_patience *p);
// Picks up the top count cards of the pile: they show highlighted.
void card_patience_pick_up(card_patience *p, card_pile *pile, int count);
// Drops the selection and shows why nothing moved.
void card_patience_reject(card_patience *p, const char *message);
// Schedules the first safe card, if any, as the pending automatic move.
void card_patience_check_auto_move(card_patience *p);
// Carries out cur_move, then the game is won or the next safe card waits.
void card_patience_exec_move(card_patience *p);
// A new deal, drawn, with its status line.
void card_patience_deal(card_patience *p);
// A timer tick: the pending card shows picked up from the second tick and
// goes up once its wait is over.
void card_patience_on_tick(card_patience *p);
// R, whatever the modifiers, deals again unless an automatic move is pending.
void card_patience_on_key_down(card_patience *p, krn_event event);
