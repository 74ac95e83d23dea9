#!/usr/bin/python3
"""Takes the pictures of the page in docs/: the page of build/web in headless Chromium on
a phone (390x844, touch, Snake opened by a tap and turned by the page's Up key), a laptop
(1366x900, Klondike opened by a mouse click) and a 1920x1080 screen (Mahjong, with the
page's notes on how to play opened), each once the system has started.

Usage: python3 -m tools.web_screenshot [FOLDER]   (from the repository's root, after make
web-files; docs/ if not given)
"""

import sys
from pathlib import Path

from harness import vostil
from harness.browser import Browser, PagePointer
from harness.desktop import PARK, desktop_shown, open_app, opened_window, pointer_at, settled


class Finger:
    """Taps where a pointer would click; a finger moves the pointer only by a tap."""

    def __init__(self, page):
        self.page = page

    def click(self, x, y):
        self.page.touch((x, y))

    move_to = click


# (file, the browser, the application opened, what the page does then)
SHOTS = [
    ("web-phone.png", {"viewport": (390, 844), "touch": True, "pixel_ratio": 2}, "app_snake",
     lambda page: page.tap('#keys [data-key="Up"]')),
    ("web-laptop.png", {"viewport": (1366, 900)}, "app_klondike", None),
    ("web-1920.png", {"viewport": (1920, 1080)}, "app_mahjong",
     lambda page: page.evaluate("document.getElementById('how').open = true")),
]


def main():
    folder = Path(sys.argv[1] if len(sys.argv) > 1 else vostil.ROOT / "docs").resolve()
    for name, browser, record, then in SHOTS:
        with Browser(**browser) as page:
            page.wait_for_line(vostil.KERNEL_LOCATION)
            settled(page, desktop_shown, "the desktop")
            page.wait_for_state("running")
            page.wait_for_status(lambda status: status["absolute"], "absolute pointing")
            pointer = Finger(page) if browser.get("touch") else PagePointer(page)
            pointer.move_to(*PARK)  # on the launcher, above its first icon: clicks nothing
            bare = settled(page, lambda s: pointer_at(s, *PARK), "the bare desktop")
            open_app(page, pointer, record)
            pointer.move_to(*PARK)
            settled(page, opened_window(bare), f"the window of {record}")
            if then:
                then(page)
            page.screenshot(folder / name)
        print(folder / name)


if __name__ == "__main__":
    main()
