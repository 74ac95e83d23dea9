// The VMware mouse interface, which QEMU, VMware and v86 offer beside the PS/2
// mouse: in its absolute mode the emulator reports where the host's pointer
// is, so the system's pointer follows it without capturing the host's mouse.
// Its reports are announced by the PS/2 mouse's interrupt: the emulator sends
// a PS/2 packet with each.
#pragma once

// Looks for the interface after the PS/2 set-up and, where it answers,
// switches it on in absolute mode: true then. Logs nothing: where it is
// missing or refuses, the PS/2 mouse goes on as it was.
bool krn_vmmouse_init();
// Called on every mouse interrupt. True while the interface serves the
// pointer: it has passed on every complete report it had queued. False where
// there is none, or it failed and could not be started again: the PS/2 mouse
// serves.
bool krn_vmmouse_handle_intr();
