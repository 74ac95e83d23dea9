// Pairs as a player meets it: presses and releases of the pointer on the
// tiles and the timer's ticks go in through the window; what comes out is
// read from the window's pixels (the picture on each tile, or its grey back)
// and from the status line on the screen. The game's file is compiled in here
// once more, so that a test can see the deal it plays against.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "apps/apps.h"
#include "data/images.h"
#include "gui/button.h"
#include "gui/card.h"
#include "gui/fb.h"
#include "gui/grid.h"
#include "gui/status.h"
#include "gui/window.h"
#include "gui/wm.h"
#include "tests/host/app_harness.h"
#include "tests/host/fake_cpu.h"
#include "tests/host/glyph_reader.h"
#include "tests/host/rect_compare.h"

extern uint32_t rand_seed;

namespace pairs {
#include "apps/pairs.cpp"
}

namespace {

using pairs::window;

constexpr uint8_t BLACK = 0, GREY = 7, DARK = 8;
constexpr int TILES = 42, PAUSE = 80;

// --- What the window shows ------------------------------------------------

gui_rect tile_rect(int i)
{
    return {1 + (i % 7) * 37, 24 + (i / 7) * 37, 36, 36};
}

// What tile i shows: the picture's index, "back" for its plain grey back,
// "pressed" for the dark one, or "?" for anything else.
std::string shown(int i)
{
    gui_rect r = tile_rect(i);
    std::vector<uint8_t> seen;
    for (int y = 0; y < r.height; y++)
        for (int x = 0; x < r.width; x++)
            seen.push_back(window.surface->pixels[(r.y + y) * 260 + r.x + x]);
    if (seen == std::vector<uint8_t>(seen.size(), GREY))
        return "back";
    if (seen == std::vector<uint8_t>(seen.size(), DARK))
        return "pressed";
    for (int picture = 0; picture < 21; picture++) {
        uint8_t pixels[36 * 36];
        gui_surface s = {{36, 36}, 36, pixels};
        gui_surface_draw_rect(&s, {0, 0, 36, 36}, GREY);
        gui_surface_draw_bitmap_centered(&s, {0, 0, 36, 36}, pairs::icons[picture], BLACK);
        if (std::vector<uint8_t>(pixels, pixels + sizeof pixels) == seen)
            return std::to_string(picture);
    }
    return "?";
}

std::string tries(int n)
{
    return "Tries: " + std::to_string(n);
}

// --- What the player does -------------------------------------------------

krn_event pointer(krn_event_type type, int x, int y)
{
    return {type, static_cast<uint32_t>(window.rect.y + y) << 16 |
                      static_cast<uint32_t>(window.rect.x + x)};
}

void press(int i)
{
    gui_rect r = tile_rect(i);
    gui_window_on_pointer_down(&window, pointer(KRN_EVENT_POINTER_DOWN, r.x + 18, r.y + 18));
}

void release(int i)
{
    gui_rect r = tile_rect(i);
    gui_window_on_pointer_up(&window, pointer(KRN_EVENT_POINTER_UP, r.x + 18, r.y + 18));
}

void click(int i)
{
    press(i);
    release(i);
}

// The deal for a seed, as the system's generator and shuffle make it.
std::vector<int> deal_of(uint32_t seed)
{
    std::vector<int> deck;
    for (int i = 0; i < TILES; i++)
        deck.push_back(i / 2);
    model_rand rand = {seed};
    for (int n = TILES; n >= 2; n--)
        std::swap(deck[n - 1], deck[rand.next() % static_cast<uint32_t>(n)]);
    return deck;
}

// Two tiles with different pictures, and the partner of the first.
struct picks {
    int first, other, partner;
};

picks picks_in(const std::vector<int> &deck)
{
    int partner = 1;
    while (deck[partner] != deck[0])
        partner++;
    int other = 1;
    while (deck[other] == deck[0])
        other++;
    return {0, other, partner};
}

class Pairs : public ::testing::Test {
protected:
    void SetUp() override
    {
        open_alone(&pairs::app_pairs);
    }

