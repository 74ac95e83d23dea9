// Chooses the display once at start-up. A loader's framebuffer is taken
// whenever the system can draw to it: an 8-bit one shows the desktop at its
// top left, a direct-colour one shows it centred, each of its pixels drawn
// as large as the display allows. Any other loader, or none that sets modes
// at all, leaves the system to set the mode itself on a Bochs-compatible
// display, whose framebuffer is the first memory BAR of its PCI function.
// Where neither works, the display stays unused, so that no flush ever
// writes through a framebuffer address that is not one. The choice made,
// the display's slots are filled for it, here and nowhere else.
#include "kernel/display/display.h"

#include "kernel/debug.h"
#include "kernel/display/convert.h"
#include "kernel/display/indexed.h"
#include "kernel/display/vbe.h"
#include "kernel/paging.h"
#include "lib/string.h"

krn_display_info krn_display;

namespace {

// The PCI functions of the displays that have the Bochs-compatible registers.
constexpr krn_pci_id bochs_displays[] = {
    {0x1234, 0x1111}, // QEMU's standard VGA and its bochs-display, Bochs' PCI VGA, v86
    {0x80EE, 0xBEEF}, // VirtualBox
};

constexpr uint64_t ADDRESS_LIMIT = uint64_t{1} << 32;
constexpr uint8_t CHANNEL_BITS_MAX = 8; // the palette's colours have no more

uint32_t bytes_per_pixel(uint8_t bpp)
{
    return (bpp + 7u) / 8;
}

// The direct-colour loops store a 16- or 32-bit pixel whole, so every line,
// and with it the framebuffer, must begin on a boundary of that size;
// three-byte pixels are stored a byte at a time.
uint32_t store_alignment(uint8_t bpp)
{
    uint32_t bytes = bytes_per_pixel(bpp);
    return bytes == 3 ? 1 : bytes;
}

bool is_aligned(const krn_mboot_info *info)
{
    uint32_t alignment = store_alignment(info->framebuffer_bpp);
    return info->framebuffer_pitch % alignment == 0 && info->framebuffer_addr % alignment == 0;
}

// Paging holds room for a framebuffer of up to this many bytes and maps
// no larger one: drawing to it would fault.
bool fits_mappings(const krn_mboot_info *info)
{
    return uint64_t{info->framebuffer_pitch} * info->framebuffer_height <=
           KRN_PAGING_FRAMEBUFFER_MAX;
}

// Said in the log: a record that is right in every other way would show
// nothing without a word.
bool loader_unaligned;
bool loader_too_large;

bool is_direct()
{
    return krn_display.type == KRN_MBOOT_FRAMEBUFFER_RGB;
}

bool depth_is_usable(const krn_mboot_info *info)
{
    if (info->framebuffer_type == KRN_MBOOT_FRAMEBUFFER_INDEXED)
        return info->framebuffer_bpp == KRN_DISPLAY_BPP;
    if (info->framebuffer_type != KRN_MBOOT_FRAMEBUFFER_RGB)
        return false;
    uint8_t bpp = info->framebuffer_bpp;
    if (bpp != 15 && bpp != 16 && bpp != 24 && bpp != 32)
        return false;
    const uint8_t channels[3][2] = {
        {info->framebuffer_red_position, info->framebuffer_red_size},
        {info->framebuffer_green_position, info->framebuffer_green_size},
        {info->framebuffer_blue_position, info->framebuffer_blue_size},
    };
    for (const auto &channel : channels)
        if (channel[1] == 0 || channel[1] > CHANNEL_BITS_MAX || channel[0] + channel[1] > bpp)
            return false;
    return true;
}

void use_loader_framebuffer(const krn_mboot_info *info)
{
    krn_display.source = KRN_DISPLAY_LOADER;
    krn_display.framebuffer = static_cast<uint32_t>(info->framebuffer_addr);
    krn_display.pitch = info->framebuffer_pitch;
    krn_display.width = info->framebuffer_width;
    krn_display.height = info->framebuffer_height;
    krn_display.bpp = info->framebuffer_bpp;
    krn_display.type = info->framebuffer_type;
    krn_display.scale = 1;
    if (!is_direct())
        return; // the desktop at the top left, whatever lies beyond it
    krn_display.red = {info->framebuffer_red_position, info->framebuffer_red_size};
    krn_display.green = {info->framebuffer_green_position, info->framebuffer_green_size};
    krn_display.blue = {info->framebuffer_blue_position, info->framebuffer_blue_size};
    // As large as it fits in both directions, and in the middle.
    uint32_t across = krn_display.width / KRN_DISPLAY_WIDTH;
    uint32_t down = krn_display.height / KRN_DISPLAY_HEIGHT;
    krn_display.scale = across < down ? across : down;
    krn_display.origin_x = (krn_display.width - KRN_DISPLAY_WIDTH * krn_display.scale) / 2;
    krn_display.origin_y = (krn_display.height - KRN_DISPLAY_HEIGHT * krn_display.scale) / 2;
}

void set_own_mode()
{
    uint16_t id = krn_vbe_probe();
    if (id == 0)
        return;
    // Found before the mode is set: without a framebuffer address the
    // display keeps what it shows. The registers are those of the display
    // that answers the VGA's ports; another function of the same ID (a
    // bochs-display beside the VGA) has its own memory and would never show
    // the mode set here.
    krn_pci_function function;
    if (krn_pci_find_in_class(bochs_displays, sizeof bochs_displays / sizeof bochs_displays[0],
                              KRN_PCI_CLASS_VGA, &function) != 0)
        return;
    // A BAR is aligned to its size, which holds the whole mode once the
    // display has taken it: the lines cannot run past 4 GiB.
    uint32_t framebuffer = krn_pci_first_memory_bar(function);
    uint32_t pitch;
    if (framebuffer == 0 ||
        krn_vbe_set_mode(KRN_DISPLAY_WIDTH, KRN_DISPLAY_HEIGHT, KRN_DISPLAY_BPP, &pitch) != 0)
        return;
    // The loader's framebuffer is mapped at start-up; this one only now.
    if (krn_paging_map_range(framebuffer, uint64_t{pitch} * KRN_DISPLAY_HEIGHT) != 0)
        return;
    krn_display = {};
    krn_display.source = KRN_DISPLAY_SYSTEM;
    krn_display.framebuffer = framebuffer;
    krn_display.pitch = pitch;
    krn_display.width = KRN_DISPLAY_WIDTH;
    krn_display.height = KRN_DISPLAY_HEIGHT;
    krn_display.bpp = KRN_DISPLAY_BPP;
    krn_display.vbe_id = id;
    krn_display.pci = function;
    krn_display.type = KRN_MBOOT_FRAMEBUFFER_INDEXED;
    krn_display.scale = 1;
}

// Where a display that has no 8-bit framebuffer paints the pointer and the
// outline: a direct-colour display converts it from there, and without a
// display nobody sees it.
uint8_t overlay_pixels[KRN_DISPLAY_WIDTH * KRN_DISPLAY_HEIGHT];

void clear_whole_display()
{
    memset(reinterpret_cast<uint8_t *>(uintptr_t{krn_display.framebuffer}), 0,
           krn_display.pitch * krn_display.height);
}

void ignore() {}
void ignore_color(uint8_t, uint8_t, uint8_t, uint8_t) {}
void ignore_picture(const uint8_t *, int, int, int, int) {}
void ignore_rect(int, int, int, int) {}

// Without a display the system runs on unseen: the back buffer takes all
// drawing, the overlay the pointer and the outline, and nothing is shown.
constexpr krn_display_driver no_display = {
    .set_color = ignore_color,
    .clear = ignore,
    .present = ignore_picture,
    .overlay = overlay_pixels,
    .overlay_stride = KRN_DISPLAY_WIDTH,
    .take_under = ignore_picture,
    .show_overlay = ignore_rect,
    .show_border = ignore_rect,
    .finish = ignore,
    .colors = 1,
    .needs_whole_palette = false,
    .color_changes = 0,
};

// An 8-bit display is drawn on directly: the colour table is the DAC, and
// the overlay is the framebuffer itself, where the pointer lands on what the
// display already shows, so the overlay's own slots and the finish have
// nothing to do. A direct-colour display converts what changes, at the
// finish; its table starts empty.
void fill_output()
{
    if (krn_display.source == KRN_DISPLAY_NONE) {
        krn_display_output = no_display;
        return;
    }
    if (is_direct()) {
        krn_display_output = {
            .set_color = krn_convert_set_color,
            .clear = krn_convert_clear, // the loader's last picture goes
            .present = krn_convert_present,
            .overlay = overlay_pixels,
            .overlay_stride = KRN_DISPLAY_WIDTH,
            .take_under = krn_convert_take_under,
            .show_overlay = krn_convert_show_overlay,
            .show_border = krn_convert_show_border,
            .finish = krn_convert_finish,
            // What its channels tell apart: 32 bits a pixel carry 24 of colour.
            .colors = 1u << (krn_display.red.size + krn_display.green.size + krn_display.blue.size),
            .needs_whole_palette = true,
            .color_changes = 0,
        };
        return;
    }
    bool larger = krn_display.width > KRN_DISPLAY_WIDTH || krn_display.height > KRN_DISPLAY_HEIGHT;
    krn_display_output = {
        .set_color = krn_indexed_set_color,
        .clear = larger ? clear_whole_display : ignore, // beyond the desktop
        .present = krn_indexed_present,
        .overlay = reinterpret_cast<uint8_t *>(uintptr_t{krn_display.framebuffer}),
        .overlay_stride = static_cast<int32_t>(krn_display.pitch),
        .take_under = ignore_picture,
        .show_overlay = ignore_rect,
        .show_border = ignore_rect,
        .finish = ignore,
        .colors = 1u << krn_display.bpp,
        // In its own mode nobody loaded a palette before the system.
        .needs_whole_palette = krn_display.source == KRN_DISPLAY_SYSTEM,
        .color_changes = 0,
    };
}

} // namespace

