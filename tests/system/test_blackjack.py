"""Blackjack opened from the launcher and played for rounds with Deal, Hit and Stand
through the mouse, against a model of the rules fed with the same shuffles: the hands
on the table, the dealer's hidden card and its play, the buttons of each state, and the
status line with both scores, the result and the count of games won and lost. Closing
and reopening the window in the middle of a round keeps it as it was. Started while ten
windows are open, it opens nothing and leaves the window manager's error on the status
line."""

from datetime import datetime

from harness import vostil
from harness.desktop import (AMBER, BLACK, GREY, PARK, WHITE, Pointer, bare_desktop, changed_area,
                             framed_at, open_app, pointer_at, settled, title_bar)
import cards
from cards import RANKS, Xorshift, clock_seeds, name, rank, shuffle, status_line, text_at

BLACKJACK = (258, 191, 220, 193)  # centred in the desktop area {0, 0, 736, 576}
CARD_W, CARD_H = 30, 45
DEALER_Y, PLAYER_Y = 34, 100  # window-local, as are the rest
BUTTONS = {"Hit": (40, 155), "Stand": (120, 155), "Deal": (80, 155)}  # each 60 x 28
PARKED = (240, 60)  # right of the window, over the desktop

# The deals follow the clock read at start-up; pinned, so that the rounds are known.
BASE = datetime(2027, 3, 9, 17, 5)
ROUNDS = 12


def at(x, y):
    return BLACKJACK[0] + x, BLACKJACK[1] + y


# --- The rules -------------------------------------------------------------------------

def score(hand):
    """Aces 11 until the total passes 21, then 1 one after another."""
    total = sum(11 if rank(c) == 0 else min(rank(c) + 1, 10) for c in hand)
    aces = sum(rank(c) == 0 for c in hand)
    while total > 21 and aces:
        total, aces = total - 10, aces - 1
    return total


class Game:
    """Blackjack as the game plays it, drawing its shuffles from the same generator."""

    def __init__(self, rand):
        self.rand, self.wins, self.losses = rand, 0, 0
        self.deal()

    def deal(self):
        self.deck = shuffle(self.rand)
        self.player, self.dealer = [self.deck[0], self.deck[2]], [self.deck[1], self.deck[3]]
        self.next, self.over, self.result = 4, False, ""
        naturals = [len(h) == 2 and score(h) == 21 for h in (self.player, self.dealer)]
        if all(naturals):
            self._end("Both Blackjack! Push", 0)
        elif naturals[0]:
            self._end("Blackjack! You win!", 1)
        elif naturals[1]:
            self._end("Dealer Blackjack!", -1)

    def _take(self, hand):
        hand.append(self.deck[self.next])
        self.next += 1

    def _end(self, result, outcome):
        self.over, self.result = True, result
        self.wins += outcome > 0
        self.losses += outcome < 0

    def hit(self):
        if self.over or len(self.player) == 11:
            return
        self._take(self.player)
        if score(self.player) > 21:
            self._end("Bust! You lose", -1)
        elif score(self.player) == 21:
            self.stand()

    def stand(self):
        if self.over:
            return
        while score(self.dealer) <= 16 and len(self.dealer) < 11:
            self._take(self.dealer)
        d, p = score(self.dealer), score(self.player)
        if d > 21:
            self._end("Dealer busts! You win!", 1)
        else:
            self._end("You win!" if d < p else "Dealer wins" if d > p else "Push!",
                      (d < p) - (d > p))

    def status(self):
        p = score(self.player)
        if not self.over:
            return f"Dealer: ?  You:{p:2d}  \xb3  W:{self.wins}  L:{self.losses}"
        return (f"Dealer:{score(self.dealer):2d}  You:{p:2d}  \xb3  {self.result}  \xb3  "
                f"W:{self.wins}  L:{self.losses}")


# --- The screen ------------------------------------------------------------------------

