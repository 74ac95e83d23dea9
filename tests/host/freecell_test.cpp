// FreeCell as a player meets it: clicks, the secondary button, keys and
// ticks go in through the window, and what comes out is read back from the
// window's pixels and the status line on the screen. The game's own file is
// compiled in here once more, so that a test can lay out a position directly.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "apps/apps.h"
#include "gui/card.h"
#include "gui/card_patience.h"
#include "gui/fb.h"
#include "gui/status.h"
#include "gui/window.h"
#include "gui/wm.h"
#include "kernel/debug.h"
#include "tests/host/card_reader.h"
#include "tests/host/fake_cpu.h"
#include "tests/host/glyph_reader.h"
#include "tests/host/rect_compare.h"

namespace freecell {
#include "apps/freecell.cpp"
}

namespace {

using cards::BLACK;
using cards::card;
using cards::deck_of;
using cards::press_key;
using cards::remaining;
using cards::status_text;
using cards::name_of;
using freecell::game;
using freecell::window;

constexpr uint8_t SCANCODE_R = 0x13;
constexpr int HOLD = 0, FOUND = 4, COLUMN = 8; // the first of each kind
constexpr int TOP = -1;                        // the top card of a pile

// --- What the window shows ------------------------------------------------

std::string shown(int pile)
{
    return cards::reader{window.surface, 38, 45}.pile(freecell::pile_widgets[pile].rect);
}

std::string row(int first)
{
    return shown(first) + " " + shown(first + 1) + " " + shown(first + 2) + " " + shown(first + 3);
}

// --- What the player does -------------------------------------------------

krn_event pointer(krn_event_type type, int pile, int dy)
{
    gui_rect r = freecell::pile_widgets[pile].rect;
    return cards::pointer(&window, type, r.x + 17, r.y + dy);
}

void click_at(int pile, int dy)
{
    gui_window_on_pointer_down(&window, pointer(KRN_EVENT_POINTER_DOWN, pile, dy));
    gui_window_on_pointer_up(&window, pointer(KRN_EVENT_POINTER_UP, pile, dy));
}

// Clicks the index-th card of a pile (TOP: its top card): the top row of its
// strip, or the middle of the top card.
void click(int pile, int index = TOP)
{
    const card_pile *p = freecell::all_piles[pile];
    int top = p->fanned && p->len > 1 ? (p->len - 1) * p->step : 0;
    click_at(pile, index >= 0 && index < p->len - 1 ? index * p->step : top + 20);
}

void alt_click(int pile)
{
    const card_pile *p = freecell::all_piles[pile];
    int top = p->fanned && p->len > 1 ? (p->len - 1) * p->step : 0;
    gui_window_on_pointer_alt(&window, pointer(KRN_EVENT_POINTER_ALT, pile, top + 20));
}

void ticks(int n)
{
    for (int i = 0; i < n; i++)
        gui_wm_on_tick();
}

// --- Laying out a position ----------------------------------------------

struct position {
    std::array<const char *, 4> holds;  // "" for an empty cell
    std::array<const char *, 4> founds; // the top card, or ""
    std::array<std::vector<const char *>, 8> columns;
};

void fill(card_pile *pile, const std::vector<const char *> &names)
{
    pile->len = 0;
    for (const char *name : names)
        if (*name)
            pile->cards[pile->len++] = card(name);
}

void lay_out(const position &p)
{
    for (int i = 0; i < 4; i++) {
        fill(&freecell::holds[i], {p.holds[i]});
        fill(&freecell::founds[i], {p.founds[i]});
    }
    for (int i = 0; i < 8; i++)
        fill(&freecell::columns[i], p.columns[i]);
    cards::show_laid_out(&freecell::patience);
}

class FreeCell : public ::testing::Test {
protected:
    void SetUp() override { cards::open_patience(&freecell::patience, &freecell::app_freecell); }

