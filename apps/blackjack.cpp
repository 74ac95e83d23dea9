// Blackjack against the dealer: a freshly shuffled deck each game, two cards
// each, Hit draws and Stand hands over to the dealer, who draws to 16 and
// stands on 17. The status line keeps both scores, the result and the games
// won and lost since start-up. Played with three buttons; no keys.
#include "apps/apps.h"
#include "data/images.h"
#include "gui/button.h"
#include "gui/card.h"
#include "gui/status.h"
#include "gui/window.h"
#include "gui/wm.h"

namespace {

constexpr int WINDOW_WIDTH = 220;
constexpr int WINDOW_HEIGHT = 193;
constexpr gui_color BG_COLOR = 7;
constexpr gui_color LINE_COLOR = 0;

constexpr int CARD_WIDTH = 30;
constexpr int CARD_HEIGHT = 45;

constexpr int DECK_SIZE = 52;
constexpr int HAND_CAPACITY = 11;

constexpr int HAND_X = 10;
constexpr int HAND_WIDTH = 200;
constexpr int DEALER_Y = 34;
constexpr int PLAYER_Y = 100;
// The widest spacing, and the room the later cards spread over.
constexpr int CARD_SPACING = 34;
constexpr int SPREAD = HAND_WIDTH - CARD_WIDTH;
constexpr gui_rect BUTTON_ROW = {1, 155, 218, 28};

constexpr int BLACKJACK = 21;
constexpr int DEALER_STANDS = 17;
constexpr int RANK_ACE = 0;
constexpr int RANK_TEN = 9;

enum game_state_t { GAME_PLAYING = 0, GAME_OVER = 1 };

gui_window window;
gui_surface window_surface;
uint8_t window_pixels[WINDOW_WIDTH * WINDOW_HEIGHT];
gui_widget title_bar;
gui_widget close_button;
gui_widget hit_button;
gui_widget stand_button;
gui_widget deal_button;
gui_widget *widgets[5];

card_game game;
uint8_t deck[DECK_SIZE];
int deck_pos;
uint8_t player_hand[HAND_CAPACITY];
uint8_t dealer_hand[HAND_CAPACITY];
int player_hand_count;
int dealer_hand_count;
game_state_t game_state;
int wins;
int losses;
const char *status_msg = "";

// Aces count 11 until the total is over 21, then 1 one after another.
int hand_score(const uint8_t *cards, int n)
{
    int total = 0, soft_aces = 0;
    for (int i = 0; i < n; i++) {
        int rank = card_rank(cards[i]);
        if (rank == RANK_ACE) {
            total += 11;
            soft_aces++;
        } else {
            total += rank >= RANK_TEN ? 10 : rank + 1;
        }
    }
    while (total > BLACKJACK && soft_aces > 0) {
        total -= 10;
        soft_aces--;
    }
    return total;
}

// An ace and a ten or a picture card, as dealt.
bool is_natural(const uint8_t *cards, int n)
{
    return n == 2 && hand_score(cards, n) == BLACKJACK;
}

// Only while the window is shown and active: the first deal comes before the
// window opens, and with ten windows open it does not open at all.
void update_status()
{
    int player = hand_score(player_hand, player_hand_count);
    if (game_state == GAME_PLAYING)
        gui_status_set_for(&window, "Dealer: ?  You:%2d  \xB3  W:%d  L:%d", player, wins, losses);
    else
        gui_status_set_for(&window, "Dealer:%2d  You:%2d  \xB3  %s  \xB3  W:%d  L:%d",
                           hand_score(dealer_hand, dealer_hand_count), player, status_msg, wins,
                           losses);
}

// Only one set of buttons at a time: Hit and Stand while playing, Deal after.
void update_buttons()
{
    hit_button.hidden = game_state == GAME_OVER;
    stand_button.hidden = game_state == GAME_OVER;
    deal_button.hidden = game_state == GAME_PLAYING;
    gui_surface_draw_rect(&window_surface, BUTTON_ROW, BG_COLOR);
    gui_widget_draw(&hit_button);
    gui_widget_draw(&stand_button);
    gui_widget_draw(&deal_button);
    gui_wm_render_window_region(&window, BUTTON_ROW);
}

// The player's cards always face up, the dealer's all but the first face
// down until the game is over; later cards overlap earlier ones.
void draw_hand(const uint8_t *hand)
{
    bool dealer = hand == dealer_hand;
    int n = dealer ? dealer_hand_count : player_hand_count;
    int y = dealer ? DEALER_Y : PLAYER_Y;
    gui_rect area = {HAND_X, y, HAND_WIDTH, CARD_HEIGHT};
    gui_surface_draw_rect(&window_surface, area, BG_COLOR);
    int spacing = CARD_SPACING;
    if (n > 1 && SPREAD / (n - 1) < spacing)
        spacing = SPREAD / (n - 1);
    for (int i = 0; i < n; i++) {
        int x = HAND_X + i * spacing;
        if (dealer && game_state == GAME_PLAYING && i > 0)
            card_back_draw(&game, x, y);
        else
            card_draw(&game, x, y, hand[i], 0);
    }
    gui_wm_render_window_region(&window, area);
}

void finish_game(const char *result)
{
    game_state = GAME_OVER;
    status_msg = result;
    draw_hand(dealer_hand);
    update_buttons();
    update_status();
}

void restart_game()
{
    deck_pos = 0;
    card_deck_init(deck, DECK_SIZE);
    card_deck_shuffle(deck, DECK_SIZE);
    // Alternately, the player first.
    player_hand[0] = deck[0];
    dealer_hand[0] = deck[1];
    player_hand[1] = deck[2];
    dealer_hand[1] = deck[3];
    player_hand_count = dealer_hand_count = 2;
    deck_pos = 4;

    game_state = GAME_PLAYING;
    update_buttons();
    draw_hand(player_hand);
    draw_hand(dealer_hand);

    bool player = is_natural(player_hand, 2), dealer = is_natural(dealer_hand, 2);
    if (player && dealer) {
        finish_game("Both Blackjack! Push");
    } else if (player) {
        wins++;
        finish_game("Blackjack! You win!");
    } else if (dealer) {
        losses++;
        finish_game("Dealer Blackjack!");
    } else {
        update_status();
    }
}

// The dealer draws on 16 or less and stands on every 17, then the higher
// total wins.
void player_stand()
{
    int dealer = hand_score(dealer_hand, dealer_hand_count);
    int player = hand_score(player_hand, player_hand_count);
    while (dealer < DEALER_STANDS && dealer_hand_count < HAND_CAPACITY) {
        dealer_hand[dealer_hand_count++] = deck[deck_pos++];
        dealer = hand_score(dealer_hand, dealer_hand_count);
    }
    if (dealer > BLACKJACK) {
        wins++;
        finish_game("Dealer busts! You win!");
    } else if (dealer < player) {
        wins++;
        finish_game("You win!");
    } else if (dealer > player) {
        losses++;
        finish_game("Dealer wins");
    } else {
        finish_game("Push!");
    }
}

void on_hit_button(gui_widget *w, krn_event event, int x, int y)
{
    gui_button_on_pointer_up(w, event, x, y);
    if (game_state != GAME_PLAYING || player_hand_count >= HAND_CAPACITY)
        return;
    player_hand[player_hand_count++] = deck[deck_pos++];
    draw_hand(player_hand);
    int score = hand_score(player_hand, player_hand_count);
    if (score > BLACKJACK) {
        // The dealer does not draw against a bust.
        losses++;
        finish_game("Bust! You lose");
    } else if (score == BLACKJACK) {
        player_stand();
    } else {
        update_status();
    }
}

void on_stand_button(gui_widget *w, krn_event event, int x, int y)
{
    gui_button_on_pointer_up(w, event, x, y);
    if (game_state == GAME_PLAYING)
        player_stand();
}

void on_deal_button(gui_widget *w, krn_event event, int x, int y)
{
    gui_button_on_pointer_up(w, event, x, y);
    if (game_state == GAME_OVER)
        restart_game();
}

void init_button(gui_widget *button, gui_rect rect, const char *label,
                 void (*on_pointer_up)(gui_widget *, krn_event, int, int))
{
    gui_button_init(button);
    button->rect = rect;
    button->label = label;
    button->on_pointer_up = on_pointer_up;
    button->hidden = button == &deal_button;
    gui_window_add_widget(&window, button);
}

void init_app()
{
    window.on_activate = [](gui_window *) { update_status(); };
    game.surface = &window_surface;
    game.card_width = CARD_WIDTH;
    game.card_height = CARD_HEIGHT;
    gui_window_init(&window, &window_surface, window_pixels, {WINDOW_WIDTH, WINDOW_HEIGHT},
                    "Blackjack", BG_COLOR, widgets, 5, &title_bar, &close_button);
    // Between the dealer's hand and the player's.
    gui_surface_draw_h_seg(&window_surface, 1, 89, WINDOW_WIDTH - 2, LINE_COLOR);

    init_button(&hit_button, {40, 155, 60, 28}, "Hit", on_hit_button);
    init_button(&stand_button, {120, 155, 60, 28}, "Stand", on_stand_button);
    init_button(&deal_button, {80, 155, 60, 28}, "Deal", on_deal_button);
    restart_game();
}

void show_app()
{
    gui_wm_add_window(&window);
    update_status();
}

} // namespace

gui_app app_blackjack = {&icon_blackjack, init_app, show_app};
