// Blackjack as a player meets it: presses on Hit, Stand and Deal go in
// through the window, and the hands, the buttons and the status line are read
// back from the pixels. The game's own file is compiled in here once more, so
// that a test can set up hands and the cards still to come.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "apps/apps.h"
#include "gui/button.h"
#include "gui/card.h"
#include "gui/fb.h"
#include "gui/status.h"
#include "gui/window.h"
#include "gui/wm.h"
#include "tests/host/card_reader.h"
#include "tests/host/fake_cpu.h"
#include "tests/host/glyph_reader.h"
#include "tests/host/rect_compare.h"

namespace blackjack {
#include "apps/blackjack.cpp"
}

namespace {

using blackjack::window;
using cards::BLACK;
using cards::GREY;
using cards::deck_of;
using cards::name_of;
using cards::status_text;

constexpr int DEALER_Y = 34, PLAYER_Y = 100;

// --- What the window shows ------------------------------------------------

cards::reader reader()
{
    return {window.surface, 30, 45};
}

// A hand of n cards, left to right: whole cards while they lie apart, or
// just the rank of each covered one ("7", "10") when they overlap.
std::string hand(int y, int n)
{
    int spacing = n > 1 ? std::min(34, 170 / (n - 1)) : 34;
    std::string text;
    for (int i = 0; i < n; i++) {
        int x = 10 + i * spacing;
        if (i + 1 < n && spacing < 30) {
            int rank = glyph_code_at(window.surface, x + 3, y + 2, &fonts[1], cards::RED, cards::WHITE);
            if (rank < 0)
                rank = glyph_code_at(window.surface, x + 3, y + 2, &fonts[1], BLACK, cards::WHITE);
            text += rank == '1' ? std::string("10") : std::string(1, char(rank));
        } else {
            text += reader().card_at(x, y);
        }
        text += i + 1 < n ? " " : "";
    }
    return text;
}

// Nothing but the table's grey right of the hand's last card.
bool hand_ends_after(int y, int n)
{
    int spacing = n > 1 ? std::min(34, 170 / (n - 1)) : 34;
    int end = n > 0 ? 10 + (n - 1) * spacing + 30 : 10;
    for (int x = end; x < 210; x++)
        for (int j = 0; j < 45; j++)
            if (reader().at(x, y + j) != GREY)
                return false;
    return true;
}

// The buttons shown in the button row, by their labels.
std::string buttons()
{
    std::string shown;
    for (gui_widget *b : {&blackjack::hit_button, &blackjack::stand_button, &blackjack::deal_button}) {
        // Centred inside the outline.
        gui_rect r = b->rect;
        int n = static_cast<int>(strlen(b->label));
        int x = r.x + 1 + (r.width - 2 - 8 * n) / 2, y = r.y + 1 + (r.height - 2 - 16) / 2 + 1;
        if (text_at(window.surface, x, y, &fonts[0], n, BLACK, GREY) == b->label)
            shown += std::string(shown.empty() ? "" : " ") + b->label;
    }
    return shown;
}

// --- What the player does -------------------------------------------------

// A press and release at a window-local point.
void press_at(int x, int y)
{
    gui_window_on_pointer_down(&window, cards::pointer(&window, KRN_EVENT_POINTER_DOWN, x, y));
    gui_window_on_pointer_up(&window, cards::pointer(&window, KRN_EVENT_POINTER_UP, x, y));
}

void press(gui_widget *button)
{
    press_at(button->rect.x + button->rect.width / 2, button->rect.y + button->rect.height / 2);
}

void hit()
{
    press(&blackjack::hit_button);
}

void stand()
{
    press(&blackjack::stand_button);
}

// A game in play with these hands and these cards next in the deck.
void set_up(std::vector<const char *> player, std::vector<const char *> dealer,
            std::vector<const char *> next)
{
    blackjack::player_hand_count = static_cast<int>(player.size());
    blackjack::dealer_hand_count = static_cast<int>(dealer.size());
    for (size_t i = 0; i < player.size(); i++)
        blackjack::player_hand[i] = cards::card(player[i]);
    for (size_t i = 0; i < dealer.size(); i++)
        blackjack::dealer_hand[i] = cards::card(dealer[i]);
    blackjack::deck_pos = 4;
    for (size_t i = 0; i < next.size(); i++)
        blackjack::deck[4 + i] = cards::card(next[i]);
    blackjack::game_state = blackjack::GAME_PLAYING;
    blackjack::update_buttons();
    blackjack::draw_hand(blackjack::player_hand);
    blackjack::draw_hand(blackjack::dealer_hand);
    blackjack::update_status();
}

std::string over(int dealer, int player, const char *result, int wins, int losses)
{
    char text[91];
    snprintf(text, sizeof text, "Dealer:%2d  You:%2d  \xB3  %s  \xB3  W:%d  L:%d", dealer, player, result,
             wins, losses);
    return text;
}

std::string playing(int player, int wins, int losses)
{
    char text[91];
    snprintf(text, sizeof text, "Dealer: ?  You:%2d  \xB3  W:%d  L:%d", player, wins, losses);
    return text;
}

// The first seed from which the deal gives the player, the dealer, or both a
// natural and only them.
uint32_t seed_with_naturals(bool player, bool dealer)
{
    for (uint32_t seed = 1;; seed++) {
        std::vector<uint8_t> d = deck_of(seed);
        uint8_t p[] = {d[0], d[2]}, q[] = {d[1], d[3]};
        if ((blackjack::hand_score(p, 2) == 21) == player && (blackjack::hand_score(q, 2) == 21) == dealer)
            return seed;
    }
}

class Blackjack : public ::testing::Test {
protected:
    void SetUp() override
    {
        cards::fresh_desktop();
        gui_run_app(&blackjack::app_blackjack);
        blackjack::wins = blackjack::losses = 0;
    }
};

TEST_F(Blackjack, OpensCentredWithTwoCardsEachTheDealersSecondFaceDown)
{
    EXPECT_EQ(window.rect, (gui_rect{258, 191, 220, 193}));
    EXPECT_STREQ(window.title, "Blackjack");
    EXPECT_EQ(gui_wm_top_window(), &window);
    for (int x = 1; x < 219; x++)
        ASSERT_EQ(reader().at(x, 89), BLACK) << x;

    // A deal of a known deck: player, dealer, player, dealer.
    blackjack::game_state = blackjack::GAME_OVER;
    blackjack::update_buttons();
    EXPECT_EQ(buttons(), "Deal");
    uint32_t seed = seed_with_naturals(false, false);
    std::vector<uint8_t> deck = deck_of(seed);
    rand_seed = seed;
    press(&blackjack::deal_button);
    EXPECT_EQ(buttons(), "Hit Stand");
    EXPECT_EQ(hand(PLAYER_Y, 2), name_of(deck[0]) + " " + name_of(deck[2]));
    EXPECT_EQ(hand(DEALER_Y, 2), name_of(deck[1]) + " ##");
    EXPECT_TRUE(hand_ends_after(PLAYER_Y, 2));
    uint8_t player[] = {deck[0], deck[2]};
    EXPECT_EQ(status_text(), playing(blackjack::hand_score(player, 2), 0, 0));
}

TEST_F(Blackjack, Scores)
{
    struct {
        std::vector<const char *> cards;
        int score;
    } cases[] = {
        {{}, 0},
        {{"AH", "AS"}, 12},
        {{"AH", "AS", "9C"}, 21},
        {{"AD", "KC"}, 21},
        {{"AD", "6C"}, 17},
        {{"AD", "6C", "KH"}, 17},
        {{"AD", "AC", "AH", "AS"}, 14},
        {{"10D", "JC", "QH"}, 30}, // over whichever way: the lowest total
        {{"AD", "AC", "KH", "QS"}, 22},
        {{"2D", "3C", "4H", "5S", "6D"}, 20},
        {{"AD", "AC", "AH", "AS", "2D", "2C", "2H", "2S", "3D", "3C", "3H"}, 21},
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> hand = cards::cards_of(c.cards);
        EXPECT_EQ(blackjack::hand_score(hand.data(), static_cast<int>(hand.size())), c.score)
            << c.cards.size() << " cards";
    }
}

TEST_F(Blackjack, TheDealerDrawsToSixteenAndStandsOnSeventeen)
{
    struct {
        const char *what;
        std::vector<const char *> player, dealer, next;
        const char *action; // "stand", or "hit" once
        std::string dealer_shows;
        std::string status;
    } cases[] = {
        {"a soft seventeen draws nothing", {"10H", "8C"}, {"AD", "6S"}, {"5C"}, "stand", "AD 6S",
         over(17, 18, "You win!", 1, 0)},
        {"a tie", {"10H", "7C"}, {"10D", "7S"}, {"2C"}, "stand", "10D 7S", over(17, 17, "Push!", 0, 0)},
        {"sixteen draws, then busts", {"10H", "7C"}, {"10D", "6S"}, {"9C", "2C"}, "stand", "10D 6S 9C",
         over(25, 17, "Dealer busts! You win!", 1, 0)},
        {"a soft sixteen draws twice", {"10H", "9C"}, {"2D", "3S"}, {"AC", "5C", "KD"}, "stand",
         "2D 3S AC 5C", over(21, 19, "Dealer wins", 0, 1)},
        {"two aces and a nine stand by themselves", {"AH", "AS"}, {"10D", "7S"}, {"9C", "2C"}, "hit",
         "10D 7S", over(17, 21, "You win!", 1, 0)},
        {"a bust: the dealer draws nothing", {"10H", "6C"}, {"2D", "3S"}, {"KC", "5C"}, "hit", "2D 3S",
         over(5, 26, "Bust! You lose", 0, 1)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        blackjack::wins = blackjack::losses = 0;
        set_up(c.player, c.dealer, c.next);
        if (std::string(c.action) == "hit")
            hit();
        else
            stand();
        int dealt = 1 + static_cast<int>(std::count(c.dealer_shows.begin(), c.dealer_shows.end(), ' '));
        EXPECT_EQ(hand(DEALER_Y, blackjack::dealer_hand_count), c.dealer_shows);
        EXPECT_EQ(blackjack::dealer_hand_count, dealt);
        EXPECT_TRUE(hand_ends_after(DEALER_Y, blackjack::dealer_hand_count));
        EXPECT_EQ(status_text(), c.status);
        EXPECT_EQ(buttons(), "Deal");
    }
}

TEST_F(Blackjack, HitDrawsTheNextCardAndKeepsTheDealersHidden)
{
    set_up({"2H", "3C"}, {"9D", "7S"}, {"AD", "2S", "AC", "AH", "3H"});
    EXPECT_EQ(status_text(), playing(5, 0, 0));
    struct {
        const char *hand;
        int score;
    } hits[] = {
        {"2H 3C AD", 16}, {"2H 3C AD 2S", 18}, {"2H 3C AD 2S AC", 19}, {"2H 3C AD 2S AC AH", 20},
        // Seven cards close up to 28 pixels apart; the last lies whole, and
        // every ace now counts one.
        {"2 3 A 2 A A 3H", 13},
    };
    int n = 2;
    for (const auto &h : hits) {
        hit();
        EXPECT_EQ(hand(PLAYER_Y, ++n), h.hand);
        EXPECT_TRUE(hand_ends_after(PLAYER_Y, n));
        EXPECT_EQ(hand(DEALER_Y, 2), "9D ##");
        EXPECT_EQ(status_text(), playing(h.score, 0, 0));
        EXPECT_EQ(buttons(), "Hit Stand");
    }
}

TEST_F(Blackjack, ElevenCardsFitTheTableAndAnotherHitIsIgnored)
{
    std::vector<const char *> eleven = {"AD", "AC", "AH", "AS", "2D", "2C", "2H", "2S", "3D", "3C", "4H"};
    eleven.pop_back();
    set_up(eleven, {"10D", "8S"}, {"3H", "9C"});
    hit(); // the eleventh: 21, so the player stands
    EXPECT_EQ(hand(PLAYER_Y, 11), "A A A A 2 2 2 2 3 3 3H");
    EXPECT_TRUE(hand_ends_after(PLAYER_Y, 11));
    EXPECT_EQ(status_text(), over(18, 21, "You win!", 1, 0));

    // Were the game still on, the hand is full.
    blackjack::game_state = blackjack::GAME_PLAYING;
    blackjack::update_buttons();
    hit();
    EXPECT_EQ(blackjack::player_hand_count, 11);
    EXPECT_EQ(blackjack::deck_pos, 5);
}

TEST_F(Blackjack, NaturalsAreSettledAtTheDeal)
{
    struct {
        bool player, dealer;
        const char *result;
        int wins, losses;
    } cases[] = {
        {true, false, "Blackjack! You win!", 1, 0},
        {false, true, "Dealer Blackjack!", 1, 1},
        {true, true, "Both Blackjack! Push", 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.result);
        uint32_t seed = seed_with_naturals(c.player, c.dealer);
        std::vector<uint8_t> d = deck_of(seed);
        blackjack::game_state = blackjack::GAME_OVER;
        blackjack::update_buttons();
        rand_seed = seed;
        press(&blackjack::deal_button);
        EXPECT_EQ(hand(DEALER_Y, 2), name_of(d[1]) + " " + name_of(d[3]));
        EXPECT_EQ(hand(PLAYER_Y, 2), name_of(d[0]) + " " + name_of(d[2]));
        uint8_t q[] = {d[1], d[3]}, p[] = {d[0], d[2]};
        EXPECT_EQ(status_text(), over(blackjack::hand_score(q, 2), blackjack::hand_score(p, 2), c.result,
                                      c.wins, c.losses));
        EXPECT_EQ(buttons(), "Deal");
    }
}

TEST_F(Blackjack, OnlyTheButtonsOfTheStateCanBePressed)
{
    set_up({"10H", "6C"}, {"10D", "7S"}, {"5C", "KD"});
    press_at(110, 169); // where only Deal would be
    EXPECT_EQ(hand(PLAYER_Y, 2), "10H 6C");
    EXPECT_EQ(status_text(), playing(16, 0, 0));
    stand();
    EXPECT_EQ(status_text(), over(17, 16, "Dealer wins", 0, 1));
    // Hit and Stand are gone: their places left of and right of Deal are
    // bare table.
    press_at(50, 169);
    press_at(170, 169);
    EXPECT_EQ(blackjack::player_hand_count, 2);
    EXPECT_EQ(status_text(), over(17, 16, "Dealer wins", 0, 1));
    for (int x : {45, 175})
        EXPECT_EQ(reader().at(x, 169), GREY);

    // Deal: a new deck and new hands; the counts stay.
    uint32_t seed = seed_with_naturals(false, false);
    std::vector<uint8_t> d = deck_of(seed);
    rand_seed = seed;
    press(&blackjack::deal_button);
    EXPECT_EQ(buttons(), "Hit Stand");
    EXPECT_EQ(hand(PLAYER_Y, 2), name_of(d[0]) + " " + name_of(d[2]));
    EXPECT_NE(status_text().find("W:0  L:1"), std::string::npos) << status_text();
}

TEST_F(Blackjack, ClosingAndReopeningKeepsTheGameAndTheCounts)
{
    set_up({"10H", "6C"}, {"10D", "7S"}, {"2C", "KD"});
    hit();
    blackjack::wins = 3;
    blackjack::update_status();
    std::vector<uint8_t> before(std::begin(blackjack::window_pixels), std::end(blackjack::window_pixels));
    std::string line = status_text();
    press_at(220 - 12, 12); // the close button
    EXPECT_EQ(gui_wm_top_window(), nullptr);
    EXPECT_EQ(status_text(), "");

    gui_run_app(&blackjack::app_blackjack);
    EXPECT_EQ(std::vector<uint8_t>(std::begin(blackjack::window_pixels), std::end(blackjack::window_pixels)),
              before);
    EXPECT_EQ(status_text(), line);
    EXPECT_EQ(gui_fb_pixels[(window.rect.y + 89) * 800 + window.rect.x + 100], BLACK);
    stand();
    EXPECT_EQ(status_text(), over(17, 18, "You win!", 4, 0));
}

} // namespace
