// Placing a memory BAR below 4 GiB. UEFI firmware may put a 64-bit BAR
// above 4 GiB, beyond this system's reach; it is moved to a place, aligned
// to its size, that is none of these: memory the loader's map lists (RAM or
// reserved) or RAM below the top of memory, the PCI Express configuration
// window (from the firmware's MCFG table, or else every place a chipset
// usually puts it), another function's BAR, a bridge's window other than
// those above the function, and the I/O APIC with all above it. It must lie
// inside the windows of the bridges above the function. Among the places
// left, the first beside the BARs the firmware placed is taken, as that is
// where the chipset sends memory cycles to the PCI bus; failing that, the
// first above memory. Nothing is left moved that the function does not take.
#include "kernel/pci/placement.h"

#include "kernel/firmware/acpi.h"
#include "kernel/mboot.h"
#include "kernel/paging.h"
#include "lib/cpu.h"
#include "lib/string.h"

namespace {

// A bridge's registers (header type 1).
constexpr uint8_t BRIDGE_BUSES = 0x18;        // primary, secondary, subordinate in bits 0-23
constexpr uint8_t BRIDGE_MEMORY = 0x20;       // its window: base, limit in 16 bits each
constexpr uint8_t BRIDGE_PREFETCHABLE = 0x24; // its prefetchable window, the same way
constexpr uint8_t BRIDGE_PREFETCHABLE_BASE_HIGH = 0x28;  // bits 32-63, 64-bit windows only
constexpr uint8_t BRIDGE_PREFETCHABLE_LIMIT_HIGH = 0x2C;
constexpr uint32_t WINDOW_ADDRESS = 0xFFF0;   // in each half: address bits 20-31, in 4-15
constexpr uint32_t WINDOW_64 = 0x1;           // in the low bits of a prefetchable half
constexpr uint32_t WINDOW_ALIGNMENT = 0x100000; // a window's limit ends a whole MiB
constexpr int CARDBUS_BARS = 1;               // header type 2: the socket's registers

// The firmware's table of configuration windows: after its header and 8
// reserved bytes, one entry a window: base (64 bits), segment (16), first
// and last bus (8 each), 4 reserved bytes.
constexpr uint32_t MCFG_ENTRIES_AT = 44;
constexpr uint32_t MCFG_ENTRY_SIZE = 16;
constexpr uint32_t MCFG_FIRST_BUS_AT = 10, MCFG_LAST_BUS_AT = 11;
constexpr uint64_t BUS_CONFIG_SIZE = 0x100000; // one bus: 32 devices, 8 functions, 4 KiB each

constexpr uint64_t ADDRESS_LIMIT = uint64_t{1} << 32;
constexpr uint64_t FIXED_DEVICES = 0xFEC00000; // I/O APIC, local APIC, firmware ROM above
constexpr uint64_t UPPER_MEMORY = 0x100000;    // below: the BIOS's and the display's areas
constexpr uint64_t KIB = 1024;
constexpr uint32_t PAGE = 4096; // no two devices' registers share one

// [start, end)
struct span {
    uint64_t start, end;
};

// Where chipsets put the configuration window when the firmware does not
// say: QEMU's q35; Intel and AMD boards at 0xE0000000, 0xF0000000 or
// 0xF8000000.
constexpr span usual_config_windows[] = {
    {0xB0000000, 0xC0000000},
    {0xE0000000, 0xFC000000},
};

constexpr int OBSTACLES_MAX = 128; // BARs and windows below 4 GiB: a PC has far fewer
constexpr int WINDOWS_MAX = 4;

const char *const NOT_MEMORY = "the registers are not memory";
const char *const MALFORMED = "the registers' BAR has no upper half";
const char *const NO_MEMORY_INFORMATION = "no memory information to place the registers by";
const char *const TOO_MANY_DEVICES = "too many devices to place the registers among";
const char *const NO_ROOM = "no room below 4 GiB for the registers";
const char *const NO_TABLES = "no page table left for the registers";
const char *const NOT_MOVED = "the registers would not move";

// What a place must keep clear of, beside the memory map (which is read as
// it is needed), and the windows it must lie in.
struct survey {
    span obstacles[OBSTACLES_MAX];
    int obstacle_count;
    bool overflowed;
    span windows[WINDOWS_MAX];
    int window_count;
    uint64_t firmware_top; // the end of the highest BAR below 4 GiB
};

survey seen;

uint64_t align_up(uint64_t value, uint64_t alignment)
{
    return (value + alignment - 1) & ~(alignment - 1);
}

void add_obstacle(span s)
{
    if (s.start >= s.end || s.start >= ADDRESS_LIMIT)
        return;
    if (seen.obstacle_count == OBSTACLES_MAX)
        seen.overflowed = true;
    else
        seen.obstacles[seen.obstacle_count++] = s;
}

// Keeps of the windows only what also lies in one of `allowed`.
void narrow_windows(const span *allowed, int count)
{
    span kept[WINDOWS_MAX] = {};
    int kept_count = 0;
    for (int i = 0; i < seen.window_count; i++)
        for (int j = 0; j < count && kept_count < WINDOWS_MAX; j++) {
            span both = {seen.windows[i].start > allowed[j].start ? seen.windows[i].start
                                                                   : allowed[j].start,
                         seen.windows[i].end < allowed[j].end ? seen.windows[i].end
                                                              : allowed[j].end};
            if (both.start < both.end)
                kept[kept_count++] = both;
        }
    memcpy(seen.windows, kept, sizeof kept);
    seen.window_count = kept_count;
}

// A bridge's window from its base and limit halves (address bits 20-31 in
// bits 4-15 of each) and their upper halves; empty when it is closed.
span window(uint32_t halves, uint64_t base_high, uint64_t limit_high)
{
    uint64_t base = base_high << 32 | (halves & WINDOW_ADDRESS) << 16;
    uint64_t limit = limit_high << 32 | (halves >> 16 & WINDOW_ADDRESS) << 16;
    if (limit < base)
        return {0, 0};
    return {base, limit + WINDOW_ALIGNMENT};
}

// Its memory window, then its prefetchable one.
void bridge_windows(krn_pci_function bridge, span out[2])
{
    out[0] = window(krn_pci_read(bridge, BRIDGE_MEMORY), 0, 0);
    uint32_t prefetchable = krn_pci_read(bridge, BRIDGE_PREFETCHABLE);
    bool wide = (prefetchable & WINDOW_64) != 0;
    out[1] = window(prefetchable, wide ? krn_pci_read(bridge, BRIDGE_PREFETCHABLE_BASE_HIGH) : 0,
                    wide ? krn_pci_read(bridge, BRIDGE_PREFETCHABLE_LIMIT_HIGH) : 0);
}

// Every function's memory BARs but the one being placed; every bridge's
// windows, which narrow the place for the bridges above `f` and are kept
// clear of for the others. A prefetchable BAR may go in either window of a
// bridge, any other only in its memory window.
void survey_bus(krn_pci_function f, uint8_t offset, bool prefetchable)
{
    krn_pci_walk([&](krn_pci_function g, uint32_t) {
        uint8_t type = krn_pci_header_type(g);
        int bars = type == KRN_PCI_HEADER_FUNCTION ? KRN_PCI_BARS
                   : type == KRN_PCI_HEADER_BRIDGE ? KRN_PCI_BRIDGE_BARS
                                                   : CARDBUS_BARS;
        for (int i = 0; i < bars; i++) {
            uint8_t at = static_cast<uint8_t>(KRN_PCI_BAR0 + 4 * i);
            uint32_t bar = krn_pci_read(g, at);
            if (bar & KRN_PCI_BAR_IO)
                continue;
            bool wide = (bar & KRN_PCI_BAR_TYPE_MASK) == KRN_PCI_BAR_TYPE_64 && i + 1 < bars;
            uint64_t base = (wide ? uint64_t{krn_pci_read(g, at + 4)} << 32 : 0) |
                            (bar & KRN_PCI_BAR_ADDRESS_MASK);
            bool placed = g.bus == f.bus && g.device == f.device && g.function == f.function &&
                          at == offset;
            if (base != 0 && base < ADDRESS_LIMIT && !placed) {
                uint64_t end = base + krn_pci_bar_size(g, at);
                add_obstacle({base, end});
                if (end > seen.firmware_top)
                    seen.firmware_top = end;
            }
            if (wide)
                i++;
        }
        if (type != KRN_PCI_HEADER_BRIDGE)
            return false;
        span windows[2];
        bridge_windows(g, windows);
        uint32_t buses = krn_pci_read(g, BRIDGE_BUSES);
        uint8_t secondary = static_cast<uint8_t>(buses >> 8);
        uint8_t subordinate = static_cast<uint8_t>(buses >> 16);
        // A bridge the firmware left unset has no buses behind it.
        if (g.bus < secondary && secondary <= f.bus && f.bus <= subordinate) {
            narrow_windows(windows, prefetchable ? 2 : 1);
        } else {
            add_obstacle(windows[0]);
            add_obstacle(windows[1]);
        }
        return false;
    });
}

void survey_config_windows()
{
    uint32_t length;
    const uint8_t *mcfg = krn_acpi_find_table("MCFG", &length);
    int windows = 0;
    for (uint32_t at = MCFG_ENTRIES_AT; mcfg && at + MCFG_ENTRY_SIZE <= length;
         at += MCFG_ENTRY_SIZE) {
        uint64_t base;
        memcpy(&base, mcfg + at, sizeof base);
        uint8_t first = mcfg[at + MCFG_FIRST_BUS_AT], last = mcfg[at + MCFG_LAST_BUS_AT];
        if (last < first)
            continue;
        windows++;
        if (base < ADDRESS_LIMIT)
            add_obstacle({base + first * BUS_CONFIG_SIZE, base + (last + 1) * BUS_CONFIG_SIZE});
    }
    if (windows == 0)
        for (span s : usual_config_windows)
            add_obstacle(s);
}

// The end of memory below 4 GiB, from the memory map and the loader's
// count of upper memory alike; false if the loader gave neither.
bool memory_top(uint64_t *top)
{
    const krn_mboot_info *info = krn_core_mboot_info;
    bool known = false;
    *top = UPPER_MEMORY;
    if (info->flags & KRN_MBOOT_FLAG_MEMORY) {
        known = true;
        *top = UPPER_MEMORY + uint64_t{info->mem_upper} * KIB;
        if (*top > ADDRESS_LIMIT)
            *top = ADDRESS_LIMIT;
    }
    uint32_t cursor = 0;
    krn_mboot_memory_range range;
    while (krn_mboot_next_memory_range(info, &cursor, &range)) {
        known = true;
        if (range.type == KRN_MBOOT_MEMORY_RESERVED || range.base >= ADDRESS_LIMIT)
            continue;
        uint64_t end = range.length < ADDRESS_LIMIT - range.base ? range.base + range.length
                                                                 : ADDRESS_LIMIT;
        if (end > *top)
            *top = end;
    }
    return known;
}

bool overlaps(span s, uint64_t start, uint64_t end)
{
    return s.start < end && start < s.end;
}

// 0 if [start, end) is clear, else the end of something in the way.
uint64_t blocked_until(uint64_t start, uint64_t end)
{
    for (int i = 0; i < seen.obstacle_count; i++)
        if (overlaps(seen.obstacles[i], start, end))
            return seen.obstacles[i].end;
    uint32_t cursor = 0;
    krn_mboot_memory_range range;
    while (krn_mboot_next_memory_range(krn_core_mboot_info, &cursor, &range)) {
        uint64_t range_end = range.length > ~range.base ? ~uint64_t{0} : range.base + range.length;
        if (overlaps({range.base, range_end}, start, end))
            return range_end;
    }
    return 0;
}

// The first clear place of `size` bytes, aligned to them, in the windows
// from `from` on; 0 if there is none.
uint64_t first_place(uint64_t from, uint64_t size)
{
    for (int i = 0; i < seen.window_count; i++) {
        const span &w = seen.windows[i];
        uint64_t at = align_up(w.start > from ? w.start : from, size);
        while (at + size <= w.end) {
            uint64_t next = blocked_until(at, at + size);
            if (next == 0)
                return at;
            // Something in the way runs to the window's end, or a map's
            // entry to the end of all addresses, where rounding up would
            // wrap round to 0 and the search begin again for ever.
            if (next >= w.end)
                break;
            at = align_up(next, size);
        }
    }
    return 0;
}

// A place below 4 GiB for a BAR of `size` bytes; 0 and the reason if none.
uint64_t find_place(krn_pci_function f, uint8_t offset, bool prefetchable, uint64_t size,
                    const char **problem)
{
    uint64_t top;
    if (!memory_top(&top)) {
        *problem = NO_MEMORY_INFORMATION;
        return 0;
    }
    seen = {};
    seen.windows[0] = {top, FIXED_DEVICES};
    seen.window_count = 1;
    survey_bus(f, offset, prefetchable);
    survey_config_windows();
    if (seen.overflowed) {
        *problem = TOO_MANY_DEVICES;
        return 0;
    }
    if (size < PAGE)
        size = PAGE;
    uint64_t place = first_place(seen.firmware_top, size);
    if (place == 0 && seen.firmware_top != 0)
        place = first_place(0, size);
    if (place == 0)
        *problem = NO_ROOM;
    return place;
}

// With the function's memory decoding off, as the BAR passes through
// places that may belong to others; false, and the BAR as it was, if it
// does not take the new address.
bool move_bar(krn_pci_function f, uint8_t offset, bool wide, uint32_t address)
{
    cpu_interrupts_masked masked;
    uint32_t command = krn_pci_read(f, KRN_PCI_COMMAND) & KRN_PCI_COMMAND_BITS;
    krn_pci_write(f, KRN_PCI_COMMAND, command & ~KRN_PCI_COMMAND_MEMORY);
    uint32_t low = krn_pci_read(f, offset), high = wide ? krn_pci_read(f, offset + 4) : 0;
    krn_pci_write(f, offset, address);
    if (wide)
        krn_pci_write(f, offset + 4, 0);
    bool moved = (krn_pci_read(f, offset) & KRN_PCI_BAR_ADDRESS_MASK) == address &&
                 (!wide || krn_pci_read(f, offset + 4) == 0);
    if (!moved) {
        krn_pci_write(f, offset, low);
        if (wide)
            krn_pci_write(f, offset + 4, high);
    }
    krn_pci_write(f, KRN_PCI_COMMAND, command);
    return moved;
}

} // namespace

