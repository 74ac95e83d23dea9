// Placing a memory BAR below 4 GiB over fake memory maps, firmware tables
// and PCI buses: where it goes, and why it does not. Every place found is
// also checked against an independent reading of the same machine: aligned,
// mapped, and clear of memory, of the configuration window, of every other
// BAR and of the windows of bridges it is not behind, inside those it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kernel/mboot.h"
#include "kernel/paging.h"
#include "kernel/pci/placement.h"
#include "tests/host/fake_display.h"
#include "tests/host/fake_firmware.h"
#include "tests/host/page_reader.h"

namespace {

// Both are 64-bit because some ends do not fit in 32 bits: a BAR of GIB bytes at 0xC0000000 ends
// at 0x100000000.
constexpr uint64_t GIB = uint64_t{1} << 30, MIB = 1 << 20;
constexpr uint64_t ABOVE_4G = 0x6000000000; // where UEFI firmware put the registers
constexpr uint64_t XHCI_SIZE = 0x10000;
constexpr uint32_t PREFETCHABLE = 0x8;
constexpr uint32_t MAP_AT = 0x7C094;      // where GRUB leaves its memory map
constexpr uint32_t BIOS_AREA = 0xE0000;   // the BIOS's tables and code, to 1 MiB
constexpr uint32_t BIOS_RSDP = 0xF59D0;   // where SeaBIOS puts the root pointer
constexpr uint32_t TABLES = 0x7FFE0000;   // its other tables, at the top of memory
// The upper bound for a place in expect_sound: it may end here but not beyond, so the highest 64
// KiB place starts at 0xFEBF0000.
constexpr uint64_t FIXED_DEVICES = 0xFEC00000;

// Compared by its text, so it has to match the placement code's message word for word.
const char *const NO_ROOM = "no room below 4 GiB for the registers";

// With the end left out, neighbours such as a BAR ending at 0xE0000000 and a window starting there
// do not overlap, and {0, 0} is an empty window.
struct window {
    uint64_t start, end; // [start, end)
};

// Where chipsets put the configuration window when no table says.
const std::vector<window> usual_config_windows = {{0xB0000000, 0xC0000000},
                                                  {0xE0000000, 0xFC000000}};

// The members are public because the scenarios' lambdas reach them from outside, through a
// Placement &.
class Placement : public ::testing::Test {
public:
    fake_pci_bus bus;
    // Where the kernel's 32-bit pointers reach it.
    static inline krn_mboot_info info;
    // The copy of the memory map that expect_sound judges by. It stays empty in a scenario that
    // gives the loader's memory count instead, and there the exact address expected is the check
    // on memory.
    std::vector<fake_memory_range> map;
    // What expect_sound keeps the place clear of. It has to agree with the tables a scenario lays
    // out: note_config_windows sets it from an MCFG, and a scenario that then spoils the MCFG must
    // put the usual windows back.
    std::vector<window> config_windows = usual_config_windows;
    int xhci_bus = 0, xhci_device = 0x14;

    // The loops over cases call this again before arranging each one, so it has to bring back a
    // whole fresh machine, page tables included; otherwise a mapping left by one case could
    // satisfy the mapping check of the next.
    void SetUp() override
    {
        reset_machine();
        attach_devices(nullptr, &bus);
        info = {};
        krn_core_mboot_info = &info;
        krn_paging_build();
    }

    // Leaves the page tables unused for the tests that follow.
    void TearDown() override { krn_paging_build(); }

    // A BIOS PC's map with RAM up to `top`.
    void pc_memory(uint64_t top)
    {
        // Type 1 is usable memory and 2 is reserved. For 2 GiB the fourth entry runs from 1 MiB to
        // 0x80000000. `top` must be above 1 MiB, or the subtraction wraps.
        set_map({{0, 0x9FC00, 1}, {0x9FC00, 0x400, 2}, {0xF0000, 0x10000, 2},
                 {0x100000, top - 0x100000, 1}, {0xFFFC0000, 0x40000, 2}});
    }

    void set_map(std::vector<fake_memory_range> ranges)
    {
        // Kept for expect_sound, while the next call lays the same ranges out for the kernel to
        // read.
        map = ranges;
        fake_memory_map(info, MAP_AT, map);
    }

