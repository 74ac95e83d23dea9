#!/usr/bin/python3
"""Takes docs/web.png: the page of build/web in headless Chromium once the system has
started, with Klondike opened from the launcher by a real mouse click (the page's pointer is
the machine's: no capture).

Usage: tools/web_screenshot.py [OUTPUT]   (after make web-files)
"""

import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "system"))
import vostil  # noqa: E402
from browser import Browser  # noqa: E402
from desktop import settled  # noqa: E402
from test_klondike import open_klondike  # noqa: E402
from test_web import PagePointer, desktop_shown  # noqa: E402


def main():
    output = Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "docs" / "web.png").resolve()
    with Browser() as page:
        page.wait_for_line(vostil.KERNEL_LOCATION)
        settled(page, desktop_shown, "the desktop")
        page.wait_for_state("running")
        page.wait_for_status(lambda status: status["absolute"], "absolute pointing")
        open_klondike(page, PagePointer(page))
        page.screenshot(output)
    print(output)


if __name__ == "__main__":
    main()
