// What Snake offers beside its window: positions laid out directly and the
// step a tick makes, for the kernel's benchmark to measure the heaviest
// steps; a snake nearly as long as the board comes in play only by chance.
// The keys that steer it go in through the window's on_key_down.
#pragma once

#include <stdint.h>

constexpr int APP_SNAKE_COLS = 24, APP_SNAKE_ROWS = 14;

struct app_snake_point {
    int32_t col;
    int32_t row;
};

// The snake on the given cells, head first, on a board otherwise empty (no
// food) and drawn afresh: not growing, heading away from its second cell.
// Score and pause stay as they are.
void app_snake_lay(const app_snake_point *body, int length);
// One step of the snake, as the tick that moves it makes, paused or not.
void app_snake_step();
// Empties the cell and shows it: what the game pays for each cell it repaints.
void app_snake_clear_cell(int col, int row);