    static void deal(uint32_t seed) { cards::deal(&freecell::patience, seed); }
};

TEST_F(FreeCell, DealLaysEveryCardFaceUpRoundTheEightColumns)
{
    EXPECT_EQ(window.rect, (gui_rect{190, 141, 356, 293}));
    EXPECT_STREQ(window.title, "FreeCell");
    EXPECT_EQ(gui_wm_top_window(), &window);

    for (uint32_t seed : {12u, 77u}) {
        deal(seed);
        std::vector<uint8_t> deck = deck_of(seed);
        EXPECT_EQ(row(HOLD), "-- -- -- --");
        EXPECT_EQ(row(FOUND), "-- -- -- --");
        for (int k = 0; k < 8; k++) {
            std::string expected;
            for (int i = k; i < 52; i += 8)
                expected += (expected.empty() ? "" : " ") + name_of(deck[i]);
            EXPECT_EQ(shown(COLUMN + k), expected) << "column " << k;
        }
        EXPECT_EQ(status_text(), remaining(52));
    }
}

// Column 0 holds a run of eight from a king under a two, column 1 a run of
// three under a card that breaks it; two free cells and column 5 are empty.
const position RUNS = {{"", "", "4C", "9D"},
                       {"", "", "", ""},
                       {{{"2C", "KH", "QS", "JH", "10S", "9H", "8S", "7H", "6S"},
                         {"5D", "9C", "8D", "7S"},
                         {"AS", "3H"},
                         {"4D"},
                         {"10C"},
                         {},
                         {"KC", "KD"},
                         {"QC"}}}};
constexpr int RUNS_REMAINING = 22;

TEST_F(FreeCell, OnlyARunCanBePickedUpAndMovedWithinTheLimit)
{
    // Two free cells and one empty column: 3 x 2 = 6 cards onto a column,
    // but only 3 x 1 = 3 into the empty column itself.
    struct {
        const char *what;
        int from, index, to;
        int pile; // the pile to look at afterwards
        const char *shows;
        const char *status; // null: the move is made
    } cases[] = {
        {"seven cards, one more than the limit", COLUMN, 2, COLUMN + 6, COLUMN + 6, "KC KD",
         "Invalid move"},
        {"six cards, the limit", COLUMN, 3, COLUMN + 7, COLUMN + 7, "QC JH 10S 9H 8S 7H 6S", nullptr},
        {"four onto a black ten", COLUMN, 5, COLUMN + 4, COLUMN + 4, "10C 9H 8S 7H 6S", nullptr},
        {"three into the empty column", COLUMN, 6, COLUMN + 5, COLUMN + 5, "8S 7H 6S", nullptr},
        {"four are too many for it", COLUMN, 5, COLUMN + 5, COLUMN + 5, "--", "Invalid move"},
        {"cards that are no run", COLUMN + 1, 0, COLUMN + 5, COLUMN + 1, "5D 9C 8D 7S",
         "Invalid sequence"},
        {"a run under a card that breaks it", COLUMN + 1, 1, COLUMN + 5, COLUMN + 5, "9C 8D 7S", nullptr},
        {"red on red", COLUMN + 2, TOP, COLUMN + 3, COLUMN + 3, "4D", "Invalid move"},
        {"a free cell's card that does not fit", HOLD + 3, TOP, COLUMN + 6, COLUMN + 6, "KC KD",
         "Invalid move"},
        {"a free cell's card onto a black ten", HOLD + 3, TOP, COLUMN + 4, COLUMN + 4, "10C 9D", nullptr},
        {"any card from a free cell into an empty column", HOLD + 2, TOP, COLUMN + 5, COLUMN + 5, "4C",
         nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        lay_out(RUNS);
        click(c.from, c.index);
        click(c.to);
        EXPECT_EQ(freecell::state, freecell::STATE_IDLE);
        EXPECT_EQ(shown(c.pile), c.shows);
        EXPECT_EQ(game.cur_move.src, nullptr);
        EXPECT_EQ(status_text(), c.status ? c.status : remaining(RUNS_REMAINING));
        EXPECT_EQ(shown(c.from).find('*'), std::string::npos) << shown(c.from);
    }
}

TEST_F(FreeCell, WithNothingFreeOneCardMovesAtATime)
{
    lay_out({{"2S", "3S", "4S", "5S"},
             {"", "", "", ""},
             {{{"KH", "QS", "JH", "10S"}, {"QC"}, {"6C"}, {"6D"}, {"6H"}, {"7D"}, {"7S"}, {"8S"}}}});
    click(COLUMN, 2);
    click(COLUMN + 1);
    EXPECT_EQ(status_text(), "Invalid move");
    EXPECT_EQ(shown(COLUMN + 1), "QC");
    click(COLUMN + 2);
    click(COLUMN + 5);
    EXPECT_EQ(shown(COLUMN + 5), "7D 6C");
    EXPECT_EQ(status_text(), remaining(15));

    // Every cell and the seven other columns empty: 5 x 8 = 40; into one of
    // the empty columns, 5 x 7.
    lay_out({{"", "", "", ""}, {"", "", "", ""}, {{{"KH"}, {}, {}, {}, {}, {}, {}, {}}}});
    EXPECT_EQ(freecell::get_max_movable_cards_count(&freecell::columns[0]), 40);
    EXPECT_EQ(freecell::get_max_movable_cards_count(&freecell::columns[1]), 35);
}

TEST_F(FreeCell, FreeCellsTakeOneCardEach)
{
    lay_out(RUNS);
    click(COLUMN + 7);
    click(HOLD);
    EXPECT_EQ(row(HOLD), "QC -- 4C 9D");
    EXPECT_EQ(shown(COLUMN + 7), "--");
    EXPECT_EQ(status_text(), remaining(RUNS_REMAINING));

    click(COLUMN + 4);
    click(HOLD + 2);
    EXPECT_EQ(status_text(), "Cell not empty");
    EXPECT_EQ(shown(COLUMN + 4), "10C");

    // Two cards: too many for a cell, whether it is empty or not.
    for (int cell : {HOLD + 1, HOLD + 2}) {
        click(COLUMN + 1, 2);
        click(cell);
        EXPECT_EQ(status_text(), "Invalid move");
        EXPECT_EQ(shown(COLUMN + 1), "5D 9C 8D 7S");
    }
    EXPECT_EQ(row(HOLD), "QC -- 4C 9D");

    // A cell's card goes from cell to cell, or back to a column.
    click(HOLD + 2);
    EXPECT_EQ(row(HOLD), "QC -- 4C* 9D");
    click(HOLD + 1);
    EXPECT_EQ(row(HOLD), "QC 4C -- 9D");
    click(HOLD);
    click(COLUMN + 6);
    EXPECT_EQ(shown(COLUMN + 6), "KC KD QC");
    EXPECT_EQ(status_text(), remaining(RUNS_REMAINING));
}

TEST_F(FreeCell, PickingUpShowsTheCardsAndAClickOnTheSamePileDropsThem)
{
    lay_out(RUNS);
    click(COLUMN, 5);
    EXPECT_EQ(shown(COLUMN), "2C KH QS JH 10S 9H* 8S* 7H* 6S*");
    click(COLUMN, 1);
    EXPECT_EQ(shown(COLUMN), "2C KH QS JH 10S 9H 8S 7H 6S");
    EXPECT_EQ(game.cur_move.src, nullptr);
    EXPECT_EQ(status_text(), remaining(RUNS_REMAINING));

    // Foundations and empty piles take no click.
    for (int pile : {FOUND, COLUMN + 5, HOLD}) {
        click(pile);
        EXPECT_EQ(game.cur_move.src, nullptr) << pile;
    }
    EXPECT_EQ(status_text(), remaining(RUNS_REMAINING));
}

TEST_F(FreeCell, AnyFoundationSendsTheCardToItsOwnSuit)
{
    lay_out({{"2H", "", "", ""},
             {"AH", "", "AC", ""},
             {{{"5S", "3C"}, {"2C", "4D"}, {"9H", "8S"}, {}, {}, {}, {}, {"KS"}}}});
    click(HOLD);
    click(FOUND + 3); // the spade foundation
    EXPECT_EQ(row(FOUND), "2H -- AC --");
    EXPECT_EQ(row(HOLD), "-- -- -- --");
    EXPECT_EQ(status_text(), remaining(7));

    struct {
        int from, index;
        int found;
    } rejected[] = {
        {COLUMN, TOP, FOUND + 2},     // a three on an ace
        {COLUMN + 2, 0, FOUND + 2},   // two cards
        {COLUMN + 7, TOP, FOUND + 3}, // a king on nothing
    };
    for (const auto &r : rejected) {
        click(r.from, r.index);
        click(r.found);
        EXPECT_EQ(status_text(), "Invalid move");
        EXPECT_EQ(row(FOUND), "2H -- AC --");
        EXPECT_EQ(game.cur_move.src, nullptr);
    }
}

TEST_F(FreeCell, SecondaryButtonSendsTheTopCardUp)
{
    const position start = {{"3H", "", "", ""},
                            {"2H", "2D", "AC", "AS"},
                            {{{"5S", "3D"}, {"9C"}, {}, {}, {}, {}, {}, {"KS"}}}};
    lay_out(start);
    click(COLUMN + 7); // a selection elsewhere is dropped first
    alt_click(HOLD);
    EXPECT_EQ(row(FOUND), "3H 2D AC AS");
    EXPECT_EQ(shown(COLUMN + 7), "KS");
    alt_click(COLUMN);
    EXPECT_EQ(row(FOUND), "3H 3D AC AS");
    EXPECT_EQ(shown(COLUMN), "5S");
    EXPECT_EQ(status_text(), remaining(3));
    alt_click(COLUMN + 1);
    EXPECT_EQ(status_text(), "Invalid move");
    EXPECT_EQ(shown(COLUMN + 1), "9C");

    // Foundations and empty piles: nothing at all.
    lay_out(start);
    for (int pile : {FOUND, FOUND + 1, HOLD + 1, COLUMN + 2}) {
        alt_click(pile);
        EXPECT_EQ(status_text(), remaining(5)) << pile;
    }
    EXPECT_EQ(row(FOUND), "2H 2D AC AS");
}

// Waits out the automatic moves, as a player would.
void settle()
{
    for (int i = 0; i < 52 * 7 && freecell::state == freecell::STATE_AUTO_MOVE; i++)
        gui_wm_on_tick();
}

int top_index(int column)
{
    return column < 4 ? 48 + column : 40 + column;
}

TEST_F(FreeCell, AnAceDealtOnTopWaitsForTheFirstSuccessfulMove)
{
    // The first deal with exactly one ace on a column's top.
    uint32_t seed = 0;
    int column = -1;
    while (column < 0) {
        std::vector<uint8_t> deck = deck_of(++seed);
        int aces = 0;
        for (int k = 0; k < 8; k++)
            if (card_rank(deck[top_index(k)]) == 0) {
                aces++;
                column = k;
            }
        if (aces != 1)
            column = -1;
    }
    deal(seed);
    std::string ace = name_of(deck_of(seed)[top_index(column)]);
    int other = column == 0 ? 1 : 0;
    alt_click(COLUMN + other); // no ace: rejected
    EXPECT_EQ(status_text(), "Invalid move");
    ticks(20);
    EXPECT_EQ(row(FOUND), "-- -- -- --");
    EXPECT_EQ(freecell::state, freecell::STATE_IDLE);

    click(COLUMN + other);
    click(HOLD);
    EXPECT_EQ(freecell::state, freecell::STATE_AUTO_MOVE);
    settle();
    EXPECT_NE(row(FOUND).find(ace), std::string::npos) << row(FOUND);
    EXPECT_EQ(shown(COLUMN + column).find(ace), std::string::npos) << shown(COLUMN + column);
}

TEST_F(FreeCell, AutomaticMovesTakeTheFreeCellsFirstOneEverySevenTicks)
{
    // The ace of spades in a cell goes before the aces of the columns, which
    // go left to right; the two of hearts follows its ace.
    lay_out({{"", "", "AS", "9D"},
             {"", "", "", ""},
             {{{"5S"}, {"2H", "AC"}, {"AH"}, {}, {}, {}, {}, {"KS"}}}});
    click(COLUMN);
    click(COLUMN + 3);
    EXPECT_EQ(shown(COLUMN + 3), "5S");
    ticks(1);
    EXPECT_EQ(row(HOLD), "-- -- AS 9D");
    ticks(1);
    EXPECT_EQ(row(HOLD), "-- -- AS* 9D");
    // Clicks, the secondary button and R are ignored meanwhile.
    click(HOLD + 3);
    click(COLUMN + 4);
    alt_click(COLUMN + 2);
    press_key(&window, SCANCODE_R);
    EXPECT_EQ(row(HOLD), "-- -- AS* 9D");
    EXPECT_EQ(shown(COLUMN + 2), "AH");
    ticks(4);
    EXPECT_EQ(row(FOUND), "-- -- -- --");
    ticks(1);
    EXPECT_EQ(row(FOUND), "-- -- -- AS");
    EXPECT_EQ(row(HOLD), "-- -- -- 9D");
    struct {
        const char *founds;
        const char *column1, *column2;
    } then[] = {
        {"-- -- AC AS", "2H", "AH"},
        {"AH -- AC AS", "2H", "--"},
        {"2H -- AC AS", "--", "--"},
    };
    for (const auto &t : then) {
        std::string before = row(FOUND);
        ticks(6);
        EXPECT_EQ(row(FOUND), before);
        ticks(1);
        EXPECT_EQ(row(FOUND), t.founds);
        EXPECT_EQ(shown(COLUMN + 1), t.column1);
        EXPECT_EQ(shown(COLUMN + 2), t.column2);
    }
    EXPECT_EQ(freecell::state, freecell::STATE_IDLE);
    EXPECT_EQ(status_text(), remaining(3));
}

TEST_F(FreeCell, ClosingHoldsAnAutomaticMoveAndReopeningShowsTheGameAsItWas)
{
    lay_out({{"AS", "", "", ""}, {"", "", "", ""}, {{{"5S"}, {"9D"}, {}, {}, {}, {}, {}, {}}}});
    click(COLUMN);
    click(COLUMN + 2);
    ticks(2);
    std::vector<uint8_t> before(std::begin(freecell::window_pixels), std::end(freecell::window_pixels));
    gui_wm_remove_window(&window);
    ticks(50);
    EXPECT_EQ(freecell::state, freecell::STATE_AUTO_MOVE);
    EXPECT_EQ(row(FOUND), "-- -- -- --");

    gui_run_app(&freecell::app_freecell);
    EXPECT_EQ(std::vector<uint8_t>(std::begin(freecell::window_pixels), std::end(freecell::window_pixels)),
              before);
    // On the screen again: the ace in the first cell, picked up.
    gui_rect cell = freecell::pile_widgets[HOLD].rect;
    EXPECT_EQ(gui_fb_pixels[(window.rect.y + cell.y + 40) * 800 + window.rect.x + cell.x + 20], cards::DARK);
    EXPECT_EQ(status_text(), remaining(3));
    press_key(&window, SCANCODE_R); // still ignored
    click(COLUMN + 1);
    ticks(5);
    EXPECT_EQ(row(FOUND), "-- -- -- AS");
    EXPECT_EQ(shown(COLUMN + 1), "9D");
    EXPECT_EQ(freecell::state, freecell::STATE_IDLE);
    EXPECT_EQ(status_text(), remaining(2));
}

TEST_F(FreeCell, TheFourthKingWinsAndOnlyRIsHeardAfterIt)
{
    // The player's own move can be the last one...
    lay_out({{"KS", "", "", ""}, {"KH", "KD", "KC", "QS"}, {}});
    click(HOLD);
    click(FOUND);
    EXPECT_EQ(row(FOUND), "KH KD KC KS");
    EXPECT_EQ(status_text(), "You won! Press R to restart");
    EXPECT_EQ(freecell::state, freecell::STATE_WON);

    // ...or an automatic one: the king of hearts, the queen of diamonds, the
    // king of diamonds from its cell, then the black kings.
    lay_out({{"", "", "", "KD"},
             {"QH", "JD", "QC", "QS"},
             {{{"KH"}, {"QD"}, {"KS"}, {"KC"}, {"9C"}, {}, {}, {}}}});
    click(COLUMN + 4);
    click(COLUMN + 5);
    ticks(7 * 2);
    EXPECT_EQ(row(FOUND), "KH QD QC QS");
    ticks(7);
    EXPECT_EQ(row(FOUND), "KH KD QC QS");
    EXPECT_EQ(row(HOLD), "-- -- -- --");
    ticks(7 * 2);
    EXPECT_EQ(row(FOUND), "KH KD KC KS");
    EXPECT_EQ(freecell::state, freecell::STATE_WON);
    EXPECT_EQ(status_text(), "You won! Press R to restart");

    click(COLUMN + 5);
    alt_click(COLUMN + 5);
    click(COLUMN + 6);
    EXPECT_EQ(shown(COLUMN + 5), "9C");
    EXPECT_EQ(status_text(), "You won! Press R to restart");

    deal(12);
    EXPECT_EQ(status_text(), remaining(52));
    EXPECT_EQ(row(FOUND), "-- -- -- --");
    EXPECT_EQ(freecell::state, freecell::STATE_IDLE);
}

std::string bottom_card(int pile)
{
    std::string all = shown(pile);
    return all.substr(0, all.find(' '));
}

TEST_F(FreeCell, ActivationPutsTheGameLineBack)
{
    deal(12);
    gui_status_set("someone else's");
    gui_wm_toggle_window_active(&window, 0);
    gui_wm_toggle_window_active(&window, 1);
    EXPECT_EQ(status_text(), remaining(52));
    press_key(&window, 0x14); // T: nothing
    EXPECT_EQ(bottom_card(COLUMN), name_of(deck_of(12)[0]));

    std::vector<uint8_t> deck = deck_of(77);
    rand_seed = 77;
    press_key(&window, SCANCODE_R, 0x02); // Shift+R deals too
    EXPECT_EQ(bottom_card(COLUMN), name_of(deck[0]));
}

} // namespace
