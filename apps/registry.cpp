// The applications the launcher offers, in its order.
#include "apps/apps.h"

gui_app *gui_apps[GUI_APPS_MAX] = {
    &app_about,
    &app_clock,
    &app_freecell,
    &app_klondike,
    &app_blackjack,
};
uint32_t gui_apps_count = 5;
