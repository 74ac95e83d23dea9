"""The pointer where the host's pointer is: QEMU's VMware mouse interface, which the
system switches to absolute mode, drives it through QMP's absolute events; where the
machine lacks that interface (vmport=off), the PS/2 mouse serves as before.

QMP's absolute axes run from 0 to 0x7FFF; QEMU doubles them for the interface, whose
reports run from 0 to 65535 over the screen's first to last pixel."""

import pytest

import vostil
from desktop import (AMBER, BLACK, GREY, PARK, changed_area, framed_at, launcher_index,
                     opened_window, pointer_at, settled, title_bar, window_title)
from test_input import events

QMP_MAX = 0x7FFF
WIDTH, HEIGHT = 800, 600


def pixel_for(value, pixels):
    """The pixel the system puts a QMP axis value on: QEMU reports twice the value,
    the system maps 0..65535 onto 0..pixels-1, rounding to the nearest."""
    return (2 * value * (pixels - 1) + 32767) // 65535


def value_for(pixel, pixels):
    """The smallest QMP axis value that lands on `pixel`."""
    value = max(0, pixel * 65535 // (2 * (pixels - 1)) - 2)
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
