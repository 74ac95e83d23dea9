// Mahjong as a player meets it: clicks on the faces and the S and R keys go
// in through the window; what comes out is read from the window's pixels (the
// picture on each face, white or grey) and the status line on the screen. The
// game's file is compiled in here once more, so that a test can lay out a
// position of its own and then play it.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "apps/apps.h"
#include "data/images.h"
#include "gui/card.h"
#include "gui/fb.h"
#include "gui/status.h"
#include "gui/window.h"
#include "gui/wm.h"
#include "tests/host/app_harness.h"
#include "tests/host/fake_cpu.h"
#include "tests/host/glyph_reader.h"
#include "tests/host/rect_compare.h"

extern uint32_t rand_seed;

namespace mahjong {
#include "apps/mahjong.cpp"
}

namespace {

using mahjong::board;
using mahjong::window;

constexpr uint8_t BLACK = 0, GREY = 7, DARK = 8, WHITE = 15;
constexpr uint8_t SCANCODE_R = 0x13, SCANCODE_S = 0x1F;
constexpr int LAYERS = 4, ROWS = 8, COLS = 14;

struct place {
    int layer, row, col;
    bool operator==(const place &) const = default;
};

std::ostream &operator<<(std::ostream &out, const place &p)
{
    return out << "{layer " << p.layer << ", row " << p.row << ", col " << p.col << "}";
}

uint8_t &kind_at(place p)
{
    return board[p.layer * 112 + p.row * 14 + p.col];
}

// --- What the window shows ------------------------------------------------

uint8_t at(int x, int y)
{
    return window.surface->pixels[y * window.surface->stride + x];
}

int face_x(place p)
{
    return 25 * p.col + 1 - 2 * p.layer;
}

int face_y(place p)
{
    return 25 * p.row + 24 - 2 * p.layer;
}

// The part of a face that no tile of the board can hide while the tile lies
// on top of its stack: the top-left 18 x 18 pixels inside the outline (a
// tile three layers up and one cell on starts 19 pixels on).
constexpr int SEEN = 18;

// The picture of each kind as a face shows it, in those 22 x 22 pixels.
std::vector<uint8_t> expected_face(int kind, uint8_t face)
{
    uint8_t pixels[26 * 26];
    gui_surface s = {{26, 26}, 26, pixels};
    gui_surface_draw_rect(&s, {0, 0, 26, 26}, face);
    gui_surface_draw_bitmap_centered(&s, {0, 0, 26, 26}, mahjong::tile_bitmaps[kind], BLACK);
    std::vector<uint8_t> seen;
    for (int y = 1; y <= SEEN; y++)
        for (int x = 1; x <= SEEN; x++)
            seen.push_back(pixels[y * 26 + x]);
    return seen;
}

// The kind the face at p shows (negative when selected, so grey), or 0 when
// it shows no tile's face.
int shown_kind(place p)
{
    std::vector<uint8_t> seen;
    for (int y = 1; y <= SEEN; y++)
        for (int x = 1; x <= SEEN; x++)
            seen.push_back(at(face_x(p) + x, face_y(p) + y));
    for (int kind = 1; kind <= 36; kind++) {
        if (seen == expected_face(kind, WHITE))
            return kind;
        if (seen == expected_face(kind, DARK))
            return -kind;
    }
    return 0;
}

// The outline of a face: black all round.
bool outlined(place p)
{
    int x = face_x(p), y = face_y(p);
    for (int i = 0; i < 26; i++)
        if (at(x + i, y) != BLACK || at(x + i, y + 25) != BLACK || at(x, y + i) != BLACK ||
            at(x + 25, y + i) != BLACK)
            return false;
    return true;
}

std::string pairs_text(int pairs, int moves)
{
    return "Pairs: " + std::to_string(pairs) + "  Moves: " + std::to_string(moves) +
           "  |  S: Shuffle  R: Restart";
}

// The highest layer holding a tile in a stack, or -1.
int top_layer(int row, int col)
{
    int layer = LAYERS - 1;
    while (layer >= 0 && !kind_at({layer, row, col}))
        layer--;
    return layer;
}

// Every stack: the kind on its top tile as the screen shows it (negative when
// selected), or "--" for an empty stack whose middle shows the board's grey.
std::string shown_board()
{
    std::string text;
    for (int row = 0; row < ROWS; row++)
        for (int col = 0; col < COLS; col++) {
            int layer = top_layer(row, col);
            place middle = {0, row, col};
            if (layer >= 0)
                text += std::to_string(shown_kind({layer, row, col})) + " ";
            else
                text += at(face_x(middle) + 10, face_y(middle) + 10) == GREY ? "-- " : "?? ";
        }
    return text;
}

// The same from the game's record of the board and of the selection.
std::string board_kinds()
{
    std::string text;
    for (int row = 0; row < ROWS; row++)
        for (int col = 0; col < COLS; col++) {
            int layer = top_layer(row, col);
            bool selected = mahjong::is_selected(layer, row, col);
            int kind = layer < 0 ? 0 : kind_at({layer, row, col});
            text += layer < 0 ? "-- " : std::to_string(selected ? -kind : kind) + " ";
        }
    return text;
}

// The board drawn afresh from nothing, as a shuffle draws it.
std::vector<uint8_t> full_redraw()
{
    std::vector<uint8_t> saved(window.surface->pixels,
                               window.surface->pixels + 355 * 228);
    mahjong::draw_board();
    std::vector<uint8_t> fresh(window.surface->pixels, window.surface->pixels + 355 * 228);
    memcpy(window.surface->pixels, saved.data(), saved.size());
    return fresh;
}

bool same_as_full_redraw()
{
    return std::equal(window.surface->pixels, window.surface->pixels + 355 * 228,
                      full_redraw().begin());
}

// --- What the player does -------------------------------------------------

krn_event pointer(krn_event_type type, int x, int y)
{
    return {type, static_cast<uint32_t>(window.rect.y + y) << 16 |
                      static_cast<uint32_t>(window.rect.x + x)};
}

// A click at a window-local point.
void click_at(int x, int y)
{
    gui_window_on_pointer_down(&window, pointer(KRN_EVENT_POINTER_DOWN, x, y));
    gui_window_on_pointer_up(&window, pointer(KRN_EVENT_POINTER_UP, x, y));
}

// A click in the middle of a face.
void click(place p)
{
    click_at(face_x(p) + 12, face_y(p) + 12);
}

void press_key(uint8_t scancode, uint8_t mods = 0)
{
    window.on_key_down(&window, {KRN_EVENT_KEY_DOWN, uint32_t{mods} << 8 | scancode});
}

// --- Positions --------------------------------------------------------------

// Tiles of the given kinds at the given places on an otherwise empty board.
struct tile {
    place where;
    uint8_t kind;
};

void lay_out(const std::vector<tile> &tiles)
{
    memset(board, 0, sizeof board);
    for (const tile &t : tiles)
        kind_at(t.where) = t.kind;
    mahjong::remaining_pairs = static_cast<int>(tiles.size()) / 2;
    mahjong::state = mahjong::STATE_PLAYING;
    mahjong::sel_col = -1;
    // The deal's own drawing and counting, without its shuffle: every tile
    // here has a kind of its own or a partner placed on purpose.
    mahjong::valid_moves = mahjong::count_valid_moves();
    if (mahjong::valid_moves == 0)
        mahjong::state = mahjong::STATE_STUCK;
    mahjong::draw_board();
    mahjong::update_status();
}

// The starting position as rows of inclusive column ranges, bottom layer
// first; {-1, -1} is an empty row.
constexpr int RANGES[LAYERS][ROWS][2] = {
    {{3, 10}, {2, 11}, {1, 12}, {0, 13}, {0, 13}, {1, 12}, {2, 11}, {3, 10}},
    {{-1, -1}, {4, 9}, {3, 10}, {3, 10}, {3, 10}, {3, 10}, {4, 9}, {-1, -1}},
    {{-1, -1}, {-1, -1}, {-1, -1}, {5, 8}, {5, 8}, {-1, -1}, {-1, -1}, {-1, -1}},
    {{-1, -1}, {-1, -1}, {-1, -1}, {6, 7}, {6, 7}, {-1, -1}, {-1, -1}, {-1, -1}},
};

bool in_layout(place p)
{
    const int *range = RANGES[p.layer][p.row];
    return p.col >= range[0] && p.col <= range[1];
}

// The deal for a seed: the kinds in layout order four by four, then the
// system's shuffle.
std::vector<uint8_t> deal_of(uint32_t seed)
{
    std::vector<uint8_t> kinds;
    for (int i = 0; i < 144; i++)
        kinds.push_back(static_cast<uint8_t>(i / 4 + 1));
    model_rand rand = {seed};
    for (int n = 144; n >= 2; n--)
        std::swap(kinds[n - 1], kinds[rand.next() % static_cast<uint32_t>(n)]);
    return kinds;
}

class Mahjong : public ::testing::Test {
protected:
    void SetUp() override
    {
        open_alone(&mahjong::app_mahjong);
    }

