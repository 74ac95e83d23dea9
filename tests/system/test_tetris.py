"""Tetris opened from the launcher and played with the keyboard from a pinned clock: a
player turns, slides and drops each piece until rows go, the score after each lock,
the pause by P and by closing the window, and pieces dropped on the spot until one no
longer fits. The well is read back from the screen cell by cell and checked against a
model of the game; the pieces come from the system's generator seeded from the clock."""

from datetime import datetime

from harness.desktop import BLACK, GREY, Pointer, settled
from boardgames import PAUSED, close_game, open_game, seeds, started, status
from generator import Xorshift
from tetris_play import COLS, ROWS, SPAWN_COL, Well, find_piece, plan, row_of

TETRIS = (292, 126, 151, 324)  # centred in the desktop area {0, 0, 736, 576}
BASE = datetime(2027, 5, 6, 7, 8)


def rows(screen):
    """'#' a black cell, '.' a grey one, '?' else; read at each cell's middle."""
    x0, y0 = TETRIS[0] + 1, TETRIS[1] + 24
    out = []
    for r in range(ROWS):
        line = ""
        for c in range(COLS):
            pixel = screen.pixel(x0 + 15 * c + 7, y0 + 15 * r + 7)
            line += "#" if pixel == BLACK else "." if pixel == GREY else "?"
        out.append(line)
    return out


def score_text(score, best, paused=False):
    return f"Score: {score}  Best: {best}" + (PAUSED if paused else "")


class Game:
    """The well as the model has it, the falling piece as the screen shows it, and the
    generators of the seconds the pieces so far agree with."""

    def __init__(self, machine):
        self.machine, self.well, self.best = machine, Well(), 0
        self.generators = [(s >> 24, Xorshift(s)) for s in seeds(BASE)]
        self.piece = self.row = None

    def over_text(self):
        score = self.well.score
        return f"Game Over!  Score: {score}  Best: {max(score, self.best)}"

    def next_piece(self, what):
        """Waits for the lock's score, then reads the new piece at the spawn column over
        the well; returns False when it did not fit and the game ended."""
        screen = settled(self.machine, lambda s: status(s) in (
            score_text(self.well.score, self.best), self.over_text()), what)
        if status(screen) == self.over_text():
            return False
        screen = settled(self.machine, lambda s: find_piece(self.well, rows(s)) is not None,
                         f"{what} over the well")
        self.piece, self.row = find_piece(self.well, rows(screen))
        self.generators = [(second, g) for second, g in self.generators
                           if g.next() % 7 == self.piece]
        assert self.generators, "no second of the minute gives these pieces"
        return True

    def key(self, qcode, rot, col, what):
        """Sends a key and waits until the piece shows in that rotation and column."""
        self.machine.send_key(qcode)

        return settled(self.machine, lambda s: row_of(self.well, rows(s), self.piece, rot, col)
                       is not None, what)

    def place(self, turns, col):
        """Turns, slides and drops the piece; the model locks it where it lands, as the
        next gravity step does. Returns the rows the lock removes."""
        rot = turns % 4
        for t in range(1, turns + 1):
            self.key("up", t % 4, SPAWN_COL, f"turn {t}")
        step, qcode = (1, "right") if col > SPAWN_COL else (-1, "left")
        for c in range(SPAWN_COL + step, col + step, step) if col != SPAWN_COL else []:
            self.key(qcode, rot, c, f"slide to {c}")
        # Wherever gravity has taken it, the drop ends on the same row.
        row = row_of(self.well, rows(self.machine.screen()), self.piece, rot, col)
        row = self.row if row is None else row
        bottom = self.well.drop_row(self.piece, rot, row, col)
        # A piece a few rows above its place is dropped; closer, gravity might lock
        # it before the key comes, which would then drop the next one.
        if bottom - row >= 3:
            self.machine.send_key("spc")
        return self.well.lock(self.piece, rot, bottom, col)


def test_tetris_played_with_the_keyboard(machines):
    machine = started(machines, BASE)
    pointer = Pointer(machine)
    screen = open_game(machine, pointer, "app_tetris", TETRIS, "Tetris")
    assert status(screen) == score_text(0, 0)
    game = Game(machine)
    assert game.next_piece("the first piece")

    # The player turns and slides each piece over the best place, then drops it.
    removed = 0
    for n in range(40):
        removed += game.place(*plan(game.well, game.piece, game.row))
        assert game.next_piece(f"piece {n + 2}")
        if removed >= 2:
            break
    assert removed >= 2, "the player removed too few rows"
    score = game.well.score

    # P pauses: nothing falls, and the keys do nothing until P again.
    machine.send_key("p")
    paused = settled(machine, lambda s: status(s) == score_text(score, 0, True), "the pause")
    machine.send_key("left")
    machine.send_key("spc")
    screen = settled(machine, lambda s: rows(s) == rows(paused), "the paused well", quiet=1.0)
    assert rows(screen) == rows(paused)

    # Closed and opened again: the same well, still paused, until P.
    close_game(machine, pointer, TETRIS)
    open_game(machine, pointer, "app_tetris", TETRIS, "Tetris")
    settled(machine, lambda s: rows(s) == rows(paused) and status(s) == score_text(score, 0, True),
            "the game as it was")
    machine.send_key("p")
    settled(machine, lambda s: rows(s) != rows(paused) and status(s) == score_text(score, 0),
            "the piece falling again")

    # Dropped where they appear, the pieces pile up until one does not fit.
    game.place(0, SPAWN_COL)
    while game.next_piece("the next piece on the pile"):
        game.place(0, SPAWN_COL)
    final = game.well.score
    screen = settled(machine, lambda s: status(s) == f"Game Over!  Score: {final}  Best: {final}",
                     "the end of the game")
    assert rows(screen) == game.well.rows(), "the piece that did not fit is not drawn"

    # Any key starts a new game, P as well; the best score stays.
    machine.send_key("p")
    game.well, game.best = Well(), final
    settled(machine, lambda s: status(s) == score_text(0, final)
            and find_piece(game.well, rows(s)) is not None, "a new game")
