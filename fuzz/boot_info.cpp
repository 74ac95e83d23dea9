// What the loader and the firmware hand over, through every reader of it at
// start-up: the boot information's flags, memory figures and strings (the
// loader's name and the command line, which may lack their terminator at
// the end of memory), its memory map, and the ACPI tables the firmware left
// (a root pointer in the BIOS's area naming an RSDT or an XSDT, whose
// entries and lengths the input makes up, checksums right or not). The
// mappings are built, the log's lines written, the map walked, and a table
// looked for; every read must stay in the memory that holds what it reads,
// the walk must end within the map, and a table found must lie whole in it.
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz/fuzz.h"
#include "kernel/debug.h"
#include "kernel/firmware/acpi.h"
#include "kernel/mboot.h"
#include "kernel/paging.h"
#include "kernel/system.h"
#include "tests/host/fake_cpu.h"
#include "tests/host/fake_firmware.h"

namespace {

constexpr uint16_t DEBUG_PORT = 0xE9;
constexpr uint32_t MAP_AT = 0x00090000;
constexpr uint32_t RSDP_AT = 0x000E0000; // in the BIOS's area, where it is looked for
constexpr uint32_t TABLES_AT = 0x07E00000;
constexpr uint32_t TABLES_AREA = 0x100000;
constexpr size_t STRINGS = 512;

// The strings lie in the first STRINGS bytes here, the rest holds no
// terminator, and its end is the end of readable memory: a string is read
// no further than the system's bound, which this leaves room for. Static,
// so that the record's 32-bit addresses reach it.
uint8_t strings[STRINGS + KRN_MBOOT_STRING_MAX];
krn_mboot_info info;

uint32_t address_of(const void *p)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

// A string of the input's bytes ending where the input says: with its
// terminator, or running to the end of the area.
uint32_t place_string(FuzzedDataProvider &in)
{
    size_t at = in.ConsumeIntegralInRange<size_t>(0, STRINGS - 1);
    std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, STRINGS - at));
    if (!bytes.empty())
        memcpy(strings + at, bytes.data(), bytes.size());
    if (in.ConsumeBool() && at + bytes.size() < STRINGS)
        strings[at + bytes.size()] = 0;
    return address_of(strings + at);
}

void place_map(FuzzedDataProvider &in)
{
    fake_memory_area(MAP_AT, 0x10000);
    if (in.ConsumeBool()) {
        // Entries of a loader's shape with made-up ranges, or any bytes at all.
        std::vector<fake_memory_range> ranges(in.ConsumeIntegralInRange(0, 40));
        for (fake_memory_range &r : ranges)
            r = {in.ConsumeIntegral<uint64_t>(), in.ConsumeIntegral<uint64_t>(),
                 in.ConsumeIntegralInRange<uint32_t>(0, 6)};
        if (!ranges.empty())
            fake_memory_map(info, MAP_AT, ranges);
        info.flags |= KRN_MBOOT_FLAG_MEMORY_MAP;
        info.mmap_addr = MAP_AT;
        info.mmap_length = static_cast<uint32_t>(24 * ranges.size());
    } else {
        std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange(1, 2048));
        if (!bytes.empty())
            fake_put(MAP_AT, bytes);
        info.flags |= KRN_MBOOT_FLAG_MEMORY_MAP;
        info.mmap_addr = MAP_AT;
    }
    if (in.ConsumeBool())
        info.mmap_length = in.ConsumeIntegral<uint32_t>();
}

