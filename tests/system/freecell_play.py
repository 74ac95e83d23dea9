"""FreeCell as the game plays it, for a test that plays a whole deal through the mouse:
the deal from a seed, what each click does (picking up, dropping, moving, rejecting with
its status text), the cards that then climb to the foundations by themselves, and a
solver that finds a winning line for a deal.

Piles are named as tuples: ("cell", i), ("found", i), ("column", i)."""

import heapq

from cards import KING, color, fits_foundation, rank, safe, shuffled_deck, suit

IDLE, WON = "idle", "won"
WIN_TEXT = "You won! Press R to restart"


def follows(card, target):
    """The card may lie on the target in a run: one rank lower, the other colour."""
    return rank(card) + 1 == rank(target) and color(card) != color(target)


def run_length(cards):
    """The cards at the top that form a run, counted from the top down."""
    if not cards:
        return 0
    n = 1
    while n < len(cards) and follows(cards[-n], cards[-n - 1]):
        n += 1
    return n


class Table:
    """The piles, changed by each click as the game changes them; `selection` is the
    pile and count picked up, `status` the status line the click leaves, `climbed` the
    cards that went up by themselves after the last move, in their order, as (source
    pile, card), and `landed` the foundations as the move left them before that."""

    def __init__(self, seed=None, columns=None):
        if columns is None:
            deck = shuffled_deck(seed)
            columns = [deck[k::8] for k in range(8)]
        self.columns = [list(c) for c in columns]
        self.cells = [None] * 4
        self.foundations = [-1] * 4  # the rank on top, by suit
        self.selection = None
        self.climbed = []
        self.state = IDLE
        self.status = self.remaining_text()

    def copy(self):
        other = Table(columns=self.columns)
        other.cells, other.foundations = list(self.cells), list(self.foundations)
        other.state = self.state
        return other

    # What the screen shows

    def cards(self, pile):
        kind, i = pile
        if kind == "column":
            return self.columns[i]
        if kind == "cell":
            return [self.cells[i]] if self.cells[i] is not None else []
        return [i * 13 + self.foundations[i]] if self.foundations[i] >= 0 else []

    def remaining(self):
        return sum(c is not None for c in self.cells) + sum(len(c) for c in self.columns)

    def remaining_text(self):
        return f"Remaining: {self.remaining()}  \xb3  R: Restart"

    def won(self):
        return self.foundations == [KING] * 4

    # The rules

    def limit(self, target):
        """How many cards may move at once onto the target pile."""
        cells = sum(c is None for c in self.cells)
        columns = sum(not c for k, c in enumerate(self.columns) if ("column", k) != target)
        return (cells + 1) * (columns + 1)

    def fits_foundation(self, card):
        return fits_foundation(self.foundations, card)

    def safe(self, card):
        return safe(self.foundations, card)

    def accepts(self, src, count, dst):
        """None when the move is legal, else the text the game shows."""
        cards = self.cards(src)
        kind = dst[0]
        if kind == "found":
            ok = count == 1 and self.fits_foundation(cards[-1])
            return None if ok else "Invalid move"
        if kind == "cell":
            if count != 1:
                return "Invalid move"
            return "Cell not empty" if self.cells[dst[1]] is not None else None
        target = self.columns[dst[1]]
        low = cards[-count]
        if src[0] == "column" and (count > run_length(cards) or count > self.limit(dst)):
            return "Invalid move"
        if target and not follows(low, target[-1]):
            return "Invalid move"
        return None

    # The player's clicks

    def click(self, pile, index=None):
        """A click on a pile; index: the column card under the pointer (its top if
        None). Returns True when a move was made."""
        if self.state != IDLE:
            return False
        cards = self.cards(pile)
        if self.selection is None:
            if pile[0] == "found" or not cards:
                return False
            count = len(cards) - (len(cards) - 1 if index is None else index)
            if run_length(cards) < count:
                self.status = "Invalid sequence"
            else:
                self.selection = (pile, count)
                self.status = self.remaining_text()
            return False
        src, count = self.selection
        self.selection = None
        if src == pile:
            self.status = self.remaining_text()
            return False
        return self._request(src, count, pile)

    def alt_click(self, pile):
        """The secondary button: the top card to its own foundation."""
        if self.state != IDLE or pile[0] == "found" or not self.cards(pile):
            return False
        self.selection = None
        return self._request(pile, 1, ("found", 0))

    def _request(self, src, count, dst):
        message = self.accepts(src, count, dst)
        if message:
            self.status = message
            return False
        self.move(src, count, dst)
        self.landed = list(self.foundations)
        self.climbed = self._climb()
        self.status = WIN_TEXT if self.won() else self.remaining_text()
        return True

    def move(self, src, count, dst):
        cards = self.cards(src)
        moving = cards[-count:]
        if src[0] == "column":
            del self.columns[src[1]][-count:]
        else:
            self.cells[src[1]] = None
        if dst[0] == "found":
            self.foundations[suit(moving[0])] += 1
        elif dst[0] == "cell":
            self.cells[dst[1]] = moving[0]
        else:
            self.columns[dst[1]] += moving
        if self.won():
            self.state = WON

    def _climb(self):
        """The safe cards, one at a time: the cells' first, then the columns' from the
        left. Returns each card with its source pile."""
        climbed = []
        while self.state != WON:
            piles = [("cell", i) for i in range(4)] + [("column", k) for k in range(8)]
            source = next((p for p in piles if self.cards(p) and self.safe(self.cards(p)[-1])),
                          None)
            if source is None:
                break
            climbed.append((source, self.cards(source)[-1]))
            self.move(source, 1, ("found", 0))
        return climbed


