"""The real-time clock read back through the driver, with QEMU's clock set to a known
time, and the video driver's line in the start-up log."""

import re
from datetime import datetime, timedelta

import pytest

TIME = re.compile(r"^Time: (\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)$")
# The guest clock runs from QEMU's start; boot and the read take well under this.
MAX_DRIFT = timedelta(seconds=15)


@pytest.mark.parametrize("base, icount, earliest", [
    ("2024-12-31T23:07:59", None, None),
    # The chip holds two digits of year: the read must land in the right century.
    ("1999-12-31T23:59:58", None, None),
    # Guest time tied to the instruction count, about a microsecond each: booting takes
    # some five guest seconds, always the same, so the read falls after the rollover to
    # 2000, which must have carried into every field.
    ("1999-12-31T23:59:59", 10, "2000-01-01T00:00:00"),
])
def test_time_read_is_the_clock_time(probe, base, icount, earliest):
    args = ["-rtc", f"base={base},clock=vm"]
    if icount is not None:
        args += ["-icount", f"shift={icount}"]
    machine = probe("rtc", extra_args=args)
    machine.wait_for_line("Probe: ready")
    assert "RTC: Failed to read current time" not in machine.lines()
    lines = [line for line in machine.lines() if TIME.match(line)]
    assert len(lines) == 1, f"expected one time line, got {lines}"

    read = datetime(*map(int, TIME.match(lines[0]).groups()))
    start = datetime.fromisoformat(earliest or base)
    assert start <= read <= datetime.fromisoformat(base) + MAX_DRIFT, \
        f"read {read}, clock set to {base}"


def test_startup_log_has_the_video_line(booted):
    lines = booted.lines()
    assert "Initializing video... ok" in lines
    assert lines.index("Starting VostilOS/32") < lines.index("Initializing video... ok")
    assert lines.index("Initializing video... ok") < next(
        i for i, line in enumerate(lines) if line.startswith("Bootloader:"))
