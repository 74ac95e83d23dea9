"""The pointer where the host's pointer is: QEMU's VMware mouse interface, which the
system switches to absolute mode, drives it through QMP's absolute events; where the
machine lacks that interface (vmport=off), the PS/2 mouse serves as before.

QMP's absolute axes run from 0 to 0x7FFF; QEMU doubles them for the interface, whose
reports run from 0 to 65535 over the screen's first to last pixel. QEMU's own window and
VNC server scale a host pixel's offset over the screen's width instead, one pixel more:
there the system's pointer is the host's or the one left of (above) it."""

import socket
import struct
import time

import pytest

from harness import vostil
from harness.desktop import (AMBER, BLACK, GREY, PARK, changed_area, framed_at, launcher_index,
                             opened_window, pointer_at, settled, title_bar, window_title)
from test_input import events
from test_run import free_vnc_display, make_run_env, started, wait_until  # noqa: F401

QMP_MAX = 0x7FFF
WIDTH, HEIGHT = 800, 600


def pixel_for(value, pixels):
    """The pixel the system puts a QMP axis value on: QEMU reports twice the value,
    the system maps 0..65535 onto 0..pixels-1, rounding to the nearest."""
    return (2 * value * (pixels - 1) + 32767) // 65535


def window_value(pixel, pixels):
    """What QEMU's window and VNC server report for a host pixel: its offset over the
    screen's size on QMP's scale."""
    return pixel * QMP_MAX // pixels


