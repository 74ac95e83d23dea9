// What the PCI bus and the firmware say, through the placement of a
// controller's registers: a memory map, an MCFG or none, and a bus of
// functions whose BARs (32- or 64-bit, of any size, some that keep their
// value) and bridges (with windows open, closed or nonsense) the input makes
// up; then the registers of one function, wherever the input put them. A
// place found must be one nothing else claims, read independently of the
// placement: aligned, mapped, clear of memory, of the configuration window
// (the table's, or where chipsets put it), of every other BAR and of the
// windows of bridges it is not behind, inside a window of those it is; a
// place not found must leave the BAR as it was.
#include <stdint.h>

#include <algorithm>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz/fuzz.h"
#include "kernel/mboot.h"
#include "kernel/paging.h"
#include "kernel/pci/placement.h"
#include "tests/host/fake_display.h"
#include "tests/host/fake_firmware.h"
#include "tests/host/page_reader.h"

namespace {

constexpr uint64_t MIB = 1 << 20;
constexpr uint64_t FIXED_DEVICES = 0xFEC00000; // the APICs and the firmware's flash above
constexpr uint32_t MAP_AT = 0x7C094;
constexpr uint32_t BIOS_AREA = 0xE0000;
constexpr uint32_t BIOS_RSDP = 0xF59D0;
constexpr uint32_t TABLES = 0xF8000; // in the BIOS's area, so that the search finds them
constexpr uint32_t PREFETCHABLE = 0x8;
constexpr int BRIDGE_HEADER = 1;

struct window {
    uint64_t start, end; // [start, end)
};

fake_pci_bus bus;
krn_mboot_info info;
std::vector<fake_memory_range> map;
std::vector<window> config_windows;

uint64_t pick_size(FuzzedDataProvider &in)
{
    return uint64_t{1} << in.ConsumeIntegralInRange(4, 34); // 16 bytes to 16 GiB
}

// Anywhere, or where firmware puts such things: below 4 GiB in the usual
// holes, or above it.
uint64_t pick_address(FuzzedDataProvider &in, uint64_t size)
{
    uint64_t address;
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
        address = in.ConsumeIntegral<uint64_t>();
        break;
    case 1:
        address = in.ConsumeIntegralInRange<uint64_t>(0x80000000, 0xFFFFFFFF);
        break;
    case 2:
        address = in.ConsumeIntegralInRange<uint64_t>(uint64_t{1} << 32, uint64_t{1} << 40);
        break;
    default:
        address = 0;
        break;
    }
    return address & ~(size - 1);
}

// The end of this program's memory, where the kernel's statics (its page
// tables, its stack's guard page) lie here.
extern "C" char _end[];

void fill_memory(FuzzedDataProvider &in)
{
    map.clear();
    // A loader lists the memory it loaded the kernel into as memory: here,
    // this program's, from 1 MiB on.
    uint64_t kernel_end = (reinterpret_cast<uintptr_t>(_end) + 0xFFF) & ~uint64_t{0xFFF};
    map.push_back({MIB, kernel_end - MIB, 1});
    int ranges = in.ConsumeIntegralInRange(0, 8);
    for (int i = 0; i < ranges; i++) {
        uint64_t base = in.ConsumeBool() ? in.ConsumeIntegral<uint64_t>()
                                         : in.ConsumeIntegralInRange<uint64_t>(0, 0xFFFFFFFF);
        uint64_t length = in.ConsumeBool() ? in.ConsumeIntegral<uint64_t>()
                                           : in.ConsumeIntegralInRange<uint64_t>(0, 0x100000000);
        map.push_back({base, length, in.ConsumeIntegralInRange<uint32_t>(1, 5)});
    }
    info = {};
    krn_core_mboot_info = &info;
    if (in.ConsumeIntegralInRange(0, 7) != 0)
        fake_memory_map(info, MAP_AT, map);
}

