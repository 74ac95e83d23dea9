"""`make run`: a QEMU window where there is a display, else a VNC server on this machine
only. The display is a virtual X server (Xvfb) of the test's own."""

import os
import re
import signal
import socket
import subprocess
import time
from pathlib import Path

import pytest

from harness import vostil

# GTK takes its time to start on a busy machine.
TIMEOUT = 2 * vostil.BOOT_TIMEOUT


def free_display():
    """An X display number with no server and no lock."""
    for number in range(90, 200):
        if not Path(f"/tmp/.X{number}-lock").exists() and \
                not Path(f"/tmp/.X11-unix/X{number}").exists():
            return number
    raise AssertionError("no free X display number")


def free_vnc_display():
    """A VNC display number whose port (5900 + n) nobody listens on."""
    for number in range(60, 99):
        with socket.socket() as probe:
            if probe.connect_ex(("127.0.0.1", 5900 + number)) != 0:
                return number
    raise AssertionError("no free VNC port")


class Started:
    """A process in a group of its own, stopped with everything it started."""

    def __init__(self, args, env, out):
        self.out = out
        self.process = subprocess.Popen(args, cwd=vostil.ROOT, env=env, stdin=subprocess.DEVNULL,
                                        stdout=out, stderr=subprocess.STDOUT,
                                        start_new_session=True)

    def stop(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()


def wait_until(predicate, what, started):
    deadline = time.monotonic() + TIMEOUT
    while not predicate():
        said = Path(started.out.name).read_text(errors="replace")
        assert started.process.poll() is None, \
            f"exited with {started.process.returncode} before {what}; it said:\n{said}"
        assert time.monotonic() < deadline, f"no {what} within {TIMEOUT:g} s; it said:\n{said}"
        time.sleep(0.05)


@pytest.fixture
def started(tmp_path):
    processes = []

    def start(args, env, name):
        process = Started(args, env, open(tmp_path / name, "wb"))
        processes.append(process)
        return process

    yield start
    for process in reversed(processes):
        process.stop()
        process.out.close()


def make_run_env(**changes):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(changes)
    return env


def test_run_packages_include_qemus_window():
    packages = subprocess.run(["scripts/deps.sh", "list", "run"], cwd=vostil.ROOT, check=True,
                              capture_output=True, text=True).stdout.split()
    owner = subprocess.run(["dpkg", "-S", "ui-gtk.so"], capture_output=True, text=True).stdout
    assert owner, "QEMU's GTK display module is not installed"
    assert owner.split(":")[0] in packages


def test_run_opens_a_window_on_a_display(started, tmp_path):
    number = free_display()
    xvfb = started(["Xvfb", f":{number}", "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                   make_run_env(), "xvfb.out")
    wait_until(lambda: Path(f"/tmp/.X11-unix/X{number}").exists(), "X server", xvfb)

    run = started(["make", "--no-print-directory", "run"],
                  make_run_env(DISPLAY=f":{number}"), "run.out")

    def windows():
        return subprocess.run(["xwininfo", "-root", "-tree", "-display", f":{number}"],
                              capture_output=True, text=True).stdout

    wait_until(lambda: re.search(r'"QEMU[^"]*"', windows()), "QEMU window", run)
    log = tmp_path / "run.out"
    wait_until(lambda: "Kernel location:" in log.read_text(errors="replace"),
               "start-up log on make's output", run)
    assert "No display" not in log.read_text(errors="replace")


def test_run_without_display_serves_vnc(started, tmp_path):
    number = free_vnc_display()
    run = started(["make", "--no-print-directory", "run", f"VNC_DISPLAY={number}"],
                  make_run_env(), "run.out")
    log = tmp_path / "run.out"
    wait_until(lambda: "Kernel location:" in log.read_text(errors="replace"),
               "start-up log on make's output", run)
    assert f"No display: connect a VNC viewer to 127.0.0.1:{5900 + number}" in log.read_text()
    with socket.create_connection(("127.0.0.1", 5900 + number), timeout=5) as vnc:
        assert vnc.recv(12).startswith(b"RFB ")
