// Tetris as a player meets it: keys and ticks go in through the window, and
// the well is read back from the window's pixels and the status line from
// the screen. The game's own file is compiled in once more, so that a test
// can lay out a well and a falling piece directly; new pieces come from the
// system's own generator, seeded by the test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/apps.h"
#include "data/images.h"
#include "gui/fb.h"
#include "gui/grid.h"
#include "gui/status.h"
#include "gui/window.h"
#include "gui/wm.h"
#include "tests/host/app_harness.h"
#include "tests/host/rect_compare.h"
#include "tests/host/runtime.h"

// The game's copy calls the system's generator under its name in tests.
#define rand vos_rand
#include "lib/rand.h"
namespace tetris {
#include "apps/tetris.cpp"
}
#undef rand

namespace {

using tetris::window;

constexpr int COLS = 10, ROWS = 20;
constexpr uint8_t BLACK = 0, GREY = 7;
constexpr uint8_t P = 0x19, SPACE = 0x39, UP = 0x48, LEFT = 0x4B, RIGHT = 0x4D, DOWN = 0x50;
constexpr uint8_t EXTENDED = 0x01; // the modifier bit of the grey cursor keys

// --- What the window shows ------------------------------------------------

// '#' a filled cell, '.' an empty one, '?' a cell of mixed pixels.
char look(int row, int col)
{
    int color = uniform_color(window.surface, {1 + col * 15, 24 + row * 15, 14, 14});
    return color == BLACK ? '#' : color == GREY ? '.' : '?';
}

std::vector<std::string> well()
{
    std::vector<std::string> rows;
    for (int row = 0; row < ROWS; row++) {
        std::string text;
        for (int col = 0; col < COLS; col++)
            text += look(row, col);
        rows.push_back(text);
    }
    return rows;
}

// The rows from `first` on.
std::vector<std::string> well_from(int first)
{
    std::vector<std::string> rows = well();
    return std::vector<std::string>(rows.begin() + first, rows.end());
}

// --- What the player does -------------------------------------------------

void key(uint8_t scancode, uint8_t mods = 0)
{
    press_key(&window, scancode, mods);
}

// --- Laying out a well ----------------------------------------------------

std::vector<std::string> empty_rows(int n)
{
    return std::vector<std::string>(n, "..........");
}

// The bottom rows of the well ('#' filled), and the falling piece.
void lay_out(const std::vector<std::string> &bottom, int piece, int rot, int row, int col)
{
    std::vector<std::string> rows = empty_rows(ROWS - static_cast<int>(bottom.size()));
    rows.insert(rows.end(), bottom.begin(), bottom.end());
    for (int r = 0; r < ROWS; r++)
        for (int c = 0; c < COLS; c++) {
            tetris::board[r * COLS + c] = rows[r][c] == '#';
            tetris::draw_cell(r, c, tetris::board[r * COLS + c]);
        }
    tetris::cur_piece = piece;
    tetris::cur_rot = rot;
    tetris::cur_row = row;
    tetris::cur_col = col;
    tetris::draw_current_piece(1);
}

// A seed with which the next piece is `piece`.
uint32_t seed_for(int piece)
{
    for (uint32_t seed = 1;; seed++) {
        rand_seed = seed;
        if (vos_rand() % 7 == uint32_t(piece))
            return seed;
    }
}

class Tetris : public ::testing::Test {
protected:
    void SetUp() override
    {
        open_alone(&tetris::app_tetris);
        // A fresh game and tick count, whatever an earlier test left.
        tetris::best_score = 0;
        tetris::count = 0;
        rand_seed = seed_for(3);
        tetris::restart_game();
    }
};

TEST_F(Tetris, OpensCentredAndEachPieceStartsAtColumnFourRowZero)
{
    EXPECT_EQ(window.rect, (gui_rect{292, 126, 151, 324}));
    EXPECT_STREQ(window.title, "Tetris");
    EXPECT_EQ(gui_wm_top_window(), &window);
    EXPECT_EQ(status_text(), score_line(0, 0));

    // The top four rows as each piece appears; the straight one in column 5.
    const std::vector<std::string> starts[7] = {
        {".....#....", ".....#....", ".....#....", ".....#...."},
        {".....#....", ".....#....", "....##....", ".........."},
        {".....#....", ".....#....", ".....##...", ".........."},
        {"..........", "....##....", "....##....", ".........."},
        {"..........", ".....##...", "....##....", ".........."},
        {".....#....", "....###...", "..........", ".........."},
        {"..........", "....##....", ".....##...", ".........."},
    };
    for (int piece = 0; piece < 7; piece++) {
        rand_seed = seed_for(piece);
        tetris::restart_game();
        std::vector<std::string> expected = starts[piece];
        std::vector<std::string> rest = empty_rows(16);
        expected.insert(expected.end(), rest.begin(), rest.end());
        EXPECT_EQ(well(), expected) << "piece " << piece;
    }
}

TEST_F(Tetris, MovesAndTurnsFitOrAreRefused)
{
    const std::vector<std::string> ledge = {"......#...", "......#...", "......#...",
                                            "......#...", "######....", "##########"};
    struct {
        const char *what;
        int piece, rot, row, col;
        uint8_t scancode;
        int rot_after, row_after, col_after;
    } cases[] = {
        {"left", 5, 0, 3, 3, LEFT, 0, 3, 2},
        {"right", 5, 0, 3, 3, RIGHT, 0, 3, 4},
        {"down one row", 5, 0, 3, 3, DOWN, 0, 4, 3},
        {"a clockwise turn", 1, 0, 3, 3, UP, 1, 3, 3},
        {"a turn from the last rotation to the first", 1, 3, 3, 3, UP, 0, 3, 3},
        {"the square turns in place", 3, 0, 3, 3, UP, 1, 3, 3},
        {"the left wall", 5, 0, 3, 0, LEFT, 0, 3, 0},
        {"the right wall", 5, 0, 3, 7, RIGHT, 0, 3, 7},
        {"a vertical line at the left wall cannot lie down", 0, 0, 3, -1, UP, 0, 3, -1},
        {"a vertical line at the right wall cannot lie down", 0, 0, 3, 8, UP, 0, 3, 8},
        {"a piece in the way", 3, 0, 12, 4, RIGHT, 0, 12, 4},
        {"down onto the stack", 3, 0, 15, 0, DOWN, 0, 15, 0},
        {"a drop to the stack", 3, 0, 0, 0, SPACE, 0, 15, 0},
        {"a drop to the floor", 0, 0, 0, 7, SPACE, 0, 15, 7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        lay_out(ledge, c.piece, c.rot, c.row, c.col);
        key(c.scancode);
        EXPECT_EQ(tetris::cur_rot, c.rot_after);
        EXPECT_EQ(tetris::cur_row, c.row_after);
        EXPECT_EQ(tetris::cur_col, c.col_after);
        // What the well shows is the ledge and the piece where it now is.
        std::vector<uint8_t> saved(tetris::board, tetris::board + COLS * ROWS);
        std::vector<std::string> shown = well();
        tetris::draw_current_piece(0);
        int piece_cells = 0;
        for (int r = 0; r < ROWS; r++)
            for (int col = 0; col < COLS; col++) {
                EXPECT_EQ(look(r, col), saved[r * COLS + col] ? '#' : '.');
                piece_cells += shown[r][col] == '#' && !saved[r * COLS + col];
            }
        EXPECT_EQ(piece_cells, 4);
    }
}

TEST_F(Tetris, TheKeypadAndTheCursorKeysActAlike)
{
    lay_out({}, 5, 0, 3, 3);
    key(LEFT, EXTENDED);
    key(LEFT);
    key(UP, EXTENDED);
    key(DOWN, EXTENDED | 0x02);
    EXPECT_EQ(tetris::cur_col, 1);
    EXPECT_EQ(tetris::cur_rot, 1);
    EXPECT_EQ(tetris::cur_row, 4);
    key(0x1E); // A: nothing
    EXPECT_EQ(tetris::cur_col, 1);
}

TEST_F(Tetris, GravityMovesThePieceOneRowEveryThirtyTicks)
{
    lay_out({}, 5, 0, 0, 4);
    ticks(29);
    EXPECT_EQ(tetris::cur_row, 0);
    ticks(1);
    EXPECT_EQ(tetris::cur_row, 1);
    ticks(15);
    key(DOWN); // does not restart the count
    EXPECT_EQ(tetris::cur_row, 2);
    ticks(14);
    EXPECT_EQ(tetris::cur_row, 2);
    ticks(1);
    EXPECT_EQ(tetris::cur_row, 3);
    EXPECT_EQ(well_from(3)[0], ".....#....");
}

TEST_F(Tetris, ADroppedPieceLocksAtTheNextGravityStepAndCanSlideUntilThen)
{
    lay_out({"#####.....", "#####....."}, 3, 0, 0, 2);
    key(SPACE);
    EXPECT_EQ(tetris::cur_row, 15);
    for (int i = 0; i < 3; i++)
        key(RIGHT); // off the ledge's edge
    EXPECT_EQ(tetris::cur_col, 5);
    uint32_t next = seed_for(6);
    ticks(30); // falls, since there is room now
    EXPECT_EQ(tetris::cur_row, 16);
    ticks(30);
    EXPECT_EQ(tetris::cur_row, 17);
    EXPECT_EQ(status_text(), score_line(0, 0));
    rand_seed = next;
    ticks(30);
    EXPECT_EQ(well_from(17), (std::vector<std::string>{"..........", "#######...", "#######..."}));
    EXPECT_EQ(status_text(), score_line(5, 0));
    EXPECT_EQ(well_from(0)[1], "....##....") << "the next piece, from the generator";
    EXPECT_EQ(tetris::cur_piece, 6);
}

TEST_F(Tetris, FullRowsGoAndThoseAboveComeDownOneRowPerRowRemovedBelow)
{
    // The line fills column 9 of rows 16 to 19: rows 19 and 17 become full.
    lay_out({"#.#.#.#.#.", "#########.", "###.#####.", "#########."}, 0, 0, 16, 8);
    ticks(30);
    EXPECT_EQ(well_from(16), (std::vector<std::string>{"..........", "..........", "#.#.#.#.##",
                                                       "###.######"}));
    EXPECT_EQ(status_text(), score_line(5 + 2 * 20, 0));

    // Four at once, each 20.
    lay_out({"#########.", "#########.", "#########.", "#########."}, 0, 0, 16, 8);
    ticks(30);
    EXPECT_EQ(well_from(4), empty_rows(16));
    EXPECT_EQ(status_text(), score_line(45 + 5 + 4 * 20, 0));
}

TEST_F(Tetris, PausedNothingMovesAndPResumesFromTheSameTickCount)
{
    lay_out({}, 5, 0, 0, 4);
    ticks(20);
    key(P);
    EXPECT_EQ(status_text(), score_line(0, 0, true));
    ticks(100);
    for (uint8_t scancode : {LEFT, RIGHT, UP, DOWN, SPACE})
        key(scancode);
    EXPECT_EQ(tetris::cur_row, 0);
    EXPECT_EQ(tetris::cur_col, 4);
    EXPECT_EQ(tetris::cur_rot, 0);
    key(P);
    EXPECT_EQ(status_text(), score_line(0, 0));
    ticks(9);
    EXPECT_EQ(tetris::cur_row, 0);
    ticks(1);
    EXPECT_EQ(tetris::cur_row, 1);
}

TEST_F(Tetris, APieceThatDoesNotFitEndsTheGameAndAnyKeyStartsANewOne)
{
    // The square locks in rows 1 and 2, where every piece starts.
    std::vector<std::string> stack(17, ".########.");
    lay_out(stack, 3, 0, 0, 4);
    ticks(30);
    EXPECT_EQ(status_text(), "Game Over!  Score: 5  Best: 5");
    std::vector<std::string> expected = {"..........", "....##....", "....##...."};
    expected.insert(expected.end(), stack.begin(), stack.end());
    EXPECT_EQ(well(), expected) << "the piece that did not fit is not drawn";
    ticks(300);
    EXPECT_EQ(well(), expected);

    // P restarts like any other key, rather than pausing.
    rand_seed = seed_for(3);
    key(P);
    EXPECT_EQ(status_text(), score_line(0, 5));
    std::vector<std::string> fresh = {"..........", "....##....", "....##...."};
    std::vector<std::string> rest = empty_rows(17);
    fresh.insert(fresh.end(), rest.begin(), rest.end());
    EXPECT_EQ(well(), fresh);
}

TEST_F(Tetris, TheBestScoreChangesOnlyWhenAGameEnds)
{
    std::vector<std::string> stack(17, ".########.");
    lay_out(stack, 3, 0, 0, 4);
    ticks(30);
    key(SPACE);
    EXPECT_EQ(status_text(), score_line(0, 5));
    // Two locks take the new game past the best: the best stays until it ends.
    lay_out({}, 3, 0, 17, 0);
    ticks(30);
    lay_out({"##........", "##........"}, 3, 0, 17, 2);
    ticks(30);
    EXPECT_EQ(status_text(), score_line(10, 5));
    lay_out(stack, 3, 0, 0, 4);
    ticks(30);
    EXPECT_EQ(status_text(), "Game Over!  Score: 15  Best: 15");
}

TEST_F(Tetris, LosingTheActiveStatePausesUntilPAndReopeningShowsTheGame)
{
    lay_out({"###......."}, 5, 0, 5, 4);
    std::vector<std::string> before = well();
    gui_wm_toggle_window_active(&window, 0);
    gui_wm_toggle_window_active(&window, 1);
    EXPECT_EQ(status_text(), score_line(0, 0, true));
    ticks(100);
    EXPECT_EQ(well(), before);

    gui_wm_remove_window(&window);
    ticks(100);
    gui_run_app(&tetris::app_tetris);
    EXPECT_EQ(well(), before);
    EXPECT_EQ(status_text(), score_line(0, 0, true));
    key(P);
    ticks(30);
    EXPECT_EQ(tetris::cur_row, 6);
    EXPECT_EQ(status_text(), score_line(0, 0));
}

} // namespace
