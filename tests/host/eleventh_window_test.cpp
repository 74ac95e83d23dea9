// Every application started while ten windows are open: its window does not
// open, the window manager's error stays on the status line and nothing on
// the screen changes, at its first start (set-up and show) and at a later
// one (show alone). Each application's file is compiled in here once more,
// so that its first start is this test's own.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "apps/apps.h"
#include "data/images.h"
#include "gui/button.h"
#include "gui/card.h"
#include "gui/card_patience.h"
#include "gui/fb.h"
#include "gui/grid.h"
#include "gui/status.h"
#include "gui/window.h"
#include "gui/wm.h"
#include "kernel/debug.h"
#include "kernel/display/display.h"
#include "kernel/keyboard.h"
#include "kernel/mboot.h"
#include "kernel/rtc.h"
#include "kernel/speaker.h"
#include "kernel/system.h"
#include "kernel/timer.h"
#include "lib/keymap.h"
#include "lib/printf.h"
#include "tests/host/app_harness.h"
#include "tests/host/fake_cmos.h"
#include "tests/host/runtime.h"

// The copies call the system's generator under its name in tests.
#define rand vos_rand
#include "lib/rand.h"

namespace eleventh {
namespace about_app {
#include "apps/about.cpp"
}
namespace clock_app {
#include "apps/clock.cpp"
}
namespace calendar_app {
#include "apps/calendar.cpp"
}
namespace calc_app {
#include "apps/calc.cpp"
}
namespace fonts_app {
#include "apps/fonts.cpp"
}
namespace keys_app {
#include "apps/keys.cpp"
}
namespace colors_app {
#include "apps/colors.cpp"
}
namespace patterns_app {
#include "apps/patterns.cpp"
}
namespace sounds_app {
#include "apps/sounds.cpp"
}
namespace snake_app {
#include "apps/snake.cpp"
}
namespace mines_app {
#include "apps/mines.cpp"
}
namespace tetris_app {
#include "apps/tetris.cpp"
}
namespace pairs_app {
#include "apps/pairs.cpp"
}
namespace mahjong_app {
#include "apps/mahjong.cpp"
}
namespace freecell_app {
#include "apps/freecell.cpp"
}
namespace klondike_app {
#include "apps/klondike.cpp"
}
namespace blackjack_app {
#include "apps/blackjack.cpp"
}
} // namespace eleventh
#undef rand

namespace {

struct application {
    const char *name;
    gui_app *app;
};

// In launcher order.
const application applications[] = {
    {"About", &eleventh::about_app::app_about},
    {"Clock", &eleventh::clock_app::app_clock},
    {"Calendar", &eleventh::calendar_app::app_calendar},
    {"Calc", &eleventh::calc_app::app_calc},
    {"Fonts", &eleventh::fonts_app::app_fonts},
    {"Keys", &eleventh::keys_app::app_keys},
    {"Colors", &eleventh::colors_app::app_colors},
    {"Patterns", &eleventh::patterns_app::app_patterns},
    {"Sounds", &eleventh::sounds_app::app_sounds},
    {"Snake", &eleventh::snake_app::app_snake},
    {"Mines", &eleventh::mines_app::app_mines},
    {"Tetris", &eleventh::tetris_app::app_tetris},
    {"Pairs", &eleventh::pairs_app::app_pairs},
    {"Mahjong", &eleventh::mahjong_app::app_mahjong},
    {"FreeCell", &eleventh::freecell_app::app_freecell},
    {"Klondike", &eleventh::klondike_app::app_klondike},
    {"Blackjack", &eleventh::blackjack_app::app_blackjack},
};

void PrintTo(const application &a, std::ostream *os)
{
    *os << a.name;
}

constexpr gui_rect STATUS_BAR = {0, 576, 736, 24};

fake_cmos_chip cmos;

// The first pixel that differs outside the status bar, as "(x, y): a -> b",
// or the empty string.
std::string changed_pixel(const std::vector<uint8_t> &before)
{
    for (int y = 0; y < GUI_SCREEN_HEIGHT; y++)
        for (int x = 0; x < GUI_SCREEN_WIDTH; x++) {
            if (gui_rect_contains_point(STATUS_BAR, x, y))
                continue;
            int i = y * GUI_SCREEN_WIDTH + x;
            if (gui_fb_pixels[i] != before[i])
                return "(" + std::to_string(x) + ", " + std::to_string(y) + "): " +
                       std::to_string(before[i]) + " -> " + std::to_string(gui_fb_pixels[i]);
        }
    return "";
}

// The machine the applications read: a clock, and memory as GRUB gives it
// for 128 MiB.
class EleventhWindow : public ::testing::TestWithParam<application> {
protected:
    krn_mboot_info info = {};
    const krn_mboot_info *saved_info = nullptr;

    void SetUp() override
    {
        saved_info = krn_core_mboot_info;
        info.flags = KRN_MBOOT_FLAG_MEMORY;
        info.mem_lower = 639;
        info.mem_upper = 130048;
        krn_core_mboot_info = &info;
    }
    void TearDown() override { krn_core_mboot_info = saved_info; }
};

TEST(EleventhWindowTable, HoldsTheRegistryInLauncherOrder)
{
    ASSERT_EQ(std::size(applications), gui_apps_count);
    for (uint32_t i = 0; i < gui_apps_count; i++)
        EXPECT_EQ(applications[i].app->icon, gui_apps[i]->icon) << applications[i].name;
}

TEST_P(EleventhWindow, LeavesTheErrorAndTheScreenAsTheyWere)
{
    gui_app *app = GetParam().app;
    gui_window *windows_before[GUI_WM_MAX_WINDOWS];
    for (int start = 0; start < 2; start++) {
        SCOPED_TRACE(app->init ? "first start" : "later start");
        reset_machine();
        cmos.install();
        cmos.set(2025, 3, 14, 15, 9, 26);
        fresh_desktop();
        fill_stack();
        gui_fb_flush();
        memcpy(windows_before, gui_wm_windows, sizeof windows_before);
        gui_window *active_before = gui_wm_windows[0];
        std::vector<uint8_t> before(gui_fb_pixels, gui_fb_pixels + std::size(gui_fb_pixels));

        gui_run_app(app);
        ticks(100); // to the ten open windows, as the main loop hands them out

        EXPECT_EQ(status_text(), "Error: Too many windows");
        EXPECT_EQ(changed_pixel(before), "");
        EXPECT_EQ(memcmp(windows_before, gui_wm_windows, sizeof windows_before), 0);
        EXPECT_EQ(active_before->active, 1);
        EXPECT_EQ(app->init, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(AllApplications, EleventhWindow, ::testing::ValuesIn(applications),
                         [](const ::testing::TestParamInfo<application> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