    // The controller, its 64 KiB of registers in a 64-bit BAR.
    void xhci(int at_bus, int device, uint64_t address, uint32_t flags = 0)
    {
        xhci_bus = at_bus, xhci_device = device;
        bus.add(at_bus, device, 0, 0x8086, 0xA12F, {}, 0, 0x0C03);
        // A 64-bit BAR 0 takes the registers at 0x10 and 0x14. ABOVE_4G puts 0x60 in the upper
        // one, so a move below 4 GiB has to rewrite both halves.
        bus.add_bar(at_bus, device, 0, 0, address, XHCI_SIZE, true, flags);
    }

    // A function with one memory BAR, and more if given.
    void device(int at_bus, int device, uint64_t address, uint64_t size, bool wide = false)
    {
        bus.add(at_bus, device, 0, 0x1234, 0x5678);
        bus.add_bar(at_bus, device, 0, 0, address, size, wide);
    }

    // The root pointer in the BIOS's area, its RSDT and an MCFG of
    // `windows` beside it at the top of memory.
    void tables_in_bios_area(const std::vector<fake_config_window> &windows)
    {
        fake_memory_area(BIOS_AREA, 0x20000);
        // ACPI has the root pointer searched for on 16-byte boundaries from 0xE0000 up to 1 MiB,
        // and this address meets both conditions.
        fake_put(BIOS_RSDP, fake_rsdp(TABLES));
        fake_put(TABLES, fake_rsdt({TABLES + 0x100}));
        fake_put(TABLES + 0x100, fake_mcfg(windows));
        note_config_windows(windows);
    }

    void note_config_windows(const std::vector<fake_config_window> &windows)
    {
        config_windows.clear();
        // A bus takes 1 MiB of the window and the base is the address of bus 0. Buses 0 to 63 at
        // 0xE0000000 give 0xE0000000 to 0xE4000000.
        for (const fake_config_window &w : windows)
            config_windows.push_back({w.base + w.first_bus * MIB, w.base + (w.last_bus + 1) * MIB});
    }

    // Null is what a successful placement must leave here, so the scenario loop clears it before
    // each case.
    const char *problem = nullptr;

    // Runs the code under test on BAR 0, the register at 0x10. A result of 0 means that no place
    // was given, and `problem` then says why.
    uint64_t place()
    {
        return krn_pci_placement_map_bar(
            {static_cast<uint8_t>(xhci_bus), static_cast<uint8_t>(xhci_device), 0}, 0x10, &problem);
    }

    // Read back from the fake configuration space, both halves joined, so it shows what was really
    // written and not what the placement code reports.
    uint64_t xhci_bar() const { return bus.bar(xhci_bus, xhci_device, 0, 0); }

