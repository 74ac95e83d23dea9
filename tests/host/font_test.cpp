// The built-in fonts: the two records, and the code page 437 glyphs the
// desktop draws with (blank, suits, arrows, box drawing, blocks, letters).
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>

#include "gui/bitmap.h"

namespace {

const uint8_t *glyph(const gui_font &font, int code)
{
    return font.data + code * font.height;
}

bool blank(const gui_font &font, int code)
{
    const uint8_t *g = glyph(font, code);
    for (int row = 0; row < font.height; row++)
        if (g[row])
            return false;
    return true;
}

bool inked(const gui_font &font, int code, int column, int row)
{
    return glyph(font, code)[row] & (0x80 >> column);
}

TEST(Font, RecordsNameTheirSizes)
{
    EXPECT_EQ(fonts[0].width, 8);
    EXPECT_EQ(fonts[0].height, 16);
    EXPECT_STREQ(fonts[0].name, "PC 8x16");
    EXPECT_EQ(fonts[1].width, 8);
    EXPECT_EQ(fonts[1].height, 8);
    EXPECT_STREQ(fonts[1].name, "PC 8x8");
    for (const gui_font &font : fonts) {
        ASSERT_NE(font.data, nullptr);
        // The sanitizer stops this read if the array is shorter than 256 glyphs.
        EXPECT_EQ(glyph(font, 255)[font.height - 1], 0) << font.name;
    }
}

TEST(Font, BlankGlyphs)
{
    for (const gui_font &font : fonts)
        for (int code : {0x00, 0x20, 0xFF})
            EXPECT_TRUE(blank(font, code)) << font.name << " glyph " << code;
}

TEST(Font, PrintableAsciiIsInkedAndDistinct)
{
    for (const gui_font &font : fonts)
        for (int code = 0x21; code < 0x7F; code++) {
            EXPECT_FALSE(blank(font, code)) << font.name << " glyph " << code;
            for (int other = 0x21; other < code; other++)
                EXPECT_NE(memcmp(glyph(font, code), glyph(font, other), font.height), 0)
                    << font.name << " glyphs " << code << " and " << other;
        }
}

// Heart, diamond, club, spade: drawn, each its own, each mirror-symmetric
// about the middle of its inked columns (give or take two pixels).
TEST(Font, SuitsAreFourSymmetricShapes)
{
    for (const gui_font &font : fonts)
        for (int code = 0x03; code <= 0x06; code++) {
            ASSERT_FALSE(blank(font, code)) << font.name << " glyph " << code;
            for (int other = 0x03; other < code; other++)
                EXPECT_NE(memcmp(glyph(font, code), glyph(font, other), font.height), 0)
                    << font.name << " glyphs " << code << " and " << other;

            int left = 7, right = 0;
            for (int row = 0; row < font.height; row++)
                for (int column = 0; column < 8; column++)
                    if (inked(font, code, column, row)) {
                        left = std::min(left, column);
                        right = std::max(right, column);
                    }
            int asymmetric = 0;
            for (int row = 0; row < font.height; row++)
                for (int column = left; column <= right; column++)
                    asymmetric += inked(font, code, column, row) != inked(font, code, left + right - column, row);
            EXPECT_LE(asymmetric, 4) << font.name << " glyph " << code; // each stray pixel counts twice
        }
}

// An arrow's head is its widest part: up and down find it by rows, right and
// left by columns, on the side the arrow points to.
TEST(Font, ArrowsPointTheirWay)
{
    struct Case {
        int code;
        bool by_rows; // else by columns
        bool head_first; // head in the top rows or the left columns
    };
    const Case cases[] = {
        {0x18, true, true}, // up
        {0x19, true, false}, // down
        {0x1A, false, false}, // right
        {0x1B, false, true}, // left
    };
    for (const gui_font &font : fonts)
        for (const Case &c : cases) {
            int lines = c.by_rows ? font.height : 8;
            int first = -1, last = -1, widest = -1, widest_count = 0;
            for (int line = 0; line < lines; line++) {
                int count = 0;
                for (int across = 0; across < (c.by_rows ? 8 : font.height); across++)
                    count += c.by_rows ? inked(font, c.code, across, line) : inked(font, c.code, line, across);
                if (!count)
                    continue;
                if (first < 0)
                    first = line;
                last = line;
                if (count > widest_count) {
                    widest = line;
                    widest_count = count;
                }
            }
            ASSERT_GE(first, 0) << font.name << " glyph " << c.code;
            // The head sits in the half of the inked lines it points to.
            if (c.head_first) {
                EXPECT_LT(2 * widest, first + last) << font.name << " glyph " << c.code;
            } else {
                EXPECT_GT(2 * widest, first + last) << font.name << " glyph " << c.code;
            }
        }
}

TEST(Font, VerticalBarIsOneStrokeInEveryRow)
{
    for (const gui_font &font : fonts) {
        const uint8_t *bar = glyph(font, 0xB3);
        unsigned stroke = bar[0];
        ASSERT_NE(stroke, 0u) << font.name;
        while (!(stroke & 1))
            stroke >>= 1;
        EXPECT_EQ(stroke & (stroke + 1), 0u) << font.name << ": not one run of columns";
        for (int row = 0; row < font.height; row++)
            EXPECT_EQ(bar[row], bar[0]) << font.name << " row " << row;
    }
}

// The cross is the horizontal line over the vertical one, so the box pieces
// meet whichever font they came from.
TEST(Font, BoxDrawingPiecesMeet)
{
    for (const gui_font &font : fonts)
        for (int row = 0; row < font.height; row++) {
            uint8_t horizontal = glyph(font, 0xC4)[row];
            uint8_t vertical = glyph(font, 0xB3)[row];
            EXPECT_TRUE(horizontal == 0 || horizontal == 0xFF) << font.name << " row " << row;
            EXPECT_EQ(glyph(font, 0xC5)[row], horizontal | vertical) << font.name << " row " << row;
        }
}

TEST(Font, FullBlockFillsEveryRow)
{
    for (const gui_font &font : fonts)
        for (int row = 0; row < font.height; row++)
            EXPECT_EQ(glyph(font, 0xDB)[row], 0xFF) << font.name << " row " << row;
}

TEST(Font, CapitalA8x8LeavesTheLastRowEmpty)
{
    const uint8_t *a = glyph(fonts[1], 'A');
    for (int row = 0; row < 7; row++)
        EXPECT_NE(a[row], 0) << "row " << row;
    EXPECT_EQ(a[7], 0);
}

TEST(Font, CapitalA8x16IsInkedOnlyInTheMiddleRows)
{
    const uint8_t *a = glyph(fonts[0], 'A');
    for (int row = 0; row < 16; row++) {
        if (row >= 2 && row < 12) {
            EXPECT_NE(a[row], 0) << "row " << row;
        } else {
            EXPECT_EQ(a[row], 0) << "row " << row;
        }
    }
}

} // namespace
