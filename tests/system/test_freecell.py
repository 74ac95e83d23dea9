"""FreeCell opened from the launcher: the dealt layout, a selection kept across closing and
reopening the window, and a whole deal won with the mouse, every click checked against a
model of the rules: what is picked up, where cards may go and how many at once, the
texts of rejected moves, and the cards that climb to the foundations by themselves, one
at a time and seven ticks apart. Cards and texts are read back from the screen."""

import time
from datetime import datetime

from harness import vostil
from harness.desktop import (AMBER, BLACK, GREY, Pointer, framed_at, open_app, pointer_at, settled,
                             title_bar)
import cards
from cards import (DARK, FONT_8X8, RED, SUITS, WHITE, clock_seeds, glyph_at, name, status_line,
                   text_at)
from freecell_play import Table, follows, run_length, solve

FREECELL = (190, 141, 356, 293)  # centred in the desktop area {0, 0, 736, 576}
CARD_W, CARD_H = 38, 45
CELLS = [(8 + 42 * i, 32) for i in range(4)]  # window-local, as are the rest
FOUNDATIONS = [(184 + 42 * i, 32) for i in range(4)]
COLUMNS = [(12 + 42 * i, 85) for i in range(8)]
COLUMN_AREA = 200
MAX_STEP = 11
PARKED = (376, 60)  # right of the window, over the desktop
TICK_MS = 10


def at(place):
    return FREECELL[0] + place[0], FREECELL[1] + place[1]


def place_of(pile):
    kind, i = pile
    return {"cell": CELLS, "found": FOUNDATIONS, "column": COLUMNS}[kind][i]


