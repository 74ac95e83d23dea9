// The card toolkit shared by the card games: the card encoding, the deck,
// piles of cards with their fanned spacing, the move a player is making, and
// the drawing of cards and piles into a game window's surface. It owns no
// storage: every pile, card array and widget belongs to the game.
#pragma once

#include <stdint.h>

#include "gui/surface.h"
#include "gui/widget.h"

// A card is 0 to 51: suit card / 13 (hearts, diamonds, clubs, spades), rank
// card % 13 (ace to king). This value stands for no card, an empty slot.
constexpr uint8_t CARD_NONE = 255;

inline int card_suit(uint8_t card)
{
    return card / 13;
}

inline int card_rank(uint8_t card)
{
    return card % 13;
}

// 0 red (hearts, diamonds), 1 black (clubs, spades).
inline int card_color(uint8_t card)
{
    return (card / 26) & 1;
}

// One-character strings: the code page 437 heart, diamond, club and spade.
extern const char *const card_suit_str[4];
// "A", "2" ... "10", "J", "Q", "K".
extern const char *const card_rank_str[13];

struct card_pile {
    int kind;     // the game's own numbering; never read here
    int index;    // among the piles of its kind; a foundation's is its suit
    int len;      // cards[len - 1] is the top card
    int capacity;
    int covered;  // cards below this index lie face down; >= len: all of them
    int fanned;   // spread downwards over the widget's rect, else squared up
    int top_only; // keeps only its top card: a push overwrites slot 0
    int step;     // rows from one fanned card to the next, as last drawn
    uint8_t *cards; // bottom card first
    gui_widget *widget; // its rect is the pile's area, its window the target
};

// Also the selection: while src is set, its top count cards are picked up.
struct card_move {
    card_pile *src; // null: no move, nothing selected
    card_pile *dst;
    int count;
};

struct card_game {
    gui_surface *surface; // the game window's
    int card_width;
    int card_height;
    int max_step; // the step of a column while all its cards fit
    card_move cur_move;
};

// deck[i] = i for the first n cards.
void card_deck_init(uint8_t *deck, int n);
// Fisher-Yates from the top: exactly n - 1 calls of rand, none for n <= 1.
void card_deck_shuffle(uint8_t *deck, int n);

void card_pile_push(card_pile *pile, uint8_t card);
uint8_t card_pile_pop(card_pile *pile); // leaves `covered` alone
// Turns the top card face up if it lies face down.
void card_pile_uncover_top(card_pile *pile);
// The window row of the top card's top edge.
int card_pile_top_y(const card_pile *pile);
// The fanned step: max_step while the cards fit, closed up evenly below that
// so the top card still ends at the rect's bottom, never below 1.
void card_pile_update_step(card_game *game, card_pile *pile);
// The index of the card at y rows below the top of the pile's rect, by the
// step of the last draw; -1 for an empty pile.
int card_pile_get_card_index_by_ypos(const card_pile *pile, int y);
// Moves the top cur_move.count cards of src onto dst in their order, turns
// up the card laid bare on a fanned src, ends the selection, redraws both.
void card_game_exec_cur_move(card_game *game);

// A pile's record and its widget's area, as a game sets them up once; the
// flags and `covered` stay 0 for the game to set.
void card_pile_init(card_pile *pile, gui_widget *widget, int kind, int index, int capacity,
                    uint8_t *cards, gui_rect rect);
// The top card; the pile must hold one.
inline uint8_t card_pile_top_card(const card_pile *pile)
{
    return pile->cards[pile->len - 1];
}
// Ends the selection and redraws the pile it was on, no longer highlighted.
void card_game_clear_selection(card_game *game);

// Single cards at window position (x, y). A highlighted face is drawn dark;
// CARD_NONE draws the empty slot.
void card_draw(card_game *game, int x, int y, uint8_t card, int highlighted);
// The top `height` rows of a card that the next card of a column covers.
void card_stub_draw(card_game *game, int x, int y, int height, uint8_t card, int highlighted);
void card_back_draw(card_game *game, int x, int y);
void card_back_stub_draw(card_game *game, int x, int y, int height);
// The whole pile in its widget's rect, picked-up cards highlighted, then
// on to the screen.
void card_pile_draw(card_game *game, card_pile *pile);
