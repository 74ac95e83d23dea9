// The card toolkit: deck, piles and the current move, and the drawing of
// faces, backs, the strips of fanned cards and whole piles. Card faces are
// built from the suit symbol and the rank text in the built-in fonts.
#include "gui/card.h"

#include "data/images.h"
#include "gui/wm.h"
#include "kernel/debug.h"
#include "lib/rand.h"
#include "lib/string.h"

namespace {

constexpr const char *SOURCE = "gui/card";
// The checks' numbers, as the assertion messages have always reported them.
constexpr uint32_t CHECK_POP_NOT_EMPTY = 88;
constexpr uint32_t CHECK_PUSH_HAS_ROOM = 101;
constexpr uint32_t CHECK_MOVE_HAS_SOURCE = 258;
constexpr uint32_t CHECK_MOVE_HAS_DESTINATION = 259;
constexpr uint32_t CHECK_MOVE_SOURCE_HOLDS_COUNT = 261;
constexpr uint32_t CHECK_MOVE_DESTINATION_HAS_ROOM = 262;


constexpr gui_color COLOR_BLACK = 0;
constexpr gui_color COLOR_RED = 4;
constexpr gui_color COLOR_SLOT = 7; // also the window background and the back's light squares
constexpr gui_color COLOR_DARK = 8; // a picked-up face and the back's dark squares
constexpr gui_color COLOR_FACE = 15;

// The fonts' glyphs are 8 pixels wide; corner texts are placed by it.
constexpr int GLYPH_WIDTH = 8;
constexpr int CORNER_INSET = 3;
constexpr int CORNER_TOP = 2;
constexpr int CORNER_BOTTOM = 10;

const gui_font *small_font()
{
    return &fonts[1];
}

const gui_font *big_font()
{
    return &fonts[0];
}

struct face_colors {
    gui_color fill;
    gui_color ink;
};

face_colors colors_of(uint8_t card, int highlighted)
{
    if (highlighted)
        return {COLOR_DARK, COLOR_BLACK};
    return {COLOR_FACE, card_color(card) == 0 ? COLOR_RED : COLOR_BLACK};
}

// Top, left and right edges: the card drawn next covers the strip's bottom.
void draw_strip_edges(gui_surface *sf, gui_rect r)
{
    gui_surface_draw_h_seg(sf, r.x, r.y, r.width, COLOR_BLACK);
    gui_surface_draw_v_seg(sf, r.x, r.y, r.height, COLOR_BLACK);
    gui_surface_draw_v_seg(sf, r.x + r.width - 1, r.y, r.height, COLOR_BLACK);
}

} // namespace

const char *const card_suit_str[4] = {"\x03", "\x04", "\x05", "\x06"};
const char *const card_rank_str[13] = {"A", "2", "3", "4",  "5", "6", "7",
                                       "8", "9", "10", "J", "Q", "K"};

void card_deck_init(uint8_t *deck, int n)
{
    for (int i = 0; i < n; i++)
        deck[i] = static_cast<uint8_t>(i);
}

void card_deck_shuffle(uint8_t *deck, int n)
{
    for (int k = n; k >= 2; k--) {
        uint32_t j = rand() % static_cast<uint32_t>(k);
        uint8_t card = deck[k - 1];
        deck[k - 1] = deck[j];
        deck[j] = card;
    }
}

void card_pile_push(card_pile *pile, uint8_t card)
{
    if (pile->top_only) {
        pile->cards[0] = card;
        pile->len = 1;
        return;
    }
    krn_debug_assert(pile->len < pile->capacity, SOURCE, CHECK_PUSH_HAS_ROOM);
    pile->cards[pile->len++] = card;
}

uint8_t card_pile_pop(card_pile *pile)
{
    krn_debug_assert(pile->len > 0, SOURCE, CHECK_POP_NOT_EMPTY);
    return pile->cards[--pile->len];
}

void card_pile_uncover_top(card_pile *pile)
{
    if (pile->len > 0 && pile->covered >= pile->len)
        pile->covered = pile->len - 1;
}

int card_pile_top_y(const card_pile *pile)
{
    int y = pile->widget->rect.y;
    if (pile->fanned && pile->len > 1)
        y += (pile->len - 1) * pile->step;
    return y;
}

void card_pile_update_step(card_game *game, card_pile *pile)
{
    int step = game->max_step;
    if (pile->fanned && pile->len > 1) {
        int s = (pile->widget->rect.height - game->card_height) / (pile->len - 1);
        if (s <= 0)
            s = 1;
        if (s < step)
            step = s;
    }
    pile->step = step;
}

int card_pile_get_card_index_by_ypos(const card_pile *pile, int y)
{
    if (!pile->fanned || pile->len <= 1)
        return pile->len - 1;
    if (y < 0)
        return 0;
    // Below the last strip everything is the top card, a whole card tall.
    if (y >= (pile->len - 1) * pile->step)
        return pile->len - 1;
    return y / pile->step;
}

