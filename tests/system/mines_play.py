"""Mines as the game plays it, for a test that plays through the mouse: the mines a
first reveal lays with the system's generator, the opening of empty regions, flags,
and what each cell shows."""

from generator import Xorshift

COLS, ROWS, MINES = 18, 11, 32


def neighbours(col, row):
    for r in range(row - 1, row + 2):
        for c in range(col - 1, col + 2):
            if (c, r) != (col, row) and 0 <= c < COLS and 0 <= r < ROWS:
                yield c, r


class Board:
    """One game: mines, revealed cells and flags. `rand` is the generator the games
    draw from, shared by the games that follow each other."""

    def __init__(self, rand):
        self.rand = rand
        self.mines, self.revealed, self.flags = set(), set(), set()

    def new_game(self):
        self.mines, self.revealed, self.flags = set(), set(), set()

    def count(self, col, row):
        return sum((c, r) in self.mines for c, r in neighbours(col, row))

    def lost(self):
        return bool(self.mines & self.revealed)

    def won(self):
        return not self.lost() and len(self.revealed) == COLS * ROWS - MINES

    def toggle_flag(self, cell):
        if cell not in self.revealed:
            self.flags ^= {cell}

    def reveal(self, cell):
        """A primary click on a hidden, unflagged cell during play."""
        if not self.revealed:
            while len(self.mines) < MINES:
                c, r = self.rand.next() % COLS, self.rand.next() % ROWS
                if (c, r) != cell:
                    self.mines.add((c, r))
        if cell in self.mines:
            self.revealed |= self.mines
            self.flags -= self.mines
            return
        todo = [cell]
        while todo:
            c, r = todo.pop()
            self.revealed.add((c, r))
            if self.count(c, r) == 0:
                todo += [n for n in neighbours(c, r)
                         if n not in self.revealed and n not in self.flags]
        if self.won():
            self.flags |= self.mines

    def look(self, col, row):
        """'#' hidden, 'F' flag, '*' mine, '.' empty, '1' to '8' a count."""
        cell = (col, row)
        if cell in self.flags:
            return "F"
        if cell not in self.revealed:
            return "#"
        if cell in self.mines:
            return "*"
        n = self.count(col, row)
        return str(n) if n else "."

    def view(self):
        return ["".join(self.look(c, r) for c in range(COLS)) for r in range(ROWS)]

    def status(self):
        if self.lost():
            return "Game Over! Press any cell to start a new game"
        if self.won():
            return "You Win! Press any cell to start a new game"
        return f"Remaining mines: {max(MINES - len(self.flags), 0)}"

    def safe_clicks(self):
        """The hidden safe cells a player who knows the mines clicks, openings first."""
        hidden = [(c, r) for r in range(ROWS) for c in range(COLS)
                  if (c, r) not in self.mines and (c, r) not in self.revealed]
        return sorted(hidden, key=lambda cell: self.count(*cell) != 0)


def board_for_seed(seed):
    return Board(Xorshift(seed))
