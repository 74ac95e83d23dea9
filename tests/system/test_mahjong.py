"""Mahjong opened from the launcher, with the clock pinned so that the deal can be known:
the window, the board read back from the screen tile by tile against a model of the
game fed with the same generator, a selection, a pair that does not match, closing and
reopening, and a whole game played with the mouse and S to the end."""

import copy
from datetime import datetime

from harness.desktop import (AMBER, BLACK, FONT_8X16, GREY, WHITE, boot_to_desktop, centred,
                             framed_at, images, open_app, region, settled, status_line, text_at,
                             title_bar)
from mahjong_play import COLS, ROWS, Board, play

DARK = (87, 87, 87)  # palette index 8: a selected face

MAHJONG = (190, 174, 355, 228)  # centred in the desktop area {0, 0, 736, 576}
PARKED = (30, 4)  # window-local, on the title bar: off the board

# The image on each kind of tile.
KIND_IMAGES = ([f"sprite_mj_ci_{n}" for n in range(1, 10)] + ["glyph_mn_bbchick"]
               + [f"sprite_mj_ba_{n}" for n in range(2, 10)]
               + [f"glyph_mn_num_{n}" for n in range(1, 10)]
               + ["glyph_mn_east", "glyph_mn_south", "glyph_mn_west", "glyph_mn_north",
                  "glyph_mn_white", "glyph_mn_issue", "glyph_mn_central",
                  "glyph_mn_tulip", "glyph_mn_herb"])

# No tile ever hides the top-left 18 x 18 pixels inside the outline of a face that lies on
# top of its stack: what a face shows there names its kind, white or grey.
SEEN = 18


def _faces():
    art = images("mahjong.cpp", "sprites.cpp")
    faces = {}
    for kind, name in enumerate(KIND_IMAGES, 1):
        for face, mark in ((WHITE, ""), (DARK, "*")):
            rows = centred(art[name], 26, 26, BLACK, face)
            faces[b"".join(row[3:3 + SEEN * 3] for row in rows[1:1 + SEEN])] = f"{kind}{mark}"
    return faces


FACES = _faces()


def face_place(cell):
    """The top-left corner of a cell's face on the screen."""
    layer, row, col = cell
    return (MAHJONG[0] + 25 * col + 1 - 2 * layer, MAHJONG[1] + 25 * row + 24 - 2 * layer)


def shown(screen, cell):
    """The kind the face at cell shows ("7", "7*" when selected), or None."""
    x, y = face_place(cell)
    return FACES.get(b"".join(region(screen, x + 1, y + 1, SEEN, SEEN)))


def screen_view(screen, board):
    """The top of every stack as the screen shows it where the board says it lies,
    "--" for a stack the screen shows empty, and the status line."""
    view = []
    for row in range(ROWS):
        for col in range(COLS):
            top = board.top(row, col)
            if top is None:
                x, y = face_place((0, row, col))
                view.append("--" if screen.pixel(x + 10, y + 10) == GREY else "??")
            else:
                view.append(shown(screen, top))
    return view, status_line(screen)


def expected_view(board, selected=None):
    view = []
    for row in range(ROWS):
        for col in range(COLS):
            top = board.top(row, col)
            view.append("--" if top is None else
                        f"{board.tiles[top]}{'*' if top == selected else ''}")
    return view, board.status()


# --- Opening the game ------------------------------------------------------------------

# The deal follows the clock read at start-up, pinned to this minute; the second it was
# read in depends on how long start-up took, and is found from the board.
BASE = datetime(2027, 1, 1, 9, 20)


def seed_of(second):
    return second << 24 | BASE.minute << 16 | BASE.hour << 8 | BASE.day


def start(machines):
    machine, pointer = boot_to_desktop(machines, BASE)
    open_app(machine, pointer, "app_mahjong")
    pointer.move_to(*at(PARKED))
    screen = settled(machine, lambda s: framed_at(s, MAHJONG) and title_bar(s, MAHJONG) == AMBER
                     and status_line(s).startswith("Pairs: 72"), "Mahjong, active, dealt")
    # Which second the deal was made in, from the tiles on top.
    boards = [Board(seed_of(second)) for second in range(60)]
    dealt = [s for s, board in enumerate(boards)
             if screen_view(screen, board) == expected_view(board)]
    assert dealt, "no deal of that minute shows this board"
    return machine, pointer, screen, boards[dealt[0]]


