// The card toolkit: the deck and its shuffle, pushes and pops on every kind
// of pile, the spacing of fanned columns and the hit test that relies on it,
// the execution of a move and its checks, and the pixels of faces, backs,
// strips, empty slots and whole piles.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "data/images.h"
#include "gui/card.h"
#include "gui/window.h"
#include "kernel/debug.h"
#include "tests/host/fake_cpu.h"
#include "tests/host/glyph_reader.h"
#include "tests/host/runtime.h"

// Each test builds its piles over plain byte vectors, runs one card operation on them and compares
// the state, the pixels or the debug log it leaves. Drawing tests go through a table, whose
// window, card game and pixel checks share one small surface. The Cards fixture resets the fake
// machine before each test. A failed assertion in the code under test arrives as a machine_halted
// exception and its text is read back with log(), so a second failure in one test needs a reset in
// between. Shuffle results depend on the seed declared here, which must be set right before each
// shuffle.
extern uint32_t rand_seed;

namespace {

constexpr uint8_t BLACK = 0, RED = 4, GREY = 7, DARK = 8, WHITE = 15;
// A value none of the expected card colours uses, so a pixel that still holds it was not drawn on.
constexpr uint8_t UNTOUCHED = 0xEE;
// With the one-pixel outline taken off, 36 by 42 pixels are left inside a card; many rectangles
// below use these numbers directly.
constexpr int CARD_W = 38, CARD_H = 44;

// A hidden window's surface for the cards; a hidden window keeps the drawing
// to itself, so nothing needs the screen.
struct table {
    static constexpr int WIDTH = 120, HEIGHT = 260;
    // The parentheses matter: braces would make a vector of two elements instead of WIDTH * HEIGHT
    // filled ones.
    std::vector<uint8_t> pixels = std::vector<uint8_t>(WIDTH * HEIGHT, UNTOUCHED);
    gui_surface surface{{WIDTH, HEIGHT}, WIDTH, nullptr};
    gui_window window = {};
    card_game game = {};

    // Ties the members together by address: the surface points into the vector, the window and the
    // game at the surface. A table must therefore not be copied or moved, as the copy would still
    // draw into the first one's pixels.
    table()
    {
        surface.pixels = pixels.data();
        window.surface = &surface;
        window.rect = {0, 0, WIDTH, HEIGHT};
        // 11 is the full distance in pixels between the tops of fanned cards; the last member, the
        // current move, starts out empty.
        game = {&surface, CARD_W, CARD_H, 11, {}};
    }

    // No bounds are checked: x = 120 would read the first pixel of the next row, so callers must
    // keep their rectangles inside the surface.
    uint8_t at(int x, int y) const { return pixels[y * WIDTH + x]; }

    int glyph_at(int x, int y, const gui_font *font, uint8_t ink, uint8_t fill) const
    {
        return glyph_code_at(&surface, x, y, font, ink, fill);
    }

    // The colours inside a rectangle.
    std::string colors(gui_rect r) const
    {
        bool seen[256] = {};
        for (int y = r.y; y < r.y + r.height; y++)
            for (int x = r.x; x < r.x + r.width; x++)
                seen[at(x, y)] = true;
        std::string out;
        for (int c = 0; c < 256; c++)
            if (seen[c])
                out += (out.empty() ? "" : ",") + std::to_string(c);
        return out;
    }

    // Checks the outermost rows and columns that still belong to r: for a card at (2, 3) these are
    // rows 3 and 46 and columns 2 and 39.
    bool outline_is_black(gui_rect r) const
    {
        for (int x = r.x; x < r.x + r.width; x++)
            if (at(x, r.y) != BLACK || at(x, r.y + r.height - 1) != BLACK)
                return false;
        for (int y = r.y; y < r.y + r.height; y++)
            if (at(r.x, y) != BLACK || at(r.x + r.width - 1, y) != BLACK)
                return false;
        return true;
    }

