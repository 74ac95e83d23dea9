// Snake as a player meets it: keys and ticks go in through the window, and
// the board is read back from the window's pixels and the status line from
// the screen. The game's own file is compiled in once more, so that a test
// can lay out a snake directly; food comes from the system's own generator,
// seeded by the test.
#include <gtest/gtest.h>

#include <string>
#include <utility>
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
namespace snake {
#include "apps/snake.cpp"
}
#undef rand

namespace {

using snake::window;
using cell = std::pair<int, int>; // column, row

constexpr int COLS = 24, ROWS = 14;
constexpr uint8_t BLACK = 0, GREY = 7, YELLOW = 14;
constexpr uint8_t P = 0x19, UP = 0x48, LEFT = 0x4B, RIGHT = 0x4D, DOWN = 0x50;

// --- What the window shows ------------------------------------------------

// '#' the snake, 'o' food, '.' empty, '?' a cell of mixed pixels.
char look(int col, int row)
{
    int color = uniform_color(window.surface, {1 + col * 13, 24 + row * 13, 12, 12});
    return color == BLACK ? '#' : color == YELLOW ? 'o' : color == GREY ? '.' : '?';
}

std::vector<cell> cells_showing(char c)
{
    std::vector<cell> found;
    for (int col = 0; col < COLS; col++)
        for (int row = 0; row < ROWS; row++)
            if (look(col, row) == c)
                found.push_back({col, row});
    return found;
}

// --- What the player does -------------------------------------------------

void key(uint8_t scancode)
{
    press_key(&window, scancode);
}

void steps(int n)
{
    ticks(12 * n);
}

cell head()
{
    return {snake::body.points[0].col, snake::body.points[0].row};
}

int length()
{
    return static_cast<int>(snake::body.tail - snake::body.points) + 1;
}

// --- The generator and laid-out positions ---------------------------------

// Where food goes with the generator at `seed` on the board as it shows now:
// the first drawn cell, column first, that shows empty.
cell expected_food(uint32_t seed)
{
    rand_seed = seed;
    for (;;) {
        int col = static_cast<int>(vos_rand() % COLS), row = static_cast<int>(vos_rand() % ROWS);
        if (look(col, row) == '.')
            return {col, row};
    }
}

// A seed whose food on an empty board lands on a cell that `fits`.
template <typename F>
uint32_t seed_with_food(F fits)
{
    for (uint32_t seed = 1;; seed++) {
        rand_seed = seed;
        int col = static_cast<int>(vos_rand() % COLS), row = static_cast<int>(vos_rand() % ROWS);
        if (fits(col, row))
            return seed;
    }
}

void new_game(uint32_t seed)
{
    rand_seed = seed;
    snake::restart_game();
}

// A snake laid out directly, head first, moving in `dir`; no food.
void lay_snake(const std::vector<cell> &positions, int dir, int grow, int score = 0)
{
    for (int col = 0; col < COLS; col++)
        for (int row = 0; row < ROWS; row++)
            snake::draw_cell(col, row, snake::EMPTY);
    for (size_t i = 0; i < positions.size(); i++) {
        snake::body.points[i] = {positions[i].first, positions[i].second};
        snake::draw_cell(positions[i].first, positions[i].second, snake::SNAKE);
    }
    snake::body.head = &snake::body.points[0];
    snake::body.tail = &snake::body.points[positions.size() - 1];
    snake::body.grow = grow;
    snake::prev_dir = snake::next_dir = dir;
    snake::score = score;
    snake::count = 0;
}

// Every cell in one path, column by column, down the even columns and up
// the odd ones: it ends at (23, 0).
std::vector<cell> board_path()
{
    std::vector<cell> path;
    for (int col = 0; col < COLS; col++)
        for (int i = 0; i < ROWS; i++)
            path.push_back({col, col % 2 ? ROWS - 1 - i : i});
    return path;
}

class Snake : public ::testing::Test {
protected:
    void SetUp() override
    {
        open_alone(&snake::app_snake);
        snake::score = snake::best_score = 0;
        snake::count = 0;
        new_game(FAR_FOOD);
    }

