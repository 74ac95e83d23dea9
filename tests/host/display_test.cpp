// Choosing the display at start-up: the loader's framebuffer when it is
// usable, else a mode the system sets on a Bochs-compatible display found
// on the PCI bus, else none, with nothing written to any display.
#include <gtest/gtest.h>

#include "kernel/display.h"
#include "tests/host/fake_display.h"

namespace {

// What GRUB hands over under QEMU with its standard VGA.
krn_mboot_info grub_record()
{
    krn_mboot_info info = {};
    info.flags = 0x1a67;
    info.framebuffer_addr = 0xFD000000;
    info.framebuffer_pitch = 800;
    info.framebuffer_width = 800;
    info.framebuffer_height = 600;
    info.framebuffer_bpp = 8;
    info.framebuffer_type = KRN_MBOOT_FRAMEBUFFER_INDEXED;
    return info;
}

TEST(DisplayCheck, OnlyThe800x600IndexedModeBelow4GiBIsUsable)
{
    struct {
        const char *what;
        void (*change)(krn_mboot_info &);
        bool usable;
    } cases[] = {
        {"GRUB's record", [](krn_mboot_info &) {}, true},
        {"a wider pitch", [](krn_mboot_info &i) { i.framebuffer_pitch = 832; }, true},
        {"no framebuffer flag (-vga none)", [](krn_mboot_info &i) { i.flags &= ~KRN_MBOOT_FLAG_FRAMEBUFFER; }, false},
        {"direct colour", [](krn_mboot_info &i) { i.framebuffer_type = 1; }, false},
        {"EGA text", [](krn_mboot_info &i) { i.framebuffer_type = 2; }, false},
        {"1024 wide", [](krn_mboot_info &i) { i.framebuffer_width = 1024; }, false},
        {"768 high", [](krn_mboot_info &i) { i.framebuffer_height = 768; }, false},
        {"32 bits per pixel", [](krn_mboot_info &i) { i.framebuffer_bpp = 32; }, false},
        {"lines shorter than the screen", [](krn_mboot_info &i) { i.framebuffer_pitch = 799; }, false},
        {"address 0", [](krn_mboot_info &i) { i.framebuffer_addr = 0; }, false},
        {"above 4 GiB", [](krn_mboot_info &i) { i.framebuffer_addr = 0x1'FD000000; }, false},
        {"lines running past 4 GiB", [](krn_mboot_info &i) { i.framebuffer_addr = 0xFFFF0000; }, false},
        {"last line ending at 4 GiB",
         [](krn_mboot_info &i) { i.framebuffer_addr = 0x1'0000'0000 - 800 * 600; }, true},
    };
    for (const auto &c : cases) {
        krn_mboot_info info = grub_record();
        c.change(info);
        EXPECT_EQ(krn_display_loader_is_usable(&info), c.usable) << c.what;
    }
}

class Display : public ::testing::Test {
protected:
    krn_mboot_info info = grub_record();
    fake_bochs_display screen;
    fake_pci_bus bus;

    void SetUp() override
    {
        reset_machine();
        krn_core_mboot_info = &info;
        // QEMU's machine: host bridge, ISA bridge, standard VGA.
        bus.add(0, 0, 0, 0x8086, 0x1237);
        bus.add(0, 1, 0, 0x8086, 0x7000, {}, 0x80);
        bus.add(0, 2, 0, 0x1234, 0x1111, {0xFD000008, 0, 0xFEBF0000});
        attach_devices(&screen, &bus);
    }

    // Writes of any kind that reached the display's registers or colours.
    int display_writes() const
    {
        int n = 0;
        for (const port_write &w : machine.writes)
            n += w.port == fake_bochs_display::DATA || (w.port >= 0x3C0 && w.port <= 0x3DF);
        return n;
    }
};

TEST_F(Display, AUsableLoaderFramebufferIsTakenAsItIs)
{
    info.framebuffer_pitch = 832;
    krn_display_init();
    EXPECT_EQ(krn_display.source, KRN_DISPLAY_LOADER);
    EXPECT_EQ(krn_display.framebuffer, 0xFD000000u);
    EXPECT_EQ(krn_display.pitch, 832u);
    EXPECT_EQ(krn_display.width, 800u);
    EXPECT_EQ(krn_display.height, 600u);
    EXPECT_EQ(krn_display.bpp, 8);
    EXPECT_TRUE(machine.writes.empty()); // nothing probed, nothing set
}

TEST_F(Display, WithoutALoaderModeTheSystemSetsItsOwn)
{
    struct {
        const char *what;
        void (*change)(krn_mboot_info &);
    } loaders[] = {
        {"QEMU's own loader", [](krn_mboot_info &i) { i = {}; i.flags = 0x24f; }},
        {"GRUB in text mode", [](krn_mboot_info &i) { i.framebuffer_type = 2, i.framebuffer_bpp = 16; }},
        {"GRUB in 1024x768x32", [](krn_mboot_info &i) {
             i.framebuffer_type = 1, i.framebuffer_width = 1024, i.framebuffer_height = 768;
             i.framebuffer_bpp = 32, i.framebuffer_pitch = 4096;
         }},
    };
    for (const auto &l : loaders) {
        info = grub_record();
        l.change(info);
        screen = fake_bochs_display();
        krn_display_init();
        EXPECT_EQ(krn_display.source, KRN_DISPLAY_SYSTEM) << l.what;
        EXPECT_EQ(krn_display.framebuffer, 0xFD000000u) << l.what;
        EXPECT_EQ(krn_display.pitch, 800u) << l.what;
        EXPECT_EQ(krn_display.width, 800u);
        EXPECT_EQ(krn_display.height, 600u);
        EXPECT_EQ(krn_display.bpp, 8);
        EXPECT_EQ(krn_display.vbe_id, 0xB0C5);
        EXPECT_EQ(krn_display.pci.bus, 0);
        EXPECT_EQ(krn_display.pci.device, 2);
        EXPECT_EQ(krn_display.pci.function, 0);
        EXPECT_TRUE(screen.in_mode(800, 600, 8)) << l.what;
    }
}

TEST_F(Display, NoUsableDisplayMeansNoneAndNoDisplayWrites)
{
    struct {
        const char *what;
        void (*change)(fake_bochs_display &, fake_pci_bus &);
    } machines[] = {
        {"no display at all (-vga none)", [](fake_bochs_display &s, fake_pci_bus &b) {
             s.version = 0xFFFF;
             b.functions.erase(fake_pci_bus::place(0, 2, 0));
         }},
        {"a display without those registers",
         [](fake_bochs_display &s, fake_pci_bus &) { s.version = 0xFFFF; }},
        {"the registers but no display function on the bus (ISA)",
         [](fake_bochs_display &, fake_pci_bus &b) { b.functions.erase(fake_pci_bus::place(0, 2, 0)); }},
        {"a display function without memory",
         [](fake_bochs_display &, fake_pci_bus &b) { b.add(0, 2, 0, 0x1234, 0x1111, {0xC001}); }},
    };
    for (const auto &m : machines) {
        reset_machine();
        attach_devices(&screen, &bus);
        info.flags &= ~KRN_MBOOT_FLAG_FRAMEBUFFER;
        screen = fake_bochs_display();
        m.change(screen, bus);
        krn_display_init();
        EXPECT_EQ(krn_display.source, KRN_DISPLAY_NONE) << m.what;
        EXPECT_EQ(display_writes(), 0) << m.what;
        EXPECT_EQ(screen.regs[fake_bochs_display::ENABLE], 0) << m.what;
    }
}

TEST_F(Display, AModeTheDisplayRefusesMeansNone)
{
    info = {};
    screen.version = 0xB0C1;
    krn_display_init();
    EXPECT_EQ(krn_display.source, KRN_DISPLAY_NONE);
    EXPECT_EQ(screen.regs[fake_bochs_display::ENABLE], 0);
}

TEST_F(Display, InitForgetsAnEarlierChoice)
{
    krn_display_init();
    ASSERT_EQ(krn_display.source, KRN_DISPLAY_LOADER);
    info.flags = 0;
    screen.version = 0xFFFF;
    krn_display_init();
    EXPECT_EQ(krn_display.source, KRN_DISPLAY_NONE);
    EXPECT_EQ(krn_display.framebuffer, 0u);
}

} // namespace
