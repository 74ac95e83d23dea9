// The applications the launcher offers, in its order.
#include "apps/apps.h"

gui_app *gui_apps[GUI_APPS_MAX] = {
    &app_about,
    &app_clock,
    &app_calendar,
    &app_calc,
    &app_fonts,
    &app_keys,
    &app_colors,
    &app_patterns,
    &app_sounds,
    &app_snake,
    &app_mines,
    &app_tetris,
    &app_pairs,
    &app_mahjong,
    &app_freecell,
    &app_klondike,
    &app_blackjack,
};
uint32_t gui_apps_count = 17;
