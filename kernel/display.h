// Which display the system draws to: the boot loader's framebuffer when it
// is the 800x600 8-bit indexed mode, otherwise that mode set by the system
// itself through the Bochs-compatible registers, otherwise none at all.
#pragma once

#include <stdint.h>

#include "kernel/mboot.h"
#include "kernel/pci.h"

constexpr uint32_t KRN_DISPLAY_WIDTH = 800;
constexpr uint32_t KRN_DISPLAY_HEIGHT = 600;
constexpr uint8_t KRN_DISPLAY_BPP = 8;

enum krn_display_source : uint8_t {
    KRN_DISPLAY_NONE,   // nothing usable: nothing is ever drawn
    KRN_DISPLAY_LOADER, // the boot loader's framebuffer
    KRN_DISPLAY_SYSTEM, // a mode the system set itself
};

struct krn_display_info {
    krn_display_source source;
    uint32_t framebuffer; // address of the top-left pixel
    uint32_t pitch;       // bytes per line
    uint32_t width, height;
    uint8_t bpp;
    // Set by the system only: the registers' version, and the PCI function
    // whose memory the framebuffer is.
    uint16_t vbe_id;
    krn_pci_function pci;
};

// All zero (no display) until krn_display_init.
extern krn_display_info krn_display;

// True if the loader's record describes a framebuffer the system can draw
// to: the 800x600 palette-indexed mode at 8 bits per pixel, with whole lines
// and an address that is not 0 and lies, with all its lines, below 4 GiB.
bool krn_display_loader_is_usable(const krn_mboot_info *info);
// Chooses the display, setting the mode if it has to; logs nothing.
void krn_display_init();
