"""The page of build/web starts the kernel in the browser through v86's own loader: the
start-up log shown as it arrives, the desktop on the page's canvas, an application opened
with a real mouse click and a key that it answers, the Ctrl+Alt+Delete button that starts
it afresh; the machine's pointer where the page's is, without a capture, a touch tap as a
click, and the PC speaker heard once the visitor has clicked; one click away, the ISO
boots through the BIOS and GRUB as on a real machine; and a page that cannot run says
why."""

import os

import pytest

from harness import vostil
from harness.browser import WEB, Browser, PagePointer
from harness.desktop import (PARK, changed_area, desktop_shown, launcher_index, opened_window,
                             pointer_at, settled, window_title)
from test_klondike import FOUNDATIONS, STOCK, WASTE, at, card_at, open_klondike, status_line

RESTARTED = "Remaining: 52  \xb3  R: Restart"


def klondike_view(screen):
    return (card_at(screen, *at(WASTE)), [card_at(screen, *at(f)) for f in FOUNDATIONS],
            status_line(screen))


def icon(record):
    """The middle of an application's icon on the launcher's first page."""
    index = launcher_index(record)
    assert index < 10, record
    return 768, 8 + 56 * index + 24


def direct_start_log():
    # v86's loader names no loader and gives no memory figures; the kernel sets its own
    # mode on v86's Bochs-compatible display, whose framebuffer is its PCI function's BAR.
    return vostil.startup_log(vostil.KERNEL_ELF, video=vostil.SYSTEM, loader_info=False)


def test_the_page_starts_the_kernel_and_plays_klondike(machines):
    page = machines(Browser)
    page.wait_for_line(vostil.KERNEL_LOCATION)
    values = vostil.match_log(page.lines(), direct_start_log())
    assert (values["fb"], values["vbe"], values["pci"]) == ("e0000000", "b0c5", "00:12.0")
    settled(page, desktop_shown, "the desktop on the page's canvas")
    assert page.wait_for_state("running")["boot"] == "direct"

    # The machine's pointer is where the page's is: no capture.
    assert page.refresh()["absolute"] and not page.status["locked"]
    pointer = PagePointer(page)
    dealt = klondike_view(open_klondike(page, pointer))

    # The turned card shows on the waste, or, an ace, goes to a foundation by itself.
    pointer.click(*at((STOCK[0] + 19, STOCK[1] + 22)))
    turned = settled(page, lambda s: klondike_view(s) != dealt, "a card turned from the stock",
                     quiet=1.0)
    waste, foundations, _ = klondike_view(turned)
    assert waste != "--" or foundations != dealt[1], klondike_view(turned)

    # R deals again: the waste and the foundations are empty, all 52 cards to play.
    page.send_key("KeyR")
    settled(page, lambda s: klondike_view(s) == ("--", ["--"] * 4, RESTARTED),
            "a new deal after R")

    # The button restarts the machine through its keyboard. The page loads the kernel
    # again into cleared memory: below a note, the same start-up log, and the desktop
    # without Klondike's window.
    before = len(page.lines())
    page.click("#cad")
    page.wait_for_line("— restart —", vostil.INPUT_TIMEOUT, after=before)
    page.wait_for_line(vostil.KERNEL_LOCATION, after=before)
    lines = page.lines()
    vostil.match_log(lines[lines.index("— restart —", before) + 1:], direct_start_log())
    settled(page, desktop_shown, "the desktop again, with no window")


def a4_held(speaker):
    # The system programs the timer's channel 2 with 1193180 / 440 = 2711; the
    # emulator plays the timer's true rate over that divisor.
    return (speaker["state"] == "running" and speaker["sounding"]
            and abs(speaker["frequency"] - 1193181.667 / 2711) < 0.01)


