"""USB keyboards, mice and tablets on QEMU's xHCI controller, in a machine without the
PS/2 controller (as many a PC started under UEFI): the same events as the PS/2 devices
give, seen in the probe's log and on the desktop; devices plugged in and pulled out
while the system runs."""

import re

import pytest

from harness import vostil
from harness.desktop import AMBER, framed_at, pointer_at, settled, title_bar
import test_input
import test_desktop
import test_keys

NO_PS2 = ["-machine", "pc,i8042=off"]
XHCI = ["-device", "qemu-xhci,id=xhci"]
USB_LINE = re.compile(r"^USB input: ")


def usb(*devices):
    """QEMU arguments: no PS/2 controller, the xHCI controller and these devices."""
    args = [*NO_PS2, *XHCI]
    for device in devices:
        args += ["-device", device]
    return args


def usb_line(machine):
    return machine.wait_for_line(USB_LINE).removeprefix("USB input: ")


@pytest.fixture
def listening(probe):
    """The probe logging every event, with a USB keyboard and a USB mouse only."""
    def start(*devices):
        machine = probe("events", extra_args=usb(*devices))
        machine.wait_for_line("Probe: ready")
        return machine
    return start


def test_startup_log_says_what_usb_input_was_found(machines):
    machine = machines(iso=vostil.ISO, extra_args=usb("usb-kbd", "usb-mouse", "usb-tablet"))
    machine.wait_for_line(USB_LINE)
    expected = [vostil.exact("Initializing PS2... no controller found")
                if line.pattern == vostil.exact("Initializing PS2... ok").pattern else line
                for line in vostil.startup_log(vostil.KERNEL_ELF)]
    vostil.match_log(machine.lines(), expected + [vostil.exact("USB input: keyboard, mouse, tablet")])


def test_a_controller_without_devices_is_said(machines):
    machine = machines(iso=vostil.ISO, extra_args=usb())
    assert usb_line(machine) == "none"


def test_usb_keys_give_the_ps2_keyboards_events(listening):
    machine = listening("usb-kbd")
    assert "keyboard" in machine.lines()[-2] or usb_line(machine) == "keyboard"
    for key, modifiers, expected in test_input.KEYS:
        after = len(machine.lines())
        machine.send_key(key, *modifiers, wait=f"Event: {expected[-1]}")
        assert test_input.events(machine, after) == expected, f"{'+'.join((*modifiers, key))}"


def test_a_held_usb_key_repeats(listening):
    machine = listening("usb-kbd")
    after = len(machine.lines())
    machine.key("a", True, wait="Event: key-down 001e")
    # The first repeat after the delay, then more at the rate, until let go.
    for _ in range(3):
        count = len(test_input.events(machine, after))
        machine.wait_for_line("Event: key-down 001e", after=len(machine.lines()))
        assert len(test_input.events(machine, after)) > count
    machine.key("a", False, wait="Event: key-up 001e")
    seen = test_input.events(machine, after)
    assert seen[-1] == "key-up 001e" and set(seen[:-1]) == {"key-down 001e"}


@pytest.mark.parametrize("delete", ["delete", "kp_decimal"])
def test_ctrl_alt_delete_on_usb_resets_the_machine(listening, delete):
    machine = listening("usb-kbd")
    machine.send_key(delete, "ctrl", "alt")
    assert machine.wait_exit() == 0
    assert machine.wait_event("SHUTDOWN")["data"]["reason"] == "guest-reset"


def usb_mouse_steps():
    """The PS/2 mouse's steps as a USB mouse takes them. QEMU adds up the moves the system
    has not read yet, as a real mouse does between two reports, so a move into an edge
    that gives no event could join the next move back; a click of the right button after
    it closes its report, and the next move is one of its own."""
    steps, position = [], None
    for step, expected in test_input.MOUSE:
        steps.append((step, expected))
        if expected:
            position = expected.split()[-1]
        elif step[0] == "move":
            steps += [(("button", "right", True), f"pointer-alt {position}"),
                      (("button", "right", False), None)]
    return steps


def test_usb_mouse_gives_the_ps2_mouses_events(listening):
    machine = listening("usb-mouse")
    after = len(machine.lines())
    steps = usb_mouse_steps()
    for (kind, *args), expected in steps:
        wait = f"Event: {expected}" if expected else None
        if kind == "move":
            machine.mouse_move(*args, wait=wait)
        else:
            machine.mouse_button(*args, wait=wait)
    assert test_input.events(machine, after) == [e for _, e in steps if e]


