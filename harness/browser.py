"""The web page of build/web in headless Chromium, as a machine for the system tests:
the page's own start-up log, the pixels of its canvas, and real mouse and keyboard
events. web/drive.mjs serves the folder on 127.0.0.1, drives the browser and answers
one JSON command a line.

v86 runs the system about ten times slower than QEMU (and the ISO's GRUB slower still),
so every wait here is that much longer than the same wait on QEMU.
"""

import base64
import json
import queue
import shutil
import subprocess
import tempfile
import threading
import time
from pathlib import Path

from harness import vostil
from harness.desktop import pointer_at

WEB = vostil.BUILD / "web"
DRIVER = vostil.ROOT / "web" / "drive.mjs"
SLOWDOWN = 10
START_TIMEOUT = 60.0  # Chromium started and the page opened


class Browser(vostil._LogWatcher):
    """Chromium showing the page; the log is the one the page shows."""

    name = "the page"

    def __init__(self, folder=WEB, webassembly=True, viewport=None, touch=False, pixel_ratio=1):
        """`viewport` (width, height) in CSS pixels, 1280x900 if not given; `touch` a phone's
        touch screen; `pixel_ratio` display pixels to a CSS pixel."""
        if not (folder / "index.html").exists():
            raise FileNotFoundError(f"{folder}/index.html is missing: run make web-files")
        self.dir = Path(tempfile.mkdtemp(prefix="vostil-page-"))
        self.stderr_path = self.dir / "driver.err"
        options = ([] if webassembly else ["--without-webassembly"]) + (
            [f"--viewport={viewport[0]}x{viewport[1]}"] if viewport else []) + (
            ["--touch"] if touch else []) + [f"--pixel-ratio={pixel_ratio}"]
        with open(self.stderr_path, "w") as err:
            self.process = subprocess.Popen(["node", str(DRIVER), str(folder), *options],
                                            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                            stderr=err, text=True)
        self.status = {}
        self.replies = queue.Queue()
        threading.Thread(target=self._read_replies, daemon=True).start()
        ready = self._reply(START_TIMEOUT)
        self.address = ready["ready"]

    # The driver

    def _read_replies(self):
        for line in self.process.stdout:
            self.replies.put(line)
        self.replies.put("")  # the driver ended

    def _reply(self, timeout):
        # The driver answers every command; the deadline only guards against a hang.
        try:
            line = self.replies.get(timeout=timeout)
        except queue.Empty:
            line = ""
        if not line:
            self.process.kill()
            self.process.wait()
            raise RuntimeError("the page's driver ended or hung without an answer:\n"
                               + self.stderr_path.read_text(errors="replace"))
        reply = json.loads(line)
        if "error" in reply:
            raise RuntimeError(f"the page's driver: {reply['error']}")
        return reply

    def ask(self, op, **arguments):
        self.process.stdin.write(json.dumps({"op": op, **arguments}) + "\n")
        self.process.stdin.flush()
        return self._reply(START_TIMEOUT)

    # What the page says

    def refresh(self):
        self.status = self.ask("status")
        return self.status

    def state(self):
        return self.refresh()["state"]

    def log(self):
        return self.refresh()["log"]

    def exit_status(self):
        # A page that stopped on an error boots no further.
        status = self.process.poll()
        if status is None and self.status.get("state") == "error":
            return "error"
        return status

    def wait_for_line(self, pattern, timeout=vostil.BOOT_TIMEOUT, after=0):
        return super().wait_for_line(pattern, timeout * SLOWDOWN, after)

    def wait_for_status(self, predicate, what, timeout=vostil.BOOT_TIMEOUT):
        """Asks the page until `predicate(status)` holds; returns that status."""
        deadline = time.monotonic() + timeout * SLOWDOWN
        while not predicate(self.refresh()):
            if time.monotonic() >= deadline or self.exit_status() is not None:
                self.fail(f"the page did not show {what}")
            time.sleep(0.1)
        return self.status

    def wait_for_state(self, state, timeout=vostil.BOOT_TIMEOUT):
        return self.wait_for_status(lambda status: status["state"] == state,
                                    f"the state {state!r}", timeout)

    def diagnosis(self):
        text = super().diagnosis()
        status = self.status
        if status:
            text += (f"\npage state {status['state']!r}, timings {status['timing']}, "
                     f"problems {status['problems']}")
        return text

    # The screen

    def screen(self):
        """The canvas; `taken` is when, in milliseconds since the page was opened."""
        picture = self.ask("screen")
        screen = vostil.Screen(picture["width"], picture["height"],
                               base64.b64decode(picture["rgb"]))
        screen.taken = picture["now"]
        return screen

    def wait_for_screen(self, predicate, what, timeout=vostil.BOOT_TIMEOUT):
        return super().wait_for_screen(predicate, what, timeout * SLOWDOWN)

    def watch(self):
        """From now on the page notes, at every frame, when its canvas changes."""
        self.ask("watch")

    def first_shown(self, screen):
        """When the page's canvas first showed `screen`'s picture since watch(), in
        milliseconds since the page was opened; None if it never noted it."""
        wanted = canvas_hash(screen)
        return next((now for now, hash in self.ask("changes")["changes"] if hash == wanted),
                    None)

    def screenshot(self, path):
        """A PNG of the whole page."""
        return self.ask("screenshot", path=str(path))["path"]

    def shown(self):
        """What the display shows of the screen's canvas, in display pixels."""
        picture = self.ask("shown")
        return vostil.Screen(picture["width"], picture["height"], base64.b64decode(picture["rgb"]))

    # The page around the screen

    def layout(self):
        """The viewport, the display pixels to a CSS pixel, the page's scrolled size, and
        the boxes of the screen and the page's controls (see web/drive.mjs)."""
        return self.ask("layout")

    def resize(self, width, height):
        """Resizes the page's viewport; returns its layout then."""
        return self.ask("viewport", width=width, height=height)

    def evaluate(self, expression):
        return self.ask("eval", expr=expression)["value"]

    # Input, as a person gives it

    def lock(self):
        """Clicks the screen: the page locks the mouse to the machine."""
        self.ask("lock")

    def mouse_move(self, dx, dy):
        self.ask("move", dx=dx, dy=dy)

    def point(self, x, y):
        """Moves the mouse onto the screen's pixel (x, y)."""
        self.ask("point", x=x, y=y)

    def touch(self, *points, hold=0):
        """A finger on the screen's pixels: down on the first, up on the last, `hold`
        seconds after it went down."""
        self.ask("touch", points=[list(p) for p in points], hold=round(hold * 1000))

    def tap(self, selector):
        """A finger's tap on a page element."""
        self.ask("tap", selector=selector)

    def swipe(self, x, y, dy):
        """A finger moved by dy from the page's point (x, y), in CSS pixels."""
        self.ask("swipe", x=x, y=y, dy=dy)

    def speaker(self):
        """The page's audio state and the PC speaker's pitch and whether it sounds."""
        return self.ask("speaker")

    def mouse_button(self, button="left", down=None):
        assert button == "left", "the driver presses the left button only"
        for state in ([True, False] if down is None else [down]):
            self.ask("button", down=state)

    def send_key(self, key):
        """Presses and releases a key named as the browser names it ("KeyR"), with
        modifiers held around it as "Control+Alt+KeyG"."""
        self.ask("key", key=key)

    def click(self, selector):
        self.ask("click", selector=selector)

    # The end

    def save_artifacts(self, dest):
        dest.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(self.stderr_path, dest / "driver.err")
        if self.process.poll() is None:
            try:
                (dest / "debugcon.log").write_text(self.log())
                self.screenshot((dest / "page.png").resolve())
            except (OSError, RuntimeError):
                pass

    def close(self):
        if self.process.poll() is None:
            try:
                self.process.stdin.write('{"op": "quit"}\n')
                self.process.stdin.flush()
                self.process.wait(15)
            except (OSError, subprocess.TimeoutExpired):
                self.process.kill()
                self.process.wait()
        self.process.stdin.close()
        shutil.rmtree(self.dir, ignore_errors=True)


class PagePointer:
    """The page's own mouse, whose place the machine's pointer takes: the system has
    switched the emulator's mouse interface to absolute mode."""

    def __init__(self, page):
        self.page, self.x, self.y = page, 400, 300

    def move_to(self, x, y):
        self.page.point(x, y)
        self.x, self.y = x, y
        self.page.wait_for_screen(lambda s: pointer_at(s, x, y), f"the pointer at {x},{y}",
                                  vostil.INPUT_TIMEOUT)

    def click(self, x, y):
        self.move_to(x, y)
        self.page.mouse_button("left")


HASH_STEP = 16  # as in web/drive.mjs


def canvas_hash(screen):
    """The hash with which the driver notes a canvas: 31 times the last, plus each pixel's
    0xRRGGBB along every HASH_STEP-th row, modulo 2^32, from width * 65536 + height."""
    hash = screen.width * 65536 + screen.height
    data, row = screen.data, screen.width * 3
    for y in range(0, screen.height, HASH_STEP):
        for i in range(y * row, (y + 1) * row, 3):
            hash = (hash * 31 + (data[i] << 16 | data[i + 1] << 8 | data[i + 2])) & 0xFFFFFFFF
    return hash
