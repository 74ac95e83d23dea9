// Calendar as a user meets it: the arrows clicked through the window, the
// heading and the month grid read back from the screen, and a fake clock chip
// for the date of the first start. Every month of the range is checked
// against the host library's civil calendar, not against the weekday formula
// the application uses. The application's file is compiled in here once
// more, so that a test can start it afresh with another date on the clock.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "apps/apps.h"
#include "data/images.h"
#include "gui/button.h"
#include "gui/grid.h"
#include "kernel/rtc.h"
#include "lib/printf.h"
#include "tests/host/app_harness.h"
#include "tests/host/fake_cmos.h"
#include "tests/host/glyph_reader.h"
#include "tests/host/rect_compare.h"

namespace calendar {
#include "apps/calendar.cpp"
}

namespace {

using calendar::window;

constexpr uint8_t BLACK = 0, GREY = 7, DARK = 8, AMBER = 14;
constexpr gui_rect PREV = {0, 23, 34, 34}, NEXT = {198, 23, 34, 34};
constexpr gui_rect HEADING = {33, 23, 166, 34};
constexpr int CELL = 32, CELL_STEP = 33, GRID_X = 1, GRID_Y = 80;
const char *const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

fake_cmos_chip cmos;

uint8_t &screen_at(int x, int y)
{
    return screen_pixel(window.rect.x + x, window.rect.y + y);
}

gui_rect cell_rect(int i)
{
    return {GRID_X + CELL_STEP * (i % 7), GRID_Y + CELL_STEP * (i / 7), CELL, CELL};
}

// What a window-local rectangle of the screen shows: black text of the 8x16
// font centred in it, one pixel below the middle, on the colour of its
// corner, with nothing else in it; "?" for anything else.
struct look {
    std::string text;
    uint8_t fill;
    bool operator==(const look &) const = default;
};

std::ostream &operator<<(std::ostream &out, const look &l)
{
    return out << '"' << l.text << "\" on " << int(l.fill);
}

look centred_text(gui_rect r)
{
    uint8_t fill = screen_at(r.x, r.y);
    for (int n = 0; 8 * n <= r.width; n++) {
        int x0 = r.x + (r.width - 8 * n) / 2, y0 = r.y + (r.height - 16) / 2 + 1;
        std::string text = text_at(&gui_fb_surface, window.rect.x + x0, window.rect.y + y0,
                                   &fonts[0], n, BLACK, fill);
        bool clean = text.find('?') == std::string::npos;
        for (int y = r.y; clean && y < r.y + r.height; y++)
            for (int x = r.x; clean && x < r.x + r.width; x++)
                if (x < x0 || x >= x0 + 8 * n || y < y0 || y >= y0 + 16)
                    clean = screen_at(x, y) == fill;
        if (clean)
            return {text, fill};
    }
    return {"?", fill};
}

std::string heading()
{
    return centred_text(gui_rect_shrink(HEADING, 1)).text;
}

std::vector<look> grid()
{
    std::vector<look> cells;
    for (int i = 0; i < 42; i++)
        cells.push_back(centred_text(cell_rect(i)));
    return cells;
}

// The month as the civil calendar has it: six weeks from the Sunday on or
// before the first, today amber.
std::vector<look> expected_grid(int year, int month, std::chrono::year_month_day today)
{
    using namespace std::chrono;
    year_month ym{std::chrono::year{year}, std::chrono::month{unsigned(month)}};
    int first = int(weekday{sys_days{ym / 1}}.c_encoding());
    int length = int(unsigned((ym / last).day()));
    std::vector<look> cells(42, look{"", GREY});
    for (int d = 1; d <= length; d++)
        cells[first + d - 1] = {std::to_string(d), ym / d == today ? AMBER : GREY};
    return cells;
}

std::string heading_of(int year, int month)
{
    return std::string(MONTHS[month - 1]) + " " + std::to_string(year);
}

void click(gui_rect r)
{
    click_at(&window, r.x + r.width / 2, r.y + r.height / 2);
}

// Clicks an arrow until the heading shows the month; fails if it is not
// exactly `steps` clicks away.
void step_to(int year, int month, int steps)
{
    for (int i = 0; i < std::abs(steps); i++)
        click(steps > 0 ? NEXT : PREV);
    ASSERT_EQ(heading(), heading_of(year, month));
}

class Calendar : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_machine();
        cmos.install();
        cmos.set(2024, 6, 15, 12, 0, 0);
        fresh_desktop();
        start_afresh();
    }

    // The first start, with whatever the clock says now.
    static void start_afresh()
    {
        window = gui_window{};
        calendar::current_day = calendar::current_month = calendar::current_year = 0;
        calendar::init_app();
        calendar::app_calendar.init = nullptr; // as gui_run_app does it
        calendar::show_app();
    }
};