// A root pointer naming a root table of the input's entries: tables with
// the input's signatures and bodies, some pointing nowhere.
void place_tables(FuzzedDataProvider &in)
{
    // Memory around the tables, as a machine has: a table's length read from
    // its header reaches on into what follows it.
    fake_memory_area(TABLES_AT, TABLES_AREA);
    std::vector<uint64_t> entries;
    uint32_t at = TABLES_AT + 0x1000;
    int count = in.ConsumeIntegralInRange(0, 6);
    for (int i = 0; i < count; i++) {
        if (in.ConsumeIntegralInRange(0, 4) == 0) {
            entries.push_back(in.ConsumeIntegral<uint64_t>()); // anywhere at all
            continue;
        }
        const char *signature = in.ConsumeBool() ? "MCFG" : "APIC";
        std::vector<uint8_t> table = fake_acpi_table(signature, in.ConsumeBytes<uint8_t>(
                                                                    in.ConsumeIntegralInRange(0, 96)));
        if (in.ConsumeBool()) // a length that lies, a checksum that is wrong
            fake_put32(table, 4, in.ConsumeIntegral<uint32_t>());
        if (in.ConsumeBool())
            table[9] ^= in.ConsumeIntegralInRange<uint8_t>(1, 255);
        fake_put(at, table);
        entries.push_back(at);
        at += 0x1000;
    }
    bool extended = in.ConsumeBool();
    std::vector<uint8_t> root;
    if (extended) {
        root = fake_xsdt(entries);
    } else {
        std::vector<uint32_t> narrow(entries.begin(), entries.end());
        root = fake_rsdt(narrow);
    }
    if (in.ConsumeBool())
        fake_put32(root, 4, in.ConsumeIntegral<uint32_t>());
    fake_put(TABLES_AT, root);
    std::vector<uint8_t> rsdp = extended ? fake_rsdp(0, TABLES_AT) : fake_rsdp(TABLES_AT);
    if (in.ConsumeBool())
        rsdp[in.ConsumeIntegralInRange<size_t>(0, rsdp.size() - 1)] ^= in.ConsumeIntegral<uint8_t>();
    fake_memory_area(0xE0000, 0x20000);
    fake_put(RSDP_AT + 16 * in.ConsumeIntegralInRange(0, 64), rsdp);
}

// The log's line for a string: what it says must be the string as it lies in
// memory, up to its terminator or the end of what may be read.
void check_named(const std::string &log, const char *prefix, uint32_t address)
{
    size_t at = log.find(prefix);
    FUZZ_CHECK(at != std::string::npos, "no line \"%s\" in the log", prefix);
    size_t end = log.find('\n', at);
    std::string shown = log.substr(at + strlen(prefix), end - at - strlen(prefix));
    const char *start = reinterpret_cast<const char *>(uintptr_t{address});
    size_t room = strings + sizeof strings - reinterpret_cast<const uint8_t *>(start);
    std::string stored(start, strnlen(start, room));
    FUZZ_CHECK(stored.compare(0, shown.size(), shown) == 0,
               "the log shows %zu bytes that are not the string's", shown.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_timer timer;
    FuzzedDataProvider in(data, size);
    reset_machine();
    info = {};
    memset(strings, 'x', sizeof strings);
    info.flags = in.ConsumeIntegral<uint32_t>() & ~KRN_MBOOT_FLAG_FRAMEBUFFER;
    info.mem_lower = in.ConsumeIntegral<uint32_t>();
    info.mem_upper = in.ConsumeIntegral<uint32_t>();
    info.boot_loader_name = place_string(in);
    info.cmdline = place_string(in);
    if (in.ConsumeBool())
        place_map(in);
    if (in.ConsumeBool())
        place_tables(in);
    krn_core_mboot_info = &info;

    krn_paging_build();
    krn_debug_dump_multiboot_info();
    std::string log = machine.written_to(DEBUG_PORT);
    if (info.flags & KRN_MBOOT_FLAG_LOADER_NAME)
        check_named(log, "Bootloader: ", info.boot_loader_name);

    uint32_t cursor = 0, ranges = 0;
    krn_mboot_memory_range range;
    while (krn_mboot_next_memory_range(&info, &cursor, &range)) {
        ranges++;
        FUZZ_CHECK(ranges <= 65536 / 24, "the map's walk goes on past any map's end");
    }
    krn_system_get_total_mem();
    krn_system_get_used_mem();
    krn_system_get_avail_mem();

    uint32_t length = 0;
    if (const uint8_t *table = krn_acpi_find_table("MCFG", &length)) {
        FUZZ_CHECK(length >= 36 && memcmp(table, "MCFG", 4) == 0, "a table of %u bytes found", length);
        uint8_t sum = 0;
        for (uint32_t i = 0; i < length; i++) // all of it lies in memory, and adds up
            sum = static_cast<uint8_t>(sum + table[i]);
        FUZZ_CHECK(sum == 0, "a table found whose checksum is wrong");
    }
    return 0;
}
