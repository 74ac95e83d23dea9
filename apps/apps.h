// The applications' records, one per application file.
#pragma once

#include "gui/main.h"

extern gui_app app_panel; // the launcher
extern gui_app app_about;
extern gui_app app_clock;
extern gui_app app_klondike;
