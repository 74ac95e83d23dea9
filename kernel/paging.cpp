// Paging, one to one: a virtual address is its physical address wherever a
// table maps it. The tables come from a static pool and are handed out as
// regions are first touched; nothing is ever unmapped but the stack's guard.
#include "kernel/paging.h"

#include "kernel/core.h"
#include "kernel/mboot.h"
#include "lib/string.h"

alignas(KRN_PAGING_PAGE_SIZE) uint32_t krn_paging_directory[KRN_PAGING_ENTRIES];

// The image's end, set by the linker script.
extern "C" char krn_link_end[];

namespace {

constexpr uint32_t REGION_SIZE = KRN_PAGING_REGION_SIZE; // one table's reach
constexpr uint32_t STACK_SIZE = 65536;
constexpr uint64_t ADDRESS_LIMIT = uint64_t{1} << 32;
constexpr uint32_t DESKTOP_ROWS = 600; // the framebuffer is drawn on at least this far

alignas(KRN_PAGING_PAGE_SIZE) uint32_t page_tables[KRN_PAGING_TABLES][KRN_PAGING_ENTRIES];
uint32_t page_tables_used;

uint32_t address_of(const void *p)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

bool is_mapped(uint32_t region)
{
    return krn_paging_directory[region] & KRN_PAGING_PRESENT;
}

// Maps the whole 4 MiB region `region` (its number) one to one, from a
// table of the pool, which the caller has made sure holds one.
void map_region(uint32_t region)
{
    uint32_t *table = page_tables[page_tables_used++];
    for (uint32_t i = 0; i < KRN_PAGING_ENTRIES; i++)
        table[i] = (region * REGION_SIZE + i * KRN_PAGING_PAGE_SIZE) | KRN_PAGING_PRESENT |
                   KRN_PAGING_WRITABLE;
    krn_paging_directory[region] = address_of(table) | KRN_PAGING_PRESENT | KRN_PAGING_WRITABLE;
}

void unmap_page(uint32_t address)
{
    uint32_t entry = krn_paging_directory[address / REGION_SIZE];
    if (!(entry & KRN_PAGING_PRESENT))
        return;
    uint32_t *table = reinterpret_cast<uint32_t *>(uintptr_t{entry & ~(KRN_PAGING_PAGE_SIZE - 1)});
    table[address / KRN_PAGING_PAGE_SIZE % KRN_PAGING_ENTRIES] = 0;
}

void map_string(uint32_t address)
{
    krn_paging_map_range(address, krn_mboot_string_length(address) + 1);
}

} // namespace

int krn_paging_map_range(uint32_t start, uint64_t length)
{
    if (length == 0)
        return 0;
    uint64_t end = start + length;
    if (end > ADDRESS_LIMIT)
        return -1;
    uint32_t first = start / REGION_SIZE;
    uint32_t last = static_cast<uint32_t>((end - 1) / REGION_SIZE);
    // Counted first, so that a range the pool cannot hold maps nothing.
    uint32_t missing = 0;
    for (uint32_t region = first; region <= last; region++)
        missing += !is_mapped(region);
    if (missing > KRN_PAGING_TABLES - page_tables_used)
        return -1;
    for (uint32_t region = first; region <= last; region++)
        if (!is_mapped(region))
            map_region(region);
    return 0;
}

// Everything the kernel reaches by address: low memory and its own image
// (the stack included, wherever it lies), the boot information with its
// strings, and the framebuffer, as many rows as the display is drawn with.
void krn_paging_build()
{
    memset(krn_paging_directory, 0, sizeof krn_paging_directory);
    page_tables_used = 0;
    krn_paging_map_range(0, address_of(krn_link_end));
    krn_paging_map_range(address_of(krn_core_stack_guard), KRN_PAGING_PAGE_SIZE + STACK_SIZE);
    const krn_mboot_info *info = krn_core_mboot_info;
    krn_paging_map_range(address_of(info), sizeof *info);
    if (info->flags & KRN_MBOOT_FLAG_CMDLINE)
        map_string(info->cmdline);
    if (info->flags & KRN_MBOOT_FLAG_LOADER_NAME)
        map_string(info->boot_loader_name);
    // A larger framebuffer than the pool holds room for would take the
    // devices' tables; the display does not use it.
    uint64_t rows = info->framebuffer_height > DESKTOP_ROWS ? info->framebuffer_height
                                                            : DESKTOP_ROWS;
    if (info->flags & KRN_MBOOT_FLAG_FRAMEBUFFER && info->framebuffer_addr < ADDRESS_LIMIT &&
        rows * info->framebuffer_pitch <= KRN_PAGING_FRAMEBUFFER_MAX)
        krn_paging_map_range(static_cast<uint32_t>(info->framebuffer_addr),
                             rows * info->framebuffer_pitch);
    // A push or call below the stack's bottom now faults; so does the
    // processor's own push of that fault, which makes it a double fault.
    unmap_page(address_of(krn_core_stack_guard));
}
