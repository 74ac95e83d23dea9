"""The soak (soak/): a minute of seeded random input on the default path (the VMware
pointer and the PS/2 keyboard under a BIOS) finds no fault, its checks agreeing with the
model at every action; and its self-test: a fault patched into the running kernel
through QEMU's gdb stub (the timer's interrupt handler spinning, the flush hanging, the
tick's slot faulting) is reported as a fault of the kind that shows it, and the speaker
it reads is the one a piano key sounds."""

import socket
import time

import pytest

from harness import vostil
from harness.desktop import bare_desktop, open_app
from soak import guest, run
from test_sounds import white


@pytest.fixture
def soak(request):
    """Runs a soak on the default path; its machine's log and screen are kept if the
    test fails (conftest)."""
    started = []
    request.node.vostil_machines = machines = []

    def start(seconds, **kwargs):
        s = run.Soak(run.DEFAULT, 20260301, **kwargs)
        started.append(s)
        fault = s.run(seconds)
        machines.append(s.machine)
        return s, fault
    yield start
    for s in started:
        s.close()


def test_a_minute_of_random_input_finds_no_fault(soak):
    s, fault = soak(60)
    assert fault is None, f"{fault}; kept in {s.keep(fault, run.OUT / 'test-soak')}"
    # It did what it is for: many actions, windows opened and refused, every check made.
    assert s.tally.actions > 200 and s.tally.opened > 10 and s.tally.checks > s.tally.actions
    assert s.tally.looks >= 3


def free_port():
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


# Each fault, and what the soak must say of it: a machine that stops taking input, or the
# system's own last line.
FAULTS = [
    ("wedged-interrupt", "liveness", ""),
    ("hung-flush", "liveness", ""),
    ("tick-fault", "log", "Fatal: Exception 6 (Invalid opcode)"),
]


@pytest.mark.parametrize("fault, kind, said", FAULTS, ids=[f[0] for f in FAULTS])
def test_a_fault_in_the_running_kernel_is_reported(soak, fault, kind, said):
    s, found = soak(120, fault=fault, fault_after=15, gdb_port=free_port())
    assert found is not None, f"the soak ran {s.tally.actions} actions past the {fault}"
    assert (found.kind, said in found.message) == (kind, True), str(found)
    # At the first action after the fault, or the next: the tick's slot faults at the
    # next tick, which an action may beat.
    assert found.action in (16, 17), str(found)


def test_the_speaker_the_soak_reads_sounds_while_a_piano_key_is_held(booted):
    _, pointer = bare_desktop(booted)
    open_app(booted, pointer, "app_sounds")
    g = guest.Guest(booted)
    assert g.speaker() & guest.SPEAKER_BITS == 0
    pointer.move_to(*white(3))

    def until(sounding, what):
        deadline = time.monotonic() + vostil.INPUT_TIMEOUT
        while bool(g.speaker() & guest.SPEAKER_BITS) != sounding:
            assert time.monotonic() < deadline, what

    booted.mouse_button("left", True)
    until(True, "the held key does not sound")
    assert g.speaker() & guest.SPEAKER_BITS == guest.SPEAKER_BITS
    booted.mouse_button("left", False)
    until(False, "the released key still sounds")
