// The main loop and the registry of applications.
#pragma once

#include <stdint.h>

#include "gui/bitmap.h"

struct gui_app {
    const gui_bitmap *icon; // at most 32 x 32; null for the launcher
    void (*init)();         // once, at the first start; then cleared
    void (*show)();         // shows or raises the window
};

static_assert(!gui_layout_is_target || sizeof(gui_app) == 12);
static_assert(!gui_layout_is_target || offsetof(gui_app, init) == 4);
static_assert(!gui_layout_is_target || offsetof(gui_app, show) == 8);

constexpr uint32_t GUI_APPS_MAX = 32;

// In launcher order; entries from gui_apps_count on are null.
extern gui_app *gui_apps[GUI_APPS_MAX];
extern uint32_t gui_apps_count;

// Initialises the application at its first start, then shows its window.
void gui_run_app(gui_app *app);

// Brings up the display and the desktop, then takes events for ever.
void gui_main(); // never returns
