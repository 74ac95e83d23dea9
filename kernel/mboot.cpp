// The loader's memory map, read one entry at a time. Each entry is its size
// (which does not count itself), then at least the base, the length and the
// type; a loader may make entries longer, never shorter. Nothing is taken
// on trust: an entry that would run past the map ends it, and a string
// without its terminator ends at a bound.
#include "kernel/mboot.h"

#include "kernel/paging.h"
#include "lib/cpu.h"
#include "lib/string.h"

namespace {

constexpr uint32_t MAP_MAX = 65536; // bytes: far more than any PC's map of 24-byte entries
constexpr uint32_t SIZE_FIELD = 4;
constexpr uint32_t ENTRY_MIN = 20; // base (8 bytes), length (8), type (4)
constexpr uint32_t BASE_AT = 4, LENGTH_AT = 12, TYPE_AT = 20;

} // namespace

bool krn_mboot_next_memory_range(const krn_mboot_info *info, uint32_t *cursor,
                                 krn_mboot_memory_range *range)
{
    if (!(info->flags & KRN_MBOOT_FLAG_MEMORY_MAP))
        return false;
    uint32_t length = info->mmap_length < MAP_MAX ? info->mmap_length : MAP_MAX;
    if (*cursor == 0 && krn_paging_map_range(info->mmap_addr, length) != 0)
        return false;
    if (*cursor > length || length - *cursor < SIZE_FIELD + ENTRY_MIN)
        return false;
    const uint8_t *entry = cpu_physical_memory(info->mmap_addr + *cursor, length - *cursor);
    uint32_t size;
    memcpy(&size, entry, sizeof size);
    if (size < ENTRY_MIN || size > length - *cursor - SIZE_FIELD)
        return false;
    memcpy(&range->base, entry + BASE_AT, sizeof range->base);
    memcpy(&range->length, entry + LENGTH_AT, sizeof range->length);
    memcpy(&range->type, entry + TYPE_AT, sizeof range->type);
    *cursor += SIZE_FIELD + size;
    return true;
}

uint32_t krn_mboot_string_length(uint32_t address)
{
    const char *text = reinterpret_cast<const char *>(uintptr_t{address});
    uint32_t length = 0;
    while (length < KRN_MBOOT_STRING_MAX && text[length])
        length++;
    return length;
}