uint32_t krn_pci_placement_map_bar(krn_pci_function f, uint8_t offset, const char **problem)
{
    uint32_t bar = krn_pci_read(f, offset);
    if (bar & KRN_PCI_BAR_IO) {
        *problem = NOT_MEMORY;
        return 0;
    }
    bool wide = (bar & KRN_PCI_BAR_TYPE_MASK) == KRN_PCI_BAR_TYPE_64;
    if (wide && offset >= KRN_PCI_BAR0 + 4 * (KRN_PCI_BARS - 1)) {
        *problem = MALFORMED;
        return 0;
    }
    uint64_t address = (wide ? uint64_t{krn_pci_read(f, offset + 4)} << 32 : 0) |
                       (bar & KRN_PCI_BAR_ADDRESS_MASK);
    uint64_t size = krn_pci_bar_size(f, offset);
    if (address == 0 || address >= ADDRESS_LIMIT) {
        // A 64-bit BAR of 4 GiB or more sizes as 0: it has no place here.
        address = size ? find_place(f, offset, (bar & KRN_PCI_BAR_PREFETCHABLE) != 0, size,
                                    problem)
                       : 0;
        if (address == 0) {
            if (size == 0)
                *problem = NO_ROOM;
            return 0;
        }
        if (krn_paging_map_range(static_cast<uint32_t>(address), size) != 0) {
            *problem = NO_TABLES;
            return 0;
        }
        if (!move_bar(f, offset, wide, static_cast<uint32_t>(address))) {
            *problem = NOT_MOVED;
            return 0;
        }
    } else if (krn_paging_map_range(static_cast<uint32_t>(address), size ? size : PAGE) != 0) {
        *problem = NO_TABLES;
        return 0;
    }
    krn_pci_enable(f, KRN_PCI_COMMAND_MEMORY);
    return static_cast<uint32_t>(address);
}
