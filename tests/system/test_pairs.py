"""Pairs opened from the launcher and played to the end with the mouse by a player with
a perfect memory: the pictures that turn are read back from the screen, a pair that does
not match stays in view for the pause and then turns back by itself, the status line
counts the tries, a pair closed mid-pause is still there when the window comes back, and
the final text and a new deal follow the last pair. At the end the layout seen must be
the deal the system's generator makes from the pinned clock."""

import time
from datetime import datetime

from harness.desktop import (AMBER, BLACK, FONT_8X16, GREY, boot_to_desktop, centred, framed_at,
                             images, open_app, region, settled, status_line, text_at, title_bar)
from generator import Xorshift

PAIRS = (238, 165, 260, 246)  # centred in the desktop area {0, 0, 736, 576}
TILES, COLS, CELL = 42, 7, 36
PAUSE = 0.8  # 80 ticks of 10 ms
# What names a tile's look: the middle 25 x 25 pixels, which hold every picture and
# which a pointer left on a tile's bottom-right corner (CLICK) does not touch.
INNER, SIZE = 6, 25
CLICK = 31

PICTURES = ["bbchick", "beaver", "cactus", "dolphin", "drmcamel", "elephant", "flamingo",
            "horsefac", "monkey", "mushroom", "octopus", "pandafac", "palmtree", "pumpkin",
            "rabbit", "robotfac", "sloth", "snail", "tigerfac", "trex", "tulip"]


def _looks():
    art = images("pairs.cpp")
    def inner(rows):
        return b"".join(row[INNER * 3:(INNER + SIZE) * 3] for row in rows[INNER:INNER + SIZE])

    looks = {inner(centred(art[f"glyph_mn_{name}_2x"], CELL, CELL, BLACK, GREY)): k
             for k, name in enumerate(PICTURES)}
    assert len(looks) == len(PICTURES)
    looks[inner(centred(["."], CELL, CELL, BLACK, GREY))] = "back"
    return looks


LOOKS = _looks()

BASE = datetime(2027, 1, 1, 10, 30)  # the clock the deal is made from


