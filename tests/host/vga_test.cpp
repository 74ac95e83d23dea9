// The colour table: the five entries written at start-up and the conversion
// of a 24-bit colour to the DAC's 6-bit intensities.
#include <gtest/gtest.h>

#include "kernel/vga.h"
#include "tests/host/fake_cpu.h"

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

TEST(Vga, InitWritesTheFiveDesktopColoursBetweenItsTwoLogPieces)
{
    reset_machine();
    krn_vga_init();
    std::vector<port_write> expected = log_bytes("Initializing video... ");
    for (const auto &entry : {dac_entry(1, 0, 8, 16), dac_entry(5, 28, 0, 28),
                              dac_entry(9, 12, 25, 42), dac_entry(13, 63, 0, 63),
                              dac_entry(14, 63, 51, 0)})
        expected.insert(expected.end(), entry.begin(), entry.end());
    for (const port_write &w : log_bytes("ok\n"))
        expected.push_back(w);
    EXPECT_EQ(machine.writes, expected);
}

TEST(Vga, SetColorTakesTheTopSixBitsOfEachChannel)
{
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
}

} // namespace