krn_display_driver krn_display_output = no_display;

bool krn_display_loader_is_usable(const krn_mboot_info *info)
{
    return info->flags & KRN_MBOOT_FLAG_FRAMEBUFFER && depth_is_usable(info) &&
           info->framebuffer_width >= KRN_DISPLAY_WIDTH &&
           info->framebuffer_height >= KRN_DISPLAY_HEIGHT &&
           info->framebuffer_pitch >=
               uint64_t{info->framebuffer_width} * bytes_per_pixel(info->framebuffer_bpp) &&
           is_aligned(info) && fits_mappings(info) && info->framebuffer_addr != 0 &&
           info->framebuffer_addr < ADDRESS_LIMIT &&
           info->framebuffer_addr + uint64_t{info->framebuffer_pitch} * info->framebuffer_height <=
               ADDRESS_LIMIT;
}

void krn_display_init()
{
    krn_display = {};
    const krn_mboot_info *info = krn_core_mboot_info;
    loader_unaligned = info->flags & KRN_MBOOT_FLAG_FRAMEBUFFER && depth_is_usable(info) &&
                       !is_aligned(info);
    loader_too_large = info->flags & KRN_MBOOT_FLAG_FRAMEBUFFER && depth_is_usable(info) &&
                       !fits_mappings(info);
    if (krn_display_loader_is_usable(krn_core_mboot_info))
        use_loader_framebuffer(krn_core_mboot_info);
    else
        set_own_mode();
    fill_output();
}

