// Which display the system draws to: the boot loader's framebuffer when the
// system can draw to it (8-bit indexed, or direct colour of 15 to 32 bits a
// pixel, at least 800x600), otherwise the 800x600 8-bit mode set by the
// system itself through the Bochs-compatible registers, otherwise none. The
// rest of the system draws through one record of slots for it.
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

// The display as the palette and the window system meet it, filled once by
// krn_display_init for the display it chose; until then, and where none is
// usable, the one that shows nothing. Pictures are the desktop's own: 800x600
// palette indices, 800 bytes a line; rectangles lie inside the desktop unless
// said otherwise.
struct krn_display_driver {
    // Sets a palette index's colour from 6-bit red, green and blue, the
    // DAC's intensities.
    void (*set_color)(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
    // Blackens what the loader left on the display outside the desktop,
    // before the first present.
    void (*clear)();
    // Brings a rectangle of a picture to the screen.
    void (*present)(const uint8_t *picture, int x, int y, int width, int height);
    // Where the pointer and the drag outline are painted, palette indices
    // in the desktop's coordinates, `overlay_stride` bytes a line.
    uint8_t *overlay;
    int32_t overlay_stride;
    // Before a painting on a rectangle of the overlay (it may reach beyond
    // the desktop): lays the picture's pixels under it, so that what the
    // painting leaves transparent shows them.
    void (*take_under)(const uint8_t *picture, int x, int y, int width, int height);
    // Brings a painted rectangle of the overlay to the screen, or its
    // one-pixel border alone (it may reach beyond the desktop).
    void (*show_overlay)(int x, int y, int width, int height);
    void (*show_border)(int x, int y, int width, int height);
    // Ends a flush, after its present and what was painted on the overlay:
    // a display that held them back brings them to the screen now.
    void (*finish)();
    // How many colours the display tells apart.
    uint32_t colors;
    // Whether nobody loaded a palette before the system: then it needs
    // every entry, not only those the system changes.
    bool needs_whole_palette;
    // Counts the colour changes the screen does not follow by itself: once
    // it moves, whoever presents must present everything again.
    uint32_t color_changes;
};

extern krn_display_driver krn_display_output;

// True if the loader's record describes a framebuffer the system can draw
// to: at least 800x600, an address that is not 0 and, with every line the
// desktop is drawn on, lies below 4 GiB, and either 8-bit indexed or direct
// colour at 15, 16, 24 or 32 bits a pixel with channels of 1 to 8 bits,
// whose lines all begin on a boundary of a 16- or 32-bit pixel's size.
bool krn_display_loader_is_usable(const krn_mboot_info *info);
// Chooses the display, setting the mode if it has to, and fills
// krn_display_output for it; logs nothing.
void krn_display_init();
// Logs what the framebuffer's "Video:" line leaves out: a direct-colour
// display's channels and frame, or the mode the system set itself.
void krn_display_dump_info();
