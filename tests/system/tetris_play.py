"""Tetris as the game plays it, for a test that plays through the keyboard: the pieces
and their turns, the well with its locked cells, the rows that go, the score, and a
plain player that picks where each piece goes from what lies in the well."""

COLS, ROWS = 10, 20
SPAWN_COL = 4

# Bit 15 - (4 * row + column) of each rotation's 4 x 4 block marks a cell.
PIECES = [
    [0x4444, 0x0F00, 0x4444, 0x0F00],
    [0x44C0, 0x8E00, 0x6440, 0x0E20],
    [0x4460, 0x0E80, 0xC440, 0x2E00],
    [0x0CC0, 0x0CC0, 0x0CC0, 0x0CC0],
    [0x06C0, 0x4620, 0x06C0, 0x4620],
    [0x4E00, 0x4640, 0x0E40, 0x4C40],
    [0x0C60, 0x2640, 0x0C60, 0x2640],
]


def cells(piece, rot, row, col):
    mask = PIECES[piece][rot]
    return [(row + i // 4, col + i % 4) for i in range(16) if mask & (0x8000 >> i)]


class Well:
    """The locked cells (a set of (row, col)) and the score."""

    def __init__(self):
        self.filled, self.score = set(), 0

    def fits(self, piece, rot, row, col):
        return all(0 <= r < ROWS and 0 <= c < COLS and (r, c) not in self.filled
                   for r, c in cells(piece, rot, row, col))

    def drop_row(self, piece, rot, row, col):
        while self.fits(piece, rot, row + 1, col):
            row += 1
        return row

    def lock(self, piece, rot, row, col):
        """The piece joins the well; full rows go, from the bottom up. Returns how many."""
        self.filled |= set(cells(piece, rot, row, col))
        self.score += 5
        removed = 0
        row = ROWS - 1
        while row >= 0:
            if all((row, c) in self.filled for c in range(COLS)):
                self.filled = {(r + 1 if r < row else r, c) for r, c in self.filled if r != row}
                self.score += 20
                removed += 1
            else:
                row -= 1
        return removed

    def rows(self, piece=None):
        """The well as text, '#' filled, with the falling piece (piece, rot, row, col)."""
        shown = set(self.filled) | (set(cells(*piece)) if piece else set())
        return ["".join("#" if (r, c) in shown else "." for c in range(COLS)) for r in range(ROWS)]

    def copy(self):
        other = Well()
        other.filled, other.score = set(self.filled), self.score
        return other


def find_piece(well, shown):
    """The falling piece in rotation 0 at the spawn column as the screen rows show it
    over the well: (piece, row), or None."""
    extra = {(r, c) for r in range(ROWS) for c in range(COLS)
             if shown[r][c] == "#" and (r, c) not in well.filled}
    for piece in range(len(PIECES)):
        for row in range(ROWS):
            if set(cells(piece, 0, row, SPAWN_COL)) == extra:
                return piece, row
    return None


def row_of(well, shown, piece, rot, col):
    """The row at which the screen shows the piece in that rotation and column over the
    well, or None."""
    extra = {(r, c) for r in range(ROWS) for c in range(COLS)
             if shown[r][c] == "#" and (r, c) not in well.filled}
    return next((row for row in range(-3, ROWS) if set(cells(piece, rot, row, col)) == extra),
                None)


def plan(well, piece, row):
    """The plain player: the turns and the column of the drop that removes the most
    rows, then leaves the fewest holes, then the lowest stack. Only placements reached
    by turning where the piece is and then sliding along its row count."""
    best = None
    for turns in range(4):
        rot = turns % 4
        if not all(well.fits(piece, t, r, SPAWN_COL) for t in range(rot + 1) for r in (row, row + 1)):
            continue  # turned a row lower than now, in case gravity comes first
        for col in range(-3, COLS):
            step = 1 if col > SPAWN_COL else -1
            path = range(SPAWN_COL, col + step, step)
            if not all(well.fits(piece, rot, row + 1, c) and well.fits(piece, rot, row, c)
                       for c in path):
                continue
            trial = well.copy()
            removed = trial.lock(piece, rot, trial.drop_row(piece, rot, row + 1, col), col)
            heights = [min([r for r, c in trial.filled if c == k], default=ROWS)
                       for k in range(COLS)]
            holes = sum(1 for k in range(COLS) for r in range(heights[k], ROWS)
                        if (r, k) not in trial.filled)
            bumps = sum(abs(heights[k] - heights[k + 1]) for k in range(COLS - 1))
            score = (removed, -holes, min(heights), -bumps)
            if best is None or score > best[0]:
                best = (score, turns, col)
    return best[1], best[2]
