// Mines as a player meets it: presses, releases and secondary clicks go in
// through the window, and the board is read back from the window's pixels
// (hidden, pressed, flag, mine, dot or digit per cell) and the status line
// from the screen. The game's own file is compiled in once more, so that a
// test can lay out a board directly; its mines come from the system's own
// generator, seeded by the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "apps/apps.h"
#include "data/images.h"
#include "gui/button.h"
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
namespace mines {
#include "apps/mines.cpp"
}
#undef rand

namespace {

using mines::window;

constexpr int COLS = 18, ROWS = 11;
constexpr uint8_t INK = 0, GREY = 7, DARK = 8;
const std::string FULL_COUNT = "Remaining mines: 32";
const std::string LOST = "Game Over! Press any cell to start a new game";
const std::string WON = "You Win! Press any cell to start a new game";

// --- What the window shows ------------------------------------------------

uint8_t at(int x, int y)
{
    return window.surface->pixels[y * window.surface->stride + x];
}

gui_rect cell_rect(int col, int row)
{
    return {1 + col * 18, 24 + row * 18, 17, 17};
}

// The cell's pixels are ink exactly where the bitmap, centred, has its bits.
bool shows_bitmap(gui_rect r, const gui_bitmap *b)
{
    int x0 = r.x + (r.width - b->width) / 2, y0 = r.y + (r.height - b->height) / 2;
    for (int y = 0; y < r.height; y++)
        for (int x = 0; x < r.width; x++) {
            int bx = r.x + x - x0, by = r.y + y - y0;
            bool set = bx >= 0 && bx < b->width && by >= 0 && by < b->height &&
                       (b->data[by * b->stride + bx / 8] & (0x80 >> (bx % 8)));
            if (at(r.x + x, r.y + y) != (set ? INK : GREY))
                return false;
        }
    return true;
}

bool filled(gui_rect r, uint8_t color)
{
    for (int y = r.y; y < r.y + r.height; y++)
        for (int x = r.x; x < r.x + r.width; x++)
            if (at(x, y) != color)
                return false;
    return true;
}

// '#' hidden, '%' pressed, 'F' flag, '*' mine, '.' the dot of an empty
// cell, '1' to '8' a count; '?' anything else.
char look(int col, int row)
{
    gui_rect r = cell_rect(col, row);
    if (filled(r, GREY))
        return '#';
    if (filled(r, DARK))
        return '%';
    if (shows_bitmap(r, &sprite_flag))
        return 'F';
    if (shows_bitmap(r, &sprite_mine))
        return '*';
    int code = glyph_code_at(window.surface, r.x + 5, r.y + 5, &fonts[1], INK, GREY);
    if (code >= '1' && code <= '8') {
        // Around the glyph the cell is plain.
        bool plain = filled({r.x, r.y, r.width, 5}, GREY) && filled({r.x, r.y + 13, r.width, 4}, GREY);
        return plain ? static_cast<char>(code) : '?';
    }
    if (at(r.x + 7, r.y + 8) == INK && at(r.x + 8, r.y + 8) == INK) {
        // The dot, and nothing else.
        int ink = 0;
        for (int y = r.y; y < r.y + r.height; y++)
            for (int x = r.x; x < r.x + r.width; x++)
                ink += at(x, y) == INK;
        return ink == 2 ? '.' : '?';
    }
    return '?';
}

std::string board_row(int row)
{
    std::string text;
    for (int col = 0; col < COLS; col++)
        text += look(col, row);
    return text;
}

std::vector<std::string> board()
{
    std::vector<std::string> rows;
    for (int row = 0; row < ROWS; row++)
        rows.push_back(board_row(row));
    return rows;
}

// --- What the player does -------------------------------------------------

krn_event pointer(krn_event_type type, int col, int row, int dx = 8)
{
    gui_rect r = cell_rect(col, row);
    int x = window.rect.x + r.x + dx, y = window.rect.y + r.y + 8;
    return {type, static_cast<uint32_t>(y) << 16 | static_cast<uint32_t>(x)};
}

void press(int col, int row)
{
    gui_window_on_pointer_down(&window, pointer(KRN_EVENT_POINTER_DOWN, col, row));
}

void release(int col, int row)
{
    gui_window_on_pointer_up(&window, pointer(KRN_EVENT_POINTER_UP, col, row));
}

void click(int col, int row)
{
    press(col, row);
    release(col, row);
}

void alt_click(int col, int row)
{
    gui_window_on_pointer_alt(&window, pointer(KRN_EVENT_POINTER_ALT, col, row));
}

// --- The board behind the pixels ------------------------------------------

bool mine_at(int col, int row)
{
    return mines::cell_type[col * ROWS + row] == mines::MINE;
}

int mine_count()
{
    int n = 0;
    for (int col = 0; col < COLS; col++)
        for (int row = 0; row < ROWS; row++)
            n += mine_at(col, row);
    return n;
}

// Where the mines of a first reveal at (col, row) go with the generator at
// `seed`: column then row per draw, a draw on the spared cell or on a mine
// drawn again.
std::vector<std::pair<int, int>> expected_mines(uint32_t seed, int col, int row)
{
    rand_seed = seed;
    std::vector<std::pair<int, int>> placed;
    while (placed.size() < 32) {
        int c = static_cast<int>(vos_rand() % COLS), r = static_cast<int>(vos_rand() % ROWS);
        std::pair<int, int> cell = {c, r};
        if ((c == col && r == row) || std::find(placed.begin(), placed.end(), cell) != placed.end())
            continue;
        placed.push_back(cell);
    }
    std::sort(placed.begin(), placed.end());
    return placed;
}

std::vector<std::pair<int, int>> mines_on_board()
{
    std::vector<std::pair<int, int>> found;
    for (int col = 0; col < COLS; col++)
        for (int row = 0; row < ROWS; row++)
            if (mine_at(col, row))
                found.push_back({col, row});
    return found;
}

// A board laid out directly, a row a line: '.' a hidden cell, '*' a hidden
// mine, 'F' a flag on a safe cell, 'M' a flag on a mine, 'o' a revealed safe
// cell. With a revealed cell on it, the next reveal lays no mines.
void lay_out(const std::vector<std::string> &rows)
{
    ASSERT_EQ(rows.size(), size_t(ROWS));
    for (int row = 0; row < ROWS; row++) {
        ASSERT_EQ(rows[row].size(), size_t(COLS)) << "row " << row;
        for (int col = 0; col < COLS; col++) {
            char c = rows[row][col];
            int i = col * ROWS + row;
            mines::cell_type[i] = c == '*' || c == 'M' ? mines::MINE : 0;
            mines::cell_state[i] = c == 'F' || c == 'M' ? mines::FLAGGED : c == 'o' ? mines::REVEALED : mines::HIDDEN;
        }
    }
    for (int i = 0; i < COLS * ROWS; i++) {
        int col = i % COLS, row = i / COLS;
        if (mines::cell_state[col * ROWS + row] == mines::REVEALED)
            mines::cell_type[col * ROWS + row] = static_cast<uint8_t>(mines::count_neighbour_mines(col, row));
        gui_widget_draw(&mines::cell_widgets[i]);
    }
    mines::update_status();
}

std::vector<std::string> all_hidden()
{
    return std::vector<std::string>(ROWS, std::string(COLS, '#'));
}

class Mines : public ::testing::Test {
protected:
    void SetUp() override
    {
        open_alone(&mines::app_mines);
        mines::clear_cells(); // the game of an earlier test
        mines::update_status();
    }
};

TEST_F(Mines, OpensCentredWithEveryCellHiddenAndTheFullCount)
{
    EXPECT_EQ(window.rect, (gui_rect{205, 177, 325, 222}));
    EXPECT_STREQ(window.title, "Mines");
    EXPECT_EQ(gui_wm_top_window(), &window);
    EXPECT_EQ(board(), all_hidden());
    EXPECT_EQ(status_text(), FULL_COUNT);
    // Black one-pixel lines between the cells, and round the board.
    EXPECT_EQ(at(18, 30), INK);
    EXPECT_EQ(at(30, 41), INK);
    EXPECT_EQ(at(323, 220), GREY);
    EXPECT_EQ(at(324, 221), INK);
}

TEST_F(Mines, TheFirstRevealLaysTheMinesFromTheGeneratorNeverUnderTheCell)
{
    struct {
        uint32_t seed;
        int col, row;
    } cases[] = {{1, 0, 0}, {12345, 17, 10}, {77, 9, 5}, {0xDEADBEEF, 0, 10}, {31337, 17, 0}, {4, 8, 4}};
    int with_a_mine_beside = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "seed " << c.seed << " at " << c.col << "," << c.row);
        mines::clear_cells();
        std::vector<std::pair<int, int>> expected = expected_mines(c.seed, c.col, c.row);
        rand_seed = c.seed;
        click(c.col, c.row);
        EXPECT_EQ(mines_on_board(), expected);
        EXPECT_EQ(mine_count(), 32);
        EXPECT_FALSE(mine_at(c.col, c.row));
        char shown = look(c.col, c.row);
        EXPECT_TRUE(shown == '.' || (shown >= '1' && shown <= '8')) << shown;
        EXPECT_EQ(status_text(), FULL_COUNT);
        with_a_mine_beside += shown != '.';
    }
    // The rule spares the cell, not its neighbours.
    EXPECT_GT(with_a_mine_beside, 0);
}

