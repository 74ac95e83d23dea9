// What FreeCell offers beside its window: its play as the patience toolkit
// holds it (piles, state, current move), for the kernel's benchmark to lay
// out positions and carry out moves through the toolkit, as the game does.
#pragma once

#include "gui/card_patience.h"

// The free cells are its reserve.
extern card_patience *const app_freecell_patience;
