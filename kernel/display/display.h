// Which display the system draws to: the boot loader's framebuffer when the
// system can draw to it (8-bit indexed, or direct colour of 15 to 32 bits a
// pixel, at least 800x600), otherwise the 800x600 8-bit mode set by the
// system itself through the Bochs-compatible registers, otherwise none.
#pragma once

#include <stdint.h>

#include "kernel/mboot.h"
#include "kernel/pci/pci.h"

// The desktop's own size, whatever the display's.
constexpr uint32_t KRN_DISPLAY_WIDTH = 800;
constexpr uint32_t KRN_DISPLAY_HEIGHT = 600;
constexpr uint8_t KRN_DISPLAY_BPP = 8;

enum krn_display_source : uint8_t {
    KRN_DISPLAY_NONE,   // nothing usable: nothing is ever drawn
    KRN_DISPLAY_LOADER, // the boot loader's framebuffer
    KRN_DISPLAY_SYSTEM, // a mode the system set itself
};

// Where one colour channel lies in a direct-colour pixel.
struct krn_display_channel {
    uint8_t position; // lowest bit
    uint8_t size;     // bits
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
    // KRN_MBOOT_FRAMEBUFFER_INDEXED (the palette's indices go to the display
    // as they are) or KRN_MBOOT_FRAMEBUFFER_RGB (each is converted).
    uint8_t type;
    krn_display_channel red, green, blue; // direct colour only
    // Where the desktop stands: its top-left pixel in display pixels, and
    // how many display pixels each of its pixels takes in each direction.
    uint32_t origin_x, origin_y;
    uint32_t scale;
};

// All zero (no display) until krn_display_init.
extern krn_display_info krn_display;

// True if the loader's record describes a framebuffer the system can draw
// to: at least 800x600, an address that is not 0 and, with every line the
// desktop is drawn on, lies below 4 GiB, and either 8-bit indexed or direct
// colour at 15, 16, 24 or 32 bits a pixel with channels of 1 to 8 bits.
bool krn_display_loader_is_usable(const krn_mboot_info *info);
// Chooses the display, setting the mode if it has to; logs nothing.
void krn_display_init();
// True for a display whose pixels are converted from the palette's indices.
inline bool krn_display_is_direct()
{
    return krn_display.type == KRN_MBOOT_FRAMEBUFFER_RGB;
}
