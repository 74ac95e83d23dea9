// The Clock window against a fake CMOS clock: the block digits it draws, the
// look at the clock every 33 ticks, and no redrawing while the time stands.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "apps/apps.h"
#include "gui/fb.h"
#include "gui/wm.h"
#include "tests/host/app_harness.h"
#include "tests/host/fake_cmos.h"

namespace {

constexpr int WINDOW_X = 236, WINDOW_Y = 243; // 264 x 89, centred in 736 x 576
constexpr int GRID_X = 2, GRID_Y = 25, CELL = 8, COLS = 29, ROWS = 7;

fake_cmos_chip cmos;

void set_clock(int hour, int minute, int second)
{
    cmos.set(2024, 12, 31, hour, minute, second);
}

// Each digit as the dots of its five rows.
const char *const DIGITS[10][5] = {
    {"###", "#.#", "#.#", "#.#", "###"}, {".#.", "##.", ".#.", ".#.", "###"},
    {"###", "..#", "###", "#..", "###"}, {"###", "..#", "###", "..#", "###"},
    {"#.#", "#.#", "###", "..#", "..#"}, {"###", "#..", "###", "..#", "###"},
    {"###", "#..", "###", "#.#", "###"}, {"###", "..#", "..#", "..#", "..#"},
    {"###", "#.#", "###", "#.#", "###"}, {"###", "#.#", "###", "..#", "###"},
};

// What the grid should show for "HH:MM:SS": one character a cell, row by row.
std::string face_of(const char *time)
{
    std::string face(ROWS * COLS, '.');
    const int columns[8] = {1, 5, 9, 11, 15, 19, 21, 25};
    for (int i = 0; i < 8; i++) {
        int col = columns[i];
        if (time[i] == ':') {
            face[2 * COLS + col] = face[4 * COLS + col] = '#';
            continue;
        }
        for (int row = 0; row < 5; row++)
            for (int dx = 0; dx < 3; dx++)
                face[(1 + row) * COLS + col + dx] = DIGITS[time[i] - '0'][row][dx];
    }
    return face;
}

// What a surface of the window's layout shows: '#' a black cell, '.' a grey
// one, '?' anything else; the gaps between cells must stay grey.
std::string face_in(const uint8_t *pixels, int stride)
{
    std::string face;
    for (int row = 0; row < ROWS; row++)
        for (int col = 0; col < COLS; col++) {
            int x0 = GRID_X + col * (CELL + 1), y0 = GRID_Y + row * (CELL + 1);
            bool black = true, grey = true;
            for (int y = y0; y < y0 + CELL; y++)
                for (int x = x0; x < x0 + CELL; x++) {
                    black = black && pixels[y * stride + x] == 0;
                    grey = grey && pixels[y * stride + x] == 7;
                }
            face += black ? '#' : grey ? '.' : '?';
        }
    for (int y = GRID_Y; y < GRID_Y + ROWS * (CELL + 1) - 1; y++)
        for (int x = GRID_X; x < GRID_X + COLS * (CELL + 1) - 1; x++)
            if (((x - GRID_X) % (CELL + 1) == CELL || (y - GRID_Y) % (CELL + 1) == CELL) &&
                pixels[y * stride + x] != 7)
                return "gap at " + std::to_string(x) + "," + std::to_string(y);
    return face;
}

std::string screen_face()
{
    return face_in(&gui_fb_pixels[WINDOW_Y * GUI_SCREEN_WIDTH + WINDOW_X], GUI_SCREEN_WIDTH);
}

class Clock : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_machine();
        cmos.install();
        fresh_desktop();
    }

    static gui_window *open()
    {
        gui_run_app(&app_clock);
        return gui_wm_windows[0];
    }

    static std::string face(const gui_window *w)
    {
        return face_in(w->surface->pixels, w->surface->stride);
    }

    static void ticks(int count)
    {
        for (int i = 0; i < count; i++)
            gui_wm_on_tick();
    }

    // Ticks until the face shows the time, so that the next look at the
    // clock is 33 ticks away; fails if that takes more than 33.
    static void tick_until(const gui_window *w, const char *time)
    {
        for (int i = 0; i < 33 && face(w) != face_of(time); i++)
            ticks(1);
        ASSERT_EQ(face(w), face_of(time));
    }
};

TEST_F(Clock, FirstStartDrawsTheTimeBeforeTheWindowShows)
{
    if (!app_clock.init)
        GTEST_SKIP() << "Clock was started by an earlier test in this process";
    set_clock(9, 5, 7);
    memset(gui_fb_pixels, 5, sizeof gui_fb_pixels);
    app_clock.init(); // as gui_run_app does it
    app_clock.init = nullptr;
    EXPECT_EQ(gui_fb_pixels[(WINDOW_Y + 40) * GUI_SCREEN_WIDTH + WINDOW_X + 40], 5)
        << "drawn on the screen before it was shown";
    app_clock.show();
    EXPECT_EQ(screen_face(), face_of("09:05:07"));
}

TEST_F(Clock, ShowsTheTimeInBlockDigits)
{
    gui_window *w = open();
    ASSERT_STREQ(w->title, "Clock");
    struct {
        int hour, minute, second;
        const char *shown;
    } cases[] = {
        {9, 5, 7, "09:05:07"},
        {12, 34, 56, "12:34:56"},
        {23, 59, 58, "23:59:58"},
        {18, 40, 0, "18:40:00"},
    };
    for (const auto &c : cases) {
        set_clock(c.hour, c.minute, c.second);
        ticks(33); // one look at the clock, whatever the phase
        EXPECT_EQ(face(w), face_of(c.shown));
        EXPECT_EQ(screen_face(), face_of(c.shown));
    }
    // A clock that cannot be read gives the zero time.
    cmos.unsettled = true;
    ticks(33);
    EXPECT_EQ(screen_face(), face_of("00:00:00"));
    EXPECT_EQ(machine.written_to(0xE9), "RTC: Failed to read current time\n");
}

TEST_F(Clock, LooksEvery33TicksAndRedrawsOnlyAChangedTime)
{
    gui_window *w = open();
    set_clock(10, 0, 0);
    tick_until(w, "10:00:00");
    set_clock(10, 0, 1);
    tick_until(w, "10:00:01");

    set_clock(10, 0, 2);
    ticks(32);
    EXPECT_EQ(face(w), face_of("10:00:01"));
    ticks(1);
    EXPECT_EQ(face(w), face_of("10:00:02"));

    // The same time again: nothing reaches the screen. The dot watched is the
    // top of the hour's 1, cell (2, 1).
    int dot_x = WINDOW_X + GRID_X + 2 * (CELL + 1), dot_y = WINDOW_Y + GRID_Y + CELL + 1;
    uint8_t *dot = &gui_fb_pixels[dot_y * GUI_SCREEN_WIDTH + dot_x];
    *dot = 5;
    ticks(33);
    EXPECT_EQ(*dot, 5);
    set_clock(10, 0, 3);
    ticks(33);
    EXPECT_EQ(*dot, 0) << "not redrawn after the time changed";
}

TEST_F(Clock, ClosedItStandsStillAndCatchesUpWhenReopened)
{
    gui_window *w = open();
    set_clock(7, 8, 9);
    tick_until(w, "07:08:09");
    gui_wm_remove_window(w);
    set_clock(7, 8, 10);
    ticks(100); // none reach it
    EXPECT_EQ(face(w), face_of("07:08:09"));
    open();
    EXPECT_EQ(screen_face(), face_of("07:08:09"));
    ticks(33);
    EXPECT_EQ(screen_face(), face_of("07:08:10"));
}

} // namespace