    // Food in the top left corner, away from where the snake starts.
    static inline const uint32_t FAR_FOOD = seed_with_food([](int c, int r) { return c < 4 && r < 3; });
};

TEST_F(Snake, OpensCentredWithFoodAndTheSnakeShowsFromItsFirstStep)
{
    EXPECT_EQ(window.rect, (gui_rect{211, 185, 313, 206}));
    EXPECT_STREQ(window.title, "Snake");
    EXPECT_EQ(gui_wm_top_window(), &window);
    EXPECT_EQ(status_text(), score_line(0, 0));
    rand_seed = FAR_FOOD;
    cell food = {int(vos_rand() % COLS), int(vos_rand() % ROWS)};
    EXPECT_EQ(cells_showing('o'), std::vector<cell>{food});
    EXPECT_TRUE(cells_showing('#').empty()) << "the first position is not drawn";
    EXPECT_TRUE(cells_showing('?').empty());

    ticks(11);
    EXPECT_TRUE(cells_showing('#').empty());
    ticks(1);
    EXPECT_EQ(cells_showing('#'), (std::vector<cell>{{13, 7}}));
    steps(6);
    EXPECT_EQ(cells_showing('#').size(), 7u); // (13, 7) to (19, 7)
    steps(1);
    EXPECT_EQ(length(), 8);
    EXPECT_EQ(cells_showing('#').size(), 8u);
    steps(1);
    std::vector<cell> expected;
    for (int col = 14; col <= 21; col++)
        expected.push_back({col, 7});
    EXPECT_EQ(cells_showing('#'), expected);
}

TEST_F(Snake, TurnsAreCheckedAgainstTheLastStep)
{
    struct {
        const char *what;
        std::vector<uint8_t> keys;
        cell next; // the head after the step, from (15, 7)
    } cases[] = {
        {"straight on", {}, {16, 7}},
        {"turning back is refused", {LEFT}, {16, 7}},
        {"up", {UP}, {15, 6}},
        {"down", {DOWN}, {15, 8}},
        {"up, then left within the step", {UP, LEFT}, {15, 6}},
        {"up, then down within the step", {UP, DOWN}, {15, 8}},
        {"down, then right again", {DOWN, RIGHT}, {16, 7}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        new_game(FAR_FOOD);
        steps(3);
        ASSERT_EQ(head(), (cell{15, 7}));
        for (uint8_t k : c.keys)
            key(k);
        steps(1);
        EXPECT_EQ(head(), c.next);
        EXPECT_EQ(look(c.next.first, c.next.second), '#');
    }

    // Moving up, down is refused and left is taken.
    new_game(FAR_FOOD);
    steps(3);
    key(UP);
    steps(1);
    key(DOWN);
    steps(1);
    EXPECT_EQ(head(), (cell{15, 5}));
    key(LEFT);
    steps(1);
    EXPECT_EQ(head(), (cell{14, 5}));
}

TEST_F(Snake, FoodScoresGrowsTheSnakeAndComesBackOnAnEmptyCell)
{
    lay_snake({{5, 5}, {4, 5}, {3, 5}}, snake::RIGHT, 0, 10);
    snake::draw_cell(6, 5, snake::FOOD);
    // Where the next food goes, judged on the board as it is after the step;
    // away from row 5, where the snake goes on.
    uint32_t seed = seed_with_food([](int, int r) { return r > 8; });
    rand_seed = seed;
    steps(1);
    EXPECT_EQ(status_text(), score_line(15, 0));
    EXPECT_EQ(head(), (cell{6, 5}));
    EXPECT_EQ(length(), 4) << "longer from the step that eats";
    std::vector<cell> food = cells_showing('o');
    ASSERT_EQ(food.size(), 1u);
    snake::draw_cell(food[0].first, food[0].second, snake::EMPTY);
    EXPECT_EQ(expected_food(seed), food[0]);
    snake::draw_cell(food[0].first, food[0].second, snake::FOOD);

    steps(1);
    EXPECT_EQ(length(), 5);
    steps(1);
    EXPECT_EQ(length(), 5);
    EXPECT_EQ(cells_showing('#').size(), 5u);
}

TEST_F(Snake, FoodNeverLandsOnTheSnake)
{
    // A snake along the whole of row 0: every seed whose first draw hits it
    // must go on drawing.
    std::vector<cell> row0;
    for (int col = COLS - 1; col >= 0; col--)
        row0.push_back({col, 0});
    uint32_t seed = seed_with_food([](int, int r) { return r == 0; });
    lay_snake(row0, snake::RIGHT, 0);
    rand_seed = seed;
    snake::place_food();
    std::vector<cell> food = cells_showing('o');
    ASSERT_EQ(food.size(), 1u);
    EXPECT_NE(food[0].second, 0);
    EXPECT_EQ(cells_showing('#').size(), size_t(COLS));
}

TEST_F(Snake, FoodOnTheUndrawnFirstCellStaysWhenTheTailLeavesIt)
{
    uint32_t seed = seed_with_food([](int c, int r) { return c == 12 && r == 7; });
    new_game(seed);
    EXPECT_EQ(look(12, 7), 'o');
    steps(10); // the tail has long left (12, 7)
    EXPECT_EQ(look(12, 7), 'o');
    EXPECT_EQ(cells_showing('#').size(), 8u);
}

TEST_F(Snake, TheHeadOverTheFirstCellKeepsItDrawnWhenTheTailLeaves)
{
    // Right, up, left, down: the head is back on (12, 7) at the fourth step.
    key(RIGHT);
    steps(1);
    key(UP);
    steps(1);
    key(LEFT);
    steps(1);
    key(DOWN);
    steps(1);
    EXPECT_EQ(head(), (cell{12, 7}));
    steps(4); // the first position drops off: its cell is the body's
    EXPECT_EQ(head(), (cell{12, 11}));
    EXPECT_EQ(look(12, 7), '#');
    EXPECT_EQ(cells_showing('#').size(), 8u);
}

TEST_F(Snake, WallsAndTheBodyStartANewGameAndKeepTheBestScore)
{
    struct {
        const char *what;
        std::vector<cell> snake;
        int dir;
    } cases[] = {
        {"the left wall", {{0, 4}, {1, 4}}, snake::LEFT},
        {"the right wall", {{23, 4}, {22, 4}}, snake::RIGHT},
        {"the top wall", {{6, 0}, {6, 1}}, snake::UP},
        {"the bottom wall", {{6, 13}, {6, 12}}, snake::DOWN},
        {"its own body", {{5, 5}, {5, 6}, {6, 6}, {6, 5}, {6, 4}, {7, 4}}, snake::RIGHT},
        {"the cell its tail is leaving", {{5, 5}, {5, 6}, {6, 6}, {6, 5}}, snake::RIGHT},
    };
    int best = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        best += 5;
        lay_snake(c.snake, c.dir, 0, best);
        uint32_t seed = seed_with_food([](int col, int) { return col == 20; });
        rand_seed = seed;
        steps(1);
        EXPECT_EQ(status_text(), score_line(0, best));
        EXPECT_EQ(cells_showing('#').size(), 0u);
        EXPECT_EQ(cells_showing('o').size(), 1u);
        EXPECT_EQ(cells_showing('o')[0].first, 20);
        steps(1);
        EXPECT_EQ(cells_showing('#'), (std::vector<cell>{{13, 7}})) << "a new snake";
    }
    // A lower score leaves the best as it was.
    lay_snake({{0, 4}, {1, 4}}, snake::LEFT, 0, 5);
    steps(1);
    EXPECT_EQ(status_text(), score_line(0, best));
}

TEST_F(Snake, PausedNothingMovesButTurnsAreTaken)
{
    ticks(5);
    key(P);
    EXPECT_EQ(status_text(), score_line(0, 0, true));
    ticks(100);
    EXPECT_TRUE(cells_showing('#').empty());
    key(UP); // taken while paused
    key(P);
    EXPECT_EQ(status_text(), score_line(0, 0));
    ticks(6);
    EXPECT_TRUE(cells_showing('#').empty()) << "the count went on from 5";
    ticks(1);
    EXPECT_EQ(cells_showing('#'), (std::vector<cell>{{12, 6}}));
}

TEST_F(Snake, LosingTheActiveStatePausesUntilPAndReopeningShowsTheGame)
{
    steps(3);
    std::vector<cell> before = cells_showing('#');
    gui_wm_toggle_window_active(&window, 0);
    gui_wm_toggle_window_active(&window, 1);
    EXPECT_EQ(status_text(), score_line(0, 0, true));
    steps(5);
    EXPECT_EQ(cells_showing('#'), before);

    gui_wm_remove_window(&window);
    steps(5);
    gui_run_app(&snake::app_snake);
    EXPECT_EQ(cells_showing('#'), before);
    EXPECT_EQ(status_text(), score_line(0, 0, true));
    key(P);
    steps(1);
    EXPECT_EQ(head(), (cell{16, 7}));
    EXPECT_EQ(status_text(), score_line(0, 0));
}

TEST_F(Snake, ASnakeThatFillsTheBoardLeavesNoFoodAndEndsAtItsNextStep)
{
    // Every cell but the last of the path, food on that one.
    std::vector<cell> path = board_path();
    std::vector<cell> snake_cells(path.rbegin() + 1, path.rend());
    lay_snake(snake_cells, snake::UP, 3, 1000);
    snake::draw_cell(23, 0, snake::FOOD);
    steps(1);
    EXPECT_EQ(head(), (cell{23, 0}));
    EXPECT_EQ(length(), COLS * ROWS);
    EXPECT_EQ(cells_showing('#').size(), size_t(COLS * ROWS));
    EXPECT_EQ(status_text(), score_line(1005, 0));
    steps(1); // nowhere to go
    EXPECT_EQ(status_text(), score_line(0, 1005));
    EXPECT_EQ(cells_showing('o').size(), 1u);
}

TEST_F(Snake, WithEverySlotInUseTheSnakeStopsGrowing)
{
    // 336 positions over 335 cells: the tail end covers its last cell twice,
    // as the undrawn first position can.
    std::vector<cell> path = board_path();
    std::vector<cell> positions(path.rbegin() + 1, path.rend());
    positions.push_back(positions.back());
    ASSERT_EQ(positions.size(), size_t(COLS * ROWS));
    lay_snake(positions, snake::UP, 2);
    steps(1);
    EXPECT_EQ(head(), (cell{23, 0}));
    EXPECT_EQ(length(), COLS * ROWS);
    EXPECT_EQ(snake::body.grow, 2);
    EXPECT_EQ(snake::body.head, &snake::body.points[0]);
    EXPECT_EQ(cells_showing('#').size(), size_t(COLS * ROWS)) << "the doubled cell stays drawn";
    steps(1);
    EXPECT_EQ(status_text(), score_line(0, 0));
}

} // namespace
