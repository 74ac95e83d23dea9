// Choosing the display at start-up: the loader's framebuffer when it is
// usable (8-bit or direct colour, and where the desktop then stands), else
// a mode the system sets on a Bochs-compatible display found on the PCI
// bus, else none, with nothing written to any display; and the record of
// slots filled for the display chosen.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>

#include "kernel/display/display.h"
#include "tests/host/fake_display.h"

namespace {

// What GRUB hands over under QEMU with its standard VGA.
krn_mboot_info grub_record()
{
    krn_mboot_info info = {};
    // The framebuffer flag is among these bits; clearing it is enough to have the record refused,
    // whatever the other fields hold.
    info.flags = 0x1a67;
    info.framebuffer_addr = 0xFD000000;
    // At one byte per pixel this equals the width, so the lines carry no padding. Tests that must
    // tell pitch from width set 832 instead.
    info.framebuffer_pitch = 800;
    info.framebuffer_width = 800;
    info.framebuffer_height = 600;
    info.framebuffer_bpp = 8;
    info.framebuffer_type = KRN_MBOOT_FRAMEBUFFER_INDEXED;
    return info;
}

// GRUB's record of a direct-colour mode: red at bit 16, green at 8, blue at
// 0, 8 bits each, as UEFI firmware hands it over.
void direct(krn_mboot_info &i, uint32_t width, uint32_t height, uint8_t bpp)
{
    // Flags and address stay as they are, so the record passed in must already offer a
    // framebuffer, as grub_record's does.
    i.framebuffer_type = KRN_MBOOT_FRAMEBUFFER_RGB;
    i.framebuffer_width = width, i.framebuffer_height = height, i.framebuffer_bpp = bpp;
    // Bits are rounded up to whole bytes: 15 bits give (15 + 7) / 8 = 2 bytes, 24 give 3, and 30
    // give 4. Lines are therefore exactly as long as the width needs; a test wanting padding or
    // short lines changes the pitch afterwards.
    i.framebuffer_pitch = width * ((bpp + 7) / 8);
    i.framebuffer_red_position = 16, i.framebuffer_red_size = 8;
    i.framebuffer_green_position = 8, i.framebuffer_green_size = 8;
    i.framebuffer_blue_position = 0, i.framebuffer_blue_size = 8;
}

// Serves two layouts: 16 bits per pixel gives 5-6-5, and 15 gives 5-5-5 in the same two bytes, so
// lines are 2048 bytes either way.
void rgb565(krn_mboot_info &i, uint8_t bpp)
{
    // Must come first: it writes every channel as 8 bits wide, which the lines below then narrow.
    // The other way round the narrow layout would be lost.
    direct(i, 1024, 768, bpp);
    i.framebuffer_red_position = 11, i.framebuffer_red_size = 5;
    // Green starts at bit 5 in both layouts. Six bits reach bit 10, so red starts at 11; five
    // reach bit 9, so red moves down to 10.
    i.framebuffer_green_position = 5, i.framebuffer_green_size = bpp == 16 ? 6 : 5;
    i.framebuffer_blue_position = 0, i.framebuffer_blue_size = 5;
    if (bpp == 15)
        i.framebuffer_red_position = 10;
}

// Asks the check directly, with no fake devices attached. Most refused rows spoil one property of
// an otherwise acceptable record, so a failing row points at the rule that moved; a new row should
// do the same.
TEST(DisplayCheck, OnlyWhatCannotBeDrawnIsRefused)
{
    struct {
        const char *what;
        // A plain function pointer is enough because the lambdas capture nothing; what a row needs
        // must come from the record it is given.
        void (*change)(krn_mboot_info &);
        bool usable;
    } cases[] = {
        {"GRUB's record", [](krn_mboot_info &) {}, true},
        {"a wider pitch", [](krn_mboot_info &i) { i.framebuffer_pitch = 832; }, true},
        {"no framebuffer flag (-vga none)", [](krn_mboot_info &i) { i.flags &= ~KRN_MBOOT_FLAG_FRAMEBUFFER; }, false},
        {"EGA text", [](krn_mboot_info &i) { i.framebuffer_type = 2; }, false},
        {"8-bit 1024x768", [](krn_mboot_info &i) {
             // The pitch grows with the width, or the row would be refused for short lines.
             i.framebuffer_width = 1024, i.framebuffer_height = 768, i.framebuffer_pitch = 1024;
         }, true},
        {"8-bit, 799 wide", [](krn_mboot_info &i) { i.framebuffer_width = 799; }, false},
        {"8-bit, 599 high", [](krn_mboot_info &i) { i.framebuffer_height = 599; }, false},
        {"indexed at 32 bits per pixel", [](krn_mboot_info &i) { i.framebuffer_bpp = 32; }, false},
        {"indexed at 4 bits per pixel", [](krn_mboot_info &i) { i.framebuffer_bpp = 4; }, false},
        {"lines shorter than the screen", [](krn_mboot_info &i) { i.framebuffer_pitch = 799; }, false},
        {"1024 wide, lines of 1000", [](krn_mboot_info &i) {
             // 1000 is enough for the smallest accepted width, 800, but not for this one: the
             // pitch has to be held against the record's own width.
             i.framebuffer_width = 1024, i.framebuffer_pitch = 1000;
         }, false},
        {"address 0", [](krn_mboot_info &i) { i.framebuffer_addr = 0; }, false},
        {"above 4 GiB", [](krn_mboot_info &i) { i.framebuffer_addr = 0x1'FD000000; }, false},
        {"lines running past 4 GiB", [](krn_mboot_info &i) { i.framebuffer_addr = 0xFFFF0000; }, false},
        {"last line ending at 4 GiB",
         [](krn_mboot_info &i) { i.framebuffer_addr = 0x1'0000'0000 - 800 * 600; }, true},
        {"direct colour, 800x600x32 (UEFI)", [](krn_mboot_info &i) { direct(i, 800, 600, 32); }, true},
        {"direct colour, 3840x2160x32", [](krn_mboot_info &i) { direct(i, 3840, 2160, 32); }, true},
        {"direct colour, 800x600x24", [](krn_mboot_info &i) { direct(i, 800, 600, 24); }, true},
        {"direct colour, 1024x768x16 (5-6-5)", [](krn_mboot_info &i) { rgb565(i, 16); }, true},
        {"direct colour, 1024x768x15 (5-5-5)", [](krn_mboot_info &i) { rgb565(i, 15); }, true},
        {"direct colour at 8 bits per pixel", [](krn_mboot_info &i) { direct(i, 800, 600, 8); }, false},
        {"direct colour at 30 bits per pixel", [](krn_mboot_info &i) { direct(i, 800, 600, 30); }, false},
        {"direct colour, 640x480", [](krn_mboot_info &i) { direct(i, 640, 480, 32); }, false},
        {"direct colour, 1024x599", [](krn_mboot_info &i) { direct(i, 1024, 599, 32); }, false},
        {"direct colour, lines shorter than the width in bytes", [](krn_mboot_info &i) {
             direct(i, 1024, 768, 32);
             // 3072 is more than the 1024 pixels of a line but less than the 4096 bytes they take,
             // so a comparison made in pixels would wrongly let it through.
             i.framebuffer_pitch = 1024 * 3;
         }, false},
        {"direct colour without its colour information", [](krn_mboot_info &i) {
             direct(i, 800, 600, 32);
             // Geometry and address stay good, so the missing channel sizes are the only ground
             // for refusal.
             i.framebuffer_red_size = i.framebuffer_green_size = i.framebuffer_blue_size = 0;
         }, false},
        {"direct colour, a channel of 10 bits", [](krn_mboot_info &i) {
             direct(i, 800, 600, 32);
             // Bits 20 to 29 lie inside the 32-bit pixel and clear of green and blue, which leaves
             // the width of 10 bits as the only ground for refusal.
             i.framebuffer_red_position = 20, i.framebuffer_red_size = 10;
         }, false},
        {"direct colour, a channel beyond the pixel", [](krn_mboot_info &i) {
             rgb565(i, 16);
             // Five bits from bit 12 end at 17, one past a 16-bit pixel.
             i.framebuffer_red_position = 12;
         }, false},
        {"direct colour, 32-bit lines of 4098 bytes", [](krn_mboot_info &i) {
             direct(i, 1024, 768, 32);
             // Long enough for 4096 bytes of pixels, but not a multiple of 4: the second line
             // would begin two bytes off a pixel's boundary.
             i.framebuffer_pitch = 4098;
         }, false},
        {"direct colour, 16-bit pixels at an odd address", [](krn_mboot_info &i) {
             rgb565(i, 16);
             // The pitch of 2048 is even, so here the base address alone puts the pixels off their
             // boundary.
             i.framebuffer_addr = 0xFD000001;
         }, false},
        {"direct colour, 24-bit lines of 3073 bytes (stored bytewise)", [](krn_mboot_info &i) {
             direct(i, 1024, 768, 24);
             // One byte more than 1024 * 3. Pixels written a byte at a time have no boundary to
             // keep, so the alignment rule must not reach 24-bit modes.
             i.framebuffer_pitch = 3073;
         }, true},
        {"8-bit lines of 801 bytes", [](krn_mboot_info &i) { i.framebuffer_pitch = 801; }, true},
        {"direct colour, its last line running past 4 GiB", [](krn_mboot_info &i) {
             direct(i, 1024, 768, 32);
             // The first 767 lines of 4096 bytes end exactly at 4 GiB, so the 768th lies wholly
             // beyond it. Leaving the last line out of the sum would accept this record.
             i.framebuffer_addr = 0x1'0000'0000 - 1024 * 4 * 767;
         }, false},
    };
    for (const auto &c : cases) {
        // A new record for each row keeps one row's change from reaching the next.
        krn_mboot_info info = grub_record();
        c.change(info);
        EXPECT_EQ(krn_display_loader_is_usable(&info), c.usable) << c.what;
    }
}

// The machine shared by the tests below: a loader's record that is usable as it stands, and a
// Bochs display with its PCI function to fall back on. A test spoils one or the other before it
// calls krn_display_init.
class Display : public ::testing::Test {
protected:
    krn_mboot_info info = grub_record();
    fake_bochs_display screen;
    fake_pci_bus bus;

    void SetUp() override
    {
        reset_machine();
        // The kernel is given the address, so a test may go on changing info and the next
        // krn_display_init reads the new values.
        krn_core_mboot_info = &info;
        // QEMU's machine: host bridge, ISA bridge, standard VGA.
        bus.add(0, 0, 0, 0x8086, 0x1237);
        bus.add(0, 1, 0, 0x8086, 0x7000, {}, 0x80);
        // The low four bits of a memory BAR are flags: 0xFD000008 is a prefetchable region at
        // 0xFD000000, and the tests expect the address without them.
        bus.add(0, 2, 0, 0x1234, 0x1111, {0xFD000008, 0, 0xFEBF0000}, 0, fake_pci_bus::CLASS_VGA);
        // Attached by address: a later assignment to screen replaces the registers in place, and
        // the machine still meets the same object.
        attach_devices(&screen, &bus);
    }

    // Writes of any kind that reached the display's registers or colours.
    int display_writes() const
    {
        int n = 0;
        // Writes to the display's index port are left out on purpose: reading its ID takes one,
        // and it selects a register without changing any. The range covers the VGA's own ports,
        // its palette among them.
        for (const port_write &w : machine.writes)
            n += w.port == fake_bochs_display::DATA || (w.port >= 0x3C0 && w.port <= 0x3DF);
        return n;
    }
};

TEST_F(Display, AUsableLoaderFramebufferIsTakenAsItIs)
{
    // Differs from the width, so a pitch worked out from the width instead of copied would show.
    info.framebuffer_pitch = 832;
    krn_display_init();
    EXPECT_EQ(krn_display.source, KRN_DISPLAY_LOADER);
    EXPECT_EQ(krn_display.framebuffer, 0xFD000000u);
    EXPECT_EQ(krn_display.pitch, 832u);
    EXPECT_EQ(krn_display.width, 800u);
    EXPECT_EQ(krn_display.height, 600u);
    EXPECT_EQ(krn_display.bpp, 8);
    // Stricter than display_writes: searching the PCI bus or reading the display's ID also takes
    // port writes, and those would count here.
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
        {"GRUB in 1024x768x32 without its colour information", [](krn_mboot_info &i) {
             // Size, depth and pitch agree with one another (1024 * 4 = 4096). The channel sizes
             // are still the zeros of grub_record, and that is what rules the record out.
             i.framebuffer_type = 1, i.framebuffer_width = 1024, i.framebuffer_height = 768;
             i.framebuffer_bpp = 32, i.framebuffer_pitch = 4096;
         }},
    };
    for (const auto &l : loaders) {
        info = grub_record();
        l.change(info);
        // Fresh registers, so the mode set for the row before cannot satisfy in_mode for this one.
        screen = fake_bochs_display();
        krn_display_init();
        EXPECT_EQ(krn_display.source, KRN_DISPLAY_SYSTEM) << l.what;
        EXPECT_EQ(krn_display.framebuffer, 0xFD000000u) << l.what;
        // The pitch belongs to the mode the system set; in the last row the loader's 4096 must not
        // survive.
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

// A direct-colour record whose lines do not begin on a pixel's boundary
// would have every pixel stored misaligned: it is refused, the system sets
// its own mode, and the log says why the loader's went unused.
TEST_F(Display, AnUnalignedLoaderFramebufferIsRefusedAndTheLogSaysSo)
{
    direct(info, 800, 600, 32);
    // Two bytes more than 800 * 4: long enough, yet not a multiple of the 4-byte pixel.
    info.framebuffer_pitch = 3202;
    krn_display_init();
    EXPECT_EQ(krn_display.source, KRN_DISPLAY_SYSTEM);
    krn_display_dump_info();
    // Compared whole, so the order counts as well: first why the loader's framebuffer was passed
    // over, then what serves instead.
    EXPECT_EQ(machine.written_to(0xE9),
              "Video: the loader's framebuffer at fd000000, lines of 3202 bytes, is not aligned "
              "to its pixels: not used\n"
              "Video: mode set by the system (VBE b0c5, PCI 00:02.0)\n");

    info.framebuffer_pitch = 3200; // the same record, aligned: taken, and nothing said of it
    // Without this the first round's message would still be found below.
    machine.writes.clear();
    krn_display_init();
    EXPECT_EQ(krn_display.source, KRN_DISPLAY_LOADER);
    krn_display_dump_info();
    EXPECT_EQ(machine.written_to(0xE9).find("not aligned"), std::string::npos);
}

// Paging has room for a framebuffer of 7680x4320 at 32 bits and no more: a
// larger one (here the same screen with padded lines) would fault at the
// first store beyond the mapped tables, so it is refused and named.
TEST_F(Display, AFramebufferLargerThanPagingMapsIsRefusedAndTheLogSaysSo)
{
    direct(info, 7680, 4320, 32);
    // The usual 0xFD000000 leaves only 48 MiB below 4 GiB, and this screen takes 30720 * 4320
    // bytes, about 127 MiB. It would be refused for its address before its size was in question.
    info.framebuffer_addr = 0x80000000;
    krn_display_init();
    EXPECT_EQ(krn_display.source, KRN_DISPLAY_LOADER) << "the largest a PC hands over";

    // 30720 + 64 = 30784 is still a multiple of 4 and the end stays far below 4 GiB, so size is
    // the only ground left.
    info.framebuffer_pitch += 64;
    machine.writes.clear();
    krn_display_init();
    EXPECT_EQ(krn_display.source, KRN_DISPLAY_SYSTEM);
    krn_display_dump_info();
    EXPECT_EQ(machine.written_to(0xE9),
              "Video: the loader's framebuffer, 4320 lines of 30784 bytes, is larger than the "
              "kernel maps: not used\n"
              "Video: mode set by the system (VBE b0c5, PCI 00:02.0)\n");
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
         [](fake_bochs_display &, fake_pci_bus &b) {
             // Bit 0 set marks an I/O BAR, so the function offers ports but no memory to draw in.
             b.add(0, 2, 0, 0x1234, 0x1111, {0xC001}, 0, fake_pci_bus::CLASS_VGA);
         }},
        {"only a display function without the VGA's ports (bochs-display)",
         [](fake_bochs_display &, fake_pci_bus &b) {
             // Its memory is usable and the registers answer, but a function that is not a VGA
             // cannot be taken for the owner of those registers.
             b.add(0, 2, 0, 0x1234, 0x1111, {0xFD000008}, 0, fake_pci_bus::CLASS_OTHER_DISPLAY);
         }},
    };
    for (const auto &m : machines) {
        // Empties the record of writes, so the count below is this row's alone.
        reset_machine();
        attach_devices(&screen, &bus);
        info.flags &= ~KRN_MBOOT_FLAG_FRAMEBUFFER;
        screen = fake_bochs_display();
        m.change(screen, bus);
        krn_display_init();
        EXPECT_EQ(krn_display.source, KRN_DISPLAY_NONE) << m.what;
        EXPECT_EQ(display_writes(), 0) << m.what;
        // Looks at the display's own state as well as the port traffic: it must still be switched
        // off.
        EXPECT_EQ(screen.regs[fake_bochs_display::ENABLE], 0) << m.what;
    }
}

TEST_F(Display, AModeTheDisplayRefusesMeansNone)
{
    info = {};
    screen.version = 0xB0C1;
    krn_display_init();
    EXPECT_EQ(krn_display.source, KRN_DISPLAY_NONE);
    // Unlike the test before, writes on the way are not counted; what matters is that the display
    // is left disabled after the refusal.
    EXPECT_EQ(screen.regs[fake_bochs_display::ENABLE], 0);
}

TEST_F(Display, InitForgetsAnEarlierChoice)
{
    krn_display_init();
    // An assertion, because without a first choice on record the second half would prove nothing.
    ASSERT_EQ(krn_display.source, KRN_DISPLAY_LOADER);
    info.flags = 0;
    screen.version = 0xFFFF;
    krn_display_init();
    EXPECT_EQ(krn_display.source, KRN_DISPLAY_NONE);
    // The first call left 0xFD000000 here; a stale address beside a source of none would mislead
    // whoever draws.
    EXPECT_EQ(krn_display.framebuffer, 0u);
}

TEST_F(Display, TheModeSetIsShownThroughTheDisplayThatAnswersTheVgaPorts)
{
    // A bochs-display first on the bus, then the standard VGA: one ID, two
    // framebuffers, and only the VGA has the registers the mode is set in.
    info = {};
    // Takes the place SetUp gave the standard VGA, so the search meets the wrong display first.
    bus.add(0, 2, 0, 0x1234, 0x1111, {0xFD000008, 0, 0xFEBF0000}, 0,
            fake_pci_bus::CLASS_OTHER_DISPLAY);
    bus.add(0, 3, 0, 0x1234, 0x1111, {0xFC000008, 0, 0xFEBF1000}, 0, fake_pci_bus::CLASS_VGA);
    krn_display_init();
    ASSERT_EQ(krn_display.source, KRN_DISPLAY_SYSTEM);
    // Stopping at the first matching ID would give 0xFD000000 and device 2, and the picture would
    // go to memory that is not being shown.
    EXPECT_EQ(krn_display.framebuffer, 0xFC000000u);
    EXPECT_EQ(krn_display.pci.device, 3);
    EXPECT_TRUE(screen.in_mode(800, 600, 8));
}

TEST_F(Display, ALoaderDisplayPlacesTheDesktop)
{
    struct {
        uint32_t width, height;
        uint8_t type;
        // For direct colour, scale is the largest whole factor at which 800x600 fits both ways,
        // and the origin halves what is left. At 2560x1600 the width allows 3 but the height only
        // 2, so the origin is (2560 - 1600) / 2 = 480 and (1600 - 1200) / 2 = 200. Indexed modes
        // stay at 0, 0 and scale 1.
        uint32_t origin_x, origin_y, scale;
    } cases[] = {
        {800, 600, KRN_MBOOT_FRAMEBUFFER_INDEXED, 0, 0, 1},
        {1024, 768, KRN_MBOOT_FRAMEBUFFER_INDEXED, 0, 0, 1}, // at the top left
        {800, 600, KRN_MBOOT_FRAMEBUFFER_RGB, 0, 0, 1},
        {1024, 768, KRN_MBOOT_FRAMEBUFFER_RGB, 112, 84, 1},
        {1599, 1200, KRN_MBOOT_FRAMEBUFFER_RGB, 399, 300, 1}, // not twice across
        {1600, 1200, KRN_MBOOT_FRAMEBUFFER_RGB, 0, 0, 2},
        {1920, 1080, KRN_MBOOT_FRAMEBUFFER_RGB, 560, 240, 1},
        {2560, 1600, KRN_MBOOT_FRAMEBUFFER_RGB, 480, 200, 2},
        {3840, 2160, KRN_MBOOT_FRAMEBUFFER_RGB, 720, 180, 3},
    };
    for (const auto &c : cases) {
        reset_machine();
        info = grub_record();
        info.framebuffer_addr = 0x80000000; // room for the largest
        if (c.type == KRN_MBOOT_FRAMEBUFFER_RGB)
            direct(info, c.width, c.height, 32);
        else
            info.framebuffer_width = info.framebuffer_pitch = c.width, info.framebuffer_height = c.height;
        krn_display_init();
        ASSERT_EQ(krn_display.source, KRN_DISPLAY_LOADER) << c.width << "x" << c.height;
        EXPECT_EQ(krn_display.width, c.width);
        EXPECT_EQ(krn_display.height, c.height);
        EXPECT_EQ(krn_display.type, c.type);
        EXPECT_EQ(krn_display.origin_x, c.origin_x) << c.width << "x" << c.height;
        EXPECT_EQ(krn_display.origin_y, c.origin_y) << c.width << "x" << c.height;
        EXPECT_EQ(krn_display.scale, c.scale) << c.width << "x" << c.height;
        EXPECT_TRUE(machine.writes.empty()); // nothing probed, nothing set
    }
    // Reuses the last row's record for its flags and address; size, depth, pitch and channels are
    // all overwritten. Three different positions and a wider green show up any channels that were
    // swapped.
    rgb565(info, 16);
    krn_display_init();
    EXPECT_EQ(krn_display.bpp, 16);
    EXPECT_EQ(krn_display.red.position, 11);
    EXPECT_EQ(krn_display.red.size, 5);
    EXPECT_EQ(krn_display.green.position, 5);
    EXPECT_EQ(krn_display.green.size, 6);
    EXPECT_EQ(krn_display.blue.position, 0);
    EXPECT_EQ(krn_display.blue.size, 5);
}

// What the rest of the system meets: how many colours About counts, whether
// the palette must be loaded whole, where the pointer is painted, and a slot
// for everything, so that nobody above asks which display serves.
TEST_F(Display, TheRecordIsFilledForTheDisplayChosen)
{
    struct {
        const char *what;
        void (*change)(krn_mboot_info &, fake_bochs_display &);
        // Two to the number of channel bits for direct colour: 5 + 6 + 5 = 16 gives 65536, and 5 +
        // 5 + 5 gives 32768. Indexed modes have 256, and no display counts as 1.
        uint32_t colors;
        bool whole_palette;
        bool painted_on_the_framebuffer;
        // Follows the place the pointer is painted: the framebuffer's own pitch when that is the
        // target, otherwise 800.
        int32_t overlay_stride;
    } cases[] = {
        {"the loader's 8-bit framebuffer",
         [](krn_mboot_info &i, fake_bochs_display &) { i.framebuffer_pitch = 832; }, 256, false,
         true, 832},
        {"the system's own mode", [](krn_mboot_info &i, fake_bochs_display &) { i = {}; }, 256,
         true, true, 800},
        {"direct colour, 8 bits a channel in 32",
         [](krn_mboot_info &i, fake_bochs_display &) { direct(i, 1024, 768, 32); }, 1u << 24, true,
         false, 800},
        {"direct colour, 8 bits a channel in 24",
         [](krn_mboot_info &i, fake_bochs_display &) { direct(i, 800, 600, 24); }, 1u << 24, true,
         false, 800},
        {"direct colour, 5-6-5", [](krn_mboot_info &i, fake_bochs_display &) { rgb565(i, 16); },
         65536, true, false, 800},
        {"direct colour, 5-5-5", [](krn_mboot_info &i, fake_bochs_display &) { rgb565(i, 15); },
         32768, true, false, 800},
        {"no display",
         [](krn_mboot_info &i, fake_bochs_display &s) {
             i = {};
             s.version = 0xFFFF;
         },
         1, false, false, 800},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        reset_machine();
        attach_devices(&screen, &bus);
        info = grub_record();
        // Record and registers are both renewed before the row's change, which may touch either;
        // renewing afterwards would undo it.
        screen = fake_bochs_display();
        c.change(info, screen);
        krn_display_init();
        const krn_display_driver &d = krn_display_output;
        EXPECT_EQ(d.colors, c.colors);
        EXPECT_EQ(d.needs_whole_palette, c.whole_palette);
        const uint8_t *framebuffer =
            reinterpret_cast<const uint8_t *>(uintptr_t{krn_display.framebuffer});
        EXPECT_EQ(d.overlay == framebuffer, c.painted_on_the_framebuffer);
        // Holds even with no display, where the framebuffer address is 0: painting code may use
        // the overlay without asking first.
        EXPECT_NE(d.overlay, nullptr);
        EXPECT_EQ(d.overlay_stride, c.overlay_stride);
        EXPECT_EQ(d.color_changes, 0u);
        // A loop over bare truth values does not say which slot was empty; the trace names only
        // the row.
        for (bool filled : {d.set_color != nullptr, d.clear != nullptr, d.present != nullptr,
                            d.take_under != nullptr, d.show_overlay != nullptr,
                            d.show_border != nullptr, d.finish != nullptr})
            EXPECT_TRUE(filled);
    }
}

TEST(DisplayClear, WhatTheLoaderLeftBeyondTheDesktopGoes)
{
    constexpr uint32_t BYTES = 1024 * 768 * 3;
    // Stands in for video memory, so its address must pass the loader check, which refuses
    // anything above 4 GiB. The rows use 8 and 24 bits, which need no alignment; a 16- or 32-bit
    // row would need an aligned array. The extra byte catches a clear that runs one too far.
    static uint8_t memory[BYTES + 1];
    // Must not be zero, or cleared and untouched bytes could not be told apart.
    constexpr uint8_t UNTOUCHED = 0xEE;
    struct {
        const char *what;
        void (*change)(krn_mboot_info &);
        // Zero for the first row means that even the 32 padding bytes at the end of each line are
        // left alone.
        uint32_t cleared; // bytes from the first, all of them
    } cases[] = {
        {"8-bit 800x600, lines of 832: the desktop covers it",
         [](krn_mboot_info &i) { i.framebuffer_pitch = 832; }, 0},
        {"8-bit 1024x768", [](krn_mboot_info &i) {
             i.framebuffer_width = i.framebuffer_pitch = 1024, i.framebuffer_height = 768;
         }, 1024 * 768},
        {"direct colour, 1024x768 at 24 bits",
         [](krn_mboot_info &i) { direct(i, 1024, 768, 24); }, BYTES},
    };
    // Put back at the end, because info is local and the global pointer would otherwise outlive
    // it.
    const krn_mboot_info *saved_info = krn_core_mboot_info;
    krn_mboot_info info;
    for (const auto &c : cases) {
        reset_machine();
        info = grub_record();
        c.change(info);
        info.framebuffer_addr = reinterpret_cast<uintptr_t>(memory);
        krn_core_mboot_info = &info;
        // Refilled for each row, so zeros from an earlier clear are not counted again.
        memset(memory, UNTOUCHED, sizeof memory);
        krn_display_init();
        krn_display_output.clear();
        EXPECT_EQ(std::count(memory, memory + c.cleared, 0), c.cleared) << c.what;
        // The other half of the check: for 8-bit 1024x768, 786432 bytes are cleared and the
        // remaining 1572865 must still hold the filler.
        EXPECT_EQ(std::count(memory + c.cleared, memory + sizeof memory, UNTOUCHED),
                  sizeof memory - c.cleared)
            << c.what;
    }
    krn_core_mboot_info = saved_info;
}

} // namespace
