"""Mines opened from the launcher and played with the mouse from a pinned clock: flags
on the secondary button, a first reveal that opens a region, the game closed and opened
again as it was, every safe cell revealed to the win, and a new game lost on a mine.
Each cell is read back from the screen and the whole board checked against a model of
the game that draws the mines from the system's generator."""

import copy
import re
from datetime import datetime

from harness import vostil
from harness.desktop import BLACK, CYAN, FONT_8X8, GREY, Pointer, settled, status_line, text_at
from boardgames import open_game, seeds, started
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


def most_telling(boards):
    """The hidden cell whose click parts the boards into the most outcomes, and among
    those the one that is safe on the most boards."""
    best = None
    for row in range(ROWS):
        for col in range(COLS):
            if boards[0].look(col, row) != "#":
                continue
            outcomes, safe = set(), 0
            for b in boards:
                trial = copy.deepcopy(b)
                trial.reveal((col, row))
                outcomes.add((tuple(trial.view()), trial.status()))
                safe += not trial.lost()
            if best is None or (len(outcomes), safe) > best[0]:
                best = ((len(outcomes), safe), (col, row))
    return best[1]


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

    def click(cell, boards):
        """Clicks a cell as every board in `boards` takes it; returns the boards that show
        what the screen then shows."""
        for b in boards:
            if b.lost() or b.won():
                b.new_game()
            elif b.look(*cell) == "#":
                b.reveal(cell)
        pointer.click(*cell_at(*cell))
        pointer.move_to(*PARKED)
        outcomes = {(tuple(b.view()), b.status()) for b in boards}
        screen = settled(machine, lambda s: (tuple(view(s)), status_line(s)) in outcomes,
                         f"the board after a click on {cell}")
        return [b for b in boards if (b.view(), b.status()) == (view(screen), status_line(screen))]

    # The first reveal lays the mines from the generator, seeded from the clock at
    # start-up; a loaded machine may take many seconds to start. Where several seconds
    # open alike, clicks on cells where their boards differ tell them apart; a mine
    # among those ends that game, and any cell then starts the next from the same
    # generator.
    boards = click((9, 5), [board_for_seed(seed) for seed in seeds(BASE)])
    assert boards, "no second of that minute opens as the screen shows"
    lost = False
    while len(boards) > 1:
        lost = lost or boards[0].lost()
        boards = click((0, 0) if boards[0].lost() else most_telling(boards), boards)
    board = boards[0]
    if board.lost():
        lost = True
        assert "".join(board.view()).count("*") == 32
        board = click((0, 0), boards)[0]  # a new game
    if not board.revealed:
        board = click((9, 5), [board])[0]
    assert board.status() == "Remaining mines: 32"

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
        cell = clicks[0]
        board.reveal(cell)
        pointer.click(*cell_at(*cell))
        machine.wait_for_screen(lambda s: revealed_under_pointer(s, *cell)
                                and status_line(s) == board.status(), f"cell {cell} revealed")
    assert board.won()
    screen = board_shows(board, "the won game")
    assert status_line(screen) == "You Win! Press any cell to start a new game"

    # Any cell starts a new game; its first reveal lays new mines, and a mine loses it.
    board = click((0, 0), [board])[0]
    assert board.view() == ["#" * COLS] * ROWS
    board = click((0, 0), [board])[0]
    if not lost:
        board = click(min(board.mines), [board])[0]
        assert status_line(machine.screen()) == "Game Over! Press any cell to start a new game"
        assert "".join(board.view()).count("*") == 32
