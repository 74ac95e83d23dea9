"""The pointer where the host's pointer is: QEMU's VMware mouse interface, which the
system switches to absolute mode, drives it through QMP's absolute events; where the
machine lacks that interface (vmport=off), the PS/2 mouse serves as before.

QMP's absolute events, QEMU's own window and its VNC server all encode the host's pixel p
of a screen n wide as p * 0x7FFF / n, rounded down (vostil.absolute_value); the system
inverts that exactly, through the VMware interface and through a USB tablet alike, so the
system's pointer stands on the host's pixel, the last column and row included, under a
BIOS and under UEFI, and on a display the desktop stands centred or scaled on."""

import re
import socket
import struct
import time

import pytest

from harness import vostil
from harness.desktop import (AMBER, BLACK, GREY, PARK, changed_area, framed_at, launcher_index,
                             opened_window, pointer_at, settled, title_bar, window_title)
from test_display_direct import UEFI_TIMEOUT, image_asking
from test_input import events
from test_run import free_vnc_display, make_run_env, started, wait_until  # noqa: F401
from test_usb import usb

WIDTH, HEIGHT = 800, 600


def absolute(machine, x, y, wait=None):
    """Puts the host's pointer on the screen's pixel (x, y)."""
    machine.point(x, y, WIDTH, HEIGHT, wait)


def button(machine, down, name="left", wait=None):
    machine._send_input([{"type": "btn", "data": {"down": down, "button": name}}], wait)


@pytest.fixture
def listening(machines):
    """The probe logging every event but ticks, on a machine with the interface."""
    machine = machines(kernel=vostil.PROBE_ELF, append="events", vmport=True)
    machine.wait_for_line("Probe: ready")
    return machine


# The first and last columns and rows, and their neighbours: each lands where it was sent.
EDGES = [(0, 0), (1, 1), (799, 599), (798, 598), (799, 0), (0, 599), (400, 300), (399, 299),
         (123, 457), (736, 576), (735, 575)]


def test_every_edge_pixel_lands_exactly(listening):
    after = len(listening.lines())
    for x, y in EDGES:
        absolute(listening, x, y, wait=f"Event: pointer-move {x},{y}")
    assert events(listening, after) == [f"pointer-move {x},{y}" for x, y in EDGES]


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
        # pointer is drawn with its tip on that very pixel.
        for host_x, host_y in [(123, 456), (799, 599), (0, 0), (640, 77), (400, 300), (799, 0)]:
            x, y = host_x, host_y
            viewer.point(host_x, host_y)
            deadline = time.monotonic() + vostil.INPUT_TIMEOUT
            while not tip_at(viewer.screen(), x, y):
                assert time.monotonic() < deadline, f"the system's pointer is not at {x},{y}"
                viewer.point(host_x, host_y)
    finally:
        viewer.close()


# --- USB tablets ---------------------------------------------------------------------

PROBE_EVENTS_ISO = vostil.BUILD / "probe-events.iso"


@pytest.mark.parametrize("firmware", ["bios", "uefi"])
def test_a_tablets_click_lands_on_the_exact_pixel(machines, firmware):
    """The probe, booted by GRUB so that it has the display the loader sets up (8-bit under
    a BIOS, 32-bit under OVMF), logs every event: a tablet's position for each edge pixel,
    both last pixels included, and a click there, land on the pixel sent."""
    uefi = firmware == "uefi"
    machine = machines(iso=PROBE_EVENTS_ISO, extra_args=usb("usb-tablet"),
                       **(dict(binary=vostil.QEMU_UEFI, firmware=vostil.OVMF) if uefi else {}))
    machine.wait_for_line("Probe: ready", timeout=UEFI_TIMEOUT if uefi else vostil.BOOT_TIMEOUT)
    machine.wait_for_line(re.compile(r"^USB input: tablet"))
    after = len(machine.lines())
    for x, y in EDGES:
        absolute(machine, x, y, wait=f"Event: pointer-move {x},{y}")
    absolute(machine, 799, 599, wait="Event: pointer-move 799,599")
    machine.mouse_button("left", True, wait="Event: pointer-down 799,599")
    machine.mouse_button("left", False, wait="Event: pointer-up 799,599")
    assert events(machine, after) == [f"pointer-move {x},{y}" for x, y in EDGES] + [
        "pointer-move 799,599", "pointer-down 799,599", "pointer-up 799,599"]


# Modes whose desktop stands centred or scaled, with where it stands and its scale.
FRAMES = [("1024x768x32", (112, 84), 1), ("1600x1200x32", (0, 0), 2)]


@pytest.mark.parametrize("mode, origin, scale", FRAMES, ids=[f[0] for f in FRAMES])
def test_a_tablet_on_a_centred_or_scaled_display(machines, tmp_path, mode, origin, scale):
    """On a larger display the tablet spans the whole screen: the host's pixel over a
    desktop pixel (its square's first and last display pixel) puts the pointer there, and
    beyond the desktop's edges the pointer stays on the nearest desktop pixel."""
    width, height = (int(n) for n in mode.split("x")[:2])
    machine = machines(iso=image_asking(tmp_path, mode), extra_args=usb("usb-tablet"))
    machine.wait_for_line(re.compile(r"^USB input: tablet"))
    x0, y0 = origin

    def whole_pointer_at(x, y):
        def check(screen):
            if x + 3 < WIDTH and y + 9 < HEIGHT:
                at = [(x, y), (x, y + 1), (x + 1, y + 2), (x + 3, y + 5), (x + 1, y + 9)]
                colours = [BLACK, BLACK, (255, 255, 255), (255, 255, 255), (255, 255, 255)]
            else:
                at, colours = [(x, y)], [BLACK]
            return all(screen.pixel(x0 + px * scale + dx, y0 + py * scale + dy) == colour
                       for (px, py), colour in zip(at, colours)
                       for dx in range(scale) for dy in range(scale))
        return check

    # (display pixel) -> the desktop pixel under it.
    places = [((x0, y0), (0, 0)), ((x0 + 800 * scale - 1, y0 + 600 * scale - 1), (799, 599)),
              ((x0 + 123 * scale + scale - 1, y0 + 457 * scale), (123, 457)),
              ((width - 1, height - 1), (799, 599)), ((0, 0), (0, 0)),
              ((x0 + 400 * scale, y0 + 300 * scale + scale - 1), (400, 300))]
    for (hx, hy), (x, y) in places:
        machine.point(hx, hy, width, height, wait=lambda: machine.wait_for_screen(
            whole_pointer_at(x, y), f"the pointer at {x},{y} for display pixel {hx},{hy}",
            vostil.INPUT_TIMEOUT))
