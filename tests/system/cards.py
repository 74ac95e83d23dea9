"""What the card games' tests share: cards numbered as the games number them, the
system's random-number generator and shuffle (so a test knows a deal from its seed), the
seed the system takes from the clock, and cards read back from the screen.

Cards are suit * 13 + rank, the suits hearts, diamonds, clubs, spades, the ranks ace (0)
to king (12); hearts and diamonds are red."""

from harness.desktop import BLACK, FONT_8X8, FONT_8X16, GREY, RED, WHITE
from generator import Xorshift, clock_seeds  # noqa: F401 (the card tests take them from here)

DECK = 52
KING = 12
RANKS = ["A", "2", "3", "4", "5", "6", "7", "8", "9", "10", "J", "Q", "K"]
SUIT_NAMES = "HDCS"
SUITS = {3: "H", 4: "D", 5: "C", 6: "S"}  # the code page 437 symbols
DARK = (87, 87, 87)  # palette index 8: the back's dark squares, a picked-up face


def suit(card):
    return card // 13


def rank(card):
    return card % 13


def color(card):
    return (card // 26) & 1  # 0 red, 1 black


def name(card):
    return RANKS[rank(card)] + SUIT_NAMES[suit(card)]


def shuffle(rand):
    """A new deck shuffled as the card toolkit does it, drawing from `rand`."""
    deck = list(range(DECK))
    for k in range(DECK, 1, -1):
        j = rand.next() % k
        deck[k - 1], deck[j] = deck[j], deck[k - 1]
    return deck


def shuffled_deck(seed):
    return shuffle(Xorshift(seed))


def fits_foundation(foundations, card):
    """The card is next on its suit's foundation; foundations holds the rank on top of
    each, by suit, -1 for an empty one."""
    return rank(card) == foundations[suit(card)] + 1


def safe(foundations, card):
    """The card goes up by itself: an ace or a two that fits, or a card that neither of
    the other colour's foundations could still want below it."""
    if not fits_foundation(foundations, card):
        return False
    if rank(card) <= 1:
        return True
    others = [2, 3] if color(card) == 0 else [0, 1]
    return all(foundations[s] >= rank(card) - 1 for s in others)


# --- Cards on the screen ---------------------------------------------------------------

def glyph_at(screen, x, y, font, ink, background):
    """The code of the glyph drawn in ink on the background at (x, y), or None."""
    rows = []
    for r in range(len(font[0])):
        bits = 0
        for c in range(8):
            pixel = screen.pixel(x + c, y + r)
            if pixel not in (ink, background):
                return None
            bits |= (pixel == ink) << (7 - c)
        rows.append(bits)
    glyph = bytes(rows)
    return next((code for code in range(1, 256) if font[code] == glyph), None)


def text_at(screen, x, y, length, background=GREY):
    """Black text in the 8x16 font as code page 437 bytes decoded one to one, the bar
    0xB3 included; '?' marks a cell that holds no glyph in those colours."""
    codes = [glyph_at(screen, x + 8 * i, y, FONT_8X16, BLACK, background) for i in range(length)]
    return "".join("?" if code is None else chr(code) for code in codes)


def status_line(screen):
    return text_at(screen, 8, 580, 60).rstrip()


def outlined(screen, x, y, width, height):
    return (screen.colors(x, y, width, 1) == {BLACK}
            and screen.colors(x, y + height - 1, width, 1) == {BLACK}
            and screen.colors(x, y, 1, height) == {BLACK}
            and screen.colors(x + width - 1, y, 1, height) == {BLACK})


def face_at(screen, x, y, width, height):
    """The face of a whole card, "7C", with "*" when it shows picked up; or None."""
    for ink, fill, mark in ((RED, WHITE, ""), (BLACK, WHITE, ""), (BLACK, DARK, "*")):
        shown = glyph_at(screen, x + 3, y + 2, FONT_8X8, ink, fill)
        symbol = glyph_at(screen, x + (width - 8) // 2, y + (height - 16) // 2 + 1, FONT_8X16,
                          ink, fill)
        if shown is None or symbol not in SUITS:
            continue
        shown = "10" if shown == ord("1") else chr(shown)
        if shown in RANKS and (fill == DARK or (ink == RED) == (SUITS[symbol] in "HD")):
            return shown + SUITS[symbol] + mark
    return None


def card_at(screen, x, y, width, height):
    """A whole card at (x, y): "##" face down, "--" the empty slot, "7C" a face, or None
    for anything else."""
    if not outlined(screen, x, y, width, height):
        return None
    inside = screen.colors(x + 1, y + 1, width - 2, height - 2)
    if inside == {GREY}:
        return "--"
    if inside == {GREY, DARK}:
        return "##"
    return face_at(screen, x, y, width, height)
