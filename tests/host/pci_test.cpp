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
        krn_pci_forget(); // another machine
        c.build(bus);
        EXPECT_EQ(find(), c.found) << c.what;
    }
}

TEST_F(Pci, AnEmptyBusCostsOneReadPerSlot)
{
    EXPECT_EQ(find(), "none");
    EXPECT_EQ(bus.reads, 256 * 32);
}

// Start-up looks for a display, each xHCI controller, the older USB
// controllers and each sound device in turn: the bus is read once, and
// later looks read only the registers of the functions found.
TEST_F(Pci, TheBusIsScannedOnceForEveryLook)
{
    bus.add(0, 0, 0, INTEL, 0x1237);
    bus.add(0, 4, 0, 0x1033, 0x0194, {}, 0, 0x0C03)[2] |= 0x30 << 8; // an xHCI controller
    bus.add(2, 7, 0, 0x1234, 0x1111);
    EXPECT_EQ(find(), "02:07.0");
    int scan = bus.reads;
    EXPECT_GE(scan, 256 * 32);
    krn_pci_function f;
    ASSERT_EQ(krn_pci_find_class(0x0C0330, 0, &f), 0);
    EXPECT_EQ(f.device, 4);
    EXPECT_EQ(krn_pci_find_class(0x0C0330, 1, &f), -1);
    EXPECT_EQ(find(), "02:07.0");
    // The class register of each function looked at (two, then all three), and no scan.
    EXPECT_EQ(bus.reads - scan, 2 + 3);
}

// A bus with more functions than the table holds is scanned at every look,
// and every function on it is still found.
TEST_F(Pci, ABusTooFullForTheTableIsScannedEachTime)
{
    for (int i = 0; i <= KRN_PCI_PRESENT_MAX; i++)
        bus.add(i / 32, i % 32, 0, INTEL, 0x1000);
    bus.add(9, 3, 0, 0x80EE, 0xBEEF);
    EXPECT_EQ(find(), "09:03.0");
    int first = bus.reads;
    EXPECT_EQ(find(), "09:03.0");
    EXPECT_GE(bus.reads - first, 9 * 32 + 4) << "the bus read again, up to the function found";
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