def test_a_first_click_opens_an_application_and_a_key_of_sounds_is_heard(machines):
    page = machines(Browser)
    page.wait_for_line(vostil.KERNEL_LOCATION)
    settled(page, desktop_shown, "the desktop on the page's canvas")
    status = page.wait_for_status(lambda status: status["absolute"], "absolute pointing")
    # Before any gesture the browser keeps the audio suspended, and the page says so.
    assert status["sound"] == "suspended", status["sound"]
    assert status["sound_text"] == "Sound starts with your first click or key"
    assert page.speaker()["state"] != "running"

    # The very first click, on the Sounds icon: its window opens.
    pointer = PagePointer(page)
    pointer.move_to(*PARK)
    bare = settled(page, lambda s: pointer_at(s, *PARK), "the bare desktop")
    pointer.click(*icon("app_sounds"))
    pointer.move_to(*PARK)
    opened = settled(page, opened_window(bare), "the Sounds window")
    window = changed_area(bare, opened)
    assert window_title(opened, window) == "Sounds"
    status = page.wait_for_status(lambda status: status["sound"] == "running",
                                  "the audio running after the click", vostil.INPUT_TIMEOUT)
    assert status["sound_text"] == "Sound on"

    # White key 12, A4, held: the page's speaker plays its pitch until the release.
    x, y, _, _ = window
    pointer.move_to(x + 29 * 12 + 15, y + 23 + 110)
    page.mouse_button("left", down=True)
    page.wait_for_status(lambda _: a4_held(page.speaker()), "A4 on the page's speaker",
                         vostil.INPUT_TIMEOUT)
    page.mouse_button("left", down=False)
    page.wait_for_status(lambda _: not page.speaker()["sounding"], "the speaker silent again",
                         vostil.INPUT_TIMEOUT)

    # Closed again; then a tap on the Clock's icon opens the Clock.
    pointer.click(x + window[2] - 12, y + 12)
    pointer.move_to(*PARK)
    settled(page, lambda s: changed_area(bare, s) is None, "the bare desktop again")
    page.touch(icon("app_clock"))
    clock = settled(page, opened_window(bare), "the Clock opened by a tap")
    window = changed_area(bare, clock)
    assert window_title(clock, window) == "Clock"

    # A finger on its title bar, dragged by (-41, +29) in steps: the window follows.
    x, y, width, height = window
    page.touch(*[(x + 30 - 41 * i // 4, y + 6 + 29 * i // 4) for i in range(5)])
    moved = (x - 41, y + 29, width, height)
    settled(page, lambda s: changed_area(bare, s) == moved, f"the Clock dragged to {moved[:2]}")


def test_the_iso_boots_through_grub_one_click_away(machines):
    page = machines(Browser)
    page.click("#boot-choice")
    status = page.wait_for_status(lambda status: status["boot"] == "iso", "the ISO's page",
                                  vostil.INPUT_TIMEOUT)
    page.wait_for_line(vostil.KERNEL_LOCATION)
    values = vostil.match_log(page.lines(), vostil.startup_log(vostil.KERNEL_ELF))
    assert values["loader"].startswith("GRUB"), values["loader"]
    settled(page, desktop_shown, "the desktop on the page's canvas")
    status = page.wait_for_state("running")
    assert status["timing"]["first_byte"] > status["timing"]["emulator_loaded"]
    # The BIOS machine has the mouse interface too: the pointer goes where the page's is.
    page.wait_for_status(lambda status: status["absolute"], "absolute pointing")
    PagePointer(page).move_to(123, 456)

    # The button restarts the machine through its keyboard: the BIOS's text screen
    # again, and the page counts the BIOS and GRUB again below a note in the log.
    page.click("#cad")
    status = page.wait_for_state("booting", vostil.INPUT_TIMEOUT)
    assert status["message"].startswith("Restarting: the BIOS and GRUB"), status["message"]
    *_, last, note, _ = status["log"].split("\n")
    assert vostil.KERNEL_LOCATION.match(last) and note == "— restart —", status["log"]
    page.wait_for_screen(lambda s: (s.width, s.height) != (800, 600), "the BIOS's text screen")


@pytest.fixture
def web_without_kernel(tmp_path):
    """build/web without the kernel it starts, as a server that lost a file would serve it."""
    for entry in WEB.iterdir():
        if entry.name != "vostil.elf":
            os.symlink(entry, tmp_path / entry.name)
    return tmp_path


@pytest.mark.parametrize("case", ["no WebAssembly", "a missing file"])
def test_a_page_that_cannot_boot_says_why(machines, web_without_kernel, case):
    if case == "no WebAssembly":
        page = machines(Browser, webassembly=False)
        said = "This browser has no WebAssembly"
    else:
        page = machines(Browser, folder=web_without_kernel)
        said = "Could not download vostil.elf: the server answered 404"
    page.wait_for_state("error", timeout=3)
    assert page.status["message"].startswith(said), page.status["message"]
    assert page.status["log"] == ""