def step(length):
    """The rows between a column's cards: 11, less once they would overrun the area."""
    if length <= 1:
        return MAX_STEP
    return min(MAX_STEP, max((COLUMN_AREA - CARD_H) // (length - 1), 1))


def card_at(screen, x, y):
    return cards.card_at(screen, x, y, CARD_W, CARD_H)


def strip_at(screen, x, y):
    """The visible strip of a column card: its rank and small suit, "*" when picked up."""
    for ink, fill, mark in ((RED, WHITE, ""), (BLACK, WHITE, ""), (BLACK, DARK, "*")):
        shown = glyph_at(screen, x + 3, y + 2, FONT_8X8, ink, fill)
        symbol = glyph_at(screen, x + CARD_W - 11, y + 2, FONT_8X8, ink, fill)
        if shown is not None and symbol in SUITS:
            return ("10" if shown == ord("1") else chr(shown)) + SUITS[symbol] + mark
    return None


# --- The table on the screen and in the model -----------------------------------------

def column_view(screen, k, length):
    """A column's cards bottom first, as far as its strips are tall enough to read: a
    closed-up column shows its strips' top edges and its top card."""
    x, y = at(COLUMNS[k])
    if length == 0:
        return [card_at(screen, x, y)]
    s = step(length)
    shown = []
    for i in range(length - 1):
        if s >= 10:
            shown.append(strip_at(screen, x, y + i * s))
        else:
            shown.append("edge" if screen.colors(x, y + i * s, CARD_W, 1) == {BLACK} else None)
    return shown + [card_at(screen, x, y + (length - 1) * s)]


def expected_column(table, k, picked):
    cards_ = table.columns[k]
    if not cards_:
        return ["--"]
    s = step(len(cards_))
    shown = [name(c) + ("*" if i >= len(cards_) - picked else "") for i, c in enumerate(cards_)]
    if s < 10:
        shown[:-1] = ["edge"] * (len(cards_) - 1)
    return shown


def picked_in(table, pile, highlighted):
    """How many cards of the pile show picked up: the selection, or the card about to go
    up by itself."""
    if table.selection and table.selection[0] == pile:
        return table.selection[1]
    return 1 if highlighted == pile else 0


def expected_view(table, highlighted=None, whole=True):
    view = {}
    for kind, places in (("cell", CELLS), ("found", FOUNDATIONS)):
        for i in range(4):
            pile = (kind, i)
            top = table.cards(pile)
            view[pile] = name(top[-1]) + "*" * picked_in(table, pile, highlighted) if top else "--"
    for k in range(8):
        column = expected_column(table, k, picked_in(table, ("column", k), highlighted))
        view[("column", k)] = column if whole else column[-1]
    if whole:
        view["status"] = table.status
    return view


def screen_view(screen, table, whole=True):
    view = {}
    for kind, places in (("cell", CELLS), ("found", FOUNDATIONS)):
        for i, place in enumerate(places):
            view[(kind, i)] = card_at(screen, *at(place))
    for k in range(8):
        length = len(table.columns[k])
        if whole:
            view[("column", k)] = column_view(screen, k, length)
        else:
            x, y = at(COLUMNS[k])
            view[("column", k)] = card_at(screen, x, y + max(length - 1, 0) * step(length))
    if whole:
        view["status"] = status_line(screen)
    return view


# --- Opening the game ------------------------------------------------------------------

def open_freecell(machine, pointer):
    open_app(machine, pointer, "app_freecell")
    return settled(machine, lambda s: framed_at(s, FREECELL) and title_bar(s, FREECELL) == AMBER
                   and card_at(s, *at(CELLS[0])) == "--", "FreeCell, active, with its cells")


def dealt_table(screen, base):
    """The deal on the screen, from the seeds of base's minute."""
    for seed in clock_seeds(base):
        table = Table(seed)
        if screen_view(screen, table) == expected_view(table):
            return seed, table
    raise AssertionError("no deal of that minute is on the screen")


def test_freecell_from_the_launcher_and_reopened(booted):
    booted.wait_for_screen(lambda s: pointer_at(s, 400, 300) and s.pixel(745, 9) == GREY,
                           "the launcher and the pointer")
    pointer = Pointer(booted)
    screen = open_freecell(booted, pointer)
    x0, y0 = FREECELL[:2]
    assert text_at(screen, x0 + 122, y0 + 5, 11, AMBER) == "   FreeCell"

    # Cells and foundations empty; 52 different cards face up, 7, 7, 7, 7, 6, 6, 6, 6.
    dealt = [column_view(screen, k, 7 if k < 4 else 6) for k in range(8)]
    assert [card_at(screen, *at(p)) for p in CELLS + FOUNDATIONS] == ["--"] * 8
    names = [c for column in dealt for c in column]
    assert None not in names and len(set(names)) == 52, dealt
    x, y = at(COLUMNS[4])
    assert screen.colors(x, y + 5 * MAX_STEP + CARD_H, CARD_W, 200 - 5 * MAX_STEP - CARD_H) == {GREY}
    assert status_line(screen) == "Remaining: 52  \xb3  R: Restart"

    # Pick up column 0's top card, close the window, open it again: the card is still
    # picked up, and the whole window is as it was.
    x, y = at(COLUMNS[0])
    pointer.click(x + 17, y + 6 * MAX_STEP + 20)
    pointer.move_to(*at(PARKED))
    picked = dealt[0][-1] + "*"
    screen = settled(booted, lambda s: column_view(s, 0, 7)[-1] == picked, "the top card picked up")
    rows = [screen.data[((y0 + r) * 800 + x0) * 3:((y0 + r) * 800 + x0 + FREECELL[2]) * 3]
            for r in range(FREECELL[3])]
    pointer.click(x0 + FREECELL[2] - 12, y0 + 12)
    booted.wait_for_screen(lambda s: not framed_at(s, FREECELL), "FreeCell closed")
    open_freecell(booted, pointer)
    pointer.move_to(*at(PARKED))

    def as_left(s):
        return all(s.data[((y0 + r) * 800 + x0) * 3:((y0 + r) * 800 + x0 + FREECELL[2]) * 3]
                   == rows[r] for r in range(FREECELL[3]))

    settled(booted, as_left, "FreeCell as it was left")


# --- A whole deal ----------------------------------------------------------------------

# The deal follows the clock read at start-up. From this time, the deals of the first
# seven seconds (start-up takes well under one) are all deals the solver wins.
WON_BASE = datetime(2027, 1, 1, 4, 42)
AUTO_MOVE_TICKS = 7  # from one card going up by itself to the next
HIGHLIGHT_TICKS = 2  # from its scheduling until it shows picked up


class Player:
    """Clicks through the mouse what the model is told, and waits for the screen to show
    the model's table after each click."""

    def __init__(self, machine, pointer, table):
        self.machine, self.pointer, self.table = machine, pointer, table
        self.msecs = vostil.symbol(vostil.KERNEL_ELF, "timer_msecs").addr
        self.tried = set()  # the kinds of rejected moves made so far
        self.series = []  # the samples of each series of cards that went up by themselves
        self.moves = 0

    # The mouse

    def _point(self, pile, index=None):
        """Where to click a pile: a column's card at `index` on its strip, else the middle
        of the top card."""
        x, y = at(place_of(pile))
        cards_ = self.table.cards(pile)
        if pile[0] == "column" and len(cards_) > 1:
            s = step(len(cards_))
            if index is not None and index < len(cards_) - 1:
                return x + 17, y + index * s + s // 2
            y += (len(cards_) - 1) * s
        return x + 17, y + 20

    def click(self, pile, index=None, button="left"):
        self.pointer.move_to(*self._point(pile, index))
        if button == "left":
            moved = self.table.click(pile, index)
        else:
            moved = self.table.alt_click(pile)
        self.machine.mouse_button(button)
        if moved and len(self.table.climbed) > 1 and pile[0] != "found":
            self.watch_climbs()
        self.pointer.move_to(*at(PARKED))
        settled(self.machine, lambda s: screen_view(s, self.table) == expected_view(self.table),
                f"the table after a click on {pile}")
        return moved

    # The moves of a winning line, and rejected moves on the way

    def make(self, move):
        src, count, dst = move
        self.moves += 1
        if dst[0] == "found" and self.moves % 2:
            self.click(src, button="right")
            return
        self.click(src, len(self.table.cards(src)) - count)
        assert self.table.selection == (src, count)
        if dst[0] == "found":
            dst = ("found", self.moves // 2 % 4)  # any foundation sends the card to its own
        self.click(dst)

    def try_rejected(self):
        """One rejected move of each kind, where the table offers it; the model says which
        text it leaves."""
        t = self.table
        columns = [("column", k) for k in range(8) if t.columns[k]]
        full = [("cell", i) for i in range(4) if t.cells[i] is not None]
        empty = [("cell", i) for i in range(4) if t.cells[i] is None]
        tries = []
        for src in columns:
            cards_ = t.cards(src)
            run = run_length(cards_)
            if len(cards_) > run:
                tries.append(("sequence", [(src, len(cards_) - run - 1)]))
            if full:
                tries.append(("Cell not empty", [(src, None), (full[0], None)]))
            if run > 1 and empty:
                tries.append(("cell takes one", [(src, len(cards_) - 2), (empty[0], None)]))
            if not t.fits_foundation(cards_[-1]):
                tries.append(("foundation", [(src, None), (("found", 3), None)]))
                tries.append(("secondary", [(src, "right")]))
            for dst in [("column", k) for k in range(8)]:
                target = t.columns[dst[1]]
                for count in range(2, run + 1):
                    fits = not target or follows(cards_[-count], target[-1])
                    if dst != src and fits and count > t.limit(dst) \
                            and t.accepts(src, count, dst) == "Invalid move":
                        tries.append(("limit", [(src, len(cards_) - count), (dst, None)]))
                if target and dst != src and t.accepts(src, 1, dst):
                    tries.append(("column", [(src, None), (dst, None)]))
            tries.append(("deselect", [(src, None), (src, None)]))
        for kind, clicks in tries:
            if kind in self.tried:
                continue
            self.tried.add(kind)
            for pile, index in clicks:
                if index == "right":
                    moved = self.click(pile, button="right")
                else:
                    moved = self.click(pile, index)
                assert not moved, f"{kind}: {clicks} made a move"
            assert self.table.selection is None

    # The cards that go up by themselves

    def timer(self):
        reply = self.machine.hmp(f"xp /1wx {self.msecs:#x}")
        return int(reply.split(":")[1], 16)

    def watch_climbs(self):
        """Samples the screen with the machine stopped, each sample at a known timer
        value, until the last card of the series is up. Stage j is the table after j of
        its cards went up; each sample also says whether the card to go next shows
        picked up (None where the pointer covers it)."""
        table = self.table
        founds = list(table.landed)
        stages = [tuple(founds)]
        for _, card in table.climbed:
            founds[cards.suit(card)] += 1
            stages.append(tuple(founds))
        samples = []
        deadline = time.monotonic() + vostil.BOOT_TIMEOUT
        while time.monotonic() < deadline:
            self.machine.qmp.command("stop")
            try:
                screen = self.machine.screen()
                msecs = self.timer()
            finally:
                self.machine.qmp.command("cont")
            shown = [card_at(screen, *at(place)) for place in FOUNDATIONS]
            founds = tuple(-1 if c == "--" else cards.RANKS.index(c[:-1]) if c else None
                           for c in shown)
            if None in founds:
                continue  # the move itself not yet on the screen, or a frame in the making
            assert founds in stages, f"foundations {shown} are no stage of {stages}"
            j = stages.index(founds)
            highlighted = None
            if j < len(table.climbed):
                pile = table.climbed[j][0]
                top = self.pending_top(screen, pile, table, j)
                highlighted = None if top is None else top.endswith("*")
            samples.append((msecs, j, highlighted))
            if j == len(stages) - 1:
                break
        self.series.append(samples)
        check_pacing(samples, len(stages) - 1)

    def pending_top(self, screen, pile, table, j):
        """The card on top of the pile that goes up next at stage j, as the screen shows
        it, or None."""
        x, y = at(place_of(pile))
        if pile[0] == "column":
            # The column holds its final cards plus those still to go up from it.
            length = len(table.columns[pile[1]]) + [p for p, _ in table.climbed[j:]].count(pile)
            y += max(length - 1, 0) * step(length)
        return card_at(screen, x, y)


def check_pacing(samples, climbs):
    """Each card of a series goes up AUTO_MOVE_TICKS after the one before, and shows
    picked up from HIGHLIGHT_TICKS after the one before. A sample's screen may be one
    tick behind its timer value."""
    tick = TICK_MS
    # When stage j began: after the last sample before it, at or before the first in it.
    lo, hi = {}, {}
    for (t0, j0, _), (t1, j1, _) in zip(samples, samples[1:]):
        assert j1 >= j0, f"the foundations went back: {samples}"
        for j in range(j0 + 1, j1 + 1):
            lo[j], hi[j] = t0 - tick, t1
    assert samples[-1][1] == climbs
    # Every pair of cards of the series, so that a long series pins the pace down.
    for i in lo:
        for j in lo:
            if i < j:
                gap = (j - i) * AUTO_MOVE_TICKS * tick
                assert lo[j] - hi[i] <= gap <= hi[j] - lo[i], \
                    f"card {j} went up outside {gap} ms after card {i}: {samples}"
    for t, j, highlighted in samples:
        if j in lo and highlighted is not None:
            shown_from = HIGHLIGHT_TICKS * tick
            if highlighted:
                assert t - lo[j] >= shown_from - tick, f"picked up too early at {t}: {samples}"
            else:
                assert t - hi[j] < shown_from + tick, f"not picked up at {t}: {samples}"


def test_a_whole_deal_won_with_the_mouse(machines):
    machine = machines(iso=vostil.ISO,
                       extra_args=["-rtc", f"base={WON_BASE.isoformat()},clock=vm"])
    machine.wait_for_line(vostil.KERNEL_LOCATION)
    machine.wait_for_screen(lambda s: pointer_at(s, 400, 300) and s.pixel(745, 9) == GREY,
                            "the launcher and the pointer")
    pointer = Pointer(machine)
    open_freecell(machine, pointer)
    pointer.move_to(*at(PARKED))
    screen = settled(machine, lambda s: status_line(s) == "Remaining: 52  \xb3  R: Restart",
                     "the dealt table")
    seed, table = dealt_table(screen, WON_BASE)
    assert seed >> 24 < 7, f"start-up took until second {seed >> 24}"
    line = solve(table)
    assert line, "the solver found no winning line"

    player = Player(machine, pointer, table)
    for move in line:
        player.try_rejected()
        player.make(move)
    assert table.won()
    screen = settled(machine, lambda s: screen_view(s, table) == expected_view(table), "the won game")
    assert [card_at(screen, *at(place)) for place in FOUNDATIONS] == ["KH", "KD", "KC", "KS"]
    assert status_line(screen) == "You won! Press R to restart"
    assert player.tried == {"sequence", "Cell not empty", "cell takes one", "foundation",
                            "secondary", "limit", "column", "deselect"}
    # Long series of cards going up by themselves were seen, one card at a time.
    assert max(len({j for _, j, _ in samples}) for samples in player.series) >= 5