TEST_F(Mines, AnEmptyCellOpensItsRegionAndBorderButNotPastAFlag)
{
    // Mines down column 6; flags on safe cells down column 3.
    std::vector<std::string> start(ROWS, "...F..*...........");
    for (std::string &row : start)
        row.resize(COLS);
    start[10][17] = 'o'; // the mines are laid already
    lay_out(start);
    click(0, 5);
    std::vector<std::string> expected(ROWS, "...F##############");
    for (std::string &row : expected)
        row[0] = row[1] = row[2] = '.';
    expected[10][17] = '.';
    EXPECT_EQ(board(), expected);

    click(4, 0); // the cells between the flags and the mines
    for (int row = 0; row < ROWS; row++) {
        expected[row][4] = '.';
        expected[row][5] = row == 0 || row == 10 ? '2' : '3';
    }
    EXPECT_EQ(board(), expected);
    EXPECT_EQ(status_text(), "Remaining mines: 21");
}

TEST_F(Mines, ACellShowsHowManyOfItsNeighboursAreMines)
{
    // The neighbours of (9, 5), in the order they are filled with mines.
    const int around[8][2] = {{8, 4}, {9, 4}, {10, 4}, {8, 5}, {10, 5}, {8, 6}, {9, 6}, {10, 6}};
    for (int n = 1; n <= 8; n++) {
        std::vector<std::string> start(ROWS, std::string(COLS, '.'));
        start[0][0] = 'o';
        for (int k = 0; k < n; k++)
            start[around[k][1]][around[k][0]] = '*';
        lay_out(start);
        click(9, 5);
        EXPECT_EQ(look(9, 5), '0' + n);
        EXPECT_EQ(look(12, 5), '#') << "no opening around a count";
    }
}

