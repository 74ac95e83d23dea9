// Klondike as a player meets it: clicks, the secondary button, keys and
// ticks go in through the window, and what comes out is read back from the
// window's pixels and the status line on the screen. The game's own file is
// compiled in here once more, so that a test can lay out a position directly
// and then play it.
#include <gtest/gtest.h>

#include <string.h>

#include <array>
#include <string>
#include <vector>

#include "apps/apps.h"
#include "data/images.h"
#include "gui/card.h"
#include "gui/card_patience.h"
#include "gui/fb.h"
#include "gui/status.h"
#include "gui/window.h"
#include "gui/wm.h"
#include "tests/host/card_reader.h"
#include "tests/host/fake_cpu.h"
#include "tests/host/glyph_reader.h"
#include "tests/host/rect_compare.h"

namespace klondike {
#include "apps/klondike.cpp"
}

namespace {

using klondike::game;
using klondike::window;

using cards::BLACK;
using cards::GREY;
constexpr uint8_t SCANCODE_R = 0x13;
constexpr int STOCK = 0, WASTE = 1, FOUND = 2, COLUMN = 6; // the first of each kind
constexpr int CARD_W = 38, CARD_H = 44;

// Seeds whose deals the tests rely on.
constexpr uint32_t SEED_NO_ACE_IN_REACH = 12; // no ace on a column top or in the stock
constexpr uint32_t SEED_ACE_ON_TOP = 2;       // the ace of hearts tops column 4

using cards::card;
using cards::deck_of;
using cards::press_key;
using cards::remaining;
using cards::status_text;
using cards::name_of;

// --- What the window shows ------------------------------------------------

std::string shown(int pile)
{
    return cards::reader{window.surface, CARD_W, CARD_H}.pile(klondike::pile_widgets[pile].rect);
}

std::string foundations()
{
    return shown(FOUND) + " " + shown(FOUND + 1) + " " + shown(FOUND + 2) + " " + shown(FOUND + 3);
}

// The status line on the screen, read back through the font.
// --- What the player does -------------------------------------------------

krn_event pointer(krn_event_type type, int pile, int dy)
{
    gui_rect r = klondike::pile_widgets[pile].rect;
    return cards::pointer(&window, type, r.x + 17, r.y + dy);
}

// Press and release on the pile, dy rows below the top of its area.
void click(int pile, int dy = 20)
{
    gui_window_on_pointer_down(&window, pointer(KRN_EVENT_POINTER_DOWN, pile, dy));
    gui_window_on_pointer_up(&window, pointer(KRN_EVENT_POINTER_UP, pile, dy));
}

// Clicks the index-th card of a pile: the top row of its strip, or the
// middle of the top card.
void click_card(int pile, int index)
{
    const card_pile *p = klondike::all_piles[pile];
    int top = p->fanned && p->len > 1 ? (p->len - 1) * p->step : 0;
    click(pile, index < p->len - 1 ? index * p->step : top + 20);
}

void alt_click(int pile, int dy = 20)
{
    gui_window_on_pointer_alt(&window, pointer(KRN_EVENT_POINTER_ALT, pile, dy));
}

void ticks(int n)
{
    for (int i = 0; i < n; i++)
        gui_wm_on_tick();
}

// Waits out the automatic moves, as a player would.
void settle()
{
    for (int i = 0; i < 52 * 6 && klondike::state == klondike::STATE_AUTO_MOVE; i++)
        gui_wm_on_tick();
}

// --- Laying out a position ----------------------------------------------

// Cards bottom first; a leading '#' marks a face-down card.
struct position {
    std::vector<const char *> stock, waste;
    std::array<const char *, 4> founds; // the top card, or "" for none
    std::array<std::vector<const char *>, 7> columns;
};

void fill(card_pile *pile, const std::vector<const char *> &cards)
{
    pile->len = 0;
    for (const char *c : cards)
        pile->cards[pile->len++] = card(c[0] == '#' ? c + 1 : c);
}

void lay_out(const position &p)
{
    fill(&klondike::stock, p.stock);
    fill(&klondike::waste, p.waste);
    for (int i = 0; i < 4; i++)
        fill(&klondike::founds[i], *p.founds[i] ? std::vector<const char *>{p.founds[i]}
                                                 : std::vector<const char *>{});
    for (int i = 0; i < 7; i++) {
        fill(&klondike::columns[i], p.columns[i]);
        int covered = 0;
        while (covered < int(p.columns[i].size()) && p.columns[i][covered][0] == '#')
            covered++;
        klondike::columns[i].covered = covered;
    }
    cards::show_laid_out(&klondike::patience);
}

class Klondike : public ::testing::Test {
protected:
    void SetUp() override { cards::open_patience(&klondike::patience, &klondike::app_klondike); }

