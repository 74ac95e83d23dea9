"""Mines opened from the launcher and played with the mouse from a pinned clock: flags
on the secondary button, a first reveal that opens a region, the game closed and opened
again as it was, every safe cell revealed to the win, and a new game lost on a mine.
Each cell is read back from the screen and the whole board checked against a model of
the game that draws the mines from the system's generator."""

import re
from datetime import datetime

import vostil
from boardgames import open_game, seeds, started
from desktop import BLACK, CYAN, FONT_8X8, GREY, Pointer, settled, status_line, text_at
from mines_play import COLS, ROWS, board_for_seed

DARK = (87, 87, 87)  # palette index 8: a pressed cell
MINES = (205, 177, 325, 222)  # centred in the desktop area {0, 0, 736, 576}
BASE = datetime(2027, 3, 4, 10, 20)
PARKED = (100, 300)  # on the desktop, left of the window


def _sprite(name):
    source = (vostil.ROOT / "data" / "sprites.cpp").read_text()
    art = re.search(rf"{name}_pixels = gui_art_1bpp<\d+, \d+>\(R\"\((.*?)\)\"\);", source, re.S)
    return [row.strip() for row in art.group(1).strip().splitlines()]


FLAG, MINE = _sprite("sprite_flag"), _sprite("sprite_mine")


def cell_origin(col, row):
    return MINES[0] + 1 + 18 * col, MINES[1] + 24 + 18 * row


def shows_sprite(screen, x, y, art):
    x0, y0 = x + (17 - len(art[0])) // 2, y + (17 - len(art)) // 2
    for j in range(17):
        for i in range(17):
            bx, by = x + i - x0, y + j - y0
            ink = 0 <= by < len(art) and 0 <= bx < len(art[0]) and art[by][bx] == "#"
            if screen.pixel(x + i, y + j) != (BLACK if ink else GREY):
                return False
    return True


def look(screen, col, row):
    """'#' hidden, '%' pressed, 'F' flag, '*' mine, '.' empty, a digit, '?' else."""
    x, y = cell_origin(col, row)
    colors = screen.colors(x, y, 17, 17)
    if colors in ({GREY}, {DARK}):
        return "#" if colors == {GREY} else "%"
    if shows_sprite(screen, x, y, FLAG):
        return "F"
    if shows_sprite(screen, x, y, MINE):
        return "*"
    digit = text_at(screen, x + 5, y + 5, FONT_8X8, 1)
    if digit in "12345678" and screen.colors(x, y, 17, 5) == {GREY}:
        return digit
    if screen.colors(x, y, 17, 8) == {GREY} and screen.pixel(x + 7, y + 8) == BLACK:
        return "."
    return "?"


def view(screen):
    return ["".join(look(screen, c, r) for c in range(COLS)) for r in range(ROWS)]


def revealed_under_pointer(screen, col, row):
    """The part of a cell the pointer, clicked at its (12, 12), leaves free shows it
    revealed: ink on grey, no longer the pressed look."""
    x, y = cell_origin(col, row)
    colors = screen.colors(x, y, 12, 12)
    return BLACK in colors and DARK not in colors


def test_mines_played_to_a_win_and_a_loss(machines):
    machine = started(machines, BASE)
    pointer = Pointer(machine)

    def cell_at(col, row):
        x, y = cell_origin(col, row)
        return x + 12, y + 12

    def board_shows(board, what):
        pointer.move_to(*PARKED)
        return settled(machine, lambda s: view(s) == board.view() and status_line(s) == board.status(),
                       what)

    open_game(machine, pointer, "app_mines", MINES, "Mines")
    settled(machine, lambda s: status_line(s) == "Remaining mines: 32", "the count of mines")
    pointer.move_to(*PARKED)
    screen = settled(machine, lambda s: view(s) == ["#" * COLS] * ROWS, "every cell hidden")

    # A flag before the first reveal, and taken off again.
    pointer.move_to(*cell_at(17, 0))
    machine.mouse_button("right")
    settled(machine, lambda s: status_line(s) == "Remaining mines: 31", "one flag placed")
    machine.mouse_button("right")
    settled(machine, lambda s: status_line(s) == "Remaining mines: 32", "the flag taken off")

    # The first reveal lays the mines from the generator, seeded from the clock at
    # start-up: which second that was shows in the opening the click makes.
    pointer.click(*cell_at(9, 5))
    machine.wait_for_screen(lambda s: revealed_under_pointer(s, 9, 5), "the first reveal")
    pointer.move_to(*PARKED)
    screen = settled(machine, lambda s: "%" not in "".join(view(s)), "the opening")
    shown = view(screen)
    candidates = []
    for seed in seeds(BASE):
        board = board_for_seed(seed)
        board.reveal((9, 5))
        if board.view() == shown:
            candidates.append((seed >> 24, board))
    assert candidates, f"no seed of that minute opens {shown}"
    # A loaded machine may take many seconds to start; any second of the minute
    # will do, while no other seed opens the same.
    second, board = candidates[0]
    assert not board.lost() and shown[5][9] in ".12345678"

    # A flag on a mine; closing the window and opening it again shows all as it was.
    mine = min(board.mines)
    pointer.move_to(*cell_at(*mine))
    machine.mouse_button("right")
    board.toggle_flag(mine)
    board_shows(board, "a flag on a mine")
    pointer.click(MINES[0] + MINES[2] - 12, MINES[1] + 12)
    machine.wait_for_screen(lambda s: s.pixel(MINES[0] + 60, MINES[1] + 100) == CYAN
                            and status_line(s) == "", "Mines closed")
    open_game(machine, pointer, "app_mines", MINES, "Mines")
    board_shows(board, "Mines open again, as it was")

    # Every safe cell, openings first: the win flags every mine.
    while (clicks := board.safe_clicks()):
        col, row = clicks[0]
        pointer.click(*cell_at(col, row))
        machine.wait_for_screen(lambda s: revealed_under_pointer(s, col, row),
                                f"cell {col},{row} revealed")
        board.reveal((col, row))
    assert board.won()
    screen = board_shows(board, "the won game")
    assert status_line(screen) == "You Win! Press any cell to start a new game"

    # Any cell starts a new game; its first reveal lays new mines, and a mine loses it.
    pointer.click(*cell_at(0, 0))
    board.new_game()
    board_shows(board, "a new game")
    pointer.click(*cell_at(0, 0))
    board.reveal((0, 0))
    board_shows(board, "the new game's first opening")
    mine = min(board.mines)
    pointer.click(*cell_at(*mine))
    board.reveal(mine)
    screen = board_shows(board, "the lost game")
    assert status_line(screen) == "Game Over! Press any cell to start a new game"
    assert "".join(view(screen)).count("*") == 32