// The root pointer and an MCFG of up to three windows, or no tables.
void fill_tables(FuzzedDataProvider &in)
{
    config_windows = {{0xB0000000, 0xC0000000}, {0xE0000000, 0xFC000000}};
    if (!in.ConsumeBool())
        return;
    std::vector<fake_config_window> windows;
    int count = in.ConsumeIntegralInRange(0, 3);
    for (int i = 0; i < count; i++) {
        uint64_t base = in.ConsumeBool() ? in.ConsumeIntegral<uint64_t>()
                                         : in.ConsumeIntegralInRange<uint64_t>(0, 0xFFFFFFFF) &
                                               ~(MIB - 1);
        uint8_t first = in.ConsumeIntegral<uint8_t>(), last = in.ConsumeIntegral<uint8_t>();
        windows.push_back({base, first, last});
    }
    fake_memory_area(BIOS_AREA, 0x20000);
    fake_put(BIOS_RSDP, fake_rsdp(TABLES));
    fake_put(TABLES, fake_rsdt({TABLES + 0x100}));
    fake_put(TABLES + 0x100, fake_mcfg(windows));
    config_windows.clear();
    // A window above 4 GiB is no concern of a place below it.
    for (const fake_config_window &w : windows)
        if (w.first_bus <= w.last_bus && w.base < uint64_t{1} << 32)
            config_windows.push_back({w.base + w.first_bus * MIB, w.base + (w.last_bus + 1) * MIB});
}

void fill_bus(FuzzedDataProvider &in, int target_bus, int target_device)
{
    bus = fake_pci_bus();
    int functions = in.ConsumeIntegralInRange(0, 10);
    for (int i = 0; i < functions; i++) {
        int b = in.ConsumeIntegralInRange(0, 4), d = in.ConsumeIntegralInRange(0, 31);
        if (b == target_bus && d == target_device)
            continue;
        if (in.ConsumeIntegralInRange(0, 3) == 0) {
            uint32_t base = in.ConsumeIntegral<uint32_t>(), limit = in.ConsumeIntegral<uint32_t>();
            uint64_t prefetchable_base = in.ConsumeIntegral<uint64_t>();
            uint64_t prefetchable_limit = in.ConsumeIntegral<uint64_t>();
            int secondary = in.ConsumeIntegralInRange(0, 5);
            bus.add_bridge(b, d, 0, secondary, in.ConsumeIntegralInRange(secondary, 6), base, limit,
                           prefetchable_base, prefetchable_limit);
            continue;
        }
        bus.add(b, d, 0, 0x1234, static_cast<uint16_t>(i));
        int bars = in.ConsumeIntegralInRange(0, 3);
        for (int index = 0; index < bars * 2; index += 2) {
            uint64_t size = in.ConsumeIntegralInRange(0, 15) == 0 ? 0 : pick_size(in);
            bool wide = in.ConsumeBool();
            uint32_t flags = in.ConsumeBool() ? PREFETCHABLE : 0;
            // A BAR's low four bits are its flags, whatever its size.
            bus.add_bar(b, d, 0, index, pick_address(in, size ? size : 16), size, wide, flags);
        }
    }
}

bool clear_of(uint64_t address, uint64_t size, uint64_t start, uint64_t end)
{
    return end <= start || end <= address || address + size <= start;
}

