#!/usr/bin/python3
"""Takes docs/web.png: the page of build/web in headless Chromium once the system has
started, with Klondike opened from the launcher by a real mouse click (the page's pointer is
the machine's: no capture).

Usage: python3 -m tools.web_screenshot [OUTPUT]   (from the repository's root, after make
web-files)
"""

import sys
from pathlib import Path

from harness import vostil
from harness.browser import Browser, PagePointer
from harness.desktop import desktop_shown, open_app, opened_window, settled


def main():
    output = Path(sys.argv[1] if len(sys.argv) > 1 else vostil.ROOT / "docs" / "web.png").resolve()
    with Browser() as page:
        page.wait_for_line(vostil.KERNEL_LOCATION)
        desktop = settled(page, desktop_shown, "the desktop")
        page.wait_for_state("running")
        page.wait_for_status(lambda status: status["absolute"], "absolute pointing")
        # Klondike's window covers the pointer's first place, so that it alone differs.
        open_app(page, PagePointer(page), "app_klondike")
        settled(page, opened_window(desktop), "Klondike's window, active")
        page.screenshot(output)
    print(output)


if __name__ == "__main__":
    main()
