"""Mahjong as the game plays it, for a test that plays a whole game through the mouse:
the four layers of the starting position, the deal and the shuffle from the system's
generator, the rule that says which tiles are free, the count of pairs that can be
taken, and a plain player that picks the pair it takes from what lies on the board.

A cell is (layer, row, column), layer 0 at the bottom; a kind is 1 to 36."""

from generator import Xorshift

LAYERS, ROWS, COLS = 4, 8, 14

# The columns each row of each layer holds, inclusive; None for an empty row.
RANGES = [
    [(3, 10), (2, 11), (1, 12), (0, 13), (0, 13), (1, 12), (2, 11), (3, 10)],
    [None, (4, 9), (3, 10), (3, 10), (3, 10), (3, 10), (4, 9), None],
    [None, None, None, (5, 8), (5, 8), None, None, None],
    [None, None, None, (6, 7), (6, 7), None, None, None],
]

LAYOUT = [(layer, row, col) for layer in range(LAYERS) for row in range(ROWS)
          for col in range(COLS)
          if RANGES[layer][row] and RANGES[layer][row][0] <= col <= RANGES[layer][row][1]]


class Board:
    """The tiles on the board and the generator that shuffles them, as the game keeps
    them: a deal, then the player's pairs and shuffles."""

    def __init__(self, seed):
        self.rand = Xorshift(seed)
        self.deal()

    def deal(self):
        """A new game (R): the kinds in order four by four, then shuffled."""
        self.tiles = {cell: k // 4 + 1 for k, cell in enumerate(LAYOUT)}
        self.pairs = 72
        self.shuffle()

    def shuffle(self):
        """The kinds change places over the cells that hold tiles, in cell order."""
        cells = sorted(self.tiles)
        kinds = [self.tiles[c] for c in cells]
        for n in range(len(kinds), 1, -1):
            j = self.rand.next() % n
            kinds[n - 1], kinds[j] = kinds[j], kinds[n - 1]
        self.tiles = dict(zip(cells, kinds))

    def top(self, row, col):
        """The highest tile of a stack, or None."""
        return next(((layer, row, col) for layer in range(LAYERS - 1, -1, -1)
                     if (layer, row, col) in self.tiles), None)

    def free(self, cell):
        layer, row, col = cell
        if self.top(row, col) != cell:
            return False
        if col in (0, COLS - 1):
            return True
        return (layer, row, col - 1) not in self.tiles or (layer, row, col + 1) not in self.tiles

    def free_tiles(self):
        return [cell for cell in sorted(self.tiles) if self.free(cell)]

    def moves(self):
        count = {}
        for cell in self.free_tiles():
            count[self.tiles[cell]] = count.get(self.tiles[cell], 0) + 1
        return sum(n // 2 for n in count.values())

    def take(self, a, b):
        assert a != b and self.free(a) and self.free(b) and self.tiles[a] == self.tiles[b]
        del self.tiles[a], self.tiles[b]
        self.pairs -= 1

    def won(self):
        return not self.tiles

    def status(self):
        if self.won():
            return "You Won! Press R to play again"
        return f"Pairs: {self.pairs}  Moves: {self.moves()}  |  S: Shuffle  R: Restart"


def next_pair(board):
    """The plain player's choice: of the free pairs, the one highest up, the first in
    cell order from the top layer down among equals; None when no pair is free."""
    by_kind = {}
    for cell in sorted(board.free_tiles(), key=lambda c: (-c[0], c[1], c[2])):
        by_kind.setdefault(board.tiles[cell], []).append(cell)
    best = None
    for cells in by_kind.values():
        if len(cells) >= 2 and (best is None or cells[0][0] + cells[1][0] > best[0][0] + best[1][0]):
            best = cells[:2]
    return best


def play(board, take, shuffle, max_shuffles=20):
    """Plays to the end (True) or until shuffling stops helping (False), calling
    `take(a, b)` with each pair and `shuffle()` for each S before the board takes it."""
    shuffles = 0
    while not board.won():
        pair = next_pair(board)
        if pair is None:
            shuffles += 1
            if shuffles > max_shuffles:
                return False
            shuffle()
            board.shuffle()
            continue
        take(*pair)
        board.take(*pair)
    return True