constexpr std::chrono::year_month_day TODAY{std::chrono::year{2024}, std::chrono::June,
                                            std::chrono::day{15}};

TEST_F(Calendar, OpensCentredOnTodaysMonth)
{
    EXPECT_EQ(window.rect, (gui_rect{252, 149, 232, 278}));
    EXPECT_STREQ(window.title, "Calendar");
    EXPECT_EQ(gui_wm_top_window(), &window);
    EXPECT_EQ(heading(), "Jun 2024");
    EXPECT_EQ(centred_text(gui_rect_shrink(PREV, 1)), (look{"<", GREY}));
    EXPECT_EQ(centred_text(gui_rect_shrink(NEXT, 1)), (look{">", GREY}));
    const char *const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    for (int k = 0; k < 7; k++)
        EXPECT_EQ(centred_text({33 * k + 1, 57, 32, 22}), (look{days[k], GREY}));

    // June 2024 begins on a Saturday: cell 6 shows 1, cell 35 shows 30.
    std::vector<look> cells = grid();
    EXPECT_EQ(cells, expected_grid(2024, 6, TODAY));
    EXPECT_EQ(cells[6], (look{"1", GREY}));
    EXPECT_EQ(cells[20], (look{"15", AMBER}));
    EXPECT_EQ(cells[35], (look{"30", GREY}));
    // Black lines between the cells, the outlines of heading and header.
    EXPECT_EQ(screen_at(GRID_X + CELL, GRID_Y + 5), BLACK);
    EXPECT_EQ(screen_at(GRID_X + 5, GRID_Y + CELL), BLACK);
    EXPECT_EQ(screen_at(100, 23), BLACK);
    EXPECT_EQ(screen_at(100, 56), BLACK);
}

// Every month from January 1900 to December 2099, reached with the arrows,
// against the civil calendar: weekdays, month lengths with their leap years,
// headings, and the highlight only on the day the clock gave.
TEST_F(Calendar, EveryMonthOfTheRangeMatchesTheCivilCalendar)
{
    step_to(1900, 1, -((2024 - 1900) * 12 + 5));
    for (int year = 1900; year <= 2099; year++)
        for (int month = 1; month <= 12; month++) {
            if (year > 1900 || month > 1)
                click(NEXT);
            ASSERT_EQ(heading(), heading_of(year, month));
            ASSERT_EQ(grid(), expected_grid(year, month, TODAY)) << heading_of(year, month);
        }
}

TEST_F(Calendar, FebruaryHas29DaysInLeapYearsOnly)
{
    struct {
        int year, steps; // clicks from the month before
        int first_cell, days;
    } cases[] = {
        {2024, -4, 4, 29},        // divisible by 4
        {2023, -12, 3, 28},       // not
        {2000, -12 * 23, 2, 29},  // divisible by 400
        {1900, -12 * 100, 4, 28}, // by 100 only
    };
    for (const auto &c : cases) {
        step_to(c.year, 2, c.steps);
        std::vector<look> cells = grid();
        EXPECT_EQ(cells[c.first_cell].text, "1") << heading();
        EXPECT_EQ(cells[c.first_cell + c.days - 1].text, std::to_string(c.days)) << heading();
        EXPECT_EQ(cells[c.first_cell + c.days].text, "") << heading();
    }
}

TEST_F(Calendar, ArrowsCrossYearEndsAndStopAtTheLimits)
{
    step_to(2024, 12, 6);
    step_to(2025, 1, 1);
    step_to(2024, 12, -1);

    step_to(2098, 12, (2098 - 2024) * 12);
    step_to(2099, 1, 1);
    step_to(2099, 12, 11);
    // Past the last month nothing is redrawn; the marker in a cell stays.
    screen_at(cell_rect(0).x + 1, cell_rect(0).y + 1) = 5;
    click(NEXT);
    EXPECT_EQ(heading(), "Dec 2099");
    EXPECT_EQ(screen_at(cell_rect(0).x + 1, cell_rect(0).y + 1), 5);
    step_to(2099, 11, -1);

    step_to(1900, 1, -((2099 - 1900) * 12 + 10));
    screen_at(cell_rect(0).x + 1, cell_rect(0).y + 1) = 5;
    click(PREV);
    EXPECT_EQ(heading(), "Jan 1900");
    EXPECT_EQ(screen_at(cell_rect(0).x + 1, cell_rect(0).y + 1), 5);
    step_to(1900, 2, 1);
    EXPECT_EQ(grid(), expected_grid(1900, 2, TODAY));
}

