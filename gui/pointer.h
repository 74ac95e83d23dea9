// The mouse pointer: painted onto the display after each flush, never into
// the back buffer.
#pragma once

#include <stdint.h>

#include "gui/rect.h"

// Top-left corner (the arrow's tip) and the image's size.
extern gui_rect gui_pointer_rect;

void gui_pointer_init();
// Marks the old position dirty, so the next flush restores what lay under it.
void gui_pointer_move(uint16_t x, uint16_t y);
void gui_pointer_draw();