TEST_F(Mines, TheSecondaryButtonTogglesFlagsAndTheCountNeverGoesBelowZero)
{
    alt_click(4, 4);
    EXPECT_EQ(look(4, 4), 'F');
    EXPECT_EQ(status_text(), "Remaining mines: 31");
    alt_click(4, 4);
    EXPECT_EQ(look(4, 4), '#');
    EXPECT_EQ(status_text(), FULL_COUNT);

    for (int i = 0; i < 33; i++)
        alt_click(i % COLS, i / COLS);
    EXPECT_EQ(status_text(), "Remaining mines: 0");
    alt_click(0, 0);
    EXPECT_EQ(status_text(), "Remaining mines: 0");
    alt_click(1, 0);
    EXPECT_EQ(status_text(), "Remaining mines: 1");

    // A revealed cell takes no flag.
    lay_out({"o.................", "..................", "..................", "..................",
             "..................", "..................", "..................", "..................",
             "..................", "..................", "................*."});
    alt_click(0, 0);
    EXPECT_EQ(look(0, 0), '.');
    EXPECT_EQ(status_text(), FULL_COUNT);
}

TEST_F(Mines, FlagsPlacedBeforeTheFirstRevealStayAndMayHideMines)
{
    for (int col = 0; col < COLS; col++)
        alt_click(col, 10);
    constexpr uint32_t SEED = 2024;
    std::vector<std::pair<int, int>> expected = expected_mines(SEED, 9, 0);
    int under_flags = 0;
    for (auto [col, row] : expected)
        under_flags += row == 10;
    ASSERT_GT(under_flags, 0) << "the seed should put a mine under a flag";

    rand_seed = SEED;
    click(9, 0);
    EXPECT_EQ(mines_on_board(), expected);
    EXPECT_EQ(board_row(10), std::string(COLS, 'F'));
    EXPECT_EQ(status_text(), "Remaining mines: 14");
}

TEST_F(Mines, ALossShowsEveryMineAndAnyCellStartsANewGame)
{
    lay_out({"o.*...............", "..................", "....M.............", "......F...........",
             "..................", "..................", "..................", "..................",
             "..................", "..................", ".................*"});
    click(2, 0);
    EXPECT_EQ(look(2, 0), '*');
    EXPECT_EQ(look(4, 2), '*') << "a flagged mine is shown";
    EXPECT_EQ(look(17, 10), '*');
    EXPECT_EQ(look(6, 3), 'F') << "a wrong flag stays";
    EXPECT_EQ(look(1, 0), '#');
    EXPECT_EQ(status_text(), LOST);

    // Nothing but a primary click changes the board now.
    alt_click(1, 0);
    alt_click(6, 3);
    EXPECT_EQ(look(1, 0), '#');
    EXPECT_EQ(look(6, 3), 'F');
    EXPECT_EQ(status_text(), LOST);

    click(5, 5); // a new game, not a reveal
    EXPECT_EQ(board(), all_hidden());
    EXPECT_EQ(status_text(), FULL_COUNT);
    EXPECT_EQ(mine_count(), 0);
    rand_seed = 99;
    click(5, 5);
    EXPECT_EQ(mines_on_board(), expected_mines(99, 5, 5));
}