// The independent reading of the machine: what the place must keep clear
// of and lie in.
void check_place(uint64_t address, uint64_t size, int target_bus, int target_device)
{
    FUZZ_CHECK(size != 0 && address % size == 0, "%llx is not aligned to its %llx bytes",
               (unsigned long long)address, (unsigned long long)size);
    FUZZ_CHECK(address + size <= FIXED_DEVICES, "%llx runs into the fixed devices",
               (unsigned long long)address);
    FUZZ_CHECK(maps_to_itself(static_cast<uint32_t>(address)) &&
                   maps_to_itself(static_cast<uint32_t>(address + size - 1)),
               "%llx is not mapped", (unsigned long long)address);
    for (const fake_memory_range &r : map) {
        uint64_t end = r.base + r.length < r.base ? UINT64_MAX : r.base + r.length;
        FUZZ_CHECK(clear_of(address, size, r.base, end), "%llx lies on memory at %llx",
                   (unsigned long long)address, (unsigned long long)r.base);
    }
    for (const window &w : config_windows)
        FUZZ_CHECK(clear_of(address, size, w.start, w.end),
                   "%llx lies on the configuration window at %llx", (unsigned long long)address,
                   (unsigned long long)w.start);
    for (const auto &[place, sizes] : bus.bar_sizes) {
        int b = place >> 16, d = place >> 11 & 31, f = place >> 8 & 7;
        for (const auto &[reg, bar_size] : sizes) {
            bool the_one = b == target_bus && d == target_device && f == 0 && reg == 4;
            if (the_one || bar_size == 0 || bus.functions.at(place)[reg] == 0)
                continue;
            uint64_t start = bus.bar(b, d, f, reg - 4);
            if (start == 0)
                continue; // not assigned: nowhere yet
            FUZZ_CHECK(clear_of(address, size, start, start + bar_size),
                       "%llx lies on the BAR at %02x:%02x.%x register %d",
                       (unsigned long long)address, b, d, f, reg);
        }
    }
    for (const auto &[place, space] : bus.functions) {
        if ((space[3] >> 16 & 0x7F) != BRIDGE_HEADER)
            continue;
        int secondary = space[6] >> 8 & 0xFF, subordinate = space[6] >> 16 & 0xFF;
        uint64_t base = uint64_t(space[8] & 0xFFF0) << 16;
        uint64_t limit = uint64_t(space[8] >> 16 & 0xFFF0) << 16;
        window memory = base <= limit ? window{base, limit + MIB} : window{0, 0};
        uint64_t pbase = uint64_t(space[10]) << 32 | uint64_t(space[9] & 0xFFF0) << 16;
        uint64_t plimit = uint64_t(space[11]) << 32 | uint64_t(space[9] >> 16 & 0xFFF0) << 16;
        window prefetchable = pbase <= plimit ? window{pbase, plimit + MIB} : window{0, 0};
        auto inside = [&](const window &w) { return w.start <= address && address + size <= w.end; };
        // A bridge the firmware left unset (its buses not beyond its own)
        // has nothing behind it.
        int own_bus = place >> 16;
        if (own_bus < secondary && secondary <= target_bus && target_bus <= subordinate) {
            bool may_prefetch =
                bus.functions.at(fake_pci_bus::place(target_bus, target_device, 0))[4] & PREFETCHABLE;
            FUZZ_CHECK(inside(memory) || (may_prefetch && inside(prefetchable)),
                       "%llx is outside the windows of the bridge above it",
                       (unsigned long long)address);
        } else {
            FUZZ_CHECK(clear_of(address, size, memory.start, memory.end) &&
                           clear_of(address, size, prefetchable.start, prefetchable.end),
                       "%llx lies in the window of a bridge to other buses",
                       (unsigned long long)address);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    reset_machine();
    int target_bus = in.ConsumeIntegralInRange(0, 4), target_device = in.ConsumeIntegralInRange(0, 31);
    fill_memory(in);
    fill_tables(in);
    fill_bus(in, target_bus, target_device);
    uint64_t bar_size = pick_size(in);
    bool wide = in.ConsumeBool();
    uint32_t flags = in.ConsumeBool() ? PREFETCHABLE : 0;
    bus.add(target_bus, target_device, 0, 0x8086, 0xA12F, {}, 0, 0x0C03);
    bus.add_bar(target_bus, target_device, 0, 0, pick_address(in, bar_size), bar_size, wide, flags);
    attach_devices(nullptr, &bus);
    krn_paging_build();

    uint64_t before = bus.bar(target_bus, target_device, 0, 0);
    const char *problem = nullptr;
    uint32_t address;
    {
        fuzz_timer timer;
        address = krn_pci_placement_map_bar(
            {static_cast<uint8_t>(target_bus), static_cast<uint8_t>(target_device), 0},
            KRN_PCI_BAR0, &problem);
    }
    uint64_t after = bus.bar(target_bus, target_device, 0, 0);
    if (address == 0) {
        FUZZ_CHECK(problem != nullptr, "no place and no reason");
        FUZZ_CHECK(after == before, "the BAR moved from %llx to %llx, and the placement said %s",
                   (unsigned long long)before, (unsigned long long)after, problem);
    } else {
        FUZZ_CHECK(after == address, "placed at %x, but the BAR holds %llx", address,
                   (unsigned long long)after);
        // A BAR left where it was is the firmware's choice, not ours: only
        // a move must find a place nothing else claims.
        if (after != before)
            check_place(address, bar_size, target_bus, target_device);
    }
    krn_paging_build(); // the tables free for the next input
    return 0;
}