TEST_F(Calendar, ADayCellShowsPressedAndDoesNothingElse)
{
    const gui_rect ten = cell_rect(15), eleven = cell_rect(16), today = cell_rect(20);
    press_at(&window, ten.x + 16, ten.y + 16);
    EXPECT_EQ(centred_text(ten), (look{"10", DARK}));
    // Dragged on, the pointer presses each cell it enters.
    move_to(&window, eleven.x + 16, eleven.y + 16);
    EXPECT_EQ(centred_text(ten), (look{"10", GREY}));
    EXPECT_EQ(centred_text(eleven), (look{"11", DARK}));
    move_to(&window, today.x + 16, today.y + 16);
    EXPECT_EQ(centred_text(eleven), (look{"11", GREY}));
    EXPECT_EQ(centred_text(today), (look{"15", DARK}));
    release_at(&window, today.x + 16, today.y + 16);
    EXPECT_EQ(heading(), "Jun 2024");
    EXPECT_EQ(grid(), expected_grid(2024, 6, TODAY));

    // A cell outside the month shows nothing, pressed or not.
    const gui_rect empty = cell_rect(0);
    press_at(&window, empty.x + 16, empty.y + 16);
    EXPECT_EQ(centred_text(empty), (look{"", GREY}));
    release_at(&window, empty.x + 16, empty.y + 16);
    EXPECT_EQ(centred_text(empty), (look{"", GREY}));
}

// Dates the clock may give that are no day of the calendar: no highlight
// anywhere, and a month to show that still steps as any other.
TEST_F(Calendar, AClockWithoutARealDateHighlightsNothing)
{
    struct {
        const char *what;
        void (*set_clock)();
        const char *shown;
        int today; // the day highlighted, or 0
    } cases[] = {
        {"an unreadable clock", [] { cmos.unsettled = true; }, "Jan 2000", 0},
        {"a chip of zeros", [] { memset(cmos.regs, 0, sizeof cmos.regs); }, "Jan 2000", 0},
        {"month 13", [] { cmos.set(2023, 13, 1, 0, 0, 0); }, "Jan 2000", 0},
        {"the 30th of February", [] { cmos.set(2023, 2, 30, 0, 0, 0); }, "Feb 2023", 0},
        {"day 0", [] { cmos.set(2023, 5, 0, 0, 0, 0); }, "May 2023", 0},
        {"the 29th of February", [] { cmos.set(2024, 2, 29, 0, 0, 0); }, "Feb 2024", 29},
        {"the clock's first day", [] { cmos.set(1970, 1, 1, 0, 0, 0); }, "Jan 1970", 1},
        {"the clock's last day", [] { cmos.set(2069, 12, 31, 0, 0, 0); }, "Dec 2069", 31},
    };
    for (const auto &c : cases) {
        reset_machine();
        cmos.install();
        c.set_clock();
        gui_wm_remove_window(&window);
        start_afresh();
        EXPECT_EQ(heading(), c.shown) << c.what;
        std::vector<look> cells = grid();
        for (const look &cell : cells) {
            bool today = cell.text == std::to_string(c.today);
            EXPECT_EQ(cell.fill, today ? AMBER : GREY) << c.what << ", day " << cell.text;
        }
        EXPECT_EQ(machine.written_to(0xE9) == "RTC: Failed to read current time\n",
                  cmos.unsettled)
            << c.what;
        click(NEXT);
        click(PREV);
        EXPECT_EQ(heading(), c.shown) << c.what;
    }
}

TEST_F(Calendar, ClosedAndReopenedItShowsTheSameMonthAndToday)
{
    step_to(2024, 8, 2);
    click({window.rect.width - 24, 0, 24, 24}); // the close button
    ASSERT_EQ(gui_wm_top_window(), nullptr);
    ASSERT_EQ(screen_at(40, 40), gui_wm_desktop_color);

    cmos.set(2030, 1, 1, 0, 0, 0); // today is not read again
    gui_run_app(&calendar::app_calendar);
    EXPECT_EQ(gui_wm_top_window(), &window);
    EXPECT_EQ(heading(), "Aug 2024");
    EXPECT_EQ(grid(), expected_grid(2024, 8, TODAY));
    step_to(2024, 6, -2);
    EXPECT_EQ(grid(), expected_grid(2024, 6, TODAY));
}

} // namespace