TEST_F(Mines, ClicksOnRevealedOrFlaggedCellsDoNothingDuringPlay)
{
    lay_out({"o.*...............", "F.................", "..................", "..................",
             "..................", "..................", "..................", "..................",
             "..................", "..................", ".................*"});
    std::vector<std::string> before = board();
    click(0, 0);
    click(0, 1);
    EXPECT_EQ(board(), before);
    EXPECT_EQ(status_text(), "Remaining mines: 31");
}

TEST_F(Mines, PressingDarkensACellAndDraggingOffRevealsNothing)
{
    press(3, 3);
    EXPECT_EQ(look(3, 3), '%');
    // Still on the cell: still pressed.
    gui_window_on_pointer_move(&window, pointer(KRN_EVENT_POINTER_MOVE, 3, 3, 12));
    EXPECT_EQ(look(3, 3), '%');
    gui_window_on_pointer_move(&window, pointer(KRN_EVENT_POINTER_MOVE, 4, 3));
    EXPECT_EQ(look(3, 3), '#');
    EXPECT_EQ(look(4, 3), '#');
    release(3, 3);
    EXPECT_EQ(board(), all_hidden());
    EXPECT_EQ(mine_count(), 0);

    // A flagged or revealed cell does not darken.
    alt_click(5, 5);
    press(5, 5);
    EXPECT_EQ(look(5, 5), 'F');
    release(5, 5);
}

TEST_F(Mines, RevealingEverySafeCellWinsAndShowsEveryMineFlagged)
{
    constexpr uint32_t SEED = 5;
    rand_seed = SEED;
    click(0, 0);
    std::vector<std::pair<int, int>> laid = expected_mines(SEED, 0, 0);
    ASSERT_EQ(mines_on_board(), laid);
    alt_click(laid[0].first, laid[0].second);
    int clicks = 1;
    for (int row = 0; row < ROWS; row++)
        for (int col = 0; col < COLS; col++)
            if (!mine_at(col, row) && look(col, row) == '#') {
                EXPECT_NE(status_text(), WON);
                click(col, row);
                clicks++;
            }
    EXPECT_EQ(status_text(), WON);
    EXPECT_LT(clicks, 166) << "the openings did some of the work";
    for (int row = 0; row < ROWS; row++)
        for (int col = 0; col < COLS; col++) {
            char c = look(col, row);
            if (mine_at(col, row))
                EXPECT_EQ(c, 'F') << col << "," << row;
            else
                EXPECT_TRUE(c == '.' || (c >= '1' && c <= '8')) << col << "," << row << " " << c;
        }
    alt_click(0, 0);
    EXPECT_EQ(status_text(), WON);
    click(17, 10);
    EXPECT_EQ(board(), all_hidden());
    EXPECT_EQ(status_text(), FULL_COUNT);
}

TEST_F(Mines, AFlagPlacedBelowAnotherWindowLeavesTheStatusLineToIt)
{
    static uint8_t pixels[100 * 60];
    static gui_surface surface = {{100, 60}, 100, pixels};
    static gui_widget frame[2], *frame_widgets[2];
    static gui_window other = {};
    if (!other.surface) {
        other.surface = &surface;
        other.title = "Other";
        other.widgets = frame_widgets;
        other.widget_capacity = 2;
        gui_window_init_frame(&other, &frame[0], &frame[1]);
        other.rect.x = 0; // clear of the board
    }
    gui_wm_add_window(&other);
    gui_status_set("the other window's");
    alt_click(9, 5);
    EXPECT_EQ(look(9, 5), 'F');
    EXPECT_EQ(status_text(), "the other window's");
    gui_wm_remove_window(&other);
    EXPECT_EQ(status_text(), "Remaining mines: 31");
}

TEST_F(Mines, ClosingAndReopeningShowsTheGameAsItWas)
{
    rand_seed = 42;
    click(9, 5);
    alt_click(0, 0);
    std::vector<std::string> before = board();
    gui_wm_remove_window(&window);
    EXPECT_EQ(status_text(), "");
    gui_run_app(&mines::app_mines);
    EXPECT_EQ(board(), before);
    EXPECT_EQ(status_text(), "Remaining mines: 31");
    EXPECT_EQ(gui_fb_pixels[(window.rect.y + 30) * 800 + window.rect.x + 10], at(10, 30));
}

} // namespace