def absolute(machine, x, y, wait):
    """Puts the tablet's pointer at QEMU's absolute position (0 to 0x7FFF)."""
    machine._send_input([{"type": "abs", "data": {"axis": "x", "value": x}},
                         {"type": "abs", "data": {"axis": "y", "value": y}}], wait)


# QEMU's absolute positions, and the pixel each should put the pointer on (both ends; the
# far edge's own value, which no pixel has, is the last pixel).
TABLET = [
    ((0, 0), (0, 0)),
    ((0x7FFF, 0x7FFF), (799, 599)),
    ((vostil.absolute_value(400, 800), vostil.absolute_value(150, 600)), (400, 150)),
    ((0x7FFF, 0), (799, 0)),
]


def test_usb_tablet_puts_the_pointer_on_the_spot(listening):
    machine = listening("usb-tablet")
    for (x, y), (px, py) in TABLET:
        absolute(machine, x, y, f"Event: pointer-move {px},{py}")
    machine.mouse_button("left", True, wait="Event: pointer-down 799,0")
    machine.mouse_button("left", False, wait="Event: pointer-up 799,0")
    machine.mouse_button("right", True, wait="Event: pointer-alt 799,0")
    machine.mouse_button("right", False)


# --- On the desktop --------------------------------------------------------------------

@pytest.fixture
def usb_desktop(machines):
    """The normal image with USB devices only, started up."""
    def start(*devices):
        machine = machines(iso=vostil.ISO, extra_args=usb(*devices))
        machine.wait_for_line(USB_LINE)
        return machine
    return start


def test_typing_into_keys_on_a_usb_keyboard(usb_desktop):
    test_keys.test_held_keys_are_dark_and_the_last_press_is_reported(
        usb_desktop("usb-kbd", "usb-mouse"))


def test_dragging_a_window_with_a_usb_mouse(usb_desktop):
    test_desktop.test_dragging_the_title_bar_moves_the_window(usb_desktop("usb-mouse"))


def tablet_value(pixel, pixels):
    """QEMU's absolute value (0 to 0x7FFF) for that pixel, as its window encodes it."""
    return vostil.absolute_value(pixel, pixels)


def test_clicking_an_exact_spot_with_a_usb_tablet(usb_desktop):
    machine = usb_desktop("usb-tablet")
    machine.wait_for_screen(lambda s: pointer_at(s, 400, 300), "the pointer")
    x, y = test_desktop.ABOUT_ICON
    absolute(machine, tablet_value(x, 800), tablet_value(y, 600), None)
    machine.wait_for_screen(lambda s: pointer_at(s, x, y), f"the pointer at {x},{y}")
    machine.mouse_button("left", True)
    machine.mouse_button("left", False)
    about = test_desktop.ABOUT
    settled(machine, lambda s: framed_at(s, about) and title_bar(s, about) == AMBER, "About")


# --- Plugged in and pulled out ----------------------------------------------------------

def plug_keyboard(machine, **where):
    """Plugs a keyboard in (at `where`: bus and port, or anywhere) and types B on it until
    it arrives: QEMU drops keys that come before the system has set the keyboard up.
    Returns the log's length before that B."""
    machine.qmp.command("device_add", driver="usb-kbd", id="plugged", **where)
    for _ in range(20):
        after = len(machine.lines())
        try:
            machine.send_key("b", wait=lambda: machine.wait_for_line(
                "Event: key-up 0030", timeout=0.5, after=after))
            return after
        except vostil.LogTimeout:
            pass
    machine.fail("the plugged keyboard never typed")


def test_a_keyboard_plugged_in_and_pulled_out_while_running(listening):
    machine = listening()
    assert usb_line(machine) == "none"
    for round_ in range(2):
        after = plug_keyboard(machine)
        assert test_input.events(machine, after) == ["key-down 0030", "key-up 0030"], round_
        machine.qmp.command("device_del", id="plugged")
        machine.wait_event("DEVICE_DELETED")
        machine.qmp.events.clear()
    # Unplugged with a key held: the key is let go, the system goes on.
    plug_keyboard(machine)
    machine.key("shift", True, wait="Event: key-down 022a")
    machine.qmp.command("device_del", id="plugged")
    machine.wait_for_line("Event: key-up 002a")
    assert not [line for line in machine.lines() if line.startswith("Fatal:")]


# --- As PCs wire it: several controllers, hubs ------------------------------------------

