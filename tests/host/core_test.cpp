// The processor tables and the interrupt controller programming, byte for byte.
#include <gtest/gtest.h>

#include <stddef.h>
#include <string.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "kernel/core.h"
#include "kernel/mboot.h"
#include "tests/host/fake_core.h"
#include "tests/host/fake_cpu.h"
#include "tests/host/page_reader.h"

// Null, flat code, flat data, then the kernel's task and the double-fault
// task: 32-bit task-state segments of 104 bytes, present, ring 0, not busy.
TEST(Core, GdtHoldsNullFlatCodeFlatDataAndTheTwoTasks)
{
    krn_mboot_info info = {};
    krn_core_mboot_info = &info;
    krn_core_tables_build();
    auto tss = [](const krn_core_tss &t) {
        uint32_t base = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&t));
        return std::vector<uint8_t>{0x67, 0x00, uint8_t(base), uint8_t(base >> 8),
                                    uint8_t(base >> 16), 0x89, 0x00, uint8_t(base >> 24)};
    };
    std::vector<uint8_t> expected = {
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0xff, 0xff, 0x00, 0x00, 0x00, 0x9a, 0xcf, 0x00,
        0xff, 0xff, 0x00, 0x00, 0x00, 0x92, 0xcf, 0x00,
    };
    for (const krn_core_tss *t : {&krn_core_tss_main, &krn_core_tss_double_fault}) {
        std::vector<uint8_t> d = tss(*t);
        expected.insert(expected.end(), d.begin(), d.end());
    }
    ASSERT_EQ(sizeof krn_core_gdt_descriptors, expected.size());
    EXPECT_EQ(0, memcmp(krn_core_gdt_descriptors, expected.data(), expected.size()));
}

// The double-fault task starts at its handler on a stack of its own, with
// interrupts off, the kernel's segments and its page directory.
TEST(Core, DoubleFaultTaskStartsOnItsOwnStack)
{
    krn_mboot_info info = {};
    krn_core_mboot_info = &info;
    krn_core_tables_build();
    const krn_core_tss &t = krn_core_tss_double_fault;
    uint32_t directory = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(krn_paging_directory));
    EXPECT_EQ(t.eip, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&krn_core_c_double_fault)));
    EXPECT_EQ(t.eflags, 0x2u);
    EXPECT_EQ(t.cs, 0x08u);
    for (uint32_t selector : {t.ss, t.ds, t.es, t.fs, t.gs})
        EXPECT_EQ(selector, 0x10u);
    EXPECT_EQ(t.cr3, directory);
    EXPECT_EQ(krn_core_tss_main.cr3, directory);
    EXPECT_EQ(t.iomap_base, 104);
    // Its stack is neither the kernel's nor its guard page.
    uint32_t guard = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(krn_core_stack_guard));
    uint32_t bottom = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(krn_core_stack));
    EXPECT_TRUE(t.esp % 16 == 0 && (t.esp <= guard || t.esp > bottom + 65536)) << std::hex << t.esp;
}

// Every page the kernel reaches maps to itself, writable; the page below
// the stack does not map at all.
TEST(Core, PagesMapOneToOneExceptTheStackGuard)
{
    static const char cmdline[] = "probe overflow";
    static krn_mboot_info info = {};
    info.flags = (1u << 2) | (1u << 12);
    info.cmdline = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(cmdline));
    info.framebuffer_addr = 0xFD000000;
    info.framebuffer_pitch = 800;
    info.framebuffer_height = 600;
    krn_core_mboot_info = &info;
    krn_core_tables_build();
    uint32_t guard = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(krn_core_stack_guard));
    uint32_t bottom = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(krn_core_stack));
    uint32_t mapped[] = {
        0x0,     0x9F000,  0x100000, 0x132000, // low memory and the image
        bottom,  bottom + 65535,               // the stack
        static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&info)),
        info.cmdline,
        0xFD000000, 0xFD000000 + 800 * 600 - 1, // the framebuffer, first and last byte
    };
    for (uint32_t address : mapped)
        EXPECT_EQ(page_entry(address), (address & ~0xFFFu) | 0x3) << std::hex << address;
    EXPECT_EQ(page_entry(guard), 0u);
    EXPECT_EQ(page_entry(guard + 4095), 0u);
    EXPECT_EQ(page_entry(0xFD000000 + 800 * 600 + 4 * 1024 * 1024), 0u) << "past the framebuffer";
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
        // A double fault switches to its own task instead: a task gate.
        const uint8_t task_gate[8] = {0x00, 0x00, 0x20, 0x00, 0x00, 0x85, 0x00, 0x00};
        EXPECT_EQ(0, memcmp(&krn_core_idt[vector], vector == 8 ? task_gate : expected, 8))
            << "vector " << vector;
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

// The double-fault task tells a stack overflow from other double faults by
// where the interrupted stack pointer was: at the stack's bottom or below.
TEST(Core, DoubleFaultNearTheStackBottomIsAStackOverflow)
{
    uint32_t bottom = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(krn_core_stack));
    struct {
        uint32_t esp;
        std::string log;
    } cases[] = {
        {bottom + 4, "Fatal: Kernel stack overflow, EIP 0010abcd, ESP "},
        {bottom - 8, "Fatal: Kernel stack overflow, EIP 0010abcd, ESP "},
        {bottom + 32768,
         "Fatal: Exception 8 (Double fault), error code 00000000, EIP 0010abcd\n"},
    };
    for (const auto &c : cases) {
        reset_machine();
        krn_core_tss_main.eip = 0x10abcd;
        krn_core_tss_main.esp = c.esp;
        EXPECT_THROW(krn_core_c_double_fault(), machine_halted);
        std::string log = machine.written_to(0xE9);
        if (c.log.back() == ' ') {
            char esp[16];
            snprintf(esp, sizeof esp, "%08x\n", c.esp);
            EXPECT_EQ(log, c.log + esp);
        } else {
            EXPECT_EQ(log, c.log);
        }
    }
}