    // Set bits light grey, clear bits dark, the pattern starting at the
    // card's own corner; r is the part to check, inside the outline.
    bool shows_back_pattern(gui_rect r, int corner_x, int corner_y) const
    {
        const gui_bitmap *p = &bitmap_pattern_8;
        for (int y = r.y; y < r.y + r.height; y++)
            for (int x = r.x; x < r.x + r.width; x++) {
                // Offsets from the card's corner, not from r. They must not be negative, since the
                // remainders below would then be negative too and give a bad index and shift.
                int i = x - corner_x, j = y - corner_y;
                // Each pattern row is read from one byte, highest bit leftmost, and repeats every
                // 8 pixels: for a corner at x = 50, pixel 51 tests the bit 0x40 and pixel 58 is
                // back at 0x80.
                bool set = p->data[(j % 8) * p->stride] & (0x80 >> (i % 8));
                if (at(x, y) != (set ? GREY : DARK))
                    return false;
            }
        return true;
    }
};

const gui_font *small = &fonts[1];
const gui_font *big = &fonts[0];

// The status callback is a global, so it is saved and put back; otherwise the tests that follow in
// the same process would run without it.
class Cards : public ::testing::Test {
protected:
    krn_debug_status_callback saved_cb = nullptr;
    void SetUp() override
    {
        reset_machine();
        saved_cb = krn_debug_status_cb;
        krn_debug_status_cb = nullptr;
    }
    void TearDown() override { krn_debug_status_cb = saved_cb; }
    // All that was written to the debug port 0xE9 since the last reset_machine().
    static std::string log() { return machine.written_to(0xE9); }
};

// The pile borrows the vector's memory, so slots must outlive it and not be resized. Cards go in
// from the bottom without a check that they fit. Whatever an earlier pile left in the same slots
// is overwritten, so that pile must be finished with. All other fields stay zero: squared up,
// nothing covered.
card_pile pile_of(std::vector<uint8_t> &slots, std::vector<uint8_t> cards, gui_widget *widget)
{
    card_pile p = {};
    p.capacity = static_cast<int>(slots.size());
    p.cards = slots.data();
    p.widget = widget;
    for (uint8_t c : cards)
        slots[p.len++] = c;
    return p;
}

TEST_F(Cards, NewDeckAndNames)
{
    uint8_t deck[53];
    // The array is one byte longer than the deck, and the filler in that last byte shows a write
    // past the 52 cards.
    memset(deck, 0xAA, sizeof deck);
    card_deck_init(deck, 52);
    for (int i = 0; i < 52; i++)
        ASSERT_EQ(deck[i], i);
    EXPECT_EQ(deck[52], 0xAA);

    memset(deck, 0xAA, sizeof deck);
    // Counts of zero and below must write nothing at all.
    card_deck_init(deck, 0);
    card_deck_init(deck, -3);
    EXPECT_EQ(deck[0], 0xAA);

    // A card number is 13 times the suit plus the rank: 35 = 2 * 13 + 9 is the tenth rank, "10",
    // of the third suit. The suit strings are the character codes 3 to 6, and colour 0 covers the
    // first two suits, the red ones.
    struct {
        uint8_t card;
        const char *rank, *suit;
        int color;
    } cases[] = {
        {0, "A", "\x03", 0},  {12, "K", "\x03", 0}, {13, "A", "\x04", 0},
        {25, "K", "\x04", 0}, {26, "A", "\x05", 1}, {35, "10", "\x05", 1},
        {51, "K", "\x06", 1}, {49, "J", "\x06", 1}, {50, "Q", "\x06", 1},
    };
    for (const auto &c : cases) {
        // The cast makes a failure print the card's number; a uint8_t would be streamed as a
        // character.
        EXPECT_STREQ(card_rank_str[card_rank(c.card)], c.rank) << int(c.card);
        EXPECT_STREQ(card_suit_str[card_suit(c.card)], c.suit) << int(c.card);
        EXPECT_EQ(card_color(c.card), c.color) << int(c.card);
    }
    const char *ranks[] = {"A", "2", "3", "4", "5", "6", "7", "8", "9", "10", "J", "Q", "K"};
    for (int r = 0; r < 13; r++)
        EXPECT_STREQ(card_rank_str[r], ranks[r]);
}

TEST_F(Cards, ShuffleDrawsOneNumberPerCardButTheFirst)
{
    // Seed 1 gives 270369, 67634689, 2647435461, ...: for eight cards the
    // swaps are 7<->1, 6<->0, 5<->5, 4<->1, 3<->1, 2<->2, 1<->0.
    uint8_t deck[8];
    card_deck_init(deck, 8);
    rand_seed = 1;
    card_deck_shuffle(deck, 8);
    // The order follows from filling the places from the last down, each draw taken modulo the
    // places left. 270369 % 8 = 1 puts card 1 in place 7, 67634689 % 7 = 3 puts card 3 in place 6,
    // and 2647435461 % 6 = 3 then finds card 6 in place 3, swapped there a step before, and puts
    // it in place 5.
    EXPECT_EQ(std::vector<uint8_t>(deck, deck + 8), (std::vector<uint8_t>{2, 4, 5, 7, 0, 6, 3, 1}));

    uint8_t full[52];
    card_deck_init(full, 52);
    rand_seed = 1;
    card_deck_shuffle(full, 52);
    EXPECT_EQ(full[0], 36);
    // The first draw settles the last place for good: 270369 % 52 = 21.
    EXPECT_EQ(full[51], 21);
    // 52 flags all set by 52 cards means that no card was lost or doubled.
    std::vector<bool> seen(52);
    for (uint8_t c : full)
        seen[c] = true;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 52);

