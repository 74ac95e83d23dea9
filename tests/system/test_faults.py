"""Processor exceptions, raised on purpose by the probe kernel: each is reported in one
line and halts the machine; a fault while that report runs halts at once after a
minimal line; running out of kernel stack is reported from a stack of its own."""

import re

import pytest

from harness import vostil

FATAL_OR_READY = re.compile(r"^(Fatal:|Probe: ready)")


def assert_halted(machine):
    """In halt() with interrupts disabled, for good."""
    halt = vostil.symbol(vostil.PROBE_ELF, "halt")
    return machine.wait_for_registers(
        lambda r: halt.addr <= r["EIP"] < halt.addr + halt.size
        and not r["EFL"] & vostil.EFLAGS_IF,
        f"in halt ({halt.addr:08x}, {halt.size} bytes) with interrupts disabled")


def at(name):
    return f"{vostil.symbol(vostil.PROBE_ELF, name).addr:08x}"


def test_invalid_opcode_is_fatal_and_halts(probe):
    machine = probe("ud2")
    # "Probe: ready" would mean the kernel returned to the faulting code: fail at once.
    fatal = machine.wait_for_line(re.compile(r"^(Fatal:|Probe: ready)"))
    ud2 = vostil.symbol(vostil.PROBE_ELF, "probe_ud2").addr
    assert fatal == f"Fatal: Exception 6 (Invalid opcode), error code 00000000, EIP {ud2:08x}"

    assert_halted(machine)
    # Halted for good: the fatal line is the last one, and the only one.
    vostil.match_log(machine.lines(), vostil.startup_log(vostil.PROBE_ELF, video=False) + [
        vostil.exact("Probe: raising invalid opcode"),
        vostil.exact(fatal),
    ])


def test_breakpoint_returns(probe):
    machine = probe("int3")
    machine.wait_for_line(re.compile(r"^(Fatal:|Probe: ready)"))
    vostil.match_log(machine.lines(), vostil.startup_log(vostil.PROBE_ELF, video=False) + [
        vostil.exact("Probe: breakpoint returned"),
        vostil.exact("Probe: ready"),
    ])


def test_general_protection_fault_reports_its_error_code(probe):
    machine = probe("gp")
    fatal = machine.wait_for_line(FATAL_OR_READY)
    # The selector beyond the descriptor table is the error code.
    assert fatal == ("Fatal: Exception 13 (General protection fault), error code 00007ff8, "
                     f"EIP {at('probe_gp')}")
    assert_halted(machine)
    vostil.match_log(machine.lines(), vostil.startup_log(vostil.PROBE_ELF, video=False) + [
        vostil.exact("Probe: raising general protection fault"),
        vostil.exact(fatal),
    ])


@pytest.mark.parametrize("action, said, report", [
    ("ud2", "Probe: raising invalid opcode",
     lambda: f"Fatal: Exception 6 (Invalid opcode), error code 00000000, EIP {at('probe_ud2')}"),
    ("fail", "Probe: failing an assertion", lambda: "Fatal: Assertion failed (probe:99)"),
], ids=["exception", "assertion"])
def test_a_fault_in_the_alert_halts_after_one_line(probe, action, said, report):
    machine = probe("alert-fault", action)
    machine.wait_for_line("Fatal: Exception 13 during the report")
    assert_halted(machine)
    vostil.match_log(machine.lines(), vostil.startup_log(vostil.PROBE_ELF, video=False) + [
        vostil.exact(said),
        vostil.exact(report()),
        vostil.exact("Fatal: Exception 13 during the report"),
    ])


def test_stack_overflow_is_reported_from_a_stack_of_its_own(probe):
    machine = probe("overflow")
    fatal = machine.wait_for_line(FATAL_OR_READY)
    found = re.fullmatch(r"Fatal: Kernel stack overflow, EIP ([0-9a-f]{8}), ESP ([0-9a-f]{8})",
                         fatal)
    assert found, fatal
    eip, esp = int(found.group(1), 16), int(found.group(2), 16)
    recurse = vostil.symbol(vostil.PROBE_ELF, "_ZL7recursej")
    assert recurse.addr <= eip < recurse.addr + recurse.size
    bottom = vostil.symbol(vostil.PROBE_ELF, "krn_core_stack").addr
    assert bottom - 4096 <= esp < bottom + 256
    registers = assert_halted(machine)
    assert registers["TR"] == 0x20, "not in the double-fault task"
    vostil.match_log(machine.lines(), vostil.startup_log(vostil.PROBE_ELF, video=False) + [
        vostil.exact("Probe: running out of stack"),
        vostil.exact(fatal),
    ])
