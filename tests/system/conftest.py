"""Fixtures that start machines for one test each. When a test fails, its machines'
debug-port logs and screens are kept under build/test-artifacts/<test name>/."""

import re
import shutil

import pytest

from harness import vostil

ARTIFACTS = vostil.BUILD / "test-artifacts"


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    report = (yield).get_result()
    # Here the machines still run: teardown comes after this report.
    machines = getattr(item, "vostil_machines", [])
    if report.when in ("setup", "call") and report.failed and machines:
        dest = ARTIFACTS / re.sub(r"[^\w.-]+", "_", item.name)
        shutil.rmtree(dest, ignore_errors=True)
        for i, machine in enumerate(machines):
            machine.save_artifacts(dest if len(machines) == 1 else dest / f"{i}-{machine.name}")
        report.sections.append(("Test artifacts", f"log and screen kept in {dest}"))


@pytest.fixture
def machines(request):
    """Starts machines (vostil.Machine by default) for this test and stops them after it."""
    started = []
    request.node.vostil_machines = started

    def start(kind=vostil.Machine, **kwargs):
        machine = kind(**kwargs)
        started.append(machine)
        return machine

    yield start
    for machine in started:
        machine.close()


@pytest.fixture
def booted(machines):
    """The normal image in QEMU, started up and idle."""
    machine = machines(iso=vostil.ISO)
    machine.wait_for_line(vostil.KERNEL_LOCATION)
    return machine


@pytest.fixture
def probe(machines):
    """Starts the probe kernel with QEMU's loader: probe("ud2") passes the word ud2."""
    def start(*words, extra_args=()):
        return machines(kernel=vostil.PROBE_ELF, append=" ".join(words), extra_args=extra_args)
    return start