    // The seed after n - 1 plain draws must equal the seed after shuffling n cards, which proves
    // the number of draws without looking at the order. For 0 and 1 cards nothing is drawn and the
    // deck stays as it was.
    for (int n : {0, 1, 2, 52}) {
        rand_seed = 12345;
        for (int i = 1; i < n; i++)
            vos_rand();
        uint32_t expected_seed = rand_seed;
        uint8_t cards[52];
        card_deck_init(cards, 52);
        // The counting loop above has moved the seed on, so it must be set back before the
        // shuffle.
        rand_seed = 12345;
        card_deck_shuffle(cards, n);
        EXPECT_EQ(rand_seed, expected_seed) << n << " cards";
        if (n <= 1) {
            for (int i = 0; i < 52; i++)
                ASSERT_EQ(cards[i], i);
        }
    }
}

TEST_F(Cards, PushAndPopOnEveryKindOfPile)
{
    gui_widget w = {};
    std::vector<uint8_t> slots(4), one(1), stock_slots(52);

    card_pile column = pile_of(slots, {}, &w);
    column.fanned = 1;
    card_pile_push(&column, 7);
    card_pile_push(&column, 20);
    EXPECT_EQ(column.len, 2);
    EXPECT_EQ(card_pile_pop(&column), 20);
    EXPECT_EQ(card_pile_pop(&column), 7);
    EXPECT_EQ(column.len, 0);

    card_pile found = pile_of(one, {}, &w);
    // On such a pile each push replaces the card in slot 0 and the length stays at 1, so a single
    // slot is enough.
    found.top_only = 1;
    found.capacity = 0; // never consulted
    card_pile_push(&found, 26);
    card_pile_push(&found, 27);
    card_pile_push(&found, 28);
    EXPECT_EQ(found.len, 1);
    EXPECT_EQ(one[0], 28);

    // A stock stays face down; popping its top changes nothing of that.
    card_pile stock = pile_of(stock_slots, {1, 2, 3, 4, 5}, &w);
    // covered counts the face-down cards from the bottom; a value above the length, such as 255,
    // keeps the whole pile face down however many cards come and go.
    stock.covered = 255;
    EXPECT_EQ(card_pile_pop(&stock), 5);
    EXPECT_EQ(stock.covered, 255);
    card_pile_uncover_top(&stock);
    // Four cards are left after the pop, so turning up the top one leaves the three below it
    // covered.
    EXPECT_EQ(stock.covered, 3);

    // Turning up: only a face-down top card changes anything.
    card_pile all_down = pile_of(slots, {1, 2, 3, 4}, &w);
    all_down.covered = 255;
    card_pile_uncover_top(&all_down);
    EXPECT_EQ(all_down.covered, 3);
    // With covered at 3 the top card, index 3, is already face up, so a second call must not turn
    // up the next one.
    card_pile_uncover_top(&all_down);
    EXPECT_EQ(all_down.covered, 3);
    card_pile empty = pile_of(slots, {}, &w);
    empty.covered = 255;
    // Without a top card the count must stay as it is, not become the length minus one.
    card_pile_uncover_top(&empty);
    EXPECT_EQ(empty.covered, 255);
    EXPECT_EQ(log(), "");
}

