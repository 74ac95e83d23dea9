// The memory figures from the boot information and the image's bounds, which
// this test program sets at 0x100000 - 0x132bff as the linker script would.
#include <gtest/gtest.h>

#include "kernel/mboot.h"
#include "kernel/system.h"

namespace {

constexpr uint32_t IMAGE_SIZE = 0x132bff - 0x100000;

class System : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = krn_core_mboot_info;
        info = krn_mboot_info{};
        krn_core_mboot_info = &info;
    }
    void TearDown() override { krn_core_mboot_info = saved; }

    krn_mboot_info info;
    const krn_mboot_info *saved;
};

TEST_F(System, FiguresFromTheLoadersMemorySizes)
{
    struct {
        uint32_t flags, lower, upper;
        uint32_t total, avail;
    } cases[] = {
        // What GRUB reports for a 128 MiB machine; the top of memory is 128 MiB.
        {0x1A67, 639, 130048, 133823488, 128 * 1024 * 1024 - 0x132bff},
        {KRN_MBOOT_FLAG_MEMORY, 640, 3 * 1024 * 1024, 3 * 1024 * 1024 * 1024u + 640 * 1024,
         3u * 1024 * 1024 * 1024 + 0x100000 - 0x132bff},
        // No memory information: the fields may hold anything.
        {0x1A66, 639, 130048, 0, 0},
        {0, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0},
        // Less upper memory than the image takes leaves nothing above it.
        {KRN_MBOOT_FLAG_MEMORY, 639, 100, 739 * 1024, 0},
        // 4 GiB and more do not fit the figures: they stay at the largest.
        {KRN_MBOOT_FLAG_MEMORY, 639, 4 * 1024 * 1024, 0xFFFFFFFF, 0xFFFFFFFF - IMAGE_SIZE + 1},
        {KRN_MBOOT_FLAG_MEMORY, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (const auto &c : cases) {
        info.flags = c.flags;
        info.mem_lower = c.lower;
        info.mem_upper = c.upper;
        SCOPED_TRACE(::testing::Message() << "flags " << c.flags << ", lower " << c.lower
                                          << " KiB, upper " << c.upper << " KiB");
        EXPECT_EQ(krn_system_get_total_mem(), c.total);
        EXPECT_EQ(krn_system_get_avail_mem(), c.avail);
        EXPECT_EQ(krn_system_get_used_mem(), IMAGE_SIZE); // the image, whatever the loader says
    }
}

} // namespace