    // A fresh deal from a known generator state, as after a won game.
    static std::vector<int> deal(uint32_t seed)
    {
        rand_seed = seed;
        pairs::restart_game();
        return deal_of(seed);
    }
};

TEST_F(Pairs, ADealHidesEachPictureUnderTwoTiles)
{
    EXPECT_EQ(window.rect, (gui_rect{238, 165, 260, 246}));
    EXPECT_STREQ(window.title, "Pairs");
    EXPECT_EQ(gui_wm_top_window(), &window);
    for (uint32_t seed : {1u, 42u, 0xDEADBEEFu}) {
        std::vector<int> deck = deal(seed);
        int count[21] = {};
        for (int i = 0; i < TILES; i++) {
            EXPECT_EQ(pairs::button_icons[i], deck[i]) << i;
            count[pairs::button_icons[i]]++;
            EXPECT_EQ(shown(i), "back") << i;
        }
        for (int picture = 0; picture < 21; picture++)
            EXPECT_EQ(count[picture], 2) << picture;
        EXPECT_EQ(status_text(), tries(0));
    }
    // The one-pixel gaps between the tiles show the black client area.
    EXPECT_EQ(window.surface->pixels[40 * 260 + 37], BLACK);
    EXPECT_EQ(window.surface->pixels[60 * 260 + 100], BLACK);
}

TEST_F(Pairs, APairStaysOpenAndTwoDifferentPicturesTurnBackAfterAPause)
{
    std::vector<int> deck = deal(42);
    picks p = picks_in(deck);

    click(p.first);
    EXPECT_EQ(shown(p.first), std::to_string(deck[p.first]));
    EXPECT_EQ(status_text(), tries(0)); // the first tile of a try says nothing
    click(p.first);                     // again: nothing
    EXPECT_EQ(shown(p.first), std::to_string(deck[p.first]));
    click(p.other);
    EXPECT_EQ(shown(p.other), std::to_string(deck[p.other]));
    EXPECT_EQ(status_text(), tries(1));

    // While they show, clicks do nothing and a press shows no dark tile.
    int third = p.partner;
    press(third);
    EXPECT_EQ(shown(third), "back");
    release(third);
    EXPECT_EQ(shown(third), "back");
    ticks(PAUSE - 1);
    EXPECT_EQ(shown(p.first), std::to_string(deck[p.first]));
    EXPECT_EQ(shown(p.other), std::to_string(deck[p.other]));
    ticks(1);
    EXPECT_EQ(shown(p.first), "back");
    EXPECT_EQ(shown(p.other), "back");
    EXPECT_EQ(status_text(), tries(1));

    // Now the pair: both stay, however long.
    press(p.first);
    EXPECT_EQ(shown(p.first), "pressed");
    release(p.first);
    click(p.partner);
    EXPECT_EQ(status_text(), tries(2));
    ticks(PAUSE * 2);
    EXPECT_EQ(shown(p.first), std::to_string(deck[p.first]));
    EXPECT_EQ(shown(p.partner), std::to_string(deck[p.first]));
    EXPECT_EQ(pairs::matched_count, 1);
    click(p.first); // open tiles take no click
    EXPECT_EQ(pairs::first_pick, -1);
}

TEST_F(Pairs, APressReleasedOffTheTileTurnsNothing)
{
    deal(7);
    press(10);
    EXPECT_EQ(shown(10), "pressed");
    gui_rect r = tile_rect(11);
    gui_window_on_pointer_move(&window, pointer(KRN_EVENT_POINTER_MOVE, r.x + 5, r.y + 5));
    EXPECT_EQ(shown(10), "back");
    gui_window_on_pointer_up(&window, pointer(KRN_EVENT_POINTER_UP, r.x + 5, r.y + 5));
    EXPECT_EQ(shown(10), "back");
    EXPECT_EQ(shown(11), "back");
    EXPECT_EQ(pairs::first_pick, -1);
}

// A player with a perfect memory who already knows the deal: each pair in
// one try, with one wrong try at the start.
TEST_F(Pairs, AGameToTheLastPairAndAClickDealsAgain)
{
    std::vector<int> deck = deal(2024);
    picks p = picks_in(deck);
    click(p.first);
    click(p.other);
    ticks(PAUSE);
    int count = 1;
    std::vector<bool> done(TILES);
    for (int i = 0; i < TILES; i++) {
        if (done[i])
            continue;
        int j = i + 1;
        while (deck[j] != deck[i])
            j++;
        click(i);
        click(j);
        done[i] = done[j] = true;
        count++;
        EXPECT_EQ(shown(j), std::to_string(deck[i]));
        if (count < 22) {
            EXPECT_EQ(status_text(), tries(count));
        }
    }
    EXPECT_EQ(pairs::matched_count, 21);
    EXPECT_EQ(status_text(), "You won after 22 tries! Click to play again");
    for (int i = 0; i < TILES; i++)
        EXPECT_EQ(shown(i), std::to_string(deck[i])) << i;
    ticks(PAUSE);
    EXPECT_EQ(status_text(), "You won after 22 tries! Click to play again");

    rand_seed = 5;
    click(17); // any tile
    std::vector<int> next = deal_of(5);
    for (int i = 0; i < TILES; i++) {
        EXPECT_EQ(pairs::button_icons[i], next[i]);
        EXPECT_EQ(shown(i), "back") << i;
    }
    EXPECT_EQ(status_text(), tries(0));
    click(3);
    EXPECT_EQ(shown(3), std::to_string(next[3]));
}

// A closed window gets no ticks: the pair waits, and once the window is
// back it shows for a whole pause before it turns.
TEST_F(Pairs, APairClosedMidPauseShowsAgainForAWholePauseWhenReopened)
{
    std::vector<int> deck = deal(99);
    picks p = picks_in(deck);
    click(p.first);
    click(p.other);
    ticks(PAUSE - 5);
    gui_wm_remove_window(&window);
    ticks(PAUSE * 3);
    EXPECT_EQ(pairs::waiting, 5);

    gui_run_app(&pairs::app_pairs);
    EXPECT_EQ(status_text(), tries(1));
    EXPECT_EQ(shown(p.first), std::to_string(deck[p.first]));
    click(p.partner); // still the pause: ignored
    ticks(PAUSE - 1);
    EXPECT_EQ(shown(p.other), std::to_string(deck[p.other]));
    // On the screen too, not only in the surface.
    gui_rect r = tile_rect(p.other);
    int x = window.rect.x + r.x, y = window.rect.y + r.y;
    EXPECT_EQ(gui_fb_pixels[y * 800 + x], GREY);
    ticks(1);
    EXPECT_EQ(shown(p.first), "back");
    EXPECT_EQ(shown(p.other), "back");
    EXPECT_EQ(shown(p.partner), "back");

    // Raising a window already open does not lengthen a pause.
    click(p.first);
    click(p.other);
    ticks(PAUSE - 1);
    gui_run_app(&pairs::app_pairs);
    ticks(1);
    EXPECT_EQ(shown(p.first), "back");
    EXPECT_EQ(status_text(), tries(2));
}

// Below another window the game goes on: the pair turns back in time, and
// the status line stays the other window's until the game is on top again.
TEST_F(Pairs, APairBelowAnotherWindowTurnsBackAndLeavesTheStatusLineAlone)
{
    gui_window *other = other_window();
    std::vector<int> deck = deal(3);
    picks p = picks_in(deck);
    click(p.first);
    click(p.other);
    gui_wm_add_window(other);
    gui_status_set("the other window's");
    ticks(PAUSE);
    EXPECT_EQ(shown(p.first), "back");
    EXPECT_EQ(shown(p.other), "back");
    EXPECT_EQ(status_text(), "the other window's");

    gui_wm_remove_window(other);
    EXPECT_EQ(status_text(), tries(1));
}

} // namespace