TEST_F(Cards, PushOnAFullPileAndPopOnAnEmptyOneStopTheSystem)
{
    gui_widget w = {};
    std::vector<uint8_t> slots(2);
    card_pile full = pile_of(slots, {1, 2}, &w);
    EXPECT_THROW(card_pile_push(&full, 3), machine_halted);
    // The number after the colon is the line of the assertion in gui/card, so moving code there
    // means updating the messages expected here.
    EXPECT_EQ(log(), "Fatal: Assertion failed (gui/card:101)\n");
    // The check comes before any change, so the pile is still whole after the halt.
    EXPECT_EQ(full.len, 2);

    // Empties the log, so that the next comparison sees the second message alone.
    reset_machine();
    card_pile empty = pile_of(slots, {}, &w);
    EXPECT_THROW(card_pile_pop(&empty), machine_halted);
    EXPECT_EQ(log(), "Fatal: Assertion failed (gui/card:88)\n");
}

TEST_F(Cards, ColumnsCloseUpWhenTheirCardsNoLongerFit)
{
    // The step is the room below the first card shared among the cards after it, rounded down and
    // held between 1 and 11. In a height of 150 with 44-pixel cards, 10 cards get 106 / 9 = 11 and
    // 11 cards get 106 / 10 = 10.
    struct {
        int height, card_height, len, fanned, step;
    } cases[] = {
        {150, 44, 0, 1, 11},  {150, 44, 1, 1, 11}, {150, 44, 10, 1, 11}, {150, 44, 11, 1, 10},
        {150, 44, 19, 1, 5},  {200, 45, 15, 1, 11}, {200, 45, 16, 1, 10},
        {44, 44, 5, 1, 1},    {30, 44, 3, 1, 1}, // never below one pixel
        {150, 44, 19, 0, 11}, // squared up: always the full step
    };
    for (const auto &c : cases) {
        gui_widget w = {};
        w.rect = {8, 84, 38, c.height};
        std::vector<uint8_t> slots(24, 0);
        card_pile p = pile_of(slots, {}, &w);
        // Only the number of cards matters for the step, so the length is set directly over slots
        // full of zeros.
        p.len = c.len;
        p.fanned = c.fanned;
        // The surface can be null because working out the step draws nothing.
        card_game game = {nullptr, 38, c.card_height, 11, {}};
        card_pile_update_step(&game, &p);
        EXPECT_EQ(p.step, c.step) << c.height << "/" << c.card_height << ", " << c.len << " cards";
        // The top card lies one step lower for each card under it, counted from the widget's y: 11
        // cards at step 10 give 84 + 100 = 184.
        int top = c.fanned && c.len > 1 ? 84 + (c.len - 1) * c.step : 84;
        EXPECT_EQ(card_pile_top_y(&p), top);
    }
}