void card_game_exec_cur_move(card_game *game)
{
    card_pile *src = game->cur_move.src;
    card_pile *dst = game->cur_move.dst;
    int count = game->cur_move.count;
    // The selection ends here whatever follows, so neither redraw highlights.
    game->cur_move.src = nullptr;

    krn_debug_assert(src != nullptr, SOURCE, CHECK_MOVE_HAS_SOURCE);
    krn_debug_assert(dst != nullptr, SOURCE, CHECK_MOVE_HAS_DESTINATION);
    krn_debug_assert(src->len >= count, SOURCE, CHECK_MOVE_SOURCE_HOLDS_COUNT);
    krn_debug_assert(dst->top_only || dst->len + count <= dst->capacity, SOURCE,
                     CHECK_MOVE_DESTINATION_HAS_ROOM);

    // Lowest moved card first, so the run keeps its order on dst.
    for (int i = 0; i < count; i++)
        card_pile_push(dst, src->cards[src->len - count + i]);
    src->len -= count;
    // A column turns up the card the move laid bare; a stock stays face down.
    if (src->fanned && src->len > 0 && src->covered >= src->len)
        src->covered = src->len - 1;

    card_pile_draw(game, src);
    card_pile_draw(game, dst);
}

void card_pile_init(card_pile *pile, gui_widget *widget, int kind, int index, int capacity,
                    uint8_t *cards, gui_rect rect)
{
    pile->kind = kind;
    pile->index = index;
    pile->capacity = capacity;
    pile->cards = cards;
    pile->widget = widget;
    widget->rect = rect;
}

void card_game_clear_selection(card_game *game)
{
    card_pile *selected = game->cur_move.src;
    game->cur_move.src = nullptr;
    if (selected)
        card_pile_draw(game, selected);
}

void card_draw(card_game *game, int x, int y, uint8_t card, int highlighted)
{
    gui_surface *sf = game->surface;
    gui_rect r = gui_rect_make(x, y, game->card_width, game->card_height);
    if (card == CARD_NONE) {
        gui_surface_draw_rect(sf, r, COLOR_SLOT);
        gui_surface_draw_border(sf, r, COLOR_BLACK);
        return;
    }
    face_colors c = colors_of(card, highlighted);
    const char *rank = card_rank_str[card_rank(card)];
    int rank_width = GLYPH_WIDTH * static_cast<int>(strlen(rank));

    gui_surface_draw_rect(sf, r, c.fill);
    gui_surface_draw_border(sf, r, COLOR_BLACK);
    gui_surface_draw_str(sf, static_cast<uint16_t>(x + CORNER_INSET),
                         static_cast<uint16_t>(y + CORNER_TOP), small_font(), rank, c.ink, c.fill);
    gui_surface_draw_str_centered(sf, r, big_font(), card_suit_str[card_suit(card)], c.ink, c.fill);
    // The bottom-right corner mirrors the top-left one.
    gui_surface_draw_str(sf, static_cast<uint16_t>(x + game->card_width - CORNER_INSET - rank_width),
                         static_cast<uint16_t>(y + game->card_height - CORNER_BOTTOM), small_font(),
                         rank, c.ink, c.fill);
}

void card_stub_draw(card_game *game, int x, int y, int height, uint8_t card, int highlighted)
{
    gui_surface *sf = game->surface;
    gui_rect r = gui_rect_make(x, y, game->card_width, height);
    face_colors c = colors_of(card, highlighted);

    gui_surface_draw_rect(sf, r, c.fill);
    draw_strip_edges(sf, r);
    // Eight rows of text even in a thinner strip: the cards drawn after it
    // cover what spills below.
    uint16_t text_y = static_cast<uint16_t>(y + CORNER_TOP);
    gui_surface_draw_str(sf, static_cast<uint16_t>(x + CORNER_INSET), text_y, small_font(),
                         card_rank_str[card_rank(card)], c.ink, c.fill);
    gui_surface_draw_str(sf, static_cast<uint16_t>(x + game->card_width - CORNER_INSET - GLYPH_WIDTH),
                         text_y, small_font(), card_suit_str[card_suit(card)], c.ink, c.fill);
}

void card_back_draw(card_game *game, int x, int y)
{
    gui_rect r = gui_rect_make(x, y, game->card_width, game->card_height);
    gui_surface_draw_pattern_rel(game->surface, r, &bitmap_pattern_8, COLOR_SLOT, COLOR_DARK);
    gui_surface_draw_border(game->surface, r, COLOR_BLACK);
}

void card_back_stub_draw(card_game *game, int x, int y, int height)
{
    gui_rect r = gui_rect_make(x, y, game->card_width, height);
    gui_surface_draw_pattern_rel(game->surface, r, &bitmap_pattern_8, COLOR_SLOT, COLOR_DARK);
    draw_strip_edges(game->surface, r);
}

void card_pile_draw(card_game *game, card_pile *pile)
{
    gui_rect r = pile->widget->rect;
    int n = pile->len;
    uint8_t top = n > 0 ? pile->cards[n - 1] : CARD_NONE;
    bool top_down = n > 0 && pile->covered >= n;
    // The picked-up cards, if this pile is the current move's source.
    int first = n, picked = 0;
    if (game->cur_move.src == pile) {
        first = n - game->cur_move.count;
        picked = game->cur_move.count;
    }

    card_pile_update_step(game, pile);
    int step = pile->step;
    int top_y = card_pile_top_y(pile);

    gui_surface_draw_rect(game->surface, r, COLOR_SLOT);
    if (pile->fanned && n > 1) {
        for (int i = 0; i < n - 1; i++) {
            int y = r.y + i * step;
            if (i < pile->covered)
                card_back_stub_draw(game, r.x, y, step);
            else
                card_stub_draw(game, r.x, y, step, pile->cards[i], i >= first);
        }
    }
    if (top_down)
        card_back_draw(game, r.x, top_y);
    else
        card_draw(game, r.x, top_y, top, picked > 0);

    gui_wm_render_window_region(pile->widget->window, r);
}
