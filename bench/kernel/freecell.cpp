// FreeCell's heaviest redraws, through the game's play as the patience
// toolkit holds it (apps/freecell.h) and its window's keys and ticks: a new
// deal redraws all sixteen piles and the status line; a game finished by the
// cards going up by themselves redraws, for each of its 52 cards, the pile
// it leaves twice (the card shown picked up, then gone), the foundation,
// and the status line.
#include "apps/freecell.h"

#include "apps/apps.h"
#include "bench/kernel/bench.h"
#include "gui/main.h"
#include "gui/wm.h"
#include "kernel/debug.h"

namespace {

constexpr int STATUS_TEXT_BYTES = 720 * 16; // the line's text area, copied whole
constexpr int TICKS_PER_CLIMB = 7;
constexpr uint8_t SCANCODE_R = 0x13;

gui_window *window;

int pile_bytes(const card_pile *pile)
{
    return bench_area(pile->widget->rect);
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
// to column 5 sets off all 52.
void lay_out_climb()
{
    card_patience *play = app_freecell_patience;
    card_pile *cells = play->reserve, *columns = play->columns;
    for (int suit = 0; suit < 4; suit++) {
        play->founds[suit].len = 0;
        fill(&columns[suit], suit, 12, 1);
    }
    fill(&cells[0], 1, 0, 0);
    fill(&cells[1], 2, 0, 0);
    fill(&cells[2], 3, 0, 0);
    cells[3].len = 0;
    fill(&columns[4], 0, 0, 0);
    for (int k = 5; k < 8; k++)
        columns[k].len = 0;
    *play->state = CARD_PATIENCE_IDLE;
}

// Each tick a step of its own, shown by its flush as the main loop shows it.
void climb()
{
    bench_step([] {
        card_patience *p = app_freecell_patience;
        p->game->cur_move = {&p->columns[4], &p->columns[5], 1};
        card_patience_exec_move(p);
    });
    while (*app_freecell_patience->state == CARD_PATIENCE_AUTO_MOVE)
        bench_step(gui_wm_on_tick);
}

// What the climb brings to the back buffer, from the move on.
int climb_bytes()
{
    card_patience *play = app_freecell_patience;
    lay_out_climb();
    card_pile *columns = play->columns;
    int bytes = pile_bytes(&columns[4]) + pile_bytes(&columns[5]) + STATUS_TEXT_BYTES;
    int climbs = 0;
    play->game->cur_move = {&columns[4], &columns[5], 1};
    card_patience_exec_move(play);
    while (*play->state == CARD_PATIENCE_AUTO_MOVE) {
        const card_move move = play->game->cur_move;
        bytes += 2 * pile_bytes(move.src) + pile_bytes(move.dst) + STATUS_TEXT_BYTES;
        climbs++;
        for (int i = 0; i < TICKS_PER_CLIMB; i++)
            gui_wm_on_tick();
    }
    krn_debug_assert(climbs == 52 && *play->state == CARD_PATIENCE_WON, "freecell bench", __LINE__);
    return bytes + STATUS_TEXT_BYTES; // the win's line
}

} // namespace

void bench_freecell()
{
    gui_run_app(&app_freecell);
    window = gui_wm_top_window();
    card_patience *play = app_freecell_patience;
    int deal_bytes = STATUS_TEXT_BYTES;
    for (int i = 0; i < play->pile_count; i++)
        deal_bytes += pile_bytes(play->piles[i]);
    gui_fb_flush();
    bench_step([] { window->on_key_down(window, {KRN_EVENT_KEY_DOWN, SCANCODE_R}); });
    bench_report_operation("FreeCell: a new deal, 16 piles and the status line",
                           bench_copy_floor(deal_bytes), "rep movsd of the bytes repainted");

    int bytes = climb_bytes();
    lay_out_climb();
    card_patience_draw_piles(play); // shown as laid out before the count
    gui_fb_flush();
    climb();
    bench_report_operation("FreeCell: 52 cards going up by themselves to the win",
                           bench_copy_floor(bytes), "rep movsd of the bytes repainted");
    bench_close_all();
}