TEST_F(Cards, HitTestFindsTheCardUnderTheRow)
{
    // y counts from the top of the pile, not of the window: row 0 is the first card although the
    // widget lies at 84. In a fanned pile the index is y divided by the step, held within the
    // pile: 43 / 11 = 3, while 87 / 11 = 7 becomes 4. An empty pile gives -1, which callers must
    // not use as an index.
    struct {
        int len, fanned, y, index;
    } cases[] = {
        {5, 1, -3, 0}, {5, 1, 0, 0},  {5, 1, 10, 0}, {5, 1, 11, 1}, {5, 1, 43, 3},
        {5, 1, 44, 4}, {5, 1, 87, 4}, {5, 1, 500, 4},
        {5, 0, -3, 4}, {5, 0, 0, 4},  {5, 0, 30, 4}, // squared up: always the top card
        {1, 1, 0, 0},  {1, 1, 40, 0},
        {0, 1, 5, -1}, {0, 0, 5, -1}, // empty
    };
    for (const auto &c : cases) {
        gui_widget w = {};
        w.rect = {0, 84, 38, 150};
        std::vector<uint8_t> slots(24, 0);
        card_pile p = pile_of(slots, {}, &w);
        p.len = c.len;
        p.fanned = c.fanned;
        // The hit test relies on the step stored in the pile, which drawing normally sets; here
        // nothing is drawn, so it is filled in by hand.
        p.step = 11;
        EXPECT_EQ(card_pile_get_card_index_by_ypos(&p, c.y), c.index)
            << c.len << " cards, fanned " << c.fanned << ", y " << c.y;
    }
}

TEST_F(Cards, MoveCarriesTheCardsInOrderAndTurnsUpTheOneLaidBare)
{
    table t;
    gui_widget from_w = {}, to_w = {};
    from_w.rect = {0, 0, 38, 150};
    to_w.rect = {60, 0, 38, 150};
    // Both piles share one window but lie side by side, columns 0 to 37 and 60 to 97, so drawing
    // one cannot cover the other.
    from_w.window = to_w.window = &t.window;
    std::vector<uint8_t> a(24), b(24);

    // A column of four with only its top face up, moved off one card.
    card_pile from = pile_of(a, {40, 30, 1, 11}, &from_w);
    from.fanned = 1;
    from.covered = 3;
    card_pile to = pile_of(b, {25}, &to_w);
    to.fanned = 1;
    t.game.cur_move = {&from, &to, 1};
    card_game_exec_cur_move(&t.game);
    EXPECT_EQ(from.len, 3);
    // After the move three cards are left and all were covered, so the new top one is turned up
    // and the count drops to 2.
    EXPECT_EQ(from.covered, 2);
    EXPECT_EQ(to.len, 2);
    EXPECT_EQ(b[1], 11);
    // The selection ended; the last move is still there to read.
    EXPECT_EQ(t.game.cur_move.src, nullptr);
    EXPECT_EQ(t.game.cur_move.dst, &to);
    EXPECT_EQ(t.game.cur_move.count, 1);
    // Both piles were drawn: the laid-bare two of hearts shows face up,
    // nothing highlighted.
    EXPECT_EQ(t.glyph_at(3, 2 * 11 + 2, small, RED, WHITE), '2');
    EXPECT_TRUE(t.shows_back_pattern({1, 1, 36, 10}, 0, 0));
    EXPECT_TRUE(t.shows_back_pattern({1, 12, 36, 10}, 0, 11));
    EXPECT_EQ(t.glyph_at(63, 2, small, RED, WHITE), 'K'); // Q of hearts on the K of diamonds
    EXPECT_EQ(t.glyph_at(63, 11 + 2, small, RED, WHITE), 'Q');

    // Three cards keep their order; a squared-up source keeps its covered.
    card_pile stock = pile_of(a, {1, 2, 3, 4}, &from_w);
    // Only the top card starts face up. Since the pile is not fanned, the card laid bare is not
    // turned up, and covered may end up larger than the length.
    stock.covered = 3;
    card_pile target = pile_of(b, {}, &to_w);
    t.game.cur_move = {&stock, &target, 3};
    card_game_exec_cur_move(&t.game);
    EXPECT_EQ(stock.len, 1);
    EXPECT_EQ(stock.covered, 3);
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + target.len), (std::vector<uint8_t>{2, 3, 4}));

    // On a foundation only the last card pushed stays.
    std::vector<uint8_t> one(1);
    card_pile found = pile_of(one, {}, &to_w);
    found.top_only = 1;
    card_pile run = pile_of(a, {5, 6}, &from_w);
    run.fanned = 1;
    // Two cards go onto a pile with a capacity of one: the room check does not hold for a pile
    // that keeps only its top card.
    t.game.cur_move = {&run, &found, 2};
    card_game_exec_cur_move(&t.game);
    EXPECT_EQ(found.len, 1);
    EXPECT_EQ(one[0], 6);
    EXPECT_EQ(run.len, 0);
    EXPECT_EQ(log(), "");
}

