// What Tetris offers beside its window: a well laid out directly, for the
// kernel's benchmark to measure its heaviest step, a lock that removes four
// rows at once. The step itself is the window's on_tick.
#pragma once

constexpr int APP_TETRIS_COLS = 10, APP_TETRIS_ROWS = 20;

// A game on the given well, row by row from the top, a character a cell ('#'
// filled, '.' empty), with the falling piece over it: its kind (0, the
// straight line, to 6 in the order of the game's table), its turn and the
// row and column of its 4 x 4 block's top-left. Drawn afresh with its status
// line: no score yet, not paused, the piece due to fall at the next tick.
void app_tetris_lay(const char *const rows[APP_TETRIS_ROWS], int piece, int turn, int row, int col);
