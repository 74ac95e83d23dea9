"""Klondike opened from the launcher: the dealt layout, the status line with its
count of remaining cards, a click on the stock that turns a card onto the waste, and a
whole game played with the mouse to the win. Cards and texts are read back from the
screen by matching glyph cells against the built-in fonts."""

from datetime import datetime

from harness.desktop import (AMBER, BLACK, GREY, Pointer, framed_at, open_app, pointer_at, settled,
                             start_desktop, title_bar)
import cards
from cards import DARK, RANKS, clock_seeds, name, status_line, text_at
from klondike_play import Table, play

KLONDIKE = (215, 167, 306, 242)  # centred in the desktop area {0, 0, 736, 576}
CARD_W, CARD_H = 38, 44
STOCK, WASTE = (8, 32), (50, 32)  # window-local, as are the rest
FOUNDATIONS = [(134 + 42 * i, 32) for i in range(4)]
COLUMNS = [(8 + 42 * i, 84) for i in range(7)]
STEP = 11  # between the cards of a column that fits its area


# --- The cards -------------------------------------------------------------------------

def at(place):
    return KLONDIKE[0] + place[0], KLONDIKE[1] + place[1]


def card_at(screen, x, y):
    """A whole card at (x, y): "##" face down, "--" the empty slot, "7C" a face."""
    return cards.card_at(screen, x, y, CARD_W, CARD_H)


def back_strip(screen, x, y):
    """The top edge and sides of a face-down card whose next STEP rows show."""
    return (screen.colors(x, y, CARD_W, 1) == {BLACK}
            and screen.colors(x + 1, y + 1, CARD_W - 2, STEP - 1) == {GREY, DARK})


# --- Opening the game ------------------------------------------------------------------

def open_klondike(machine, pointer):
    open_app(machine, pointer, "app_klondike")
    return settled(machine, lambda s: framed_at(s, KLONDIKE) and title_bar(s, KLONDIKE) == AMBER
                   and card_at(s, *at(STOCK)) == "##", "Klondike, active, with its stock")


# --- The test --------------------------------------------------------------------------

def test_klondike_from_the_launcher(booted):
    booted.wait_for_screen(lambda s: pointer_at(s, 400, 300) and s.pixel(745, 9) == GREY,
                           "the launcher and the pointer")
    pointer = Pointer(booted)
    screen = open_klondike(booted, pointer)
    x0, y0 = KLONDIKE[:2]

    assert text_at(screen, x0 + 97, y0 + 5, 11, AMBER) == "   Klondike"
    # The top row: the stock face down, the waste and the foundations empty.
    assert card_at(screen, *at(WASTE)) == "--"
    assert [card_at(screen, *at(f)) for f in FOUNDATIONS] == ["--"] * 4
    # Column k: k face-down cards, then one face up; the table below is grey.
    faces = []
    for k, column in enumerate(COLUMNS):
        x, y = at(column)
        assert all(back_strip(screen, x, y + STEP * i) for i in range(k)), f"column {k}"
        faces.append(card_at(screen, x, y + STEP * k))
        below = y + STEP * k + CARD_H
        assert screen.colors(x, below, CARD_W, y0 + 234 - below) == {GREY}, f"column {k}"
    assert None not in faces and len(set(faces)) == 7, faces
    assert status_line(screen) == "Remaining: 52  \xb3  R: Restart"

    # A click on the stock turns its top card onto the waste. An ace there, or one
    # on a column, goes up to its foundation by itself a few ticks later.
    # The deal follows the clock, so the card may be an ace, which is highlighted for
    # a few ticks before it goes up, and the turn may also send a column's ace up, and
    # a two after it: wait until the picture stops changing, then read it.
    def turned(s):
        founded = [card_at(s, *at(f)) for f in FOUNDATIONS]
        if None in founded:
            return False
        # A foundation topped by its seven holds seven cards.
        up = sum(RANKS.index(card[:-1]) + 1 for card in founded if card != "--")
        waste = card_at(s, *at(WASTE))
        return (waste is not None and (waste != "--" or up > 0)
                and status_line(s) == f"Remaining: {52 - up}  \xb3  R: Restart")

    pointer.click(x0 + STOCK[0] + 19, y0 + STOCK[1] + 22)
    screen = settled(booted, turned, "a card turned from the stock", quiet=0.3)
    assert turned(screen)
    card = card_at(screen, *at(WASTE))
    assert card is not None and card not in faces, card
    if card == "--":
        assert any(card_at(screen, *at(f)) != "--" for f in FOUNDATIONS)
    # 23 cards stay in the stock, face down (the pointer rests on it).
    x, y = at(STOCK)
    assert screen.colors(x + 1, y + 1, CARD_W - 2, 8) == {GREY, DARK}