TEST_F(Cards, ImpossibleMovesStopTheSystemWithTheirLine)
{
    table t;
    gui_widget w = {};
    w.window = &t.window;
    w.rect = {0, 0, 38, 150};
    std::vector<uint8_t> a(4), b(4);
    card_pile two = pile_of(a, {1, 2}, &w);
    // Three cards in four slots: one more would fit, two would not, which is what the last case
    // needs.
    card_pile full = pile_of(b, {3, 4, 5}, &w);
    // One case for each check, in the order they are made: no source, no destination, more cards
    // than the source holds, more than the destination has room for.
    struct {
        card_pile *src, *dst;
        int count;
        const char *message;
    } cases[] = {
        {nullptr, &full, 1, "Fatal: Assertion failed (gui/card:258)\n"},
        {&two, nullptr, 1, "Fatal: Assertion failed (gui/card:259)\n"},
        {&two, &full, 3, "Fatal: Assertion failed (gui/card:261)\n"},
        {&two, &full, 2, "Fatal: Assertion failed (gui/card:262)\n"},
    };
    for (const auto &c : cases) {
        reset_machine();
        t.game.cur_move = {c.src, c.dst, c.count};
        EXPECT_THROW(card_game_exec_cur_move(&t.game), machine_halted);
        EXPECT_EQ(log(), c.message);
        // The selection is ended even when the move fails, so a bad move does not stay pending.
        EXPECT_EQ(t.game.cur_move.src, nullptr);
        // Both lengths are unchanged because every check is made before the first card is taken.
        EXPECT_EQ(two.len, 2);
        EXPECT_EQ(full.len, 3);
    }
}

TEST_F(Cards, FaceShowsRankInTwoCornersAndTheSuitInTheMiddle)
{
    struct {
        uint8_t card;
        int highlighted;
        uint8_t fill, ink;
        const char *rank;
        // The bottom rank ends 3 pixels before the right edge, like the top one's left margin.
        // With characters 8 wide, 27 + 8 and 19 + 16 both give 35 = 38 - 3.
        int bottom_x; // from the card's left edge
    } cases[] = {
        {0, 0, WHITE, RED, "A", 27},   {0, 1, DARK, BLACK, "A", 27}, // a picked-up heart
        {22, 0, WHITE, RED, "10", 19}, {48, 0, WHITE, BLACK, "10", 19},
        {50, 1, DARK, BLACK, "Q", 27},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.card));
        // A new table for each case, so that the pixels around the card are still untouched when
        // they are checked.
        table t;
        int x = 5, y = 7;
        card_draw(&t.game, x, y, c.card, c.highlighted);
        gui_rect r = {x, y, CARD_W, CARD_H};
        EXPECT_TRUE(t.outline_is_black(r));
        // colors() lists the lower number first, so ink and fill are sorted the same way: red on
        // white is "4,15", black on dark "0,8".
        std::string inside = std::to_string(std::min(c.ink, c.fill)) + "," +
                             std::to_string(std::max(c.ink, c.fill));
        EXPECT_EQ(t.colors({x + 1, y + 1, CARD_W - 2, CARD_H - 2}), inside);
        std::string rank;
        for (int i = 0; c.rank[i]; i++)
            rank += char(t.glyph_at(x + 3 + 8 * i, y + 2, small, c.ink, c.fill));
        EXPECT_EQ(rank, c.rank);
        rank.clear();
        for (int i = 0; c.rank[i]; i++)
            rank += char(t.glyph_at(x + c.bottom_x + 8 * i, y + 34, small, c.ink, c.fill));
        EXPECT_EQ(rank, c.rank);
        // The font holds the four suit signs at codes 3 to 6, in the order of the suit numbers.
        EXPECT_EQ(t.glyph_at(x + 15, y + 15, big, c.ink, c.fill), 3 + card_suit(c.card));
        // Nothing around the card.
        EXPECT_EQ(t.colors({0, 0, table::WIDTH, y}), std::to_string(UNTOUCHED));
        EXPECT_EQ(t.colors({x + CARD_W, 0, 10, 60}), std::to_string(UNTOUCHED));
    }
}

