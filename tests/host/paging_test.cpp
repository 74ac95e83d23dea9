// The kernel's mappings with the most a PC hands over: a 7680x4320 framebuffer
// at 32 bits from the loader beside two USB controllers whose registers the
// firmware put above 4 GiB, under UEFI's memory map and ACPI tables; and the
// pool's refusal, all or nothing, of what it cannot hold.
#include <gtest/gtest.h>

#include "kernel/mboot.h"
#include "kernel/paging.h"
#include "kernel/pci/placement.h"
#include "tests/host/fake_display.h"
#include "tests/host/fake_firmware.h"
#include "tests/host/page_reader.h"

namespace {

constexpr uint32_t REGION = 0x400000;
constexpr uint32_t ACPI_AREA = 0x0F76D000, ACPI_SIZE = 0x12000; // as OVMF leaves them
constexpr uint32_t MAP_AT = 0x0FFF0000; // in a region of its own
constexpr uint64_t ABOVE_4G = 0x6000000000;

class Paging : public ::testing::Test {
public:
    fake_pci_bus bus;
    static inline krn_mboot_info info;
    static inline const char cmdline[] = "";
    static inline const char loader[] = "GRUB 2.06";

    void SetUp() override
    {
        reset_machine();
        attach_devices(nullptr, &bus);
        info = {};
        info.flags = KRN_MBOOT_FLAG_MEMORY | KRN_MBOOT_FLAG_CMDLINE | KRN_MBOOT_FLAG_LOADER_NAME;
        info.mem_lower = 640;
        info.mem_upper = 7168;
        info.cmdline = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(cmdline));
        info.boot_loader_name = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(loader));
        krn_core_mboot_info = &info;
        // A UEFI PC with 256 MiB: the firmware's tables inside its memory.
        fake_memory_map(info, MAP_AT, {{0, 0xA0000, 1}, {0x100000, ACPI_AREA - 0x100000, 1},
                                       {ACPI_AREA, ACPI_SIZE, 3},
                                       {ACPI_AREA + ACPI_SIZE, 0x10000000 - ACPI_AREA - ACPI_SIZE, 1}});
        fake_memory_area(ACPI_AREA, ACPI_SIZE);
        fake_put(ACPI_AREA + 0x9000, fake_mcfg({{0xB0000000, 0, 255}}));
        fake_put(ACPI_AREA + 0x10000, fake_rsdt({ACPI_AREA + 0x9000}));
        fake_put(ACPI_AREA + 0x11000, fake_rsdp(ACPI_AREA + 0x10000));
        // The display, whose memory the loader's framebuffer is, and two
        // controllers, as a Ryzen desktop has them.
        bus.add(0, 1, 0, 0x1234, 0x1111);
        bus.add_bar(0, 1, 0, 0, 0x80000000, 0x20000000, false, 0x8);
        for (int device : {0x0D, 0x14}) {
            bus.add(0, device, 0, 0x1022, 0x15E0, {}, 0, 0x0C03);
            bus.add_bar(0, device, 0, 0, ABOVE_4G + device * 0x10000, 0x10000, true);
        }
    }

    void TearDown() override { krn_paging_build(); }

    void loader_framebuffer(uint32_t address, uint32_t width, uint32_t height)
    {
        info.flags |= KRN_MBOOT_FLAG_FRAMEBUFFER;
        info.framebuffer_addr = address;
        info.framebuffer_width = width;
        info.framebuffer_height = height;
        info.framebuffer_pitch = width * 4;
        info.framebuffer_bpp = 32;
        info.framebuffer_type = KRN_MBOOT_FRAMEBUFFER_RGB;
    }

    // Both controllers' registers, placed and mapped; their addresses.
    std::vector<uint32_t> place_controllers()
    {
        std::vector<uint32_t> places;
        for (uint8_t device : {0x0D, 0x14}) {
            const char *problem = nullptr;
            uint32_t address = krn_pci_placement_map_bar({0, device, 0}, 0x10, &problem);
            EXPECT_NE(address, 0u) << (problem ? problem : "");
            EXPECT_TRUE(maps_to_itself(address) && maps_to_itself(address + 0xFFFF))
                << std::hex << address;
            places.push_back(address);
        }
        return places;
    }
};

TEST_F(Paging, An8KFramebufferAndTwoControllersAllMapOneToOne)
{
    // Off a region's boundary, the framebuffer spans as many as it can: 33.
    uint32_t framebuffer = 0x80300000;
    loader_framebuffer(framebuffer, 7680, 4320);
    uint64_t size = uint64_t{30720} * 4320;
    ASSERT_EQ((framebuffer % REGION + size + REGION - 1) / REGION, 33u);
    krn_paging_build();
    for (uint64_t at = framebuffer; at < framebuffer + size; at += 4096)
        ASSERT_TRUE(maps_to_itself(static_cast<uint32_t>(at))) << std::hex << at;
    EXPECT_TRUE(maps_to_itself(static_cast<uint32_t>(framebuffer + size - 1)));
    for (uint32_t address : {info.cmdline, info.boot_loader_name,
                             static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&info))})
        EXPECT_TRUE(maps_to_itself(address)) << std::hex << address;

    // Beside the display's memory, each clear of the other.
    EXPECT_EQ(place_controllers(), (std::vector<uint32_t>{0xA0000000, 0xA0010000}));
}

// Beyond the largest a PC hands over, the framebuffer takes no table, and
// so leaves the controllers theirs.
TEST_F(Paging, AFramebufferTooLargeForThePoolMapsNothing)
{
    loader_framebuffer(0x80000000, 15360, 8640);
    krn_paging_build();
    EXPECT_EQ(page_entry(0x80000000), 0u);
    EXPECT_EQ(page_entry(0x80000000 + 15360 * 4 * 8640 - 1), 0u);
    EXPECT_EQ(place_controllers(), (std::vector<uint32_t>{0xA0000000, 0xA0010000}));
}

TEST_F(Paging, ARangeIsMappedAllOrNothing)
{
    krn_paging_build();
    EXPECT_EQ(krn_paging_map_range(0xFFC00000, 0x400001), -1) << "past 4 GiB";
    EXPECT_EQ(page_entry(0xFFC00000), 0u);
    EXPECT_EQ(krn_paging_map_range(0x12345678, 0), 0);
    // Use every table left.
    uint32_t region = 0x40000000;
    while (region < 0xC0000000 && krn_paging_map_range(region, 1) == 0)
        region += REGION;
    uint32_t last_free = region - REGION;
    EXPECT_GE((region - 0x40000000) / REGION, 33u + 2) << "an 8K framebuffer and two controllers";
    EXPECT_TRUE(maps_to_itself(last_free));
    // Two new regions, with none left: neither is mapped.
    EXPECT_EQ(krn_paging_map_range(region, REGION + 1), -1);
    EXPECT_EQ(page_entry(region), 0u);
    EXPECT_EQ(page_entry(region + REGION), 0u);
    // What is mapped already needs no table.
    EXPECT_EQ(krn_paging_map_range(0x40000000, last_free + REGION - 0x40000000), 0);
}

} // namespace
