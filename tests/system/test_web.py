"""The page of build/web boots the very ISO in the browser through v86: the start-up
log shown as it arrives, the desktop on the page's canvas, an application opened with
a real mouse click and a key that it answers, Esc to get the mouse back, the
Ctrl+Alt+Delete button; and a page that cannot run says why."""

import os

import pytest

import vostil
from browser import WEB, Browser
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
    # The turned card lies on the waste, unless it climbed to a foundation by itself.
    waste, foundations, _ = klondike_view(turned)
    assert waste != "--" or foundations != ["--"] * 4

    # R deals again: the waste and the foundations are empty, all 52 cards to play.
    page.send_key("KeyR")
    settled(page, lambda s: klondike_view(s) == ("--", ["--"] * 4, RESTARTED),
            "a new deal after R")

    # Esc gives the mouse back; the button then restarts the machine through its
    # keyboard, and the page counts the BIOS and GRUB again below a note in the log.
    page.send_key("Escape")
    page.wait_for_status(lambda status: not status["locked"], "the mouse given back",
                         vostil.INPUT_TIMEOUT)
    page.click("#cad")
    status = page.wait_for_state("booting", vostil.INPUT_TIMEOUT)
    assert status["message"].startswith("Restarting"), status["message"]
    *_, last, note, _ = status["log"].split("\n")
    assert vostil.KERNEL_LOCATION.match(last) and note == "— restart —", status["log"]
    page.wait_for_screen(lambda s: (s.width, s.height) != (800, 600), "the BIOS's text screen")


@pytest.fixture
def web_without_iso(tmp_path):
    """build/web without its boot image, as a server that lost a file would serve it."""
    for entry in WEB.iterdir():
        if entry.name != "vostil.iso":
            os.symlink(entry, tmp_path / entry.name)
    return tmp_path


@pytest.mark.parametrize("case", ["no WebAssembly", "a missing file"])
def test_a_page_that_cannot_boot_says_why(machines, web_without_iso, case):
    if case == "no WebAssembly":
        page = machines(Browser, webassembly=False)
        said = "This browser has no WebAssembly"
    else:
        page = machines(Browser, folder=web_without_iso)
        said = "Could not download vostil.iso: the server answered 404"
    page.wait_for_state("error", timeout=3)
    assert page.status["message"].startswith(said), page.status["message"]
    assert page.status["log"] == ""