TEST_F(Cards, EmptySlotBackAndStrips)
{
    table t;
    card_draw(&t.game, 2, 3, CARD_NONE, 1); // highlighting an empty slot changes nothing
    EXPECT_TRUE(t.outline_is_black({2, 3, CARD_W, CARD_H}));
    // Grey alone: neither the dark fill of a highlighted card nor any ink.
    EXPECT_EQ(t.colors({3, 4, CARD_W - 2, CARD_H - 2}), "7");

    // The pattern starts at each back's own corner.
    for (int x : {50, 53}) {
        card_back_draw(&t.game, x, 60 + x);
        EXPECT_TRUE(t.outline_is_black({x, 60 + x, CARD_W, CARD_H}));
        EXPECT_TRUE(t.shows_back_pattern({x + 1, 61 + x, CARD_W - 2, CARD_H - 2}, x, 60 + x)) << x;
    }

    // A strip: edges at the top, left and right; no bottom edge; rank and
    // suit side by side.
    table s;
    card_stub_draw(&s.game, 4, 10, 11, 29, 0); // four of clubs
    EXPECT_EQ(s.colors({4, 10, CARD_W, 1}), "0");
    EXPECT_EQ(s.colors({4, 10, 1, 11}), "0");
    EXPECT_EQ(s.colors({4 + CARD_W - 1, 10, 1, 11}), "0");
    // Row 20 is the last of the 11 rows, and it is fill from edge to edge where a whole card would
    // have its black line.
    EXPECT_EQ(s.colors({5, 20, CARD_W - 2, 1}), "15");
    EXPECT_EQ(s.glyph_at(7, 12, small, BLACK, WHITE), '4');
    EXPECT_EQ(s.glyph_at(4 + 27, 12, small, BLACK, WHITE), 5);
    EXPECT_EQ(s.colors({4, 21, CARD_W, 10}), std::to_string(UNTOUCHED));
    card_stub_draw(&s.game, 4, 40, 11, 16, 1); // four of diamonds, picked up
    EXPECT_EQ(s.glyph_at(7, 42, small, BLACK, DARK), '4');
    EXPECT_EQ(s.glyph_at(31, 42, small, BLACK, DARK), 4);

    card_back_stub_draw(&s.game, 60, 10, 11);
    EXPECT_EQ(s.colors({60, 10, CARD_W, 1}), "0");
    EXPECT_EQ(s.colors({60, 10, 1, 11}), "0");
    EXPECT_EQ(s.colors({60 + CARD_W - 1, 10, 1, 11}), "0");
    EXPECT_TRUE(s.shows_back_pattern({61, 11, CARD_W - 2, 10}, 60, 10));
    EXPECT_EQ(s.colors({60, 21, CARD_W, 10}), std::to_string(UNTOUCHED));
}

