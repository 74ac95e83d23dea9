"""Klondike as the game plays it, for a test that plays a whole game through the mouse:
the deal from a seed, the moves a click makes, the cards that climb to the foundations by
themselves, and a plain player that picks its next action from what lies on the table.
Cards are numbered as in cards.py."""

from dataclasses import dataclass, field

from cards import KING, color, fits_foundation, rank, safe, shuffled_deck, suit


@dataclass
class Column:
    cards: list = field(default_factory=list)
    covered: int = 0  # how many of the cards, from the bottom, lie face down


class Table:
    """The piles after a deal, changed by the player's actions as the game changes them.
    Every action leaves the table as the screen shows it once nothing moves by itself."""

    def __init__(self, seed):
        deck = shuffled_deck(seed)
        self.columns, self.foundations, self.waste = [], [-1] * 4, []
        for k in range(7):
            start = k * (k + 1) // 2
            self.columns.append(Column(deck[start:start + k + 1], k))
        self.stock = deck[28:]  # the last one is the first turned

    def faces(self):
        """The face-up card of each column, as dealt."""
        return [c.cards[-1] for c in self.columns]

    def won(self):
        return self.foundations == [KING] * 4

    def remaining(self):
        return len(self.stock) + len(self.waste) + sum(len(c.cards) for c in self.columns)

    # What a click does

    def turn_stock(self):
        if self.stock:
            self.waste.append(self.stock.pop())
        else:
            self.stock, self.waste = self.waste[::-1], []
        self._climb()

    def fits_foundation(self, card):
        return fits_foundation(self.foundations, card)

    def fits_column(self, card, column):
        if not column.cards:
            return rank(card) == KING
        top = column.cards[-1]
        return rank(card) + 1 == rank(top) and color(card) != color(top)

    def to_foundation(self, pile):
        """pile: "waste" or a column's number."""
        cards = self._cards(pile)
        assert cards and self.fits_foundation(cards[-1])
        self._put_up(pile)
        self._climb()

    def to_column(self, pile, index, target):
        """Moves the cards of `pile` from `index` up onto column `target`."""
        cards = self._cards(pile)
        assert self.fits_column(cards[index], self.columns[target])
        self.columns[target].cards += cards[index:]
        del cards[index:]
        self._turn_up(pile)
        self._climb()

    def _cards(self, pile):
        return self.waste if pile == "waste" else self.columns[pile].cards

    def _turn_up(self, pile):
        """A column turns up the card a move laid bare."""
        if pile != "waste":
            column = self.columns[pile]
            column.covered = min(column.covered, max(len(column.cards) - 1, 0))

    def _put_up(self, pile):
        cards = self._cards(pile)
        self.foundations[suit(cards[-1])] += 1
        cards.pop()
        self._turn_up(pile)

    # The cards that go up by themselves, the waste's before the columns', one at a
    # time: an ace or a two, or a card that neither of the other colour's foundations
    # could still want below it.

    def _safe(self, card):
        return safe(self.foundations, card)

    def _climb(self):
        while not self.won():
            piles = ["waste", *range(len(self.columns))]
            source = next((p for p in piles if self._cards(p) and self._safe(self._cards(p)[-1])),
                          None)
            if source is None:
                return
            self._put_up(source)


def next_action(table, idle_turns):
    """The plain player's choice: a card to its foundation, a column's whole face-up
    part where that lays a hidden card bare, the waste's card onto a column, else the
    stock. Returns ("found", pile), ("column", pile, index, target), ("stock",) or None
    once turning the stock round has stopped helping."""
    if table.waste and table.fits_foundation(table.waste[-1]):
        return ("found", "waste")
    for k, column in enumerate(table.columns):
        if column.cards and table.fits_foundation(column.cards[-1]):
            return ("found", k)
    for k, column in enumerate(table.columns):
        if not column.cards:
            continue
        first = column.covered
        if first == 0 and rank(column.cards[0]) == KING:
            continue  # a king already at the bottom
        for d, target in enumerate(table.columns):
            if d != k and table.fits_column(column.cards[first], target) \
                    and not (first == 0 and not target.cards):
                return ("column", k, first, d)
    if table.waste:
        for d, target in enumerate(table.columns):
            if table.fits_column(table.waste[-1], target):
                return ("column", "waste", len(table.waste) - 1, d)
    cycle = len(table.stock) + len(table.waste)
    if cycle == 0 or idle_turns > cycle:
        return None
    return ("stock",)


def play(table, act, limit=2000):
    """Plays until the game is won (True) or the player is stuck (False), calling
    `act` with each action before the table takes it."""
    idle_turns = 0
    for _ in range(limit):
        if table.won():
            return True
        action = next_action(table, idle_turns)
        if action is None:
            return False
        act(action)
        if action[0] == "stock":
            idle_turns += 1
            table.turn_stock()
        else:
            idle_turns = 0
            if action[0] == "found":
                table.to_foundation(action[1])
            else:
                table.to_column(*action[1:])
    return table.won()
