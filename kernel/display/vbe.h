// The Bochs-compatible display registers (QEMU's standard VGA, Bochs,
// VirtualBox, v86), with which the system sets a linear graphics mode
// itself when the boot loader left it none.
#pragma once

#include <stdint.h>

// The version the display's ID register reads (0xB0C0 to 0xB0C5), or 0
// where no such display answers.
uint16_t krn_vbe_probe();
// Sets width x height at bpp bits per pixel with the linear framebuffer,
// cleared to colour 0, and reads the mode back. Returns 0 and the bytes per
// line in `pitch`, or -1 if the display did not take the mode, which then
// leaves its extended modes off again.
int krn_vbe_set_mode(uint16_t width, uint16_t height, uint8_t bpp, uint32_t *pitch);
