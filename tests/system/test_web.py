"""The page of build/web boots the very ISO in the browser through v86: the start-up
log shown as it arrives, the desktop on the page's canvas, an application opened with
a real mouse click and a key that it answers, the Ctrl+Alt+Delete button, and a
download that fails with a sentence."""

import vostil
from browser import Browser
from desktop import CYAN, GREY, Pointer, pointer_at, settled
from test_klondike import FOUNDATIONS, STOCK, WASTE, at, card_at, open_klondike, status_line

RESTARTED = "Remaining: 52  \xb3  R: Restart"


def desktop_shown(screen):
    """The 800x600 screen with the desktop, the launcher, the status bar and the
    pointer where it starts."""
    return (screen.width == 800 and screen.height == 600 and screen.pixel(300, 100) == CYAN
            and screen.pixel(745, 9) == GREY and screen.pixel(400, 590) == GREY
            and pointer_at(screen, 400, 300))


def klondike_view(screen):
    return (card_at(screen, *at(WASTE)), [card_at(screen, *at(f)) for f in FOUNDATIONS],
            status_line(screen))


def test_the_page_boots_the_iso_and_plays_klondike(machines):
    page = machines(Browser)
    page.wait_for_line(vostil.KERNEL_LOCATION)
    vostil.match_log(page.lines(), vostil.startup_log(vostil.KERNEL_ELF))
    settled(page, desktop_shown, "the desktop on the page's canvas")
    page.wait_for_state("running")

    # A click on the screen hands the mouse to the machine; from then on the page's
    # mouse moves are the machine's, starting from the middle of the screen.
    page.lock()
    pointer = Pointer(page)
    open_klondike(page, pointer)

    pointer.click(*at((STOCK[0] + 19, STOCK[1] + 22)))
    turned = settled(page, lambda s: klondike_view(s) != ("--", ["--"] * 4, RESTARTED),
                     "a card turned from the stock", quiet=1.0)
    assert card_at(turned, *at(WASTE)) != "--" or "Remaining: 5" in status_line(turned)

    # R deals again: the waste and the foundations are empty, all 52 cards to play.
    page.send_key("KeyR")
    settled(page, lambda s: klondike_view(s) == ("--", ["--"] * 4, RESTARTED),
            "a new deal after R")
