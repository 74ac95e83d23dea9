// What Mines offers beside its window: a board laid out directly and the
// reveal a click makes, for the kernel's benchmark to measure its heaviest
// step; in play the generator lays the mines at the first reveal.
#pragma once

constexpr int APP_MINES_COLS = 18, APP_MINES_ROWS = 11;

// The board row by row from the top, a character a cell: '.' a hidden cell,
// '*' a hidden mine, 'o' a revealed cell, which counts the mines around it.
// With a cell revealed no mines are laid at the next reveal. Only the status
// line follows; the cells show as they were until play draws them again.
void app_mines_lay(const char *const rows[APP_MINES_ROWS]);
// Reveals a hidden cell while the game is on, as a click on it does.
void app_mines_reveal(int col, int row);