TEST_F(Cards, PileShowsBacksStripsAndThePickedUpCardsHighlighted)
{
    table t;
    gui_widget w = {};
    w.window = &t.window;
    w.rect = {10, 20, 50, 150};
    std::vector<uint8_t> slots(24);
    // A face-down card, then 6, 5, 4 of alternating colours and the three
    // of hearts on top; the top two are picked up.
    card_pile p = pile_of(slots, {51, 31, 17, 29, 2}, &w);
    p.fanned = 1;
    p.covered = 1;
    // The highlighted cards are counted from the top: two of five are the indices 3 and 4. A
    // destination is not needed for drawing.
    t.game.cur_move = {&p, nullptr, 2};
    card_pile_draw(&t.game, &p);
    // The pile came with a step of 0; drawing works it out first, which keeps later hit tests in
    // line with what is shown.
    EXPECT_EQ(p.step, 11);
    EXPECT_TRUE(t.shows_back_pattern({11, 21, 36, 10}, 10, 20));
    EXPECT_EQ(t.glyph_at(13, 20 + 11 + 2, small, BLACK, WHITE), '6');
    EXPECT_EQ(t.glyph_at(13, 20 + 22 + 2, small, RED, WHITE), '5');
    EXPECT_EQ(t.glyph_at(13, 20 + 33 + 2, small, BLACK, DARK), '4');
    EXPECT_EQ(t.glyph_at(13, 20 + 44 + 2, small, BLACK, DARK), '3');
    EXPECT_TRUE(t.outline_is_black({10, 64, CARD_W, CARD_H}));
    // The rest of the pile's rectangle is background; outside it nothing.
    EXPECT_EQ(t.colors({10 + CARD_W, 20, 12, 150}), "7");
    // The top card ends at row 107, which leaves 62 rows of the pile's 150 to be cleared.
    EXPECT_EQ(t.colors({10, 64 + CARD_H, CARD_W, 150 - 44 - 44}), "7");
    EXPECT_EQ(t.colors({60, 0, 10, 200}), std::to_string(UNTOUCHED));

    // Not the move's source: nothing highlighted.
    t.game.cur_move.src = nullptr;
    card_pile_draw(&t.game, &p);
    EXPECT_EQ(t.glyph_at(13, 20 + 44 + 2, small, RED, WHITE), '3');

    // A pile of one, a stock, an empty pile: one card at the top-left.
    card_pile single = pile_of(slots, {12}, &w);
    single.fanned = 1;
    card_pile_draw(&t.game, &single);
    EXPECT_EQ(t.glyph_at(13, 22, small, RED, WHITE), 'K');
    // The five-card column drawn before reached down to row 107; its remains must be gone once the
    // pile is shorter.
    EXPECT_EQ(t.colors({10, 20 + CARD_H, 50, 150 - CARD_H}), "7");
    card_pile stock = pile_of(slots, {12, 13}, &w);
    stock.covered = 255;
    card_pile_draw(&t.game, &stock);
    // Not fanned and fully covered, so one whole back fills the card instead of strips.
    EXPECT_TRUE(t.shows_back_pattern({11, 21, 36, 42}, 10, 20));
    card_pile empty = pile_of(slots, {}, &w);
    card_pile_draw(&t.game, &empty);
    EXPECT_TRUE(t.outline_is_black({10, 20, CARD_W, CARD_H}));
    EXPECT_EQ(t.colors({11, 21, 36, 42}), "7");
}

TEST_F(Cards, AColumnClosedUpToOnePixelShowsLinesAboveACompleteTopCard)
{
    table t;
    gui_widget w = {};
    w.window = &t.window;
    // Only 6 pixels are left for 19 steps, which rounds down to 0 and is raised to 1. The top card
    // then covers rows 19 to 62, beyond the widget's height of 50, and is still drawn whole.
    w.rect = {0, 0, 38, 50};
    std::vector<uint8_t> slots(24);
    card_pile p = pile_of(slots, {}, &w);
    for (int i = 0; i < 20; i++)
        slots[p.len++] = static_cast<uint8_t>(i);
    p.fanned = 1;
    p.covered = 3;
    card_pile_draw(&t.game, &p);
    EXPECT_EQ(p.step, 1);
    // A strip one pixel high is nothing but its black top edge, so face-down and face-up cards
    // look the same here.
    for (int y = 0; y < 19; y++)
        EXPECT_EQ(t.colors({0, y, CARD_W, 1}), "0") << "row " << y;
    EXPECT_TRUE(t.outline_is_black({0, 19, CARD_W, CARD_H}));
    EXPECT_EQ(t.glyph_at(3, 21, small, RED, WHITE), '7'); // card 19, seven of diamonds
    EXPECT_EQ(t.glyph_at(15, 34, big, RED, WHITE), 4);
    // Hitting the lines finds their cards; below them, the top card.
    EXPECT_EQ(card_pile_get_card_index_by_ypos(&p, 5), 5);
    // At one pixel a card, row 30 would be index 30; it is held to the last card, 19.
    EXPECT_EQ(card_pile_get_card_index_by_ypos(&p, 30), 19);
}

} // namespace