    static void deal(uint32_t seed) { cards::deal(&klondike::patience, seed); }
};

TEST_F(Klondike, DealShowsTheStockAndOneFaceUpCardOnEachColumn)
{
    EXPECT_EQ(window.rect, (gui_rect{215, 167, 306, 242}));
    EXPECT_STREQ(window.title, "Klondike");
    EXPECT_EQ(gui_wm_top_window(), &window);

    for (uint32_t seed : {SEED_NO_ACE_IN_REACH, 77u}) {
        deal(seed);
        std::vector<uint8_t> deck = deck_of(seed);
        EXPECT_EQ(shown(STOCK), "##");
        EXPECT_EQ(shown(WASTE), "--");
        EXPECT_EQ(foundations(), "-- -- -- --");
        for (int k = 0, next = 0; k < 7; k++) {
            std::string expected;
            for (int i = 0; i < k; i++)
                expected += "## ";
            next += k;
            EXPECT_EQ(shown(COLUMN + k), expected + name_of(deck[next])) << "column " << k;
            next++;
        }
        EXPECT_EQ(status_text(), remaining(52));
        // The status bar: black text on light grey, below a black line.
        EXPECT_EQ(gui_fb_pixels[576 * 800 + 100], BLACK);
        EXPECT_EQ(gui_fb_pixels[578 * 800 + 100], GREY);
    }
}

TEST_F(Klondike, StockTurnsOneCardAtATimeAndComesRoundInTheSameOrder)
{
    deal(SEED_NO_ACE_IN_REACH);
    std::vector<uint8_t> deck = deck_of(SEED_NO_ACE_IN_REACH);
    std::vector<std::string> first_round, second_round;
    for (int i = 0; i < 24; i++) {
        click(STOCK);
        first_round.push_back(shown(WASTE));
    }
    EXPECT_EQ(first_round.front(), name_of(deck[51]));
    EXPECT_EQ(first_round.back(), name_of(deck[28]));
    EXPECT_EQ(shown(STOCK), "--");
    EXPECT_EQ(status_text(), remaining(52));

    click(STOCK); // the waste turned back over
    EXPECT_EQ(shown(STOCK), "##");
    EXPECT_EQ(shown(WASTE), "--");
    for (int i = 0; i < 24; i++) {
        click(STOCK);
        second_round.push_back(shown(WASTE));
    }
    EXPECT_EQ(second_round, first_round);
    EXPECT_EQ(klondike::state, klondike::STATE_IDLE);

    // With nothing in the stock or the waste, a click changes nothing but
    // still finds a safe card.
    lay_out({{}, {}, {"", "", "", ""}, {{{"5S"}, {"AD"}}}});
    click(STOCK);
    EXPECT_EQ(shown(STOCK), "--");
    EXPECT_EQ(shown(WASTE), "--");
    settle();
    EXPECT_EQ(foundations(), "-- AD -- --");
}

TEST_F(Klondike, MovesFollowTheRules)
{
    // Column 1 holds two hidden cards under the run 8H 7C 6H, column 2 two
    // diamonds that are no run, column 3 nothing, column 4 a hidden card
    // under a king and a queen. Hearts are up to the ace, diamonds and clubs
    // to the two.
    const position start = {{"JD"},
                            {"5C", "7H"},
                            {"AH", "2D", "2C", ""},
                            {{{"9S"},
                              {"#3S", "#4S", "8H", "7C", "6H"},
                              {"8D", "7D"},
                              {},
                              {"#9D", "KH", "QS"},
                              {"8S"},
                              {"9C", "3C"}}}};
    constexpr int TOP = -1;
    struct {
        const char *what;
        int from, index, to; // index: the card clicked in a column
        int pile;            // the pile to look at afterwards
        const char *shows;
        bool invalid;
    } cases[] = {
        {"a run of three onto a black nine", COLUMN + 1, 2, COLUMN, COLUMN, "9S 8H 7C 6H", false},
        {"the card laid bare turns up", COLUMN + 1, 2, COLUMN, COLUMN + 1, "## 4S", false},
        {"the waste onto a column", WASTE, TOP, COLUMN + 5, COLUMN + 5, "8S 7H", false},
        {"the waste's next card shows", WASTE, TOP, COLUMN + 5, WASTE, "5C", false},
        {"a king's run to an empty column", COLUMN + 4, 1, COLUMN + 3, COLUMN + 3, "KH QS", false},
        {"the card under it turns up", COLUMN + 4, 1, COLUMN + 3, COLUMN + 4, "9D", false},
        {"a three on its two", COLUMN + 6, TOP, FOUND + 2, FOUND + 2, "3C", false},
        {"cards that are no run", COLUMN + 2, 0, COLUMN, COLUMN + 2, "8D 7D", true},
        {"red on red", COLUMN + 1, 4, COLUMN + 2, COLUMN + 2, "8D 7D", true},
        {"a rank that does not follow", WASTE, TOP, COLUMN, COLUMN, "9S", true},
        {"a queen to an empty column", COLUMN + 4, TOP, COLUMN + 3, COLUMN + 3, "--", true},
        {"two cards to a foundation", COLUMN + 6, 0, FOUND + 2, FOUND + 2, "2C", true},
        {"a card of another suit", COLUMN + 6, TOP, FOUND + 1, FOUND + 1, "2D", true},
        {"a seven on an ace", WASTE, TOP, FOUND, FOUND, "AH", true},
        {"anything onto the waste", COLUMN + 5, TOP, WASTE, WASTE, "7H", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        lay_out(start);
        click_card(c.from, c.index == TOP ? klondike::all_piles[c.from]->len - 1 : c.index);
        click(c.to);
        EXPECT_EQ(klondike::state, klondike::STATE_IDLE);
        EXPECT_EQ(shown(c.pile), c.shows);
        EXPECT_EQ(game.cur_move.src, nullptr);
        if (c.invalid) {
            EXPECT_EQ(status_text(), "Invalid move");
            // The cards stayed where they were, no longer picked up.
            EXPECT_EQ(shown(c.from).find('*'), std::string::npos) << shown(c.from);
        } else {
            bool up = c.to >= FOUND && c.to < COLUMN;
            EXPECT_EQ(status_text(), remaining(up ? 16 : 17));
        }
    }
}

TEST_F(Klondike, PickingUpShowsTheCardsAndAClickOnTheSamePileDropsThem)
{
    lay_out({{"JD"},
             {"5C"},
             {"AH", "", "", ""},
             {{{"#9S", "#2S", "8H", "7C", "6H"}, {}, {}, {}, {}, {}, {}}}});
    click_card(COLUMN, 3); // the seven and the six above it
    EXPECT_EQ(shown(COLUMN), "## ## 8H 7C* 6H*");
    click_card(COLUMN, 1); // the same pile: dropped
    EXPECT_EQ(shown(COLUMN), "## ## 8H 7C 6H");
    EXPECT_EQ(game.cur_move.src, nullptr);
    EXPECT_EQ(status_text(), remaining(7));

    // Face-down cards, the foundations and empty piles take no click.
    click_card(COLUMN, 0);
    EXPECT_EQ(game.cur_move.src, nullptr);
    click(FOUND);
    click(COLUMN + 1);
    EXPECT_EQ(game.cur_move.src, nullptr);
    EXPECT_EQ(shown(COLUMN), "## ## 8H 7C 6H");

    click(WASTE);
    EXPECT_EQ(shown(WASTE), "5C*");
    click(STOCK); // turning a card drops the selection
    EXPECT_EQ(shown(WASTE), "JD");
    EXPECT_EQ(game.cur_move.src, nullptr);
    EXPECT_EQ(status_text(), remaining(7));
}

TEST_F(Klondike, SecondaryButtonSendsTheTopCardToItsFoundation)
{
    const position start = {{"JD"},
                            {"2H"},
                            {"AH", "", "", ""},
                            {{{"#9S", "3H"}, {"5D"}, {}, {}, {}, {}, {}}}};
    lay_out(start);
    alt_click(WASTE);
    EXPECT_EQ(foundations(), "2H -- -- --");
    EXPECT_EQ(shown(WASTE), "--");
    alt_click(COLUMN, 31);
    EXPECT_EQ(foundations(), "3H -- -- --");
    EXPECT_EQ(shown(COLUMN), "9S");
    EXPECT_EQ(status_text(), remaining(3));

    alt_click(COLUMN + 1);
    EXPECT_EQ(status_text(), "Invalid move");
    EXPECT_EQ(shown(COLUMN + 1), "5D");

    // The stock, a foundation and an empty pile: nothing at all.
    lay_out(start);
    for (int pile : {STOCK, FOUND, FOUND + 1, COLUMN + 2}) {
        alt_click(pile);
        EXPECT_EQ(status_text(), remaining(5)) << pile;
    }
    EXPECT_EQ(shown(STOCK), "##");
    EXPECT_EQ(foundations(), "AH -- -- --");
}

TEST_F(Klondike, WhichCardsGoUpByThemselves)
{
    struct {
        std::array<const char *, 4> founds;
        const char *card;
        bool promoted;
    } cases[] = {
        {{"", "", "", ""}, "AS", true},  // aces always
        {{"", "", "", ""}, "2S", false},
        {{"AH", "", "", ""}, "2H", true}, // twos always
        {{"AH", "", "", ""}, "3H", false},
        {{"2H", "", "", ""}, "3H", false},
        {{"2H", "", "AC", "2S"}, "3H", false},
        {{"2H", "", "2C", "2S"}, "3H", true},
        {{"5H", "AD", "5C", "4S"}, "6H", false}, // the red six waits for both black fives
        {{"5H", "AD", "4C", "5S"}, "6H", false},
        {{"5H", "AD", "5C", "5S"}, "6H", true},
        {{"5H", "AD", "9C", "7S"}, "6H", true},
        {{"5H", "AD", "9C", "7S"}, "7H", false},
        {{"AH", "4D", "3C", "5S"}, "5D", false},
        {{"AH", "4D", "4C", "5S"}, "5D", true},
        {{"4H", "3D", "4C", "AS"}, "5C", false},
        {{"4H", "4D", "4C", "AS"}, "5C", true},
        {{"QH", "QD", "QC", "QS"}, "KS", true},
    };
    for (const auto &c : cases) {
        lay_out({{}, {}, c.founds, {}});
        EXPECT_EQ(card_should_auto_promote(klondike::founds, card(c.card)), c.promoted)
            << c.card << " on " << c.founds[0] << " " << c.founds[1] << " " << c.founds[2] << " "
            << c.founds[3];
    }
}

TEST_F(Klondike, TheRedSixWaitsUntilBothBlackFoundationsShowAFive)
{
    // The five of spades waits too, for the diamonds.
    lay_out({{"JD", "9H"},
             {},
             {"5H", "3D", "5C", "4S"},
             {{{"#9S", "6H"}, {"5S"}, {}, {}, {}, {}, {}}}});
    click(STOCK);
    ticks(20);
    EXPECT_EQ(shown(COLUMN), "## 6H");
    EXPECT_EQ(foundations(), "5H 3D 5C 4S");
    // The player puts up the five of spades: now the six follows by itself.
    alt_click(COLUMN + 1);
    EXPECT_EQ(foundations(), "5H 3D 5C 5S");
    ticks(5);
    EXPECT_EQ(shown(COLUMN), "## 6H*");
    ticks(1);
    EXPECT_EQ(foundations(), "6H 3D 5C 5S");
    EXPECT_EQ(shown(COLUMN), "9S");

    // Put there by the player, the six is accepted at once.
    lay_out({{}, {}, {"5H", "5D", "5C", "4S"}, {{{"#9S", "6H"}, {}, {}, {}, {}, {}, {}}}});
    alt_click(COLUMN);
    EXPECT_EQ(foundations(), "6H 5D 5C 4S");
}

TEST_F(Klondike, AutomaticMovesShowTheCardOnTheSecondTickAndMoveItOnTheSixth)
{
    // Two aces on the tableau: after the stock click they climb one after
    // the other, six ticks each; clicks and R are ignored meanwhile.
    lay_out({{"JD", "9H"},
             {},
             {"", "", "", ""},
             {{{"#9S", "AC"}, {"#2D", "AD"}, {"4S"}, {}, {}, {}, {}}}});
    click(STOCK);
    EXPECT_EQ(shown(WASTE), "9H");
    EXPECT_EQ(shown(COLUMN + 1), "## AD");
    ticks(1);
    EXPECT_EQ(shown(COLUMN + 1), "## AD");
    ticks(1);
    EXPECT_EQ(shown(COLUMN), "## AC*");
    click(STOCK);
    click_card(COLUMN + 2, 0);
    alt_click(WASTE);
    press_key(&window, SCANCODE_R);
    EXPECT_EQ(shown(WASTE), "9H");
    EXPECT_EQ(shown(COLUMN + 2), "4S");
    ticks(3);
    EXPECT_EQ(foundations(), "-- -- -- --");
    ticks(1);
    EXPECT_EQ(foundations(), "-- -- AC --");
    EXPECT_EQ(shown(COLUMN), "9S");
    EXPECT_EQ(shown(COLUMN + 1), "## AD");
    ticks(1);
    EXPECT_EQ(shown(COLUMN + 1), "## AD");
    ticks(1);
    EXPECT_EQ(shown(COLUMN + 1), "## AD*");
    ticks(4);
    EXPECT_EQ(foundations(), "-- AD AC --");
    EXPECT_EQ(shown(COLUMN + 1), "2D");
    EXPECT_EQ(klondike::state, klondike::STATE_AUTO_MOVE); // the two of diamonds next
    ticks(6);
    EXPECT_EQ(foundations(), "-- 2D AC --");
    EXPECT_EQ(shown(COLUMN + 1), "--");
    EXPECT_EQ(klondike::state, klondike::STATE_IDLE);
    EXPECT_EQ(status_text(), remaining(4));
}

TEST_F(Klondike, AnAceDealtFaceUpWaitsForTheFirstStockClick)
{
    deal(SEED_ACE_ON_TOP);
    std::vector<uint8_t> deck = deck_of(SEED_ACE_ON_TOP);
    ticks(20);
    EXPECT_EQ(shown(COLUMN + 4), "## ## ## ## AH");
    click(STOCK);
    EXPECT_EQ(shown(WASTE), name_of(deck[51]));
    ticks(6);
    EXPECT_EQ(foundations(), "AH -- -- --");
    EXPECT_EQ(shown(COLUMN + 4), "## ## ## " + name_of(deck[13]));
    EXPECT_EQ(status_text(), remaining(51));
}

TEST_F(Klondike, ClosingTheWindowHoldsAnAutomaticMoveUntilItIsShownAgain)
{
    lay_out({{"JD"}, {}, {"", "", "", ""}, {{{"#9S", "AC"}, {}, {}, {}, {}, {}, {}}}});
    click(STOCK);
    ticks(2);
    gui_wm_remove_window(&window);
    ticks(50);
    EXPECT_EQ(foundations(), "-- -- -- --");
    EXPECT_EQ(klondike::state, klondike::STATE_AUTO_MOVE);

    gui_run_app(&klondike::app_klondike);
    EXPECT_EQ(shown(COLUMN), "## AC*");
    press_key(&window, SCANCODE_R); // still ignored
    click(STOCK);
    ticks(4);
    EXPECT_EQ(foundations(), "-- -- AC --");
    EXPECT_EQ(shown(WASTE), "JD");
    EXPECT_EQ(status_text(), remaining(2));
}

TEST_F(Klondike, AGameBelowAnotherWindowLeavesTheStatusLineToIt)
{
    static uint8_t pixels[100 * 60];
    static gui_surface surface = {{100, 60}, 100, pixels};
    static gui_widget frame[2], *frame_widgets[2];
    static gui_window other = {};
    if (!other.surface) {
        other.surface = &surface;
        other.title = "Other";
        other.widgets = frame_widgets;
        other.widget_capacity = 2;
        gui_window_init_frame(&other, &frame[0], &frame[1]);
    }

    lay_out({{"JD"}, {}, {"", "", "", ""}, {{{"#9S", "AC"}, {}, {}, {}, {}, {}, {}}}});
    click(STOCK);
    gui_wm_add_window(&other);
    gui_status_set("the other window's");
    ticks(6);
    EXPECT_EQ(foundations(), "-- -- AC --"); // the game went on below
    EXPECT_EQ(status_text(), "the other window's");
    alt_click(COLUMN); // the nine may not go up: nothing said
    EXPECT_EQ(status_text(), "the other window's");

    gui_wm_remove_window(&other);
    EXPECT_EQ(status_text(), remaining(2));
}

TEST_F(Klondike, TheFourthKingWinsAndRDealsAgain)
{
    // The player's own move can be the last one...
    lay_out({{}, {}, {"KH", "KD", "KC", "QS"}, {{{"KS"}, {}, {}, {}, {}, {}, {}}}});
    alt_click(COLUMN);
    EXPECT_EQ(foundations(), "KH KD KC KS");
    EXPECT_EQ(status_text(), "You won! Press R to restart");

    // ...or an automatic one: the queen of spades climbs, then the kings.
    lay_out({{"JD"}, {}, {"QH", "QD", "QC", "JS"}, {{{"KH"}, {"QS"}, {"KD"}, {"KS"}, {"KC"}, {}, {}}}});
    click(STOCK);
    ticks(6);
    EXPECT_EQ(foundations(), "QH QD QC QS");
    ticks(6 * 2);
    EXPECT_EQ(foundations(), "KH KD QC QS");
    EXPECT_EQ(status_text(), remaining(3));
    ticks(6);
    EXPECT_EQ(foundations(), "KH KD QC KS");
    ticks(6);
    EXPECT_EQ(foundations(), "KH KD KC KS");
    EXPECT_EQ(klondike::state, klondike::STATE_WON);
    EXPECT_EQ(status_text(), "You won! Press R to restart");

    click(STOCK);
    alt_click(WASTE);
    EXPECT_EQ(shown(WASTE), "JD");
    EXPECT_EQ(status_text(), "You won! Press R to restart");

    deal(SEED_NO_ACE_IN_REACH);
    EXPECT_EQ(status_text(), remaining(52));
    EXPECT_EQ(foundations(), "-- -- -- --");
    EXPECT_EQ(shown(STOCK), "##");
}

TEST_F(Klondike, ActivationPutsTheGameLineBack)
{
    deal(SEED_NO_ACE_IN_REACH);
    gui_status_set("someone else's");
    gui_wm_toggle_window_active(&window, 0);
    gui_wm_toggle_window_active(&window, 1);
    EXPECT_EQ(status_text(), remaining(52));
    press_key(&window, 0x14); // T: nothing
    EXPECT_EQ(status_text(), remaining(52));
    EXPECT_EQ(shown(COLUMN), name_of(deck_of(SEED_NO_ACE_IN_REACH)[0]));

    std::vector<uint8_t> deck = deck_of(77);
    rand_seed = 77;
    press_key(&window, SCANCODE_R, 0x02); // Shift+R deals too
    EXPECT_EQ(shown(COLUMN), name_of(deck[0]));
    EXPECT_EQ(shown(COLUMN + 6), "## ## ## ## ## ## " + name_of(deck[27]));
}

// --- A whole game ----------------------------------------------------------

// A plain player: cards up to the foundations first, then runs that lay a
// hidden card bare, then the waste onto the tableau, else the stock.
class player {
public:
    bool play(int max_actions)
    {
        int idle_turns = 0;
        for (int i = 0; i < max_actions; i++) {
            settle();
            if (klondike::state == klondike::STATE_WON)
                return true;
            if (to_foundation() || run_to_column() || waste_to_column()) {
                idle_turns = 0;
                continue;
            }
            int cycle = klondike::stock.len + klondike::waste.len;
            if (cycle == 0 || ++idle_turns > cycle + 1)
                return false;
            click(STOCK);
        }
        return false;
    }

private:
    static bool fits_found(uint8_t c)
    {
        const card_pile &f = klondike::founds[card_suit(c)];
        return f.len == 0 ? card_rank(c) == 0 : card_rank(c) == card_rank(f.cards[0]) + 1;
    }

    static bool fits_column(uint8_t c, const card_pile &column)
    {
        if (column.len == 0)
            return card_rank(c) == 12;
        uint8_t top = column.cards[column.len - 1];
        return card_rank(c) + 1 == card_rank(top) && card_color(c) != card_color(top);
    }

    static bool to_foundation()
    {
        if (klondike::waste.len && fits_found(klondike::waste.cards[klondike::waste.len - 1])) {
            alt_click(WASTE);
            return true;
        }
        for (int k = 0; k < 7; k++) {
            const card_pile &c = klondike::columns[k];
            if (c.len && fits_found(c.cards[c.len - 1])) {
                alt_click(COLUMN + k, (c.len - 1) * c.step + 20);
                return true;
            }
        }
        return false;
    }

    // The whole face-up part, when it lays a hidden card bare.
    static bool run_to_column()
    {
        for (int k = 0; k < 7; k++) {
            const card_pile &src = klondike::columns[k];
            if (src.len == 0)
                continue;
            int first = src.covered;
            if (first == 0 && card_rank(src.cards[0]) == 12)
                continue; // a king already at the bottom
            for (int d = 0; d < 7; d++) {
                if (d == k || !fits_column(src.cards[first], klondike::columns[d]))
                    continue;
                if (first == 0 && klondike::columns[d].len == 0)
                    continue;
                click_card(COLUMN + k, first);
                click(COLUMN + d);
                return true;
            }
        }
        return false;
    }

    static bool waste_to_column()
    {
        if (!klondike::waste.len)
            return false;
        uint8_t c = klondike::waste.cards[klondike::waste.len - 1];
        for (int d = 0; d < 7; d++) {
            if (fits_column(c, klondike::columns[d])) {
                click(WASTE);
                click(COLUMN + d);
                return true;
            }
        }
        return false;
    }
};

constexpr uint32_t SEED_WON_BY_PLAIN_PLAY = 7;

TEST_F(Klondike, AGamePlayedToTheWin)
{
    deal(SEED_WON_BY_PLAIN_PLAY);
    player p;
    ASSERT_TRUE(p.play(2000)) << "stuck at " << status_text();
    EXPECT_EQ(foundations(), "KH KD KC KS");
    for (int k = 0; k < 7; k++)
        EXPECT_EQ(shown(COLUMN + k), "--");
    EXPECT_EQ(status_text(), "You won! Press R to restart");
}

} // namespace