def value_for(pixel, pixels):
    """The smallest QMP axis value that lands on `pixel`."""
    value = max(0, pixel * 65535 // (2 * pixels) - 40)
    while pixel_for(value, pixels) < pixel:
        value += 1
    assert pixel_for(value, pixels) == pixel, (pixel, value)
    return value


def absolute(machine, x, y, wait=None):
    """Puts the host's pointer on the screen's pixel (x, y)."""
    machine._send_input([{"type": "abs", "data": {"axis": "x", "value": value_for(x, WIDTH)}},
                         {"type": "abs", "data": {"axis": "y", "value": value_for(y, HEIGHT)}}],
                        wait)


def button(machine, down, name="left", wait=None):
    machine._send_input([{"type": "btn", "data": {"down": down, "button": name}}], wait)


@pytest.fixture
def listening(machines):
    """The probe logging every event but ticks, on a machine with the interface."""
    machine = machines(kernel=vostil.PROBE_ELF, append="events", vmport=True)
    machine.wait_for_line("Probe: ready")
    return machine


def test_the_mapping_reaches_both_ends():
    assert pixel_for(0, WIDTH) == 0 and pixel_for(QMP_MAX, WIDTH) == WIDTH - 1
    assert pixel_for(0, HEIGHT) == 0 and pixel_for(QMP_MAX, HEIGHT) == HEIGHT - 1
    for pixels in (WIDTH, HEIGHT):
        assert [pixel_for(value_for(p, pixels), pixels) for p in range(pixels)] == \
            list(range(pixels))
        # Where QEMU's window and VNC viewers put the pointer, the system's is at most
        # one pixel short of it.
        assert {p - pixel_for(window_value(p, pixels), pixels) for p in range(pixels)} == {0, 1}


# Places and buttons, each with the event it should cause.
STEPS = [
    (("at", 0, 0), "pointer-move 0,0"),
    (("at", 799, 599), "pointer-move 799,599"),
    (("at", 799, 0), "pointer-move 799,0"),
    (("at", 0, 599), "pointer-move 0,599"),
    (("at", 123, 457), "pointer-move 123,457"),
    (("button", True), "pointer-down 123,457"),
    (("at", 130, 450), "pointer-move 130,450"),
    (("button", False), "pointer-up 130,450"),
    (("button", True, "right"), "pointer-alt 130,450"),
    (("button", False, "right"), None),
    (("at", 400, 300), "pointer-move 400,300"),
    (("at", 400, 300), None),
]


def test_absolute_events_put_the_pointer_on_exact_pixels(listening):
    after = len(listening.lines())
    for (kind, *args), expected in STEPS:
        wait = f"Event: {expected}" if expected else None
        if kind == "at":
            absolute(listening, *args, wait=wait)
        else:
            button(listening, *args, wait=wait)
    assert events(listening, after) == [expected for _, expected in STEPS if expected]


def test_without_the_interface_the_ps2_mouse_serves(probe):
    machine = probe("events")  # vmport=off, as every other test's machine
    machine.wait_for_line("Probe: ready")
    after = len(machine.lines())
    machine.mouse_move(10, 5, wait="Event: pointer-move 410,305")
    machine.mouse_button("left", True, wait="Event: pointer-down 410,305")
    machine.mouse_button("left", False, wait="Event: pointer-up 410,305")
    assert events(machine, after) == ["pointer-move 410,305", "pointer-down 410,305",
                                      "pointer-up 410,305"]
    with pytest.raises(vostil.QMPError, match="abs"):
        absolute(machine, 100, 100)


# --- The real image ----------------------------------------------------------------

@pytest.fixture
def desktop(machines):
    machine = machines(iso=vostil.ISO, vmport=True)
    machine.wait_for_line(vostil.KERNEL_LOCATION)
    machine.wait_for_screen(lambda s: pointer_at(s, 400, 300) and s.pixel(745, 9) == GREY,
                            "the launcher and the pointer")
    return machine


def tip_at(screen, x, y):
    """The arrow's tip, also where the screen's edge cuts the rest of it off."""
    if x + 3 < WIDTH and y + 9 < HEIGHT:
        return pointer_at(screen, x, y)
    return screen.pixel(x, y) == BLACK and (y + 1 >= HEIGHT or screen.pixel(x, y + 1) == BLACK)


def point(machine, x, y):
    absolute(machine, x, y, wait=lambda: machine.wait_for_screen(
        lambda s: tip_at(s, x, y), f"the pointer at {x},{y}", vostil.INPUT_TIMEOUT))


def test_the_drawn_pointer_follows_to_the_corners(desktop):
    for x, y in [(0, 0), (799, 599), (37, 511), (799, 0), (0, 599)]:
        point(desktop, x, y)


def test_a_click_on_an_icon_and_a_drag_of_the_title_bar(desktop):
    point(desktop, *PARK)
    bare = settled(desktop, lambda s: tip_at(s, *PARK), "the bare desktop")

    # One click on the Clock's icon, straight from where the pointer was.
    index = launcher_index("app_clock")
    assert index < 10
    icon = (768, 8 + 56 * index + 24)
    absolute(desktop, *icon)
    button(desktop, True)
    button(desktop, False)
    point(desktop, *PARK)
    opened = settled(desktop, opened_window(bare), "the Clock's window")
    window = changed_area(bare, opened)
    assert window_title(opened, window) == "Clock"

    # Its title bar held and carried by (-37, +61): the window lands exactly there.
    x, y, width, height = window
    grip = (x + 30, y + 6)
    point(desktop, *grip)
    button(desktop, True)
    point(desktop, grip[0] - 37, grip[1] + 61)
    button(desktop, False)
    point(desktop, *PARK)
    moved = (x - 37, y + 61, width, height)

    def landed(screen):
        return framed_at(screen, moved) and title_bar(screen, moved) == AMBER

    screen = settled(desktop, landed, f"the window at {moved[:2]}")
    assert changed_area(bare, screen) == moved


# --- `make run` over VNC -------------------------------------------------------------

class Viewer:
    """The least of a VNC viewer: no password, 32-bit pixels, raw rectangles; it points
    and clicks, and asks for the whole screen."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        version = self._exactly(12)
        assert version.startswith(b"RFB 003."), version
        self.sock.sendall(b"RFB 003.008\n")
        kinds = self._exactly(self._exactly(1)[0])
        assert 1 in kinds, f"the server wants a password: {kinds!r}"  # 1: none
        self.sock.sendall(b"\x01")
        assert self._exactly(4) == b"\0\0\0\0", "the server refused us"
        self.sock.sendall(b"\x01")  # share the screen
        self.width, self.height = struct.unpack(">HH", self._exactly(4))
        self._exactly(16)
        self._exactly(struct.unpack(">I", self._exactly(4))[0])
        # 32 bits a pixel, true colour, red at bit 16, green at 8, blue at 0; raw only.
        self.sock.sendall(struct.pack(">B3xBBBBHHHBBB3x", 0, 32, 24, 0, 1, 255, 255, 255,
                                      16, 8, 0))
        self.sock.sendall(struct.pack(">BxHi", 2, 1, 0))

    def _exactly(self, size):
        data = b""
        while len(data) < size:
            chunk = self.sock.recv(size - len(data))
            assert chunk, "the VNC server closed the connection"
            data += chunk
        return data

    def point(self, x, y, buttons=0):
        self.sock.sendall(struct.pack(">BBHH", 5, buttons, x, y))

    def screen(self):
        """The whole screen as the viewer would show it now."""
        self.sock.sendall(struct.pack(">BBHHHH", 3, 0, 0, 0, self.width, self.height))
        pixels = bytearray(self.width * self.height * 3)
        while True:
            kind = self._exactly(1)[0]
            if kind == 0:
                break
            if kind == 2:  # a bell
                continue
            if kind == 1:  # colour map entries
                self._exactly(3)
                self._exactly(6 * struct.unpack(">H", self._exactly(2))[0])
            elif kind == 3:  # cut text
                self._exactly(3)
                self._exactly(struct.unpack(">I", self._exactly(4))[0])
            else:
                raise AssertionError(f"unknown message {kind} from the VNC server")
        self._exactly(1)
        for _ in range(struct.unpack(">H", self._exactly(2))[0]):
            x, y, width, height, encoding = struct.unpack(">HHHHi", self._exactly(12))
            assert encoding == 0, f"encoding {encoding}"
            data = self._exactly(width * height * 4)
            for row in range(height):
                for column in range(width):
                    i = (row * width + column) * 4
                    j = ((y + row) * self.width + x + column) * 3
                    pixels[j:j + 3] = data[i + 2], data[i + 1], data[i]
        return vostil.Screen(self.width, self.height, bytes(pixels))

    def close(self):
        self.sock.close()


def test_over_vnc_the_viewers_pointer_and_the_systems_stay_together(started, tmp_path):
    number = free_vnc_display()
    run = started(["make", "--no-print-directory", "run", f"VNC_DISPLAY={number}"],
                  make_run_env(), "run.out")
    log = tmp_path / "run.out"
    wait_until(lambda: "Kernel location:" in log.read_text(errors="replace"),
               "start-up log on make's output", run)
    viewer = Viewer(5900 + number)
    try:
        assert (viewer.width, viewer.height) == (WIDTH, HEIGHT)
        # The viewer's pointer, moved to places and to both far corners: the system's
        # pointer is drawn with its tip on that pixel (or the one left of or above it).
        for host_x, host_y in [(123, 456), (799, 599), (0, 0), (640, 77), (400, 300)]:
            x, y = (pixel_for(window_value(host_x, WIDTH), WIDTH),
                    pixel_for(window_value(host_y, HEIGHT), HEIGHT))
            viewer.point(host_x, host_y)
            deadline = time.monotonic() + vostil.INPUT_TIMEOUT
            while not tip_at(viewer.screen(), x, y):
                assert time.monotonic() < deadline, f"the system's pointer is not at {x},{y}"
                viewer.point(host_x, host_y)
    finally:
        viewer.close()