void krn_display_dump_info()
{
    if (loader_unaligned)
        krn_debug_printf("Video: the loader's framebuffer at %08x, lines of %u bytes, is not "
                         "aligned to its pixels: not used\n",
                         static_cast<uint32_t>(krn_core_mboot_info->framebuffer_addr),
                         krn_core_mboot_info->framebuffer_pitch);
    if (loader_too_large)
        krn_debug_printf("Video: the loader's framebuffer, %u lines of %u bytes, is larger "
                         "than the kernel maps: not used\n",
                         krn_core_mboot_info->framebuffer_height,
                         krn_core_mboot_info->framebuffer_pitch);
    if (is_direct())
        krn_debug_printf("Video: direct colour, %u bits a pixel (red %u:%u, green %u:%u, "
                         "blue %u:%u), desktop at %u,%u scaled %ux\n",
                         krn_display.bpp, krn_display.red.position, krn_display.red.size,
                         krn_display.green.position, krn_display.green.size,
                         krn_display.blue.position, krn_display.blue.size, krn_display.origin_x,
                         krn_display.origin_y, krn_display.scale);
    if (krn_display.source == KRN_DISPLAY_SYSTEM)
        krn_debug_printf("Video: mode set by the system (VBE %04x, PCI %02x:%02x.%x)\n",
                         krn_display.vbe_id, krn_display.pci.bus, krn_display.pci.device,
                         krn_display.pci.function);
}