def wired(*devices, controllers=1):
    """QEMU arguments: no PS/2 controller, `controllers` xHCI controllers x1, x2... and
    these devices (each with its bus and port)."""
    args = [*NO_PS2]
    for n in range(1, controllers + 1):
        args += ["-device", f"qemu-xhci,id=x{n}"]
    for device in devices:
        args += ["-device", device]
    return args


def type_and_click(machine):
    """A key and a click, as the probe logs them."""
    after = len(machine.lines())
    machine.send_key("a", wait="Event: key-up 001e")
    machine.mouse_move(10, 5, wait="Event: pointer-move 410,305")
    machine.mouse_button("left", True, wait="Event: pointer-down 410,305")
    machine.mouse_button("left", False, wait="Event: pointer-up 410,305")
    assert test_input.events(machine, after) == [
        "key-down 001e", "key-up 001e", "pointer-move 410,305", "pointer-down 410,305",
        "pointer-up 410,305"]


WIRINGS = {
    "on the second of two controllers": wired("usb-kbd,bus=x2.0", "usb-mouse,bus=x2.0",
                                              controllers=2),
    "behind a hub": wired("usb-hub,bus=x1.0,port=1", "usb-kbd,bus=x1.0,port=1.1",
                          "usb-mouse,bus=x1.0,port=1.4"),
    "behind two nested hubs": wired("usb-hub,bus=x1.0,port=2", "usb-hub,bus=x1.0,port=2.8",
                                    "usb-kbd,bus=x1.0,port=2.8.1",
                                    "usb-mouse,bus=x1.0,port=2.8.5"),
    "behind a hub on the second of two controllers": wired(
        "usb-hub,bus=x2.0,port=3", "usb-kbd,bus=x2.0,port=3.2", "usb-mouse,bus=x2.0,port=3.3",
        controllers=2),
}


@pytest.mark.parametrize("wiring", WIRINGS)
def test_a_keyboard_and_a_mouse_as_pcs_wire_them(probe, wiring):
    machine = probe("events", extra_args=WIRINGS[wiring])
    machine.wait_for_line("Probe: ready")
    assert usb_line(machine) == "keyboard, mouse"
    type_and_click(machine)


def test_older_controllers_alone_are_named_as_not_served(machines):
    """A PC with no xHCI controller: its older ones are named and left to the firmware."""
    machine = machines(iso=vostil.ISO, extra_args=["-usb", "-device", "usb-ehci,id=e"])
    assert usb_line(machine) == "none (EHCI 00:03.0: not served; UHCI 00:01.2: not served)"


def test_devices_plugged_in_and_pulled_out_behind_a_hub(probe):
    machine = probe("events", extra_args=wired("usb-hub,bus=x1.0,port=1,id=hub"))
    machine.wait_for_line("Probe: ready")
    assert usb_line(machine) == "none"
    for port in ("1.3", "1.6"):
        after = plug_keyboard(machine, bus="x1.0", port=port)
        assert test_input.events(machine, after) == ["key-down 0030", "key-up 0030"], port
        machine.qmp.command("device_del", id="plugged")
        machine.wait_event("DEVICE_DELETED")
        machine.qmp.events.clear()


def test_a_hub_pulled_out_with_a_key_held(probe):
    """The hub goes, and with it the keyboard behind it: the key it held is let go."""
    machine = probe("events", extra_args=wired("usb-hub,bus=x1.0,port=1,id=hub"))
    machine.wait_for_line("Probe: ready")
    plug_keyboard(machine, bus="x1.0", port="1.2")
    machine.key("shift", True, wait="Event: key-down 022a")
    machine.qmp.command("device_del", id="hub")
    machine.wait_for_line("Event: key-up 002a")
    # A hub plugged in again serves a keyboard again.
    machine.wait_event("DEVICE_DELETED")
    machine.qmp.command("device_add", driver="usb-hub", id="hub2", bus="x1.0", port="1")
    machine.qmp.events.clear()
    after = plug_keyboard(machine, bus="x1.0", port="1.5")
    assert test_input.events(machine, after) == ["key-down 0030", "key-up 0030"]
    assert not [line for line in machine.lines() if line.startswith("Fatal:")]


def burst(machine, steps):
    """Sends each step (a list of QMP input events) as a command of its own, at once,
    without waiting for the guest: QEMU keeps only a command's last button state, and
    queues a device's events until the system reads them, at the device's pace."""
    for events in steps:
        machine.qmp.command("input-send-event", events=events)


