// The PCI bus through the configuration ports: the address a read selects,
// finding a display function on buses laid out as machines have them, and
// the framebuffer address taken from the first memory BAR.
#include <gtest/gtest.h>

#include "kernel/pci/pci.h"
#include "tests/host/fake_display.h"

namespace {

constexpr krn_pci_id displays[] = {{0x1234, 0x1111}, {0x80EE, 0xBEEF}};
constexpr uint16_t INTEL = 0x8086;

class Pci : public ::testing::Test {
protected:
    fake_pci_bus bus;

    void SetUp() override
    {
        reset_machine();
        attach_devices(nullptr, &bus);
    }

    // The place of the display function found, or "none".
    std::string find()
    {
        krn_pci_function f = {0xEE, 0xEE, 0xEE};
        if (krn_pci_find(displays, 2, &f) != 0)
            return "none";
        char text[16];
        snprintf(text, sizeof text, "%02x:%02x.%x", f.bus, f.device, f.function);
        return text;
    }
};

TEST_F(Pci, ReadSelectsBusDeviceFunctionAndTheAlignedRegister)
{
    bus.add(1, 2, 3, 0x1234, 0x1111)[4] = 0xFD000008;
    EXPECT_EQ(krn_pci_read({1, 2, 3}, 0x13), 0xFD000008u); // rounded down to 0x10
    EXPECT_EQ(machine.writes, (std::vector<port_write>{{0xCF8, 0x80011310, 4}}));
    EXPECT_EQ(krn_pci_read({1, 2, 4}, 0x10), 0xFFFFFFFFu); // nothing there
}

TEST_F(Pci, FindsTheFirstDisplayFunctionWhereverItIs)
{
    struct layout {
        const char *what;
        void (*build)(fake_pci_bus &);
        const char *found;
    } cases[] = {
        {"QEMU's i440FX machine",
         [](fake_pci_bus &b) {
             b.add(0, 0, 0, INTEL, 0x1237);
             b.add(0, 1, 0, INTEL, 0x7000, {}, 0x80); // ISA bridge with more functions
             b.add(0, 1, 1, INTEL, 0x7010);
             b.add(0, 1, 3, INTEL, 0x7113);
             b.add(0, 2, 0, 0x1234, 0x1111, {0xFD000008, 0, 0xFEBF0000});
         },
         "00:02.0"},
        {"VirtualBox", [](fake_pci_bus &b) { b.add(0, 2, 0, 0x80EE, 0xBEEF); }, "00:02.0"},
        {"behind a bridge, last slot",
         [](fake_pci_bus &b) {
             b.add(0, 0, 0, INTEL, 0x29C0);
             b.add(3, 31, 0, 0x1234, 0x1111);
         },
         "03:1f.0"},
        {"a later function of a multifunction device",
         [](fake_pci_bus &b) {
             b.add(0, 5, 0, INTEL, 0x1000, {}, 0x80);
             b.add(0, 5, 6, 0x1234, 0x1111);
         },
         "00:05.6"},
        {"the first of two, in bus order",
         [](fake_pci_bus &b) {
             b.add(2, 0, 0, 0x1234, 0x1111);
             b.add(0, 9, 0, 0x80EE, 0xBEEF);
         },
         "00:09.0"},
        {"only other devices",
         [](fake_pci_bus &b) {
             b.add(0, 0, 0, INTEL, 0x1237);
             b.add(0, 3, 0, 0x1013, 0x00B8); // a Cirrus display: other registers
         },
         "none"},
        {"functions 1-7 of a single-function device are not looked at",
         [](fake_pci_bus &b) {
             b.add(0, 4, 0, INTEL, 0x1000);
             b.add(0, 4, 2, 0x1234, 0x1111);
         },
         "none"},
        {"no PCI bus at all", [](fake_pci_bus &) {}, "none"},
    };
    for (const layout &c : cases) {
        bus = fake_pci_bus();
        c.build(bus);
        EXPECT_EQ(find(), c.found) << c.what;
    }
}

TEST_F(Pci, AnEmptyBusCostsOneReadPerSlot)
{
    EXPECT_EQ(find(), "none");
    EXPECT_EQ(bus.reads, 256 * 32);
}

TEST_F(Pci, FramebufferIsTheFirstMemoryBar)
{
    struct {
        const char *what;
        std::array<uint32_t, 6> bars;
        uint8_t header;
        uint32_t address;
    } cases[] = {
        {"prefetchable 32-bit memory", {0xFD000008, 0, 0xFEBF0000}, 0, 0xFD000000},
        {"after an I/O BAR", {0x0000C001, 0xE0000000}, 0, 0xE0000000},
        {"after unimplemented BARs", {0, 0, 0xC0000008}, 0, 0xC0000000},
        {"64-bit below 4 GiB", {0xE000000C, 0, 0xFEBF0000}, 0, 0xE0000000},
        {"64-bit above 4 GiB", {0x0000000C, 0x1, 0xFEBF0000}, 0, 0},
        {"64-bit in the last register", {0xC001, 0, 0, 0, 0, 0xE000000C}, 0, 0},
        {"memory not yet assigned", {0x00000008}, 0, 0},
        {"only I/O", {0xC001, 0xC101}, 0, 0},
        {"none", {}, 0, 0},
        {"a bridge's header", {0xFD000008}, 1, 0},
        {"multifunction bit set", {0xFD000008}, 0x80, 0xFD000000},
    };
    for (const auto &c : cases) {
        bus = fake_pci_bus();
        bus.add(0, 2, 0, 0x1234, 0x1111, c.bars, c.header);
        EXPECT_EQ(krn_pci_first_memory_bar({0, 2, 0}), c.address) << c.what;
    }
}

} // namespace