    // The independent reading: what the place must keep clear of and lie in.
    void expect_sound(uint64_t address, uint64_t size)
    {
        SCOPED_TRACE(testing::Message() << std::hex << "at " << address);
        EXPECT_EQ(xhci_bar(), address);
        EXPECT_EQ(address % size, 0u);
        EXPECT_GE(address, MIB);
        EXPECT_LE(address + size, FIXED_DEVICES);
        EXPECT_TRUE(maps_to_itself(static_cast<uint32_t>(address)));
        EXPECT_TRUE(maps_to_itself(static_cast<uint32_t>(address + size - 1)));
        // Two half-open ranges are apart when one ends at or before the other's start. An empty
        // window {0, 0} passes for every address.
        auto clear = [&](uint64_t start, uint64_t end) { return end <= address || address + size <= start; };
        uint64_t memory_top = 0;
        for (const fake_memory_range &r : map) {
            // The sum may wrap: an entry at 0xF0000000 of length 2^64 - 1 gets the end 0xEFFFFFFF.
            // A place at 0x80000000 still passes, as it ends before the entry starts.
            EXPECT_TRUE(clear(r.base, r.base + r.length)) << "memory " << r.base;
            // Reserved ranges do not raise the top of memory. The one pc_memory puts at 0xFFFC0000
            // ends at 4 GiB and would rule out every place.
            if (r.type != 2)
                memory_top = std::max(memory_top, r.base + r.length);
        }
        // Stricter than being clear of the ranges: a hole between two stretches of memory is
        // refused too, since the place must lie above the last of them.
        EXPECT_GE(address, memory_top);
        for (const window &w : config_windows)
            EXPECT_TRUE(clear(w.start, w.end)) << "configuration window " << w.start;
        for (const auto &[place, sizes] : bus.bar_sizes) {
            // The key packs bus, device and function as the configuration address does: device
            // 0x14 on bus 0 is 0xA000, and 0xA000 >> 11 gives 0x14 back.
            int b = place >> 16, d = place >> 11 & 31, f = place >> 8 & 7;
            for (const auto &[reg, bar_size] : sizes) {
                // Registers are counted in 32-bit words, so BAR 0 at 0x10 is number 4. The
                // controller's other BARs are not exempt and must be kept clear of.
                bool the_one = b == xhci_bus && d == xhci_device && f == 0 && reg == 4;
                // A register of size 0, or one that holds 0, claims no addresses. The upper half
                // of a 64-bit BAR below 4 GiB drops out here as well.
                if (the_one || bar_size == 0 || bus.functions.at(place)[reg] == 0)
                    continue;
                uint64_t start = bus.bar(b, d, f, reg - 4);
                EXPECT_TRUE(clear(start, start + bar_size))
                    << "the BAR at " << b << ":" << d << "." << f << " register " << reg;
            }
        }
        for (const auto &[place, space] : bus.functions) {
            // The header type without its multifunction bit; 1 marks a PCI bridge.
            if ((space[3] >> 16 & 0x7F) != 1)
                continue;
            int secondary = space[6] >> 8 & 0xFF, subordinate = space[6] >> 16 & 0xFF;
            // Its two windows (below 4 GiB in these tests), [start, end) or empty.
            window windows[2];
            // Register 8 holds the memory window and register 9 the prefetchable one: base in the
            // low half, limit in the high half, in steps of 1 MiB. For 0x90000000 to 0x901FFFFF
            // the limit reads as 0x90100000, and the MiB added makes the end 0x90200000.
            for (int i = 0; i < 2; i++) {
                uint64_t base = uint64_t(space[8 + i] & 0xFFF0) << 16;
                uint64_t limit = uint64_t(space[8 + i] >> 16 & 0xFFF0) << 16;
                // A base above the limit means a closed window. As {0, 0} it is clear of every
                // place and has none inside it.
                windows[i] = base <= limit ? window{base, limit + MIB} : window{0, 0};
            }
            auto inside = [&](const window &w) { return w.start <= address && address + size <= w.end; };
            // The controller is behind each bridge whose bus range includes its own bus. On bus 3
            // it is behind both a bridge for buses 2 to 3 and one for bus 3, and has to lie inside
            // the windows of both.
            if (secondary <= xhci_bus && xhci_bus <= subordinate) {
                bool prefetchable =
                    bus.functions.at(fake_pci_bus::place(xhci_bus, xhci_device, 0))[4] & PREFETCHABLE;
                EXPECT_TRUE(inside(windows[0]) || (prefetchable && inside(windows[1])))
                    << "inside the bridge " << place;
            } else {
                EXPECT_TRUE(clear(windows[0].start, windows[0].end)) << "the bridge " << place;
                EXPECT_TRUE(clear(windows[1].start, windows[1].end)) << "the bridge " << place;
            }
        }
        // Bit 1 of the command register: without it the function would not answer at its new
        // address.
        EXPECT_TRUE(bus.functions.at(fake_pci_bus::place(xhci_bus, xhci_device, 0))[1] & 0x2)
            << "memory decoding";
    }
};

struct scenario {
    const char *what;
    // A plain function pointer, so the lambdas capture nothing and do all their work through the
    // fixture they are given.
    void (*arrange)(Placement &);
    uint64_t address; // 0: none
    const char *problem;
};

// The expected places show the order of the search. On bus 0 it goes up from the end of the
// firmware's highest BAR, and if nothing is free there it starts again from the top of memory.
// Behind a bridge it stays within the bridge's window.
TEST_F(Placement, MovesRegistersFromAbove4GiBToAPlaceNothingElseClaims)
{
    const scenario cases[] = {
        {"beside the firmware's BARs, aligned",
         [](Placement &t) {
             t.pc_memory(2 * GIB);
             t.bus.add(0, 2, 0, 0x1234, 0x1111);
             t.bus.add_bar(0, 2, 0, 0, 0xC0000000, 16 * MIB, false, PREFETCHABLE);
             // The second BAR ends at 0xC1001000, and the next multiple of 64 KiB is 0xC1010000.
             t.bus.add_bar(0, 2, 0, 2, 0xC1000000, 0x1000, false);
             t.xhci(0, 0x14, ABOVE_4G);
         },
         0xC1010000, nullptr},
        {"without an MCFG, where chipsets put the configuration window stays clear",
         [](Placement &t) {
             t.pc_memory(2 * GIB);
             // Ends at 0xE0000000, where the second of the usual windows begins, so the place
             // moves on to that window's end at 0xFC000000.
             t.device(0, 2, 0xD0000000, 256 * MIB);
             t.xhci(0, 0x14, ABOVE_4G);
         },
         0xFC000000, nullptr},
        {"an MCFG at 0xB0000000 (q35) leaves 0xE0000000 free",
         [](Placement &t) {
             t.pc_memory(2 * GIB);
             // 256 buses fill 0xB0000000 to 0xC0000000. With the window known, the address right
             // after the BAR is free to use.
             t.tables_in_bios_area({{0xB0000000, 0, 255}});
             t.device(0, 2, 0xD0000000, 256 * MIB);
             t.xhci(0, 0x14, ABOVE_4G);
         },
         0xE0000000, nullptr},
        {"an MCFG window of 64 buses at 0xE0000000",
         [](Placement &t) {
             t.pc_memory(2 * GIB);
             t.tables_in_bios_area({{0xE0000000, 0, 63}});
             t.device(0, 2, 0xD0000000, 256 * MIB);
             t.xhci(0, 0x14, ABOVE_4G);
         },
         0xE4000000, nullptr},
        {"an MCFG whose checksum fails is not believed",
         [](Placement &t) {
             t.pc_memory(2 * GIB);
             t.tables_in_bios_area({{0xB0000000, 0, 255}});
             // Byte 44 is the first byte of the entry's base, after the 36-byte header and 8
             // reserved bytes. Changing it without mending the checksum spoils the table; if it
             // were believed, the place would be near 0xE0000000.
             machine.physical.at(TABLES + 0x100)[44] ^= 1;
             t.config_windows = usual_config_windows;
             t.device(0, 2, 0xD0000000, 256 * MIB);
             t.xhci(0, 0x14, ABOVE_4G);
         },
         0xFC000000, nullptr},
        {"the root pointer in the EBDA, naming an XSDT",
         [](Placement &t) {
             t.pc_memory(2 * GIB);
             std::vector<uint8_t> bda(0x100, 0);
             // The BIOS data area keeps the EBDA's segment at 0x40E, low byte first; times 16 it
             // gives 0x9FC00.
             bda[0x0E] = 0xC0, bda[0x0F] = 0x9F; // segment 0x9FC0
             fake_put(0x400, bda);
             fake_memory_area(0x9FC00, 0x400);
             // The RSDT address is 0, so the MCFG can be reached only through the XSDT.
             fake_put(0x9FC00 + 0x40, fake_rsdp(0, TABLES));
             fake_put(TABLES, fake_xsdt({TABLES + 0x100}));
             fake_put(TABLES + 0x100, fake_mcfg({{0xB0000000, 0, 255}}));
             t.note_config_windows({{0xB0000000, 0, 255}});
             t.device(0, 2, 0xD0000000, 256 * MIB);
             t.xhci(0, 0x14, ABOVE_4G);
         },
         0xE0000000, nullptr},
        {"under UEFI: the root pointer among the memory map's ACPI memory",
         [](Placement &t) {
             // Type 3 is ACPI memory, here 0x0F76D000 to 0x0F77F000, and the three tables below
             // lie inside it.
             t.set_map({{0, 0xA0000, 1}, {0x100000, 0x0F66D000, 1}, {0x0F76D000, 0x12000, 3},
                        {0x0F77F000, 0x880000, 1}, {0xB0000000, 0x10000000, 2}});
             fake_memory_area(0x0F76D000, 0x12000);
             fake_put(0x0F776000, fake_mcfg({{0xB0000000, 0, 255}}));
             fake_put(0x0F77D000, fake_rsdt({0x0F776000}));
             fake_put(0x0F77E000, fake_rsdp(0x0F77D000));
             t.note_config_windows({{0xB0000000, 0, 255}});
             t.device(0, 2, 0xD0000000, 256 * MIB);
             t.xhci(0, 0x14, ABOVE_4G);
         },
         0xE0000000, nullptr},
        {"a 32-bit and a 64-bit BAR in the way, where the firmware left no room above",
         [](Placement &t) {
             t.pc_memory(2 * GIB);
             t.bus.add(0, 0x19, 0, 0x8086, 0x15B8);
             t.bus.add_bar(0, 0x19, 0, 0, 0x80000000, 0x10000, false);
             t.bus.add_bar(0, 0x19, 0, 1, 0x80010000, 0x10000, true);
             // Reaches up to 0xFEC00000 and so closes the way above the firmware's BARs. From the
             // top of memory, the two 64 KiB BARs push the place to 0x80020000.
             t.device(0, 0x1F, 0xFEB00000, MIB);
             t.xhci(0, 0x14, ABOVE_4G);
         },
         0x80020000, nullptr},
        {"the function's own other BAR",
         [](Placement &t) {
             t.pc_memory(2 * GIB);
             t.device(0, 0x1F, 0xFEB00000, MIB);
             t.xhci(0, 0x14, ABOVE_4G);
             // BAR 2, since the 64-bit BAR 0 uses up the first two registers. It sits right at the
             // top of memory, so the place is one step of 64 KiB higher.
             t.bus.add_bar(0, 0x14, 0, 2, 0x80000000, 0x10000, false);
         },
         0x80010000, nullptr},
        {"both windows of a bridge the function is not behind",
         [](Placement &t) {
             t.pc_memory(2 * GIB);
             // The bridge leads to bus 1 and the controller is on bus 0, so both windows, together
             // 0x80000000 to 0x80200000, are closed to it.
             t.bus.add_bridge(0, 0x1C, 0, 1, 1, 0x80000000, 0x800FFFFF, 0x80100000, 0x801FFFFF);
             t.device(0, 0x1F, 0xFEB00000, MIB);
             t.xhci(0, 0x14, ABOVE_4G);
         },
         0x80200000, nullptr},
        {"behind a bridge: inside its window, not beside the firmware's other BARs",
         [](Placement &t) {
             t.pc_memory(2 * GIB);
             t.device(0, 2, 0xC0000000, 16 * MIB);
             t.bus.add_bridge(0, 0x1C, 0, 2, 2, 0x90000000, 0x901FFFFF);
             // Takes the first 64 KiB of the bridge's window, which leaves 0x90010000 as the first
             // free place in it.
             t.device(2, 1, 0x90000000, 0x10000);
             t.xhci(2, 0, ABOVE_4G);
         },
         0x90010000, nullptr},
        {"two bridges deep: inside the inner window",
         [](Placement &t) {
             t.pc_memory(2 * GIB);
             t.bus.add_bridge(0, 0x1C, 0, 2, 3, 0x90000000, 0x90FFFFFF);
             t.bus.add_bridge(2, 0, 0, 3, 3, 0x90400000, 0x904FFFFF);
             t.xhci(3, 0, ABOVE_4G);
         },
         0x90400000, nullptr},
        {"a bridge whose window is full",
         [](Placement &t) {
             t.pc_memory(2 * GIB);
             t.bus.add_bridge(0, 0x1C, 0, 2, 2, 0x90000000, 0x900FFFFF);
             t.device(2, 1, 0x90000000, MIB);
             t.xhci(2, 0, ABOVE_4G);
         },
         0, NO_ROOM},
        {"a bridge whose windows are closed",
         [](Placement &t) {
             t.pc_memory(2 * GIB);
             t.bus.add_bridge(0, 0x1C, 0, 2, 2, 0x90100000, 0x900FFFFF);
             t.xhci(2, 0, ABOVE_4G);
         },
         0, NO_ROOM},
        {"a prefetchable BAR in a bridge's prefetchable window",
         [](Placement &t) {
             t.pc_memory(2 * GIB);
             // The memory window is closed, its base above its limit, which leaves the
             // prefetchable one. The next scenario differs only in the BAR's flag.
             t.bus.add_bridge(0, 0x1C, 0, 2, 2, 0x90100000, 0x900FFFFF, 0x98000000, 0x980FFFFF);
             t.xhci(2, 0, ABOVE_4G, PREFETCHABLE);
         },
         0x98000000, nullptr},
        {"any other BAR only in its memory window",
         [](Placement &t) {
             t.pc_memory(2 * GIB);
             t.bus.add_bridge(0, 0x1C, 0, 2, 2, 0x90100000, 0x900FFFFF, 0x98000000, 0x980FFFFF);
             t.xhci(2, 0, ABOVE_4G);
         },
         0, NO_ROOM},
        {"above memory the map reserves (stolen by the graphics)",
         [](Placement &t) {
             // Memory ends at 0x7FFE0000; the two reserved ranges follow on from there without a
             // gap, up to 0x90000000.
             t.set_map({{0, 0x9FC00, 1}, {0x100000, 0x7FEE0000, 1}, {0x7FFE0000, 0x20000, 2},
                        {0x80000000, 0x10000000, 2}});
             t.xhci(0, 0x14, ABOVE_4G);
         },
         0x90000000, nullptr},
        {"not in a hole of the map below the top of memory",
         [](Placement &t) {
             t.set_map({{0, 0x9FC00, 1}, {0x100000, 0x0FF00000, 1}, {0x20000000, 0x20000000, 1}});
             t.xhci(0, 0x14, ABOVE_4G);
         },
         0x40000000, nullptr},
        {"without a map, above the loader's count of upper memory",
         [](Placement &t) {
             t.info.flags = KRN_MBOOT_FLAG_MEMORY;
             t.info.mem_lower = 639;
             // Counted in KiB from 1 MiB up: 261120 KiB puts the top of memory at 0x10000000.
             t.info.mem_upper = (0x10000000 - 0x100000) / 1024;
             t.xhci(0, 0x14, ABOVE_4G);
         },
         0x10000000, nullptr},
        {"an unassigned 32-bit BAR",
         [](Placement &t) {
             t.pc_memory(2 * GIB);
             t.device(0, 2, 0xC0000000, 16 * MIB);
             // Added without xhci(), so place() uses the bus and device left by the scenario
             // before, 0 and 0x14. The loop does not reset them.
             t.bus.add(0, 0x14, 0, 0x8086, 0xA12F);
             t.bus.add_bar(0, 0x14, 0, 0, 0, XHCI_SIZE, false);
         },
         0xC1000000, nullptr},
        {"no room below 4 GiB",
         [](Placement &t) {
             t.pc_memory(3 * GIB);
             t.device(0, 2, 0xC0000000, GIB);
             t.xhci(0, 0x14, ABOVE_4G);
         },
         0, NO_ROOM},
        {"no memory information at all",
         [](Placement &t) { t.xhci(0, 0x14, ABOVE_4G); },
         0, "no memory information to place the registers by"},
        {"an upper half that does not take the write",
         [](Placement &t) {
             t.pc_memory(2 * GIB);
             t.xhci(0, 0x14, ABOVE_4G);
             // Register 5 is the upper half of BAR 0. With size 0 it keeps its 0x60, so the BAR
             // cannot come below 4 GiB.
             t.bus.bar_sizes[fake_pci_bus::place(0, 0x14, 0)][5] = 0;
         },
         0, "the registers would not move"},
        {"more BARs than a PC has",
         [](Placement &t) {
             t.pc_memory(2 * GIB);
             // 22 devices with 6 BARs make 132. A refusal is expected, not a place chosen with
             // some of them left out of account.
             for (int device = 0; device < 22; device++) {
                 t.bus.add(1, device, 0, 0x1234, 0x5678);
                 for (int bar = 0; bar < 6; bar++)
                     t.bus.add_bar(1, device, 0, bar, 0x80000000 + (device * 6 + bar) * 0x1000,
                                   0x1000, false);
             }
             t.xhci(0, 0x14, ABOVE_4G);
         },
         0, "too many devices to place the registers among"},
        // Found by fuzzing: the search stepped past the entry's end, which
        // rounded up wraps round to 0, and began again for ever.
        {"a map's entry that runs to the end of all addresses, above the firmware's BARs",
         [](Placement &t) {
             t.set_map({{0, 0x9FC00, 1}, {0x100000, 2 * GIB - 0x100000, 1},
                        {0xF0000000, ~uint64_t{0}, 2}});
             // This BAR ends inside the usual window that runs to 0xFC000000, and there the map's
             // last entry takes over. With nothing free above, the search goes back to the top of
             // memory.
             t.device(0, 2, 0xEF000000, 0x1000);
             t.xhci(0, 0x14, ABOVE_4G);
         },
         0x80000000, nullptr},
    };
    for (const scenario &c : cases) {
        SCOPED_TRACE(c.what);
        bus = fake_pci_bus();
        map.clear();
        config_windows = usual_config_windows;
        SetUp();
        problem = nullptr;
        c.arrange(*this);
        // Taken after the scenario is arranged, to show that a refusal leaves the BAR with its
        // first address.
        uint64_t before = xhci_bar();
        uint64_t address = place();
        EXPECT_EQ(address, c.address) << std::hex << address;
        if (c.address) {
            EXPECT_EQ(problem, nullptr);
            expect_sound(address, XHCI_SIZE);
        } else {
            EXPECT_STREQ(problem, c.problem);
            EXPECT_EQ(xhci_bar(), before) << "the BAR stays as it was";
        }
    }
}

// Firmware tables that do not hold together count as absent, and then the
// chipsets' usual windows stay clear (the place is 0xFC000000); one that
// holds is used (0xE0000000), whatever lies beside it.
TEST_F(Placement, FirmwareTablesThatDoNotHoldTogetherAreNotBelieved)
{
    const std::vector<uint8_t> q35 = fake_mcfg({{0xB0000000, 0, 255}});
    struct {
        const char *what;
        std::vector<uint8_t> rsdp, rsdt, mcfg;
        uint64_t address;
    } cases[] = {
        {"all well", fake_rsdp(TABLES), fake_rsdt({TABLES + 0x100}), q35, 0xE0000000},
        {"an RSDT longer than any table",
         fake_rsdp(TABLES),
         [] {
             std::vector<uint8_t> t = fake_rsdt({TABLES + 0x100});
             // The length field of the table's header.
             fake_put32(t, 4, 0x7FFFFFFF);
             return t;
         }(),
         q35, 0xFC000000},
        {"an RSDT listing a table across 4 GiB, then the MCFG",
         fake_rsdp(TABLES), fake_rsdt({0xFFFFFFF0, 0, TABLES + 0x100}), q35, 0xE0000000},
        {"a root pointer naming an RSDT across 4 GiB", fake_rsdp(0xFFFFFFE0), {}, q35,
         0xFC000000},
        {"a root pointer whose checksum fails",
         [] {
             std::vector<uint8_t> p = fake_rsdp(TABLES);
             // Byte 8 is the checksum over the pointer's first 20 bytes.
             p[8] ^= 1;
             return p;
         }(),
         fake_rsdt({TABLES + 0x100}), q35, 0xFC000000},
        {"a root pointer whose extended checksum fails falls back to its RSDT",
         [] {
             // No table is laid at the XSDT's address. Byte 32 is the checksum of the extended
             // part, so with it wrong the first 20 bytes still hold and lead to the RSDT.
             std::vector<uint8_t> p = fake_rsdp(TABLES, 0x12345000);
             p[32] ^= 1;
             return p;
         }(),
         fake_rsdt({TABLES + 0x100}), q35, 0xE0000000},
        {"an MCFG cut off in its last entry",
         fake_rsdp(TABLES), fake_rsdt({TABLES + 0x100}),
         [] {
             // 8 reserved bytes, one whole entry of 16 and half of a second. The whole one, with
             // buses 0 to 255 at 0xB0000000, must still count.
             std::vector<uint8_t> body(8 + 16 + 8);
             fake_put64(body, 8, 0xB0000000);
             body[8 + 11] = 255;
             return fake_acpi_table("MCFG", body);
         }(),
         0xE0000000},
        {"an MCFG whose only window ends before it begins",
         fake_rsdp(TABLES), fake_rsdt({TABLES + 0x100}), fake_mcfg({{0xB0000000, 9, 8}}),
         0xFC000000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        bus = fake_pci_bus();
        SetUp();
        pc_memory(2 * GIB);
        device(0, 2, 0xD0000000, 256 * MIB);
        xhci(0, 0x14, ABOVE_4G);
        fake_memory_area(BIOS_AREA, 0x20000);
        fake_put(BIOS_RSDP, c.rsdp);
        if (!c.rsdt.empty())
            fake_put(TABLES, c.rsdt);
        // The MCFG is there in every case, so a place at 0xFC000000 means it was not reached or
        // not accepted.
        fake_put(TABLES + 0x100, c.mcfg);
        EXPECT_EQ(place(), c.address) << (problem ? problem : "");
    }
}

TEST_F(Placement, ABarBelow4GiBIsUsedWhereItIsAndMapped)
{
    pc_memory(2 * GIB);
    // The 64 KiB end exactly at 0xFEC00000. The BAR must keep this address, but it still has to be
    // mapped and its decoding switched on.
    xhci(0, 0x14, 0xFEBF0000);
    EXPECT_EQ(place(), 0xFEBF0000u);
    EXPECT_EQ(xhci_bar(), 0xFEBF0000u);
    EXPECT_TRUE(maps_to_itself(0xFEBF0000) && maps_to_itself(0xFEBFFFFF));
    EXPECT_TRUE(bus.functions.at(fake_pci_bus::place(0, 0x14, 0))[1] & 0x2);
}

TEST_F(Placement, WhatIsNoMemoryBarIsRefused)
{
    pc_memory(2 * GIB);
    // Bit 0 set in a BAR marks I/O ports, not memory.
    bus.add(0, 0x14, 0, 0x8086, 0xA12F, {0xC001});
    EXPECT_EQ(place(), 0u);
    EXPECT_STREQ(problem, "the registers are not memory");
    // A 64-bit BAR in the last register would take its upper half from
    // beyond the BARs.
    bus.add(0, 0x14, 0, 0x8086, 0xA12F, {0, 0, 0, 0, 0, 0x4});
    // Register 10 follows the last BAR. It holds 1 so that the check at the end can tell whether
    // it was written as an upper half.
    bus.functions.at(fake_pci_bus::place(0, 0x14, 0))[10] = 0x1;
    EXPECT_EQ(krn_pci_placement_map_bar({0, 0x14, 0}, 0x24, &problem), 0u);
    EXPECT_STREQ(problem, "the registers' BAR has no upper half");
    EXPECT_EQ(bus.functions.at(fake_pci_bus::place(0, 0x14, 0))[10], 0x1u);
}

// With every page table in use, the registers are left where they are.
TEST_F(Placement, WithoutAPageTableLeftTheBarStays)
{
    pc_memory(2 * GIB);
    device(0, 2, 0xC0000000, 16 * MIB);
    xhci(0, 0x14, ABOVE_4G);
    // A page table covers 4 MiB, so each step takes a new one until none is left. They have to run
    // out before 0xC1000000, the place the search would find, is mapped here: that is 516 steps
    // up.
    for (uint32_t region = 0x40000000; krn_paging_map_range(region, 1) == 0; region += 0x400000) {
    }
    EXPECT_EQ(place(), 0u);
    EXPECT_STREQ(problem, "no page table left for the registers");
    // The mapping has to be tried before the BAR is written, or a failure would leave the
    // registers moved to an unmapped place.
    EXPECT_EQ(xhci_bar(), ABOVE_4G);
}

} // namespace
