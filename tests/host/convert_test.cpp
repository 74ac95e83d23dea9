// The conversion onto a direct-colour display: each depth and channel
// layout, and the frame (centred, scaled, nothing drawn beyond it).
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "kernel/display/convert.h"
#include "kernel/display/display.h"
#include "tests/host/fake_cpu.h"

namespace {

// Large enough for 1700x1300 at 32 bits; static, so that its address fits
// the boot information's 32 bits.
constexpr uint32_t DISPLAY_BYTES = 1700 * 1300 * 4;
uint8_t display_memory[DISPLAY_BYTES];
constexpr uint8_t UNTOUCHED = 0xEE;

// The frame starts at the display's corner, unscaled, since the zeroed structure leaves both
// origins at 0. A test that wants another frame sets origin and scale afterwards.
krn_display_info direct_display(uint32_t width, uint32_t height, uint8_t bpp,
                                krn_display_channel red, krn_display_channel green,
                                krn_display_channel blue)
{
    krn_display_info d = {};
    d.source = KRN_DISPLAY_LOADER;
    d.framebuffer = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(display_memory));
    d.width = width, d.height = height, d.bpp = bpp;
    // Bytes per pixel round up, so 15 bits take 2 bytes just as 16 do: 800 pixels give a pitch of
    // 1600, with no padding between rows.
    d.pitch = width * ((bpp + 7) / 8);
    d.type = KRN_MBOOT_FRAMEBUFFER_RGB;
    d.red = red, d.green = green, d.blue = blue;
    d.scale = 1;
    return d;
}

TEST(Convert, EachDepthAndChannelLayout)
{
    // Golden yellow (63, 51, 0 in the DAC's steps), shown as 255, 207, 0.
    struct {
        const char *what;
        uint8_t bpp;
        krn_display_channel red, green, blue;
        // For 5-6-5, red 255 keeps its top 5 bits (31 << 11) and green 207 its top 6 (51 << 5),
        // together 0xFE60, stored as 0x60, 0xFE.
        std::vector<uint8_t> bytes; // of one pixel, lowest address first
    } cases[] = {
        {"32 bits, red at 16 (UEFI)", 32, {16, 8}, {8, 8}, {0, 8}, {0x00, 0xCF, 0xFF, 0x00}},
        {"32 bits, red at 0", 32, {0, 8}, {8, 8}, {16, 8}, {0xFF, 0xCF, 0x00, 0x00}},
        {"24 bits", 24, {16, 8}, {8, 8}, {0, 8}, {0x00, 0xCF, 0xFF}},
        {"16 bits, 5-6-5", 16, {11, 5}, {5, 6}, {0, 5}, {0x60, 0xFE}},
        {"15 bits, 5-5-5", 15, {10, 5}, {5, 5}, {0, 5}, {0x20, 0x7F}},
    };
    static uint8_t picture[3 * 8] = {};
    picture[2 * 8 + 5] = 14;
    for (const auto &c : cases) {
        krn_display = direct_display(800, 600, c.bpp, c.red, c.green, c.blue);
        krn_convert_set_color(0, 0, 0, 0);
        krn_convert_set_color(14, 63, 51, 0);
        memset(display_memory, UNTOUCHED, DISPLAY_BYTES);
        krn_convert_rect(picture, 8, 1, 0, 1, 1); // a black pixel
        krn_convert_rect(picture, 8, 5, 2, 1, 1); // the yellow one alone
        size_t size = c.bytes.size();
        uint8_t *pixel = display_memory + 2 * krn_display.pitch + 5 * size;
        EXPECT_EQ(std::vector<uint8_t>(pixel, pixel + size), c.bytes) << c.what;
        EXPECT_EQ(pixel[-1], UNTOUCHED) << c.what;
        // This is the first byte of the pixel to the right; at 24 bits, a conversion that stored
        // four bytes for a pixel would change it.
        EXPECT_EQ(pixel[size], UNTOUCHED) << c.what;
        EXPECT_EQ(display_memory[1 * size], 0) << c.what; // pixel (1, 0): black
    }
}

TEST(Convert, TheFrameIsScaledAndNothingBeyondItIsTouched)
{
    struct {
        // At scale 2 the 800x600 desktop covers 1600x1200, so an origin of 50, 50 centres it in
        // 1700x1300. The last frame sits in the corner and leaves 100 pixels free at the right and
        // the bottom.
        uint32_t origin_x, origin_y, scale;
    } frames[] = {{50, 50, 2}, {450, 350, 1}, {0, 0, 2}};
    static uint8_t picture[800 * 600];
    // Neighbours in a row differ by 7, and a pixel differs from the one above it by 225 (800 * 7 +
    // 1, modulo 256), so a slip of one column or row gives wrong values.
    for (int i = 0; i < 800 * 600; i++)
        picture[i] = static_cast<uint8_t>(i * 7 + i / 800);
    for (int i = 0; i < 256; i++)
        krn_convert_table[i] = 0x01000000u * i + 0x10101u * (255 - i); // distinct, never UNTOUCHED
    for (const auto &f : frames) {
        krn_display = direct_display(1700, 1300, 32, {16, 8}, {8, 8}, {0, 8});
        krn_display.origin_x = f.origin_x, krn_display.origin_y = f.origin_y;
        krn_display.scale = f.scale;
        memset(display_memory, UNTOUCHED, DISPLAY_BYTES);
        krn_convert_rect(picture, 800, 0, 0, 800, 600);
        const uint32_t *shown = reinterpret_cast<const uint32_t *>(display_memory);
        int wrong = 0;
        for (uint32_t y = 0; y < 1300; y++)
            for (uint32_t x = 0; x < 1700; x++) {
                bool inside = x >= f.origin_x && x < f.origin_x + 800 * f.scale &&
                              y >= f.origin_y && y < f.origin_y + 600 * f.scale;
                // Dividing by the scale sends a square of screen pixels to one desktop pixel: with
                // origin 50 and scale 2, columns 50 and 51 both read desktop column 0. The
                // unsigned subtractions are evaluated just for points inside, where they cannot
                // wrap.
                uint32_t expected =
                    inside ? krn_convert_table[picture[(y - f.origin_y) / f.scale * 800 +
                                                       (x - f.origin_x) / f.scale]]
                           : 0xEEEEEEEEu;
                wrong += shown[y * 1700 + x] != expected;
            }
        EXPECT_EQ(wrong, 0) << "origin " << f.origin_x << "," << f.origin_y << " scale " << f.scale;
    }

    // One desktop pixel at the frame's far corner: its square, nothing else.
    krn_display.origin_x = krn_display.origin_y = 50, krn_display.scale = 2;
    memset(display_memory, UNTOUCHED, DISPLAY_BYTES);
    // Desktop pixel (799, 599) starts at 50 + 799 * 2 = 1648 across and 50 + 599 * 2 = 1248 down,
    // so its square ends at (1649, 1249), the last pixel of the frame.
    krn_convert_rect(picture, 800, 799, 599, 1, 1);
    const uint32_t *shown = reinterpret_cast<const uint32_t *>(display_memory);
    int changed = 0;
    for (uint32_t i = 0; i < 1700 * 1300; i++)
        changed += shown[i] != 0xEEEEEEEEu;
    EXPECT_EQ(changed, 4);
    for (uint32_t y : {1248u, 1249u})
        for (uint32_t x : {1648u, 1649u})
            EXPECT_EQ(shown[y * 1700 + x], krn_convert_table[picture[599 * 800 + 799]]);
}

} // namespace
