"""Processor exceptions, raised on purpose by the probe kernel."""

import re

import vostil


def test_invalid_opcode_is_fatal_and_halts(probe):
    machine = probe("ud2")
    # "Probe: ready" would mean the kernel returned to the faulting code: fail at once.
    fatal = machine.wait_for_line(re.compile(r"^(Fatal:|Probe: ready)"))
    ud2 = vostil.symbol(vostil.PROBE_ELF, "probe_ud2").addr
    assert fatal == f"Fatal: Exception 6 (Invalid opcode), error code 00000000, EIP {ud2:08x}"

    halt = vostil.symbol(vostil.PROBE_ELF, "halt")
    machine.wait_for_registers(
        lambda r: halt.addr <= r["EIP"] < halt.addr + halt.size
        and not r["EFL"] & vostil.EFLAGS_IF,
        f"in halt ({halt.addr:08x}, {halt.size} bytes) with interrupts disabled")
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
