// Memory figures for the About window: the machine's memory as the boot
// loader reported it, the kernel image's size and what lies above the image.
#include "kernel/system.h"

#include "kernel/mboot.h"

// Bounds of the image, set by the linker script.
extern "C" char krn_link_start[], krn_link_end[];

namespace {

constexpr uint64_t KIB = 1024;
constexpr uint64_t UPPER_MEMORY_START = 0x100000; // 1 MiB, where the kernel is loaded
constexpr uint64_t MAX_FIGURE = 0xFFFFFFFF;

bool have_memory_info()
{
    return krn_core_mboot_info->flags & KRN_MBOOT_FLAG_MEMORY;
}

// The loader's sizes are in KiB, so a machine with 4 GiB or more above 1 MiB
// would overflow a byte count: such a figure stays at the largest one.
uint32_t byte_figure(uint64_t bytes)
{
    return bytes > MAX_FIGURE ? MAX_FIGURE : static_cast<uint32_t>(bytes);
}

uint32_t image_end()
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(krn_link_end));
}

} // namespace

uint32_t krn_system_get_total_mem()
{
    if (!have_memory_info())
        return 0;
    const krn_mboot_info *info = krn_core_mboot_info;
    return byte_figure((uint64_t{info->mem_lower} + info->mem_upper) * KIB);
}

uint32_t krn_system_get_used_mem()
{
    return image_end() - static_cast<uint32_t>(reinterpret_cast<uintptr_t>(krn_link_start));
}

uint32_t krn_system_get_avail_mem()
{
    if (!have_memory_info())
        return 0;
    uint64_t top = krn_core_mboot_info->mem_upper * KIB + UPPER_MEMORY_START;
    // A loader that reports less upper memory than the image takes leaves none.
    if (top < image_end())
        return 0;
    return byte_figure(top - image_end());
}
