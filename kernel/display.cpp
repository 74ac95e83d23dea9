// Chooses the display once at start-up. A loader that set the mode the image
// asks for is taken at its word; any other loader, or none that sets modes
// at all, leaves the system to set the mode itself on a Bochs-compatible
// display, whose framebuffer is the first memory BAR of its PCI function.
// Where neither works, the display stays unused, so that no flush ever
// writes through a framebuffer address that is not one.
#include "kernel/display.h"

#include "kernel/core.h"
#include "kernel/vbe.h"

krn_display_info krn_display;

namespace {

// The PCI functions of the displays that have the Bochs-compatible registers.
constexpr krn_pci_id bochs_displays[] = {
    {0x1234, 0x1111}, // QEMU's standard VGA, Bochs' PCI VGA, v86
    {0x80EE, 0xBEEF}, // VirtualBox
};

constexpr uint64_t ADDRESS_LIMIT = uint64_t{1} << 32;

bool fits_below_4g(uint64_t address, uint32_t pitch)
{
    return address + uint64_t{pitch} * KRN_DISPLAY_HEIGHT <= ADDRESS_LIMIT;
}

void use_loader_framebuffer(const krn_mboot_info *info)
{
    krn_display.source = KRN_DISPLAY_LOADER;
    krn_display.framebuffer = static_cast<uint32_t>(info->framebuffer_addr);
    krn_display.pitch = info->framebuffer_pitch;
    krn_display.width = info->framebuffer_width;
    krn_display.height = info->framebuffer_height;
    krn_display.bpp = info->framebuffer_bpp;
}

void set_own_mode()
{
    uint16_t id = krn_vbe_probe();
    if (id == 0)
        return;
    // Found before the mode is set: without a framebuffer address the
    // display keeps what it shows.
    krn_pci_function function;
    if (krn_pci_find(bochs_displays, sizeof bochs_displays / sizeof bochs_displays[0],
                     &function) != 0)
        return;
    // A BAR is aligned to its size, which holds the whole mode once the
    // display has taken it: the lines cannot run past 4 GiB.
    uint32_t framebuffer = krn_pci_first_memory_bar(function);
    uint32_t pitch;
    if (framebuffer == 0 ||
        krn_vbe_set_mode(KRN_DISPLAY_WIDTH, KRN_DISPLAY_HEIGHT, KRN_DISPLAY_BPP, &pitch) != 0)
        return;
    // The loader's framebuffer is mapped at start-up; this one only now.
    krn_core_map_range(framebuffer, uint64_t{pitch} * KRN_DISPLAY_HEIGHT);
    krn_display = {KRN_DISPLAY_SYSTEM, framebuffer, pitch, KRN_DISPLAY_WIDTH,
                   KRN_DISPLAY_HEIGHT, KRN_DISPLAY_BPP, id, function};
}

} // namespace

bool krn_display_loader_is_usable(const krn_mboot_info *info)
{
    return info->flags & KRN_MBOOT_FLAG_FRAMEBUFFER &&
           info->framebuffer_type == KRN_MBOOT_FRAMEBUFFER_INDEXED &&
           info->framebuffer_width == KRN_DISPLAY_WIDTH &&
           info->framebuffer_height == KRN_DISPLAY_HEIGHT &&
           info->framebuffer_bpp == KRN_DISPLAY_BPP &&
           info->framebuffer_pitch >= KRN_DISPLAY_WIDTH && info->framebuffer_addr != 0 &&
           fits_below_4g(info->framebuffer_addr, info->framebuffer_pitch);
}

void krn_display_init()
{
    krn_display = {};
    if (krn_display_loader_is_usable(krn_core_mboot_info))
        use_loader_framebuffer(krn_core_mboot_info);
    else
        set_own_mode();
}
