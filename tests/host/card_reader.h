// What the card games' tests share. Reading cards back from a game's window:
// faces, backs, empty slots and whole piles are recognised from their pixels
// and the fonts' glyphs, so a test checks what a player would see; cards are
// named "7C", "10H", "AS". And the player's side: a fresh desktop, the deck a
// seed deals, pointer events at a window's places, keys, the status line.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/images.h"
#include "gui/card.h"
#include "gui/card_patience.h"
#include "gui/fb.h"
#include "gui/main.h"
#include "gui/surface.h"
#include "gui/window.h"
#include "gui/wm.h"
#include "tests/host/fake_cpu.h"
#include "tests/host/glyph_reader.h"

extern uint32_t rand_seed;

namespace cards {

constexpr uint8_t BLACK = 0, RED = 4, GREY = 7, DARK = 8, WHITE = 15;

inline const char *const RANKS[] = {"A", "2", "3", "4", "5", "6", "7",
                                    "8", "9", "10", "J", "Q", "K"};

inline std::string name_of(uint8_t card)
{
    return std::string(RANKS[card_rank(card)]) + "HDCS"[card_suit(card)];
}

inline uint8_t card(const std::string &name)
{
    std::string rank = name.substr(0, name.size() - 1);
    int suit = static_cast<int>(std::string("HDCS").find(name.back()));
    for (int r = 0; r < 13; r++)
        if (rank == RANKS[r])
            return static_cast<uint8_t>(suit * 13 + r);
    ADD_FAILURE() << "no card " << name;
    return 0;
}

inline std::vector<uint8_t> cards_of(const std::vector<const char *> &names)
{
    std::vector<uint8_t> out;
    for (const char *name : names)
        out.push_back(card(name));
    return out;
}

// The cards of one game's window, all of one size.
struct reader {
    const gui_surface *surface;
    int width, height;

    uint8_t at(int x, int y) const { return surface->pixels[y * surface->stride + x]; }

    // A card's top or bottom edge: black all across.
    bool edge_at(int x, int y) const
    {
        for (int i = 0; i < width; i++)
            if (at(x + i, y) != BLACK)
                return false;
        return true;
    }

    // The rows inside the outline show the back's checkerboard.
    bool is_back(int x, int y, int rows) const
    {
        const gui_bitmap *p = &bitmap_pattern_8;
        for (int j = 1; j < rows; j++)
            for (int i = 1; i < width - 1; i++) {
                bool set = p->data[(j % 8) * p->stride] & (0x80 >> (i % 8));
                if (at(x + i, y + j) != (set ? GREY : DARK))
                    return false;
            }
        return true;
    }

    bool is_empty_slot(int x, int y) const
    {
        for (int j = 1; j < height - 1; j++)
            for (int i = 1; i < width - 1; i++)
                if (at(x + i, y + j) != GREY)
                    return false;
        return true;
    }

    // A face or the visible strip of one: "7C", with "*" when highlighted.
    std::string face_at(int x, int y, bool strip) const
    {
        struct look {
            uint8_t ink, fill;
            const char *mark;
        } looks[] = {{RED, WHITE, ""}, {BLACK, WHITE, ""}, {BLACK, DARK, "*"}};
        const gui_font *small = &fonts[1];
        for (const look &l : looks) {
            int first = glyph_code_at(surface, x + 3, y + 2, small, l.ink, l.fill);
            if (first < 0)
                continue;
            std::string rank(1, char(first));
            if (first == '1' && glyph_code_at(surface, x + 11, y + 2, small, l.ink, l.fill) == '0')
                rank = "10";
            int suit = strip ? glyph_code_at(surface, x + width - 11, y + 2, small, l.ink, l.fill)
                             : glyph_code_at(surface, x + (width - 8) / 2, y + (height - 16) / 2 + 1,
                                             &fonts[0], l.ink, l.fill);
            if (suit < 3 || suit > 6)
                continue;
            bool red = suit <= 4;
            if (l.fill == WHITE && (l.ink == RED) != red)
                return "?";
            return rank + "HDCS"[suit - 3] + l.mark;
        }
        return "?";
    }

    // A whole card at (x, y): "##" face down, "--" the empty slot, or a face.
    std::string card_at(int x, int y) const
    {
        if (!edge_at(x, y) || !edge_at(x, y + height - 1))
            return "nothing";
        if (is_empty_slot(x, y))
            return "--";
        return is_back(x, y, height - 1) ? "##" : face_at(x, y, false);
    }

    // A pile as the window shows it, bottom card first: "##" a face-down
    // card, "--" the empty slot, "?" a strip too thin to read. Card edges
    // are the rows that are black all across a card.
    std::string pile(gui_rect r) const
    {
        std::vector<int> edges;
        for (int y = r.y; y < r.y + r.height; y++)
            if (edge_at(r.x, y))
                edges.push_back(y);
        if (edges.size() < 2)
            return "nothing";
        std::string text;
        for (size_t i = 0; i + 2 < edges.size(); i++) {
            int rows = edges[i + 1] - edges[i];
            text += is_back(r.x, edges[i], rows) ? "##" : rows < 10 ? "?" : face_at(r.x, edges[i], true);
            text += " ";
        }
        return text + card_at(r.x, edges[edges.size() - 2]);
    }
};

// --- The player's side -----------------------------------------------------

// A machine just started, its desktop without any window open.
inline void fresh_desktop()
{
    reset_machine();
    gui_wm_init();
    while (gui_wm_windows[0])
        gui_wm_remove_window(gui_wm_windows[0]);
}

// The deck a deal from this generator state lays out.
inline std::vector<uint8_t> deck_of(uint32_t seed)
{
    std::vector<uint8_t> deck(52);
    card_deck_init(deck.data(), 52);
    rand_seed = seed;
    card_deck_shuffle(deck.data(), 52);
    return deck;
}

// A pointer event at the window-local point (x, y).
inline krn_event pointer(const gui_window *w, krn_event_type type, int x, int y)
{
    return {type, static_cast<uint32_t>(w->rect.y + y) << 16 | static_cast<uint32_t>(w->rect.x + x)};
}

inline void press_key(gui_window *w, uint8_t scancode, uint8_t mods = 0)
{
    w->on_key_down(w, {KRN_EVENT_KEY_DOWN, uint32_t{mods} << 8 | scancode});
}

// The status line on the screen, read back through the font.
inline std::string status_text()
{
    return text_at(&gui_fb_surface, 8, 580, &fonts[0], 90, BLACK, GREY, true);
}

// A patience game opened on a fresh desktop, idle even if a test before
// stopped it in the middle of an automatic move.
inline void open_patience(card_patience *p, gui_app *app)
{
    fresh_desktop();
    *p->state = CARD_PATIENCE_IDLE;
    gui_run_app(app);
}

// After a position was laid out by hand: nothing picked up, idle, every
// pile drawn, the status line counting.
inline void show_laid_out(card_patience *p)
{
    p->game->cur_move.src = nullptr;
    *p->state = CARD_PATIENCE_IDLE;
    card_patience_draw_piles(p);
    card_patience_update_status(p);
}

// R with the generator at a known state.
inline void deal(card_patience *p, uint32_t seed)
{
    *p->state = CARD_PATIENCE_IDLE;
    rand_seed = seed;
    press_key(p->window, 0x13);
}

// The patience games' line while they are played.
inline std::string remaining(int n)
{
    return "Remaining: " + std::to_string(n) + "  \xB3  R: Restart";
}

} // namespace cards