@pytest.mark.parametrize("device", ["usb-mouse", "usb-tablet"])
def test_a_burst_of_clicks_arrives_whole(listening, device):
    """Six clicks and a drag with moves between them, sent faster than 100 button changes
    a second (QEMU's queue of 16 holds them all), arrive every one, in order."""
    machine = listening(device)
    x, y = (400, 300) if device == "usb-mouse" else (300, 200)
    if device == "usb-tablet":
        absolute(machine, tablet_value(x, 800), tablet_value(y, 600),
                 f"Event: pointer-move {x},{y}")
    after = len(machine.lines())
    steps, expected = [], []
    for i in range(12):
        down = i % 2 == 0
        x += 7
        move = ([{"type": "rel", "data": {"axis": "x", "value": 7}}] if device == "usb-mouse"
                else [{"type": "abs", "data": {"axis": "x", "value": tablet_value(x, 800)}},
                      {"type": "abs", "data": {"axis": "y", "value": tablet_value(y, 600)}}])
        steps.append(move + [{"type": "btn", "data": {"down": down, "button": "left"}}])
        expected.append(f"pointer-{'down' if down else 'up'} {x},{y}")
    burst(machine, steps)
    machine.wait_for_line(f"Event: {expected[-1]}", after=after)
    assert test_input.events(machine, after) == expected


# --- Under UEFI ---------------------------------------------------------------------------

@pytest.mark.parametrize("display", ["std", "ramfb"])
def test_usb_input_under_ovmf(machines, display):
    """OVMF runs the controller itself and may put its registers above 4 GiB; the system
    takes it over all the same, and its keyboard restarts the machine. With the firmware's
    framebuffer alone no other device has memory below 4 GiB to place them after."""
    devices = ("-vga", "none", "-device", "ramfb") if display == "ramfb" else vostil.STD_VGA
    machine = machines(iso=vostil.ISO, binary=vostil.QEMU_UEFI, firmware=vostil.OVMF,
                       display=devices, extra_args=usb("usb-kbd", "usb-tablet"))
    assert usb_line(machine) == "keyboard, tablet"
    machine.send_key("delete", "ctrl", "alt")
    assert machine.wait_exit() == 0
    assert machine.wait_event("SHUTDOWN")["data"]["reason"] == "guest-reset"


@pytest.mark.parametrize("display", ["std", "ramfb"])
def test_a_keyboard_behind_a_hub_on_the_second_controller_under_ovmf(machines, display):
    """The same with two controllers, the keyboard behind a hub on the second: each
    controller's registers placed apart by the firmware or by the system."""
    devices = ("-vga", "none", "-device", "ramfb") if display == "ramfb" else vostil.STD_VGA
    machine = machines(iso=vostil.ISO, binary=vostil.QEMU_UEFI, firmware=vostil.OVMF,
                       display=devices, extra_args=wired(
                           "usb-tablet,bus=x1.0", "usb-hub,bus=x2.0,port=2",
                           "usb-kbd,bus=x2.0,port=2.1", controllers=2))
    assert usb_line(machine) == "keyboard, tablet"
    machine.send_key("delete", "ctrl", "alt")
    assert machine.wait_exit() == 0
    assert machine.wait_event("SHUTDOWN")["data"]["reason"] == "guest-reset"


def test_ps2_and_usb_side_by_side(probe):
    """The PS/2 keyboard and mouse, and a USB tablet beside them: all three serve. QEMU
    gives keys and moves to the PS/2 devices and absolute positions to the tablet alone
    (the VMware pointer, which would take them too, is off)."""
    machine = probe("events", extra_args=["-machine", "pc,vmport=off", *XHCI,
                                          "-device", "usb-tablet"])
    machine.wait_for_line("Probe: ready")
    assert "Initializing PS2... ok" in machine.lines()
    assert usb_line(machine) == "tablet"
    after = len(machine.lines())
    machine.send_key("z", wait="Event: key-up 002c")
    machine.mouse_move(10, 5, wait="Event: pointer-move 410,305")
    absolute(machine, 0, 0x7FFF, "Event: pointer-move 0,599")
    machine.mouse_move(10, -5, wait="Event: pointer-move 10,594")
    assert test_input.events(machine, after) == [
        "key-down 002c", "key-up 002c", "pointer-move 410,305", "pointer-move 0,599",
        "pointer-move 10,594"]
