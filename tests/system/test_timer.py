"""The timer's CPU-load figure, where it can be observed honestly: a probe that halts
whenever it has nothing to do, and one that never halts."""

import re

LOAD = re.compile(r"^Load: (\d+)$")


def loads(machine, count):
    """The first `count` readings, one a second."""
    readings = []
    while len(readings) < count:
        line = machine.wait_for_line(LOAD, after=len(machine.lines()))
        readings.append(int(LOAD.match(line).group(1)))
    return readings


def test_idle_system_reads_near_zero(probe):
    machine = probe("events")
    # The first reading covers start-up, which does not halt.
    assert all(load <= 5 for load in loads(machine, 3)[1:])


def test_busy_system_reads_one_hundred(probe):
    machine = probe("busy")
    assert loads(machine, 3)[1:] == [100, 100]
