// The applications' records, one per application file, in launcher order.
#pragma once

#include "gui/main.h"

extern gui_app app_panel; // the launcher
extern gui_app app_about;
extern gui_app app_clock;
extern gui_app app_calendar;
extern gui_app app_calc;
extern gui_app app_fonts;
extern gui_app app_keys;
extern gui_app app_colors;
extern gui_app app_patterns;
extern gui_app app_sounds;
extern gui_app app_snake;
extern gui_app app_mines;
extern gui_app app_tetris;
extern gui_app app_pairs;
extern gui_app app_mahjong;
extern gui_app app_freecell;
extern gui_app app_klondike;
extern gui_app app_blackjack;
