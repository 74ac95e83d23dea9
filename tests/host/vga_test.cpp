// The colour table: the entries written at start-up for each kind of
// display, and the conversion of a 24-bit colour to the DAC's 6-bit
// intensities.
#include <gtest/gtest.h>

#include "kernel/display/convert.h"
#include "kernel/display/display.h"
#include "kernel/mboot.h"
#include "kernel/vga.h"
#include "tests/host/fake_display.h"

namespace {

constexpr uint16_t DAC_WRITE_INDEX = 0x3C8;
constexpr uint16_t DAC_DATA = 0x3C9;
constexpr uint16_t DEBUG_PORT = 0xE9;

std::vector<port_write> dac_entry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue)
{
    return {{DAC_WRITE_INDEX, index}, {DAC_DATA, red}, {DAC_DATA, green}, {DAC_DATA, blue}};
}

std::vector<port_write> log_bytes(const std::string &text)
{
    std::vector<port_write> bytes;
    for (char c : text)
        bytes.push_back({DEBUG_PORT, uint8_t(c)});
    return bytes;
}

// The sixteen colours the system draws with: the five desktop colours first,
// in their order, then the rest as the VGA default palette has them.
std::vector<port_write> sixteen_colours()
{
    std::vector<port_write> expected;
    for (const auto &entry :
         {dac_entry(1, 0, 8, 16), dac_entry(5, 28, 0, 28), dac_entry(9, 12, 25, 42),
          dac_entry(13, 63, 0, 63), dac_entry(14, 63, 51, 0), dac_entry(0, 0, 0, 0),
          dac_entry(2, 0, 42, 0), dac_entry(3, 0, 42, 42), dac_entry(4, 42, 0, 0),
          dac_entry(6, 42, 21, 0), dac_entry(7, 42, 42, 42), dac_entry(8, 21, 21, 21),
          dac_entry(10, 21, 63, 21), dac_entry(11, 21, 63, 63), dac_entry(12, 63, 21, 21),
          dac_entry(15, 63, 63, 63)})
        expected.insert(expected.end(), entry.begin(), entry.end());
    return expected;
}

