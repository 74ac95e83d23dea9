// FreeCell's heaviest redraws against the floor of the same repaint: a
// memcpy of every byte they bring to the back buffer. A new deal redraws all
// sixteen piles and the status line; a game finished by the cards going up by
// themselves redraws, for each of its 52 cards, the pile it leaves twice (the
// card shown picked up, then gone), the foundation, and the status line.
#include <algorithm>

#include "apps/apps.h"
#include "bench/bench.h"
#include "data/images.h"
#include "gui/card.h"
#include "gui/card_patience.h"
#include "gui/fb.h"
#include "gui/status.h"
#include "gui/window.h"
#include "gui/wm.h"
#include "kernel/debug.h"
#include "tests/host/runtime.h"

namespace freecell {
#include "apps/freecell.cpp"
}

namespace {

using freecell::patience;
using freecell::window;

constexpr int STATUS_TEXT_BYTES = 720 * 16; // the line's text area, copied whole
constexpr int TICKS_PER_CLIMB = 7;
constexpr uint8_t SCANCODE_R = 0x13;

uint8_t source[sizeof gui_fb_pixels];

void copy_floor(int bytes)
{
    // In pieces of the back buffer's size, should they be more.
    for (int left = bytes; left > 0; left -= static_cast<int>(sizeof source))
        vos_memcpy(gui_fb_pixels, source, std::min(left, static_cast<int>(sizeof source)));
}

int pile_bytes(const card_pile *pile)
{
    return area(pile->widget->rect);
}

void fill(card_pile *pile, int suit, int high, int low)
{
    pile->len = 0;
    for (int rank = high; rank >= low; rank--)
        pile->cards[pile->len++] = static_cast<uint8_t>(suit * 13 + rank);
}

// Every card one move away from going up: the aces of diamonds, clubs and
// spades in the cells, the ace of hearts alone on column 4, and each suit
// from its king down to its two on columns 0 to 3. Moving the ace of hearts
// to column 5 sets off all 52, the cells' aces first, then the columns' cards
// rank by rank.
void lay_out_climb()
{
    for (int suit = 0; suit < 4; suit++) {
        freecell::founds[suit].len = 0;
        fill(&freecell::columns[suit], suit, 12, 1);
    }
    fill(&freecell::holds[0], 1, 0, 0);
    fill(&freecell::holds[1], 2, 0, 0);
    fill(&freecell::holds[2], 3, 0, 0);
    freecell::holds[3].len = 0;
    fill(&freecell::columns[4], 0, 0, 0);
    for (int k = 5; k < 8; k++)
        freecell::columns[k].len = 0;
    freecell::state = freecell::STATE_IDLE;
}

void climb()
{
    lay_out_climb();
    freecell::game.cur_move = {&freecell::columns[4], &freecell::columns[5], 1};
    card_patience_exec_move(&patience);
    while (freecell::state == freecell::STATE_AUTO_MOVE)
        gui_wm_on_tick();
}

// What the climb brings to the back buffer, from the move on.
int climb_bytes()
{
    lay_out_climb();
    int bytes = pile_bytes(&freecell::columns[4]) + pile_bytes(&freecell::columns[5]) + STATUS_TEXT_BYTES;
    int climbs = 0;
    freecell::game.cur_move = {&freecell::columns[4], &freecell::columns[5], 1};
    card_patience_exec_move(&patience);
    while (freecell::state == freecell::STATE_AUTO_MOVE) {
        const card_move move = freecell::game.cur_move;
        bytes += 2 * pile_bytes(move.src) + pile_bytes(move.dst) + STATUS_TEXT_BYTES;
        climbs++;
        for (int i = 0; i < TICKS_PER_CLIMB; i++)
            gui_wm_on_tick();
    }
    krn_debug_assert(climbs == 52 && freecell::state == freecell::STATE_WON, "cards_bench", __LINE__);
    return bytes + STATUS_TEXT_BYTES; // the win's line
}

} // namespace

int main()
{
    start_desktop();
    gui_run_app(&freecell::app_freecell);

    int deal_bytes = STATUS_TEXT_BYTES;
    for (const card_pile *pile : freecell::all_piles)
        deal_bytes += pile_bytes(pile);
    report("FreeCell: a new deal, 16 piles and the status line", "memcpy of the bytes repainted",
           ratio([] { window.on_key_down(&window, {KRN_EVENT_KEY_DOWN, SCANCODE_R}); },
                 [&] { copy_floor(deal_bytes); }),
           0);

    int bytes = climb_bytes();
    report("FreeCell: 52 cards going up by themselves to the win", "memcpy of the bytes repainted",
           ratio(climb, [&] { copy_floor(bytes); }), 0);
    return 0;
}