# --- A solver -------------------------------------------------------------------------

def _moves(table):
    """The moves worth trying, as (src, count, dst)."""
    found = []
    sources = [("cell", i) for i in range(4) if table.cells[i] is not None]
    sources += [("column", k) for k in range(8) if table.columns[k]]
    empty_cell = next((("cell", i) for i in range(4) if table.cells[i] is None), None)
    empty_column = next((("column", k) for k in range(8) if not table.columns[k]), None)
    for src in sources:
        cards = table.cards(src)
        if table.fits_foundation(cards[-1]):
            found.append((src, 1, ("found", suit(cards[-1]))))
        run = run_length(cards) if src[0] == "column" else 1
        for k in range(8):
            target = table.columns[k]
            if not target or ("column", k) == src:
                continue
            for count in range(1, run + 1):
                if follows(cards[-count], target[-1]) and count <= table.limit(("column", k)):
                    found.append((src, count, ("column", k)))
        if empty_column and not (src[0] == "column" and run == len(cards)):
            for count in range(1, min(run, table.limit(empty_column)) + 1):
                found.append((src, count, empty_column))
        if empty_cell and src[0] == "column":
            found.append((src, 1, empty_cell))
    return found


def _key(table):
    return (tuple(sorted(tuple(c) for c in table.columns)),
            tuple(sorted(c for c in table.cells if c is not None)), tuple(table.foundations))


def _cost(table):
    """How far from the win: cards still out, and each column card lying above a lower
    card of its suit, which must go up first."""
    cost = 2 * table.remaining()
    for cards in table.columns:
        lowest = [99] * 4
        for card in cards:
            if rank(card) > lowest[suit(card)]:
                cost += 1
            lowest[suit(card)] = min(lowest[suit(card)], rank(card))
        cost += len(cards) - run_length(cards)
    return cost


def solve(table, budget=40000):
    """A line of moves (src, count, dst) that wins from the table, or None. Every move
    is followed by the cards that climb by themselves, as in the game."""
    start = table.copy()
    counter = 0
    frontier = [(_cost(start), counter, start, [])]
    seen = {_key(start)}
    while frontier and counter < budget:
        _, _, node, line = heapq.heappop(frontier)
        for move in _moves(node):
            child = node.copy()
            child.move(*move)
            child._climb()
            key = _key(child)
            if key in seen:
                continue
            seen.add(key)
            if child.won():
                return line + [move]
            counter += 1
            heapq.heappush(frontier, (_cost(child) + len(line) // 2, counter, child,
                                      line + [move]))
    return None