def deal_of(second):
    deck = [k // 2 for k in range(TILES)]
    rand = Xorshift(second << 24 | BASE.minute << 16 | BASE.hour << 8 | BASE.day)
    for n in range(TILES, 1, -1):
        j = rand.next() % n
        deck[n - 1], deck[j] = deck[j], deck[n - 1]
    return deck


def tile_place(i):
    """The top-left corner of tile i on the screen."""
    return PAIRS[0] + 1 + (i % COLS) * (CELL + 1), PAIRS[1] + 24 + (i // COLS) * (CELL + 1)


def shown(screen, i):
    """What tile i shows: a picture's number, "back", or None for anything else."""
    x, y = tile_place(i)
    return LOOKS.get(b"".join(region(screen, x + INNER, y + INNER, SIZE, SIZE)))


def tiles(screen):
    return [shown(screen, i) for i in range(TILES)]


def corner(i):
    """Where the player clicks a tile: near its bottom-right corner."""
    x, y = tile_place(i)
    return x + CLICK, y + CLICK


def at(place):
    return PAIRS[0] + place[0], PAIRS[1] + place[1]


def test_a_game_played_to_the_end(machines):
    machine, pointer = boot_to_desktop(machines, BASE)
    open_app(machine, pointer, "app_pairs")
    screen = settled(machine, lambda s: framed_at(s, PAIRS) and title_bar(s, PAIRS) == AMBER
                     and tiles(s) == ["back"] * TILES, "Pairs, active, all tiles face down")
    x0, y0 = PAIRS[:2]
    assert text_at(screen, x0 + 86, y0 + 5, FONT_8X16, 8, AMBER) == "   Pairs"
    assert status_line(screen) == "Tries: 0"
    assert screen.pixel(x0 + 37, y0 + 40) == BLACK  # the gaps between the tiles

    seen = {}  # tile -> picture, as far as the player has seen them
    open_tiles = set()
    tries = 0

    def view(s):
        return tiles(s), status_line(s)

    def expected(turned=()):
        shows = ["back"] * TILES
        for i in open_tiles | set(turned):
            shows[i] = seen[i]
        return shows, (f"Tries: {tries}" if len(open_tiles) < TILES
                       else f"You won after {tries} tries! Click to play again")

    def turn(i):
        """Clicks a face-down tile and reads the picture it turns up."""
        pointer.click(*corner(i))
        s = machine.wait_for_screen(lambda s: shown(s, i) not in ("back", None),
                                    f"tile {i} turned")
        seen[i] = shown(s, i)

    def first_of_try(a):
        settled(machine, lambda s: view(s) == expected(), f"the board before tile {a}")
        turn(a)
        assert status_line(machine.screen()) == f"Tries: {tries}"  # the first says nothing

    def second_of_try(a, b, close_in_pause):
        """Turns b, and at once, while a mismatch would still be in view, clicks either
        the close button or a third tile: each fits the PS/2 queue with the click on b."""
        nonlocal tries
        pointer.move_to(*corner(b))
        clicked = time.monotonic()
        # None for the last pair, after which a click would deal again.
        third = next((i for i in range(TILES) if i not in open_tiles and i not in (a, b)), None)
        target = at(CLOSE) if close_in_pause else third is not None and corner(third)
        machine.mouse_button("left")
        if target:
            machine.mouse_move(target[0] - pointer.x, target[1] - pointer.y)
            machine.mouse_button("left")
            pointer.x, pointer.y = target
        tries += 1
        if close_in_pause:
            # The window goes, and stays away a while: no tick reaches it.
            settled(machine, lambda s: not framed_at(s, PAIRS), "Pairs closed", quiet=1.0)
            open_app(machine, pointer, "app_pairs")
            clicked = time.monotonic()
        s = machine.wait_for_screen(lambda s: shown(s, b) not in ("back", None),
                                    f"tile {b} turned")
        seen[b] = shown(s, b)
        if seen[a] == seen[b]:
            # No pause: the click on the third tile turned it, the first of the next try.
            open_tiles.update((a, b))
            if close_in_pause or third is None:
                return None
            s = machine.wait_for_screen(lambda s: shown(s, third) not in ("back", None),
                                        f"tile {third} turned")
            seen[third] = shown(s, third)
            return third
        # Both in view, the count up, the third tile not turned; then both turn back
        # by themselves, no sooner than the pause.
        settled(machine, lambda s: view(s) == expected(turned=(a, b)), f"tiles {a}, {b} in view")
        settled(machine, lambda s: view(s) == expected(), f"tiles {a} and {b} turned back")
        assert time.monotonic() - clicked >= PAUSE - 0.1, "turned back before the pause"
        return None

    CLOSE = (PAIRS[2] - 12, 12)

    # Tile 6 lies next to the close button: the first try that turns it second is
    # closed during its pause and opened again.
    closed = False
    first = None  # a tile already turned as the first of the next try
    while len(open_tiles) < TILES:
        known = [i for i in seen if i not in open_tiles]
        if first is None:
            pair = next(((i, j) for i in known for j in known if i < j and seen[i] == seen[j]),
                        None)
            first = pair[0] if pair else next(i for i in range(TILES) if i not in seen)
            first_of_try(first)
        a, first = first, None
        partner = next((i for i in known if i != a and seen[i] == seen[a]), None)
        unseen = [i for i in range(TILES) if i not in seen]
        close = partner is None and not closed and 6 in unseen
        b = partner if partner is not None else 6 if close else unseen[0]
        first = second_of_try(a, b, close_in_pause=close)
        closed = closed or close

    screen = settled(machine, lambda s: view(s) == expected(), "the won game")
    assert status_line(screen) == f"You won after {tries} tries! Click to play again"
    layout = [seen[i] for i in range(TILES)]
    assert sorted(layout) == sorted(k // 2 for k in range(TILES))
    assert any(layout == deal_of(second) for second in range(60)), "not the generator's deal"

    # A click anywhere on the board deals again.
    pointer.click(*corner(20))
    settled(machine, lambda s: view(s) == (["back"] * TILES, "Tries: 0"), "a new deal")
