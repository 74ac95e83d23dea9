// Chooses the display once at start-up. A loader's framebuffer is taken
// whenever the system can draw to it: an 8-bit one shows the desktop at its
// top left, a direct-colour one shows it centred, each of its pixels drawn
// as large as the display allows. Any other loader, or none that sets modes
// at all, leaves the system to set the mode itself on a Bochs-compatible
// display, whose framebuffer is the first memory BAR of its PCI function.
// Where neither works, the display stays unused, so that no flush ever
// writes through a framebuffer address that is not one.
#include "kernel/display/display.h"

#include "kernel/paging.h"
#include "kernel/display/vbe.h"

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
    if (!krn_display_is_direct())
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

} // namespace

bool krn_display_loader_is_usable(const krn_mboot_info *info)
{
    return info->flags & KRN_MBOOT_FLAG_FRAMEBUFFER && depth_is_usable(info) &&
           info->framebuffer_width >= KRN_DISPLAY_WIDTH &&
           info->framebuffer_height >= KRN_DISPLAY_HEIGHT &&
           info->framebuffer_pitch >=
               uint64_t{info->framebuffer_width} * bytes_per_pixel(info->framebuffer_bpp) &&
           info->framebuffer_addr != 0 && info->framebuffer_addr < ADDRESS_LIMIT &&
           info->framebuffer_addr + uint64_t{info->framebuffer_pitch} * info->framebuffer_height <=
               ADDRESS_LIMIT;
}

void krn_display_init()
{
    krn_display = {};
    if (krn_display_loader_is_usable(krn_core_mboot_info))
        use_loader_framebuffer(krn_core_mboot_info);
    else
        set_own_mode();
}