std::vector<port_write> concat(std::initializer_list<std::vector<port_write>> parts)
{
    std::vector<port_write> all;
    for (const auto &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

class VgaInit : public ::testing::Test {
protected:
    krn_mboot_info info = {};
    fake_bochs_display screen;
    fake_pci_bus bus;

    void SetUp() override
    {
        reset_machine();
        krn_core_mboot_info = &info;
        bus.add(0, 2, 0, 0x1234, 0x1111, {0xFD000008}, 0, fake_pci_bus::CLASS_VGA);
        attach_devices(&screen, &bus);
    }

    // The writes that krn_vga_init made to the colour table and the log.
    static std::vector<port_write> palette_and_log()
    {
        std::vector<port_write> seen;
        for (const port_write &w : machine.writes)
            if (w.port == DAC_WRITE_INDEX || w.port == DAC_DATA || w.port == DEBUG_PORT)
                seen.push_back(w);
        return seen;
    }
};

TEST_F(VgaInit, UnderALoaderTheSixteenColoursGoBetweenTheTwoLogPieces)
{
    info.flags = KRN_MBOOT_FLAG_FRAMEBUFFER;
    info.framebuffer_addr = 0xFD000000;
    info.framebuffer_pitch = info.framebuffer_width = 800;
    info.framebuffer_height = 600;
    info.framebuffer_bpp = 8;
    krn_vga_init();
    EXPECT_EQ(machine.writes,
              concat({log_bytes("Initializing video... "), sixteen_colours(), log_bytes("ok\n")}));
}

TEST_F(VgaInit, InItsOwnModeTheSystemLoadsTheWholeDefaultPaletteAfterTheSixteen)
{
    krn_vga_init();
    ASSERT_EQ(krn_display.source, KRN_DISPLAY_SYSTEM);
    std::vector<port_write> writes = palette_and_log();
    std::vector<port_write> head = concat({log_bytes("Initializing video... "), sixteen_colours()});
    ASSERT_GT(writes.size(), head.size());
    EXPECT_EQ(std::vector<port_write>(writes.begin(), writes.begin() + head.size()), head);

    // Then entries 16 to 255, once each and in order, and the end of the line.
    std::vector<port_write> rest(writes.begin() + head.size(), writes.end());
    ASSERT_EQ(rest.size(), 240 * 4 + 3);
    for (int i = 0; i < 240; i++)
        EXPECT_EQ(rest[4 * i], (port_write{DAC_WRITE_INDEX, uint32_t(16 + i)}));
    EXPECT_EQ(std::vector<port_write>(rest.end() - 3, rest.end()), log_bytes("ok\n"));

    // Samples of the VGA default: the grey ramp, the three brightnesses of
    // the hue rings, and the black tail.
    struct {
        int index;
        uint8_t red, green, blue;
    } samples[] = {
        {16, 0, 0, 0},     {23, 24, 24, 24},  {31, 63, 63, 63},  {32, 0, 0, 63},
        {36, 63, 0, 63},   {40, 63, 0, 0},    {44, 63, 63, 0},   {48, 0, 63, 0},
        {52, 0, 63, 63},   {55, 0, 16, 63},   {56, 31, 31, 63},  {80, 45, 45, 63},
        {104, 0, 0, 28},   {112, 28, 0, 0},   {128, 14, 14, 28}, {152, 20, 20, 28},
        {200, 8, 8, 16},   {247, 11, 12, 16}, {248, 0, 0, 0},    {255, 0, 0, 0},
    };
    for (const auto &c : samples) {
        const port_write *entry = &rest[4 * (c.index - 16)];
        EXPECT_EQ(std::vector<port_write>(entry, entry + 4), dac_entry(c.index, c.red, c.green, c.blue))
            << "entry " << c.index;
    }
}

TEST_F(VgaInit, WithoutADisplayOnlyTheLineSaysSo)
{
    screen.version = 0xFFFF; // no display answers
    krn_vga_init();
    EXPECT_EQ(palette_and_log(),
              log_bytes("Initializing video... no usable framebuffer, running without a display\n"));
}

// A direct-colour display has no DAC: the conversion table takes the same
// colours, the whole VGA default included, and so do later changes.
TEST_F(VgaInit, OnADirectColourDisplayTheConversionTableTakesTheColours)
{
    static uint32_t pixels[800 * 600];
    info.flags = KRN_MBOOT_FLAG_FRAMEBUFFER;
    info.framebuffer_addr = reinterpret_cast<uintptr_t>(pixels);
    info.framebuffer_pitch = 800 * 4, info.framebuffer_width = 800, info.framebuffer_height = 600;
    info.framebuffer_bpp = 32, info.framebuffer_type = KRN_MBOOT_FRAMEBUFFER_RGB;
    info.framebuffer_red_position = 16, info.framebuffer_red_size = 8;
    info.framebuffer_green_position = 8, info.framebuffer_green_size = 8;
    info.framebuffer_blue_position = 0, info.framebuffer_blue_size = 8;
    krn_convert_table[40] = 0x12345678;
    krn_vga_init();
    EXPECT_EQ(palette_and_log(), log_bytes("Initializing video... ok\n"));
    EXPECT_TRUE(machine.writes_to(DAC_WRITE_INDEX).empty());
    struct {
        int index;
        uint32_t value;
    } cases[] = {
        {0, 0x000000},  {1, 0x002040},  {3, 0x00A8A8}, {7, 0xA8A8A8}, {8, 0x575757},
        {14, 0xFFCF00}, {15, 0xFFFFFF}, {40, 0xFF0000}, {104, 0x000070}, {255, 0x000000},
    };
    for (const auto &c : cases)
        EXPECT_EQ(krn_convert_table[c.index], c.value) << "entry " << c.index;

    reset_machine();
    uint32_t changes = krn_display_output.color_changes;
    krn_vga_set_color(3, 0xFF8000); // 63, 32, 0 in the DAC's steps
    EXPECT_TRUE(machine.writes.empty());
    EXPECT_EQ(krn_convert_table[3], 0xFF8000u);
    EXPECT_NE(krn_display_output.color_changes, changes);
}

TEST(Vga, SetColorTakesTheTopSixBitsOfEachChannel)
{
    // An 8-bit display: the DAC is written.
    const krn_mboot_info *saved_info = krn_core_mboot_info;
    krn_mboot_info info = {};
    info.flags = KRN_MBOOT_FLAG_FRAMEBUFFER;
    info.framebuffer_addr = 0xFD000000;
    info.framebuffer_pitch = info.framebuffer_width = 800;
    info.framebuffer_height = 600;
    info.framebuffer_bpp = 8;
    krn_core_mboot_info = &info;
    reset_machine();
    krn_display_init();
    struct {
        uint8_t index;
        uint32_t rgb;
        uint8_t red, green, blue;
    } cases[] = {
        {3, 0xFFFFFF, 63, 63, 63},
        {3, 0x0000FF, 0, 0, 63},
        {0, 0xFF0000, 63, 0, 0},
        {255, 0x00FF00, 0, 63, 0},
        {7, 0x123456, 0x12 >> 2, 0x34 >> 2, 0x56 >> 2},
        {8, 0x030303, 0, 0, 0},   // below one DAC step
        {9, 0xFF000000, 0, 0, 0}, // above 24 bits
    };
    for (const auto &c : cases) {
        reset_machine();
        krn_vga_set_color(c.index, c.rgb);
        EXPECT_EQ(machine.writes, dac_entry(c.index, c.red, c.green, c.blue))
            << "index " << int(c.index) << " colour " << std::hex << c.rgb;
    }

    // Without a display nothing is written anywhere.
    info.flags = 0;
    reset_machine();
    krn_display_init();
    ASSERT_EQ(krn_display.source, KRN_DISPLAY_NONE);
    reset_machine();
    krn_vga_set_color(3, 0xFFFFFF);
    EXPECT_TRUE(machine.writes.empty());
    krn_core_mboot_info = saved_info;
}

} // namespace