    static void deal(uint32_t seed)
    {
        rand_seed = seed;
        press_key(SCANCODE_R);
    }
};

TEST_F(Mahjong, ANewGameStacksTheTilesInFourLayersAndShowsTheFreePairs)
{
    EXPECT_EQ(window.rect, (gui_rect{190, 174, 355, 228}));
    EXPECT_STREQ(window.title, "Mahjong");
    EXPECT_EQ(gui_wm_top_window(), &window);

    for (uint32_t seed : {1u, 77u, 0xC0FFEEu}) {
        deal(seed);
        std::vector<uint8_t> kinds = deal_of(seed);
        int counts[LAYERS] = {}, used[37] = {}, k = 0;
        for (int layer = 0; layer < LAYERS; layer++)
            for (int row = 0; row < ROWS; row++)
                for (int col = 0; col < COLS; col++) {
                    place p = {layer, row, col};
                    ASSERT_EQ(kind_at(p) != 0, in_layout(p)) << p;
                    if (!kind_at(p))
                        continue;
                    counts[layer]++;
                    used[kind_at(p)]++;
                    EXPECT_EQ(kind_at(p), kinds[k++]) << p;
                }
        EXPECT_EQ(std::vector<int>(counts, counts + 4), (std::vector<int>{88, 44, 8, 4}));
        for (int kind = 1; kind <= 36; kind++)
            EXPECT_EQ(used[kind], 4) << "kind " << kind;
        EXPECT_EQ(shown_board(), board_kinds());
        EXPECT_EQ(status_text(), pairs_text(72, mahjong::count_valid_moves()));
        EXPECT_EQ(mahjong::state, mahjong::valid_moves > 0 ? mahjong::STATE_PLAYING
                                                            : mahjong::STATE_STUCK);
    }
    // Every face on top is whole: outlined, not hidden by another.
    EXPECT_TRUE(outlined({3, 3, 6}));
    EXPECT_TRUE(outlined({0, 3, 0}));
    EXPECT_TRUE(same_as_full_redraw());
}

TEST_F(Mahjong, FromTheStartTheEndsOfTheRowsAndTheTopLayerAreFree)
{
    deal(5);
    std::vector<place> free_tiles, expected;
    for (int layer = 0; layer < LAYERS; layer++)
        for (int row = 0; row < ROWS; row++)
            for (int col = 0; col < COLS; col++)
                if (kind_at({layer, row, col}) && mahjong::is_tile_free(layer, col, row))
                    free_tiles.push_back({layer, row, col});
    // The two ends of every row: nothing lies on them, not even in rows 3
    // and 4, where each layer is longer than the one above it.
    for (int layer = 0; layer < LAYERS; layer++)
        for (int row = 0; row < ROWS; row++) {
            const int *range = RANGES[layer][row];
            if (range[0] < 0)
                continue;
            expected.push_back({layer, row, range[0]});
            expected.push_back({layer, row, range[1]});
        }
    std::sort(expected.begin(), expected.end(), [](place a, place b) {
        return std::tie(a.layer, a.row, a.col) < std::tie(b.layer, b.row, b.col);
    });
    EXPECT_EQ(free_tiles, expected);
    EXPECT_EQ(free_tiles.size(), 36u);
}

TEST_F(Mahjong, AFreeTileHasNothingOnItAndAnOpenSideInItsOwnLayer)
{
    struct {
        const char *what;
        std::vector<tile> tiles;
        place asked;
        bool free;
    } cases[] = {
        {"a tile alone", {{{0, 3, 5}, 1}}, {0, 3, 5}, true},
        {"neighbours on both sides", {{{0, 3, 4}, 2}, {{0, 3, 5}, 1}, {{0, 3, 6}, 3}}, {0, 3, 5}, false},
        {"a neighbour on the left only", {{{0, 3, 4}, 2}, {{0, 3, 5}, 1}}, {0, 3, 5}, true},
        {"a neighbour on the right only", {{{0, 3, 5}, 1}, {{0, 3, 6}, 2}}, {0, 3, 5}, true},
        // At the grid's edges the cell beyond is no neighbour, though the
        // one next to it in the board's order is occupied.
        {"the left edge of the grid", {{{0, 2, 13}, 3}, {{0, 3, 0}, 1}, {{0, 3, 1}, 2}}, {0, 3, 0}, true},
        {"the right edge of the grid", {{{0, 4, 12}, 2}, {{0, 4, 13}, 1}, {{0, 5, 0}, 3}}, {0, 4, 13}, true},
        {"the right edge in a higher layer",
         {{{1, 4, 12}, 2}, {{1, 4, 13}, 1}, {{1, 5, 0}, 3}}, {1, 4, 13}, true},
        {"the last cell of a layer", {{{1, 7, 12}, 2}, {{1, 7, 13}, 1}, {{2, 0, 0}, 3}}, {1, 7, 13}, true},
        {"neighbours above and below do not block",
         {{{0, 2, 5}, 2}, {{0, 3, 5}, 1}, {{0, 4, 5}, 3}}, {0, 3, 5}, true},
        {"neighbours in the layer below do not block",
         {{{0, 3, 4}, 2}, {{0, 3, 6}, 3}, {{0, 3, 5}, 4}, {{1, 3, 5}, 1}}, {1, 3, 5}, true},
        {"neighbours in the layer above do not block",
         {{{1, 3, 4}, 2}, {{1, 3, 6}, 3}, {{0, 3, 5}, 1}}, {0, 3, 5}, true},
        {"a tile right on top", {{{0, 3, 5}, 1}, {{1, 3, 5}, 2}}, {0, 3, 5}, false},
        {"a tile two layers up, nothing between",
         {{{0, 3, 5}, 1}, {{2, 3, 5}, 2}}, {0, 3, 5}, false},
        {"the tile on top is free", {{{0, 3, 5}, 1}, {{1, 3, 5}, 2}}, {1, 3, 5}, true},
        {"a tile above a neighbouring cell does not cover",
         {{{0, 3, 5}, 1}, {{1, 3, 6}, 2}, {{1, 4, 5}, 3}}, {0, 3, 5}, true},
        {"a row end at a layer's edge, the lower layer beside it",
         {{{0, 3, 2}, 2}, {{0, 3, 3}, 4}, {{1, 3, 3}, 1}, {{1, 3, 4}, 3}}, {1, 3, 3}, true},
    };
    // A pair far off in row 7, so that there is a move and clicks count.
    const std::vector<tile> spare = {{{0, 7, 3}, 36}, {{0, 7, 10}, 36}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<tile> tiles = c.tiles;
        tiles.insert(tiles.end(), spare.begin(), spare.end());
        lay_out(tiles);
        EXPECT_EQ(mahjong::is_tile_free(c.asked.layer, c.asked.col, c.asked.row), c.free);
        // The player's view of it: a click selects exactly the free tiles.
        click(c.asked);
        EXPECT_EQ(shown_kind(c.asked) < 0, c.free && mahjong::is_topmost(c.asked.layer, c.asked.row,
                                                                         c.asked.col));
    }
}

TEST_F(Mahjong, MovesCountPairsOfFreeTilesOfOneKind)
{
    // Row 3 of layer 0 is free at its ends; row 5 at its ends too; a stack
    // at (3, 8) shows only its top tile.
    struct {
        const char *what;
        std::vector<tile> tiles;
        int moves;
    } cases[] = {
        {"two free tiles of one kind", {{{0, 3, 0}, 1}, {{0, 5, 0}, 1}}, 1},
        {"two free tiles of two kinds", {{{0, 3, 0}, 1}, {{0, 5, 0}, 2}}, 0},
        {"three free of one kind", {{{0, 3, 0}, 1}, {{0, 5, 0}, 1}, {{0, 7, 5}, 1}}, 1},
        {"four free of one kind",
         {{{0, 3, 0}, 1}, {{0, 5, 0}, 1}, {{0, 7, 5}, 1}, {{0, 1, 9}, 1}}, 2},
        {"one of them blocked on both sides",
         {{{0, 3, 0}, 2}, {{0, 3, 1}, 1}, {{0, 3, 2}, 3}, {{0, 5, 0}, 1}}, 0},
        {"one of them under another",
         {{{0, 3, 8}, 1}, {{1, 3, 8}, 2}, {{0, 5, 0}, 1}}, 0},
        {"the same kind stacked in one cell", {{{0, 3, 8}, 1}, {{1, 3, 8}, 1}}, 0},
        {"two kinds of two pairs each",
         {{{0, 3, 0}, 1}, {{0, 5, 0}, 1}, {{0, 7, 5}, 2}, {{0, 1, 9}, 2}}, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        lay_out(c.tiles);
        EXPECT_EQ(mahjong::count_valid_moves(), c.moves);
        EXPECT_EQ(status_text(), pairs_text(static_cast<int>(c.tiles.size()) / 2, c.moves));
    }
}

TEST_F(Mahjong, SelectingTurnsAFaceGreyAndTwoDifferentKindsAreNoMatch)
{
    const std::vector<tile> tiles = {
        {{0, 3, 0}, 1}, {{0, 3, 1}, 5}, {{0, 3, 2}, 2}, {{0, 5, 0}, 2}, {{0, 5, 4}, 1}};
    lay_out(tiles);
    EXPECT_EQ(shown_kind({0, 3, 0}), 1);
    click({0, 3, 0});
    EXPECT_EQ(shown_kind({0, 3, 0}), -1);
    EXPECT_EQ(status_text(), pairs_text(2, 2));
    click({0, 3, 0}); // again: white
    EXPECT_EQ(shown_kind({0, 3, 0}), 1);
    EXPECT_EQ(mahjong::sel_col, -1);

    click({0, 3, 1}); // blocked on both sides: nothing
    EXPECT_EQ(shown_kind({0, 3, 1}), 5);
    EXPECT_EQ(mahjong::sel_col, -1);

    click({0, 3, 0});
    click({0, 5, 0}); // a 2 on a 1
    EXPECT_EQ(status_text(), "No match");
    EXPECT_EQ(shown_kind({0, 3, 0}), 1);
    EXPECT_EQ(shown_kind({0, 5, 0}), 2);
    EXPECT_EQ(mahjong::sel_col, -1);
    EXPECT_TRUE(same_as_full_redraw());

    // Empty board and the space around it take no click.
    click_at(300, 40);
    click_at(0, 100);
    EXPECT_EQ(mahjong::sel_col, -1);
    EXPECT_EQ(status_text(), "No match");
}

TEST_F(Mahjong, OnlyTheFaceOfATopmostTileTakesAClick)
{
    // A tile on top of another: the lower one's face shows right of and
    // below the upper one, partly under the upper one's shadow.
    lay_out({{{0, 3, 4}, 1}, {{0, 3, 5}, 1}, {{1, 3, 5}, 2}, {{0, 5, 0}, 2}});
    place lower = {0, 3, 5}, upper = {1, 3, 5};
    int ux = face_x(upper), uy = face_y(upper);
    EXPECT_EQ(at(ux + 26, uy + 10), BLACK); // the upper tile's right shadow
    click_at(ux + 26, uy + 10);             // inside the lower face
    click_at(ux + 10, uy + 26);             // its bottom shadow
    click_at(face_x(lower) + 25, face_y(lower) + 12); // the lower face's own edge
    EXPECT_EQ(mahjong::sel_col, -1);
    EXPECT_EQ(shown_kind(upper), 2);

    click_at(ux + 1, uy + 1); // the upper face's corner
    EXPECT_EQ(shown_kind(upper), -2);
    click({0, 5, 0});
    // The pair is gone; the tile below shows whole again.
    EXPECT_EQ(shown_kind(lower), 1);
    EXPECT_TRUE(outlined(lower));
    EXPECT_EQ(at(face_x({0, 5, 0}) + 12, face_y({0, 5, 0}) + 12), GREY);
    EXPECT_EQ(status_text(), pairs_text(1, 1));
    EXPECT_EQ(mahjong::state, mahjong::STATE_PLAYING);
    EXPECT_TRUE(same_as_full_redraw());
}

TEST_F(Mahjong, APairLeavesAndTheTilesAroundItAreDrawnAgain)
{
    deal(77);
    // Two free tiles of one kind, from the deal: the first kind with a pair
    // of free tiles.
    std::vector<place> free_of[37];
    for (int layer = 0; layer < LAYERS; layer++)
        for (int row = 0; row < ROWS; row++)
            for (int col = 0; col < COLS; col++)
                if (kind_at({layer, row, col}) && mahjong::is_tile_free(layer, col, row))
                    free_of[kind_at({layer, row, col})].push_back({layer, row, col});
    auto pair = std::find_if(std::begin(free_of), std::end(free_of),
                             [](const std::vector<place> &v) { return v.size() >= 2; });
    ASSERT_NE(pair, std::end(free_of));
    place a = (*pair)[0], b = (*pair)[1];
    click(a);
    click(b);
    EXPECT_EQ(kind_at(a), 0);
    EXPECT_EQ(kind_at(b), 0);
    EXPECT_EQ(shown_board(), board_kinds());
    EXPECT_TRUE(same_as_full_redraw());
    EXPECT_EQ(status_text(), pairs_text(71, mahjong::count_valid_moves()));
}

TEST_F(Mahjong, SShufflesTheTilesLeftOverTheSameCells)
{
    // A stuck game: the two tiles of the pair left lie in one stack.
    lay_out({{{0, 3, 8}, 4}, {{1, 3, 8}, 4}});
    EXPECT_EQ(mahjong::state, mahjong::STATE_STUCK);
    EXPECT_EQ(status_text(), pairs_text(1, 0));
    click({1, 3, 8});
    EXPECT_EQ(mahjong::sel_col, -1); // stuck: clicks are ignored
    press_key(SCANCODE_S);
    EXPECT_EQ(mahjong::state, mahjong::STATE_STUCK); // no shuffle can help
    EXPECT_EQ(kind_at({0, 3, 8}), 4);
    EXPECT_EQ(kind_at({1, 3, 8}), 4);

    // A stuck game that a shuffle can free: four kinds over a row of four
    // and a stack, with the pairs split.
    const std::vector<tile> tiles = {{{0, 3, 0}, 1}, {{0, 3, 1}, 2}, {{0, 3, 2}, 3}, {{0, 3, 3}, 2},
                                     {{0, 3, 8}, 1}, {{1, 3, 8}, 3}};
    lay_out(tiles);
    EXPECT_EQ(mahjong::state, mahjong::STATE_STUCK);
    for (uint32_t seed = 1; seed < 40; seed++) {
        lay_out(tiles);
        rand_seed = seed;
        press_key(SCANCODE_S, 0x02); // modifiers make no difference
        int kinds[4] = {};
        for (const tile &t : tiles) {
            ASSERT_NE(kind_at(t.where), 0) << t.where;
            kinds[kind_at(t.where)]++;
        }
        EXPECT_EQ(std::vector<int>(kinds + 1, kinds + 4), (std::vector<int>{2, 2, 2}));
        int moves = mahjong::count_valid_moves();
        EXPECT_EQ(mahjong::state, moves ? mahjong::STATE_PLAYING : mahjong::STATE_STUCK);
        EXPECT_EQ(status_text(), pairs_text(3, moves));
        EXPECT_EQ(shown_board(), board_kinds());
    }

    // In a game under way: the same cells, each kind as often as before,
    // the pair count kept.
    deal(9);
    click({0, 3, 0});
    std::vector<uint8_t> before(board, board + 448);
    rand_seed = 1234;
    press_key(SCANCODE_S);
    EXPECT_EQ(mahjong::sel_col, -1);
    std::vector<uint8_t> after(board, board + 448);
    for (int i = 0; i < 448; i++)
        ASSERT_EQ(before[i] != 0, after[i] != 0) << i;
    EXPECT_NE(before, after);
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(before, after);
    EXPECT_EQ(status_text(), pairs_text(72, mahjong::count_valid_moves()));
    EXPECT_EQ(shown_board(), board_kinds());
}

TEST_F(Mahjong, APairThatLeavesNoFreePairBehindIsStuckAndTheLastOneWins)
{
    // The pair left lies in one stack.
    lay_out({{{0, 3, 0}, 9}, {{0, 7, 10}, 9}, {{0, 3, 8}, 4}, {{1, 3, 8}, 4}});
    click({0, 3, 0});
    click({0, 7, 10});
    EXPECT_EQ(mahjong::state, mahjong::STATE_STUCK);
    EXPECT_EQ(status_text(), pairs_text(1, 0));
    click({1, 3, 8});
    EXPECT_EQ(shown_kind({1, 3, 8}), 4); // not selected

    lay_out({{{0, 3, 0}, 9}, {{2, 4, 6}, 9}});
    click({2, 4, 6});
    click({0, 3, 0});
    EXPECT_EQ(mahjong::state, mahjong::STATE_WON);
    EXPECT_EQ(status_text(), "You Won! Press R to play again");
    for (int i = 0; i < 8 * 14; i++)
        EXPECT_EQ(board_kinds().substr(i * 3, 3), "-- ");
    EXPECT_EQ(shown_board(), board_kinds());

    press_key(SCANCODE_S);
    EXPECT_EQ(mahjong::state, mahjong::STATE_WON);
    EXPECT_EQ(status_text(), "You Won! Press R to play again");
    click_at(100, 100);
    EXPECT_EQ(mahjong::state, mahjong::STATE_WON);

    deal(3);
    EXPECT_EQ(mahjong::remaining_pairs, 72);
    EXPECT_EQ(status_text(), pairs_text(72, mahjong::count_valid_moves()));
    EXPECT_EQ(shown_board(), board_kinds());
}

TEST_F(Mahjong, ClosingAndReopeningKeepsTheGame)
{
    deal(21);
    click({3, 3, 6});
    std::vector<uint8_t> before(board, board + 448);
    std::string shown = shown_board();
    gui_wm_remove_window(&window);
    EXPECT_EQ(status_text(), "");
    gui_run_app(&mahjong::app_mahjong);
    EXPECT_EQ(std::vector<uint8_t>(board, board + 448), before);
    EXPECT_EQ(shown_board(), shown);
    EXPECT_EQ(shown_kind({3, 3, 6}), -kind_at({3, 3, 6}));
    EXPECT_EQ(status_text(), pairs_text(72, mahjong::valid_moves));
    // The screen shows the window as it was.
    int sx = window.rect.x + face_x({3, 3, 6}) + 2, sy = window.rect.y + face_y({3, 3, 6}) + 2;
    EXPECT_EQ(gui_fb_pixels[sy * 800 + sx], DARK);
}

// --- A whole game -----------------------------------------------------------

// A plain player: of the free pairs it takes the one highest up, and
// shuffles when none is left.
bool play_to_the_end(int max_shuffles)
{
    int shuffles = 0;
    while (mahjong::state != mahjong::STATE_WON) {
        if (mahjong::state == mahjong::STATE_STUCK) {
            if (++shuffles > max_shuffles)
                return false;
            press_key(SCANCODE_S);
            continue;
        }
        std::vector<place> free_of[37];
        for (int layer = LAYERS - 1; layer >= 0; layer--)
            for (int row = 0; row < ROWS; row++)
                for (int col = 0; col < COLS; col++)
                    if (kind_at({layer, row, col}) && mahjong::is_tile_free(layer, col, row))
                        free_of[kind_at({layer, row, col})].push_back({layer, row, col});
        const std::vector<place> *best = nullptr;
        for (const auto &v : free_of)
            if (v.size() >= 2 && (!best || v[0].layer + v[1].layer > (*best)[0].layer + (*best)[1].layer))
                best = &v;
        if (!best)
            return false; // the count said there was a pair
        int pairs = mahjong::remaining_pairs;
        place a = (*best)[0], b = (*best)[1];
        click(a);
        EXPECT_EQ(shown_kind(a), -kind_at(a));
        click(b);
        EXPECT_EQ(mahjong::remaining_pairs, pairs - 1);
        EXPECT_EQ(kind_at(a), 0);
        EXPECT_EQ(kind_at(b), 0);
        if (::testing::Test::HasFailure())
            return false;
        EXPECT_EQ(shown_board(), board_kinds());
        EXPECT_TRUE(same_as_full_redraw()) << "after the pair at " << a << " and " << b;
        if (mahjong::state != mahjong::STATE_WON) {
            EXPECT_EQ(status_text(), pairs_text(pairs - 1, mahjong::count_valid_moves()));
        }
    }
    return true;
}

TEST_F(Mahjong, AGamePlayedToTheEnd)
{
    deal(11);
    ASSERT_TRUE(play_to_the_end(30)) << status_text();
    EXPECT_EQ(status_text(), "You Won! Press R to play again");
    EXPECT_EQ(std::count(board, board + 448, 0), 448);
}

} // namespace
