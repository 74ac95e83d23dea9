// The processor tables and the interrupt controller programming, byte for byte.
#include <gtest/gtest.h>

#include <stddef.h>
#include <string.h>

#include "kernel/core.h"
#include "tests/host/fake_core.h"
#include "tests/host/fake_cpu.h"

TEST(Core, GdtHoldsNullFlatCodeAndFlatDataDescriptors)
{
    const uint8_t expected[24] = {
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0xff, 0xff, 0x00, 0x00, 0x00, 0x9a, 0xcf, 0x00,
        0xff, 0xff, 0x00, 0x00, 0x00, 0x92, 0xcf, 0x00,
    };
    ASSERT_EQ(sizeof krn_core_gdt_descriptors, sizeof expected);
    EXPECT_EQ(0, memcmp(krn_core_gdt_descriptors, expected, sizeof expected));
}

TEST(Core, SegmentEncodingSplitsBaseAndLimit)
{
    krn_core_segment_descriptor d = krn_core_make_segment(0x12345678, 0xABCDE, 0x92, 0x4);
    const uint8_t expected[8] = {0xde, 0xbc, 0x78, 0x56, 0x34, 0x92, 0x4a, 0x12};
    EXPECT_EQ(0, memcmp(&d, expected, 8));
}

TEST(Core, IdtBuildWritesOneInterruptGatePerStub)
{
    memset(krn_core_idt, 0xAA, sizeof krn_core_idt);
    krn_core_idt_build();
    ASSERT_EQ(sizeof krn_core_idt, 512u);
    for (uint32_t vector = 0; vector < 64; vector++) {
        uint32_t stub = fake_stub_address(vector);
        const uint8_t expected[8] = {
            uint8_t(stub), uint8_t(stub >> 8), 0x08, 0x00,
            0x00, 0x8e, uint8_t(stub >> 16), uint8_t(stub >> 24),
        };
        EXPECT_EQ(0, memcmp(&krn_core_idt[vector], expected, 8)) << "vector " << vector;
    }
}

TEST(Core, InterruptControllersAreRemappedAndUnmasked)
{
    reset_machine();
    krn_core_pic_init();
    const std::vector<port_write> expected = {
        {0x20, 0x11}, {0xA0, 0x11}, {0x21, 0x20}, {0xA1, 0x28}, {0x21, 0x04},
        {0xA1, 0x02}, {0x21, 0x01}, {0xA1, 0x01}, {0x21, 0x00}, {0xA1, 0x00},
    };
    EXPECT_EQ(machine.writes, expected);
}

TEST(Core, FrameHasThePushOrderOfTheStubs)
{
    EXPECT_EQ(offsetof(krn_interrupt_frame, edi), 0u);
    EXPECT_EQ(offsetof(krn_interrupt_frame, esp), 12u);
    EXPECT_EQ(offsetof(krn_interrupt_frame, eax), 28u);
    EXPECT_EQ(offsetof(krn_interrupt_frame, vector), 32u);
    EXPECT_EQ(offsetof(krn_interrupt_frame, error_code), 36u);
    EXPECT_EQ(offsetof(krn_interrupt_frame, eip), 40u);
    EXPECT_EQ(offsetof(krn_interrupt_frame, eflags), 48u);
}
