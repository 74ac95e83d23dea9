"""A machine without a PS/2 controller: the start-up log says so instead of "ok", and
the desktop comes up all the same, without a wait on a controller that is not there."""

from harness import vostil
from harness.desktop import desktop_ready, settled


def test_no_controller_is_logged(machines):
    machine = machines(iso=vostil.ISO, extra_args=["-machine", "pc,i8042=off"])
    machine.wait_for_line(vostil.KERNEL_LOCATION)
    expected = [vostil.exact("Initializing PS2... no controller found")
                if line.pattern == vostil.exact("Initializing PS2... ok").pattern else line
                for line in vostil.startup_log(vostil.KERNEL_ELF)]
    vostil.match_log(machine.lines(), expected)
    settled(machine, desktop_ready, "the desktop and the launcher")