# --- A whole game ----------------------------------------------------------------------

# The deal follows the clock read at start-up. From this time, the deals of the first
# seven seconds (start-up takes well under one) are all games the plain player wins.
WON_BASE = datetime(2027, 1, 1, 4, 42)
COLUMN_AREA = 150  # the height a column's cards are fanned within
PARKED = (100, 40)  # window-local: grey between the waste and the foundations


def column_step(length):
    """The rows between a column's cards: 11, less once they would overrun the area."""
    if length <= 1:
        return STEP
    return min(STEP, max((COLUMN_AREA - CARD_H) // (length - 1), 1))


def top_offset(length):
    """Where a column's top card lies below the top of its area."""
    return (length - 1) * column_step(length) if length > 1 else 0


def expected_view(table):
    """What the screen shows of the table: the top card of every pile, and the status
    line."""
    view = {"stock": "##" if table.stock else "--",
            "waste": name(table.waste[-1]) if table.waste else "--"}
    for s, top in enumerate(table.foundations):
        view[f"foundation {s}"] = name(s * 13 + top) if top >= 0 else "--"
    for k, column in enumerate(table.columns):
        view[f"column {k}"] = name(column.cards[-1]) if column.cards else "--"
    view["status"] = ("You won! Press R to restart" if table.won()
                      else f"Remaining: {table.remaining()}  \xb3  R: Restart")
    return view


def screen_view(screen, table):
    """The same, read from the screen where the table says the top cards lie."""
    view = {"stock": card_at(screen, *at(STOCK)), "waste": card_at(screen, *at(WASTE))}
    for s, place in enumerate(FOUNDATIONS):
        view[f"foundation {s}"] = card_at(screen, *at(place))
    for k, column in enumerate(table.columns):
        x, y = at(COLUMNS[k])
        view[f"column {k}"] = card_at(screen, x, y + top_offset(len(column.cards)))
    view["status"] = status_line(screen)
    return view


def test_a_whole_game_won_with_the_mouse(machines):
    machine = start_desktop(machines, ["-rtc", f"base={WON_BASE.isoformat()},clock=vm"])
    pointer = Pointer(machine)
    screen = open_klondike(machine, pointer)

    # Which second the deal was made in, from the seven cards it shows face up.
    faces = []
    for k, column in enumerate(COLUMNS):
        x, y = at(column)
        faces.append(card_at(screen, x, y + STEP * k))
    seeds = clock_seeds(WON_BASE)
    dealt = [s for s in seeds if [name(c) for c in Table(s).faces()] == faces]
    assert dealt, f"no deal of that minute shows {faces}"
    assert dealt[0] >> 24 < 7, f"start-up took until second {dealt[0] >> 24}"
    table = Table(dealt[0])

    def click(pile, dy=20, button="left"):
        """Clicks a pile ("stock", "waste" or a column's number) dy rows into its area."""
        place = {"stock": STOCK, "waste": WASTE}.get(pile) or COLUMNS[pile]
        x, y = at(place)
        pointer.move_to(x + 17, y + dy)
        machine.mouse_button(button)

    def top_dy(pile):
        if pile == "waste":
            return 20
        return top_offset(len(table.columns[pile].cards)) + 20

    def act(action):
        # Before each action the screen must show the table as the last one left it.
        pointer.move_to(*at(PARKED))
        settled(machine, lambda s: screen_view(s, table) == expected_view(table),
                f"the table before {action}")
        if action[0] == "stock":
            click("stock")
        elif action[0] == "found":
            click(action[1], top_dy(action[1]), button="right")
        else:
            pile, index, target = action[1:]
            if pile == "waste" or index == len(table.columns[pile].cards) - 1:
                click(pile, top_dy(pile))
            else:
                step = column_step(len(table.columns[pile].cards))
                click(pile, index * step + step // 2)
            click(target, top_dy(target))

    assert play(table, act), "the player got stuck"
    pointer.move_to(*at(PARKED))
    screen = settled(machine, lambda s: screen_view(s, table) == expected_view(table),
                     "the won game")
    assert [card_at(screen, *at(place)) for place in FOUNDATIONS] == ["KH", "KD", "KC", "KS"]
    assert status_line(screen) == "You won! Press R to restart"