def spacing(n):
    return min(34, 170 // (n - 1)) if n > 1 else 34


def hand_view(screen, y, n):
    """n cards of a hand: whole ones while they lie apart, else the rank in the corner of
    each covered one and the last card whole."""
    shown = []
    for i in range(n):
        x, top = at(10 + i * spacing(n), y)
        if i == n - 1 or spacing(n) >= CARD_W:
            shown.append(cards.card_at(screen, x, top, CARD_W, CARD_H))
        else:
            ranks = [cards.glyph_at(screen, x + 3, top + 2, cards.FONT_8X8, ink, WHITE)
                     for ink in (cards.RED, BLACK)]
            code = next((r for r in ranks if r is not None), None)
            shown.append(None if code is None else "10" if code == ord("1") else chr(code))
    return shown


def expected_hand(hand, hidden=False):
    n = len(hand)
    names = [name(c) for c in hand]
    if hidden:
        names[1:] = ["##"] * (n - 1)
    if spacing(n) < CARD_W:
        names[:-1] = [RANKS[rank(c)] for c in hand[:-1]]
    return names


def buttons(screen):
    """The buttons the row shows, by their labels centred inside their outlines."""
    shown = []
    for label, (x, y) in BUTTONS.items():
        left, top = at(x + 1 + (58 - 8 * len(label)) // 2, y + 1 + (26 - 16) // 2 + 1)
        if text_at(screen, left, top, len(label)) == label:
            shown.append(label)
    return shown


def view(screen, game):
    return {"player": hand_view(screen, PLAYER_Y, len(game.player)),
            "dealer": hand_view(screen, DEALER_Y, len(game.dealer) if game.over else 2),
            "buttons": buttons(screen), "status": status_line(screen)}


def expected(game):
    return {"player": expected_hand(game.player),
            "dealer": expected_hand(game.dealer if game.over else game.dealer[:2],
                                    hidden=not game.over),
            "buttons": ["Deal"] if game.over else ["Hit", "Stand"], "status": game.status()}


# --- The test --------------------------------------------------------------------------

def open_blackjack(machine, pointer):
    open_app(machine, pointer, "app_blackjack")
    pointer.move_to(*at(*PARKED))
    return settled(machine, lambda s: framed_at(s, BLACKJACK) and title_bar(s, BLACKJACK) == AMBER
                   and s.colors(*at(1, 89), 218, 1) == {BLACK}, "Blackjack, active")


def test_rounds_of_blackjack_with_the_mouse(machines):
    machine = machines(iso=vostil.ISO, extra_args=["-rtc", f"base={BASE.isoformat()},clock=vm"])
    machine.wait_for_line(vostil.KERNEL_LOCATION)
    machine.wait_for_screen(lambda s: pointer_at(s, 400, 300) and s.pixel(745, 9) == GREY,
                            "the launcher and the pointer")
    pointer = Pointer(machine)
    screen = open_blackjack(machine, pointer)
    assert text_at(screen, *at(50, 5), 12, AMBER) == "   Blackjack"

    # Which second the first deal was made in, from the cards it shows.
    games = [Game(Xorshift(seed)) for seed in clock_seeds(BASE)]
    dealt = [i for i, g in enumerate(games) if view(screen, g) == expected(g)]
    assert dealt and dealt[0] < 7, f"no deal of the first seconds is on the screen: {dealt}"
    game = games[dealt[0]]

    def press(label):
        x, y = BUTTONS[label]
        pointer.click(*at(x + 30, y + 14))
        pointer.move_to(*at(*PARKED))
        return settled(machine, lambda s: view(s, game) == expected(game),
                       f"the table after {label}")

    results, dealer_drew, reopened = [], False, False
    for round_ in range(ROUNDS):
        # A different nerve each round: hit below 12, 15, 17, 19 or 22 (always).
        limit = [12, 15, 17, 19, 22][round_ % 5]
        while not game.over and score(game.player) < limit:
            game.hit()
            press("Hit")
            if not reopened and not game.over:
                screen = close_and_reopen(machine, pointer)
                assert view(screen, game) == expected(game)
                reopened = True
        if not game.over:
            game.stand()
            dealer_drew |= len(game.dealer) > 2
            press("Stand")
        results.append(game.result)
        if round_ == 0:
            # Where Hit and Stand were, left and right of Deal, is bare table now.
            for x in (45, 175):
                pointer.click(*at(x, 169))
                pointer.move_to(*at(*PARKED))
                settled(machine, lambda s: view(s, game) == expected(game), "nothing changed")
        game.deal()
        press("Deal")
    assert reopened and "Bust! You lose" in results and dealer_drew, results
    assert game.wins and game.losses, results


def close_and_reopen(machine, pointer):
    """Closes the window and opens it again: it must come back exactly as it was."""
    x0, y0, width, height = BLACKJACK
    before = machine.screen()

    def rows(screen):
        return [screen.data[((y0 + r) * 800 + x0) * 3:((y0 + r) * 800 + x0 + width) * 3]
                for r in range(height)]

    window, line = rows(before), status_line(before)
    pointer.click(x0 + width - 12, y0 + 12)
    machine.wait_for_screen(lambda s: not framed_at(s, BLACKJACK), "Blackjack closed")
    open_blackjack(machine, pointer)
    return settled(machine, lambda s: rows(s) == window and status_line(s) == line,
                   "Blackjack as it was left")


# Ten applications whose windows stay still while they wait for the user: nothing in
# them moves by the clock, so the screen with all ten open is a fixed picture.
STILL = ["app_calendar", "app_calc", "app_fonts", "app_keys", "app_colors", "app_patterns",
         "app_sounds", "app_mines", "app_pairs", "app_mahjong"]


def test_blackjack_as_the_eleventh_window_opens_nothing(booted):
    screen, pointer = bare_desktop(booted)
    for record in STILL:
        before = screen
        open_app(booted, pointer, record)
        pointer.move_to(*PARK)
        screen = settled(booted, lambda s: changed_area(before, s) is not None
                         and pointer_at(s, *PARK), f"the window of {record}")
    line = status_line(screen)
    assert line.startswith("Pairs:"), f"Mahjong, the tenth, is not the active window: {line!r}"

    open_app(booted, pointer, "app_blackjack")
    pointer.move_to(*PARK)
    after = settled(booted, lambda s: status_line(s) != line and pointer_at(s, *PARK),
                    "the status line after Blackjack's start", quiet=1.0)
    assert status_line(after) == "Error: Too many windows"
    # Nothing else changed: the desktop area and the launcher are as they were.
    assert changed_area(screen, after, (0, 0, 800, 576)) is None
    assert changed_area(screen, after, (736, 576, 64, 24)) is None
