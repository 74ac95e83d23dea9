"""Keyboard and mouse through QEMU's PS/2 controller, seen as the events the probe logs,
and the machine reset on Ctrl+Alt+Delete.

QEMU's PS/2 queue holds 16 bytes: each key or mouse step goes on its own, and the next
one only after the guest has logged what the last one caused.
"""

import re

import pytest

EVENT = re.compile(r"^Event: ")


def events(machine, after=0):
    return [line.removeprefix("Event: ") for line in machine.lines()[after:] if EVENT.match(line)]


@pytest.fixture
def listening(probe):
    """The probe logging every event but ticks, started up."""
    machine = probe("events")
    machine.wait_for_line("Probe: ready")
    return machine


# Key, modifiers held around it, and the events: modifier byte << 8 | set-1 scancode.
KEYS = [
    ("a", (), ["key-down 001e", "key-up 001e"]),
    ("a", ("shift",), ["key-down 022a", "key-down 021e", "key-up 021e", "key-up 002a"]),
    ("a", ("shift_r",), ["key-down 0236", "key-down 021e", "key-up 021e", "key-up 0036"]),
    ("right", (), ["key-down 014d", "key-up 014d"]),
    ("ctrl_r", (), ["key-down 051d", "key-up 011d"]),
    ("alt_r", (), ["key-down 0938", "key-up 0138"]),
    ("kp_enter", (), ["key-down 011c", "key-up 011c"]),
    ("tab", ("alt",), ["key-down 0838", "key-down 080f", "key-up 080f", "key-up 0038"]),
    ("up", ("ctrl", "shift"),
     ["key-down 041d", "key-down 062a", "key-down 0748", "key-up 0748", "key-up 042a",
      "key-up 001d"]),
    # Ctrl+Alt with another key, or Delete without both, is ordinary.
    ("end", ("ctrl", "alt"),
     ["key-down 041d", "key-down 0c38", "key-down 0d4f", "key-up 0d4f", "key-up 0438",
      "key-up 001d"]),
    ("delete", ("ctrl",), ["key-down 041d", "key-down 0553", "key-up 0553", "key-up 001d"]),
    ("delete", ("alt",), ["key-down 0838", "key-down 0953", "key-up 0953", "key-up 0038"]),
    ("kp_decimal", (), ["key-down 0053", "key-up 0053"]),
]


def test_keys_arrive_with_their_modifiers(listening):
    for key, modifiers, expected in KEYS:
        after = len(listening.lines())
        listening.send_key(key, *modifiers, wait=f"Event: {expected[-1]}")
        assert events(listening, after) == expected, f"{'+'.join((*modifiers, key))}"


# Mouse steps in screen directions (QEMU's y grows downward) or buttons, each with the
# event it should cause, None where it should cause none. The pointer starts at 400,300.
MOUSE = [
    (("move", 10, 5), "pointer-move 410,305"),
    (("move", -20, -15), "pointer-move 390,290"),
    (("button", "left", True), "pointer-down 390,290"),
    (("move", 5, 0), "pointer-move 395,290"),
    (("button", "left", False), "pointer-up 395,290"),
    (("button", "right", True), "pointer-alt 395,290"),
    (("button", "right", False), None),
    (("move", 1, 1), "pointer-move 396,291"),
    # To the right edge in steps of at most 127: 523, 650, 777, 800.
    (("move", 127, 0), "pointer-move 523,291"),
    (("move", 127, 0), "pointer-move 650,291"),
    (("move", 127, 0), "pointer-move 777,291"),
    (("move", 127, 0), "pointer-move 800,291"),
    (("move", 50, 0), None),
    (("move", -10, 0), "pointer-move 790,291"),
    # To the top: 164, 37, 0.
    (("move", 0, -127), "pointer-move 790,164"),
    (("move", 0, -127), "pointer-move 790,37"),
    (("move", 0, -127), "pointer-move 790,0"),
    (("move", 0, -50), None),
    (("move", 0, 10), "pointer-move 790,10"),
]


def test_mouse_moves_and_buttons_arrive_as_pointer_events(listening):
    after = len(listening.lines())
    for (kind, *args), expected in MOUSE:
        wait = f"Event: {expected}" if expected else None
        if kind == "move":
            listening.mouse_move(*args, wait=wait)
        else:
            listening.mouse_button(*args, wait=wait)
    # A step that should cause nothing shows here as a line too many.
    assert events(listening, after) == [expected for _, expected in MOUSE if expected]


@pytest.mark.parametrize("delete", ["delete", "kp_decimal"])
def test_ctrl_alt_delete_resets_the_machine(listening, delete):
    listening.send_key(delete, "ctrl", "alt")
    # QEMU runs with -no-reboot: a reset ends it. The three keys come in one burst of
    # interrupts, so the reset may come before the probe logs Ctrl and Alt.
    assert listening.wait_exit() == 0
    assert listening.wait_event("SHUTDOWN")["data"]["reason"] == "guest-reset"
    assert not [line for line in listening.lines() if line.startswith("Fatal:")]