def at(place):
    return MAHJONG[0] + place[0], MAHJONG[1] + place[1]


def click_tile(pointer, cell):
    x, y = face_place(cell)
    pointer.click(x + 12, y + 12)


def wait_for(machine, pointer, board, what, selected=None):
    """Parks the pointer off the board and waits until the screen shows the board."""
    pointer.move_to(*at(PARKED))
    return settled(machine, lambda s: screen_view(s, board) == expected_view(board, selected),
                   what)


# --- The tests -------------------------------------------------------------------------

def test_mahjong_from_the_launcher(machines):
    machine, pointer, screen, board = start(machines)
    x0, y0 = MAHJONG[:2]
    assert text_at(screen, x0 + 126, y0 + 5, FONT_8X16, 10, AMBER) == "   Mahjong"
    assert board.moves() > 0
    # The board: grey around the tiles, black shadows right and below each one.
    assert screen.pixel(x0 + 10, y0 + 30) == GREY
    x, y = face_place((0, 3, 13))
    assert screen.pixel(x + 26, y + 12) == BLACK

    # A free tile turns grey when selected, white again on a second click.
    free = board.free_tiles()
    first = free[0]
    click_tile(pointer, first)
    wait_for(machine, pointer, board, "the first free tile selected", selected=first)
    click_tile(pointer, first)
    wait_for(machine, pointer, board, "the selection dropped")

    # Two free tiles of different kinds: "No match", nothing stays selected.
    other = next(c for c in free if board.tiles[c] != board.tiles[first])
    click_tile(pointer, first)
    click_tile(pointer, other)
    pointer.move_to(*at(PARKED))
    settled(machine, lambda s: status_line(s) == "No match"
            and screen_view(s, board)[0] == expected_view(board)[0], "No match")

    # A pair leaves; what lay below it shows.
    by_kind = {}
    for cell in free:
        by_kind.setdefault(board.tiles[cell], []).append(cell)
    a, b = next(cells for cells in by_kind.values() if len(cells) >= 2)[:2]
    click_tile(pointer, a)
    click_tile(pointer, b)
    board.take(a, b)
    wait_for(machine, pointer, board, "the pair gone")

    # Closed and opened again, the game is as it was.
    close = at((355 - 12, 12))
    pointer.click(*close)
    machine.wait_for_screen(lambda s: not framed_at(s, MAHJONG), "Mahjong closed")
    open_app(machine, pointer, "app_mahjong")
    screen = wait_for(machine, pointer, board, "Mahjong reopened as it was")
    assert title_bar(screen, MAHJONG) == AMBER


def test_a_whole_game_with_the_mouse(machines):
    machine, pointer, screen, board = start(machines)

    # S before the first pair: the same cells, the kinds where the generator puts them.
    cells = set(board.tiles)
    machine.send_key("s")
    board.shuffle()
    assert set(board.tiles) == cells
    wait_for(machine, pointer, board, "the shuffled board")
    # A deal the plain player cannot finish, even with shuffles, is dealt again.
    while not play(copy.deepcopy(board), lambda a, b: None, lambda: None):
        machine.send_key("r")
        board.deal()
        wait_for(machine, pointer, board, "a new deal")

    def take(a, b):
        click_tile(pointer, a)
        click_tile(pointer, b)

    def shuffle():
        wait_for(machine, pointer, board, f"a stuck board, {board.pairs} pairs left")
        machine.send_key("s")

    def checked_take(a, b):
        wait_for(machine, pointer, board, f"the board before the pair at {a} and {b}")
        take(a, b)

    assert play(board, checked_take, shuffle), "the player got stuck"
    screen = wait_for(machine, pointer, board, "the won game")
    assert status_line(screen) == "You Won! Press R to play again"
    x0, y0 = MAHJONG[:2]
    assert screen.colors(x0 + 1, y0 + 24, 353, 203) == {GREY}

    # Won: S does nothing; R deals a new game from where the generator stands.
    machine.send_key("s")
    settled(machine, lambda s: screen_view(s, board) == expected_view(board), "S ignored")
    machine.send_key("r")
    board.deal()
    wait_for(machine, pointer, board, "a new game")
