// The ACPI tables, read where the firmware left them. The root pointer lies
// on a 16-byte boundary in the first KiB of the extended BIOS data area or
// in the BIOS's area below 1 MiB; a UEFI firmware keeps it with the tables,
// which the loader's memory map marks as ACPI memory. It names the root
// table (the XSDT, or the older RSDT), which lists every other. Each piece
// is mapped before it is read, and every length and checksum is checked:
// whatever does not hold together counts as absent.
#include "kernel/firmware/acpi.h"

#include "kernel/mboot.h"
#include "kernel/paging.h"
#include "lib/cpu.h"
#include "lib/string.h"

namespace {

constexpr uint32_t BDA_EBDA_SEGMENT = 0x40E; // in the BIOS data area: the EBDA's segment
constexpr uint32_t EBDA_SEARCHED = 1024;     // its first KiB
constexpr uint32_t CONVENTIONAL_END = 0xA0000; // the EBDA lies below the display's memory
constexpr uint32_t BIOS_AREA = 0xE0000, BIOS_AREA_END = 0x100000;
constexpr uint32_t RANGE_SEARCHED_MAX = 0x100000; // of each ACPI range of the memory map
constexpr int RANGES_SEARCHED_MAX = 2;

constexpr char RSDP_SIGNATURE[8] = {'R', 'S', 'D', ' ', 'P', 'T', 'R', ' '};
constexpr uint32_t RSDP_ALIGNMENT = 16;
constexpr uint32_t RSDP_V1_LENGTH = 20;    // what the first checksum covers
constexpr uint32_t RSDP_V2_LENGTH = 36;    // and the extended one, from revision 2
constexpr uint32_t RSDP_REVISION_AT = 15;
constexpr uint32_t RSDP_RSDT_AT = 16;      // 32-bit address
constexpr uint32_t RSDP_LENGTH_AT = 20;
constexpr uint32_t RSDP_XSDT_AT = 24;      // 64-bit address
constexpr uint8_t RSDP_REVISION_2 = 2;

constexpr uint32_t HEADER_LENGTH = 36; // signature, length, revision, checksum, OEM fields
constexpr uint32_t HEADER_LENGTH_AT = 4;
constexpr uint32_t SIGNATURE_LENGTH = 4;
constexpr uint32_t TABLE_MAX = 0x10000; // bytes: the tables looked for here are far smaller
constexpr uint64_t ADDRESS_LIMIT = uint64_t{1} << 32;

// The root tables the pointer names: 0 where it names none.
struct roots {
    uint32_t xsdt, rsdt;
};

uint8_t sum(const uint8_t *bytes, uint32_t length)
{
    uint8_t total = 0;
    for (uint32_t i = 0; i < length; i++)
        total = static_cast<uint8_t>(total + bytes[i]);
    return total;
}

bool matches(const uint8_t *at, const char *text, uint32_t length)
{
    for (uint32_t i = 0; i < length; i++)
        if (at[i] != static_cast<uint8_t>(text[i]))
            return false;
    return true;
}

uint32_t read32(const uint8_t *at)
{
    uint32_t value;
    memcpy(&value, at, sizeof value);
    return value;
}

uint64_t read64(const uint8_t *at)
{
    uint64_t value;
    memcpy(&value, at, sizeof value);
    return value;
}

// The bytes at `address`, mapped; null if they cannot be.
const uint8_t *reach(uint64_t address, uint32_t length)
{
    if (address + length > ADDRESS_LIMIT ||
        krn_paging_map_range(static_cast<uint32_t>(address), length) != 0)
        return nullptr;
    return cpu_physical_memory(static_cast<uint32_t>(address), length);
}

// A root pointer at `at`, of which `room` bytes may be read: its checksums
// hold and it names a root table.
bool read_rsdp(const uint8_t *at, uint32_t room, roots *found)
{
    if (!matches(at, RSDP_SIGNATURE, sizeof RSDP_SIGNATURE) || sum(at, RSDP_V1_LENGTH) != 0)
        return false;
    *found = {0, read32(at + RSDP_RSDT_AT)};
    if (at[RSDP_REVISION_AT] >= RSDP_REVISION_2 && room >= RSDP_V2_LENGTH &&
        read32(at + RSDP_LENGTH_AT) >= RSDP_V2_LENGTH && sum(at, RSDP_V2_LENGTH) == 0) {
        uint64_t xsdt = read64(at + RSDP_XSDT_AT);
        if (xsdt < ADDRESS_LIMIT)
            found->xsdt = static_cast<uint32_t>(xsdt);
    }
    return found->xsdt != 0 || found->rsdt != 0;
}

bool search(uint64_t start, uint64_t length, roots *found)
{
    if (start >= ADDRESS_LIMIT)
        return false;
    if (length > ADDRESS_LIMIT - start)
        length = ADDRESS_LIMIT - start;
    uint32_t searched = static_cast<uint32_t>(length);
    const uint8_t *area = reach(start, searched);
    if (area == nullptr)
        return false;
    uint32_t skip = (RSDP_ALIGNMENT - start % RSDP_ALIGNMENT) % RSDP_ALIGNMENT;
    for (uint32_t at = skip; searched >= RSDP_V1_LENGTH && at <= searched - RSDP_V1_LENGTH;
         at += RSDP_ALIGNMENT)
        if (read_rsdp(area + at, searched - at, found))
            return true;
    return false;
}

bool find_roots(roots *found)
{
    const uint8_t *bda = reach(BDA_EBDA_SEGMENT, 2);
    if (bda != nullptr) {
        uint32_t ebda = uint32_t{static_cast<uint16_t>(bda[0] | bda[1] << 8)} << 4;
        if (ebda != 0 && ebda + EBDA_SEARCHED <= CONVENTIONAL_END &&
            search(ebda, EBDA_SEARCHED, found))
            return true;
    }
    if (search(BIOS_AREA, BIOS_AREA_END - BIOS_AREA, found))
        return true;
    // Under UEFI: the reclaimable tables first, then the firmware's own memory.
    constexpr uint32_t types[] = {KRN_MBOOT_MEMORY_ACPI, KRN_MBOOT_MEMORY_NVS};
    int searched = 0;
    for (uint32_t type : types) {
        uint32_t cursor = 0;
        krn_mboot_memory_range range;
        while (searched < RANGES_SEARCHED_MAX &&
               krn_mboot_next_memory_range(krn_core_mboot_info, &cursor, &range)) {
            if (range.type != type || range.base >= ADDRESS_LIMIT)
                continue;
            searched++;
            uint64_t length = range.length < RANGE_SEARCHED_MAX ? range.length : RANGE_SEARCHED_MAX;
            if (search(range.base, length, found))
                return true;
        }
    }
    return false;
}

// The table at `address` if its header names `signature`, its length is
// bounded and its checksum holds.
const uint8_t *table_at(uint64_t address, const char *signature, uint32_t *length)
{
    const uint8_t *header = address ? reach(address, HEADER_LENGTH) : nullptr;
    if (header == nullptr || !matches(header, signature, SIGNATURE_LENGTH))
        return nullptr;
    uint32_t size = read32(header + HEADER_LENGTH_AT);
    if (size < HEADER_LENGTH || size > TABLE_MAX)
        return nullptr;
    const uint8_t *table = reach(address, size);
    if (table == nullptr || sum(table, size) != 0)
        return nullptr;
    *length = size;
    return table;
}

// The table of `signature` among those the root table lists, whose entries
// are `entry_size` bytes wide.
const uint8_t *find_in(uint32_t root, const char *root_signature, uint32_t entry_size,
                       const char *signature, uint32_t *length)
{
    uint32_t root_length;
    const uint8_t *table = table_at(root, root_signature, &root_length);
    if (table == nullptr)
        return nullptr;
    for (uint32_t at = HEADER_LENGTH; at + entry_size <= root_length; at += entry_size) {
        uint64_t entry = entry_size == 8 ? read64(table + at) : read32(table + at);
        if (const uint8_t *found = table_at(entry, signature, length))
            return found;
    }
    return nullptr;
}

} // namespace

const uint8_t *krn_acpi_find_table(const char *signature, uint32_t *length)
{
    roots found;
    if (!find_roots(&found))
        return nullptr;
    if (const uint8_t *table = find_in(found.xsdt, "XSDT", 8, signature, length))
        return table;
    return find_in(found.rsdt, "RSDT", 4, signature, length);
}
