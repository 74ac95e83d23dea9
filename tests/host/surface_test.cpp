// The drawing primitives on memory-backed surfaces: what lands on which
// pixel, what stays untouched, and the fast pattern fill against the plain
// per-pixel definition.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "gui/surface.h"
#include "tests/host/fake_cpu.h"

namespace {

// A surface over its own pixels, with a stride wider than the surface so
// that writes past the right edge show.
struct canvas {
    std::vector<uint8_t> pixels;
    gui_surface surface;

    canvas(int width, int height, int padding = 3, uint8_t fill = 0)
        : pixels((width + padding) * height, fill),
          surface{{width, height}, width + padding, nullptr}
    {
        // The surface points into this object's own vector, so a copied canvas would still draw
        // into the original's pixels.
        surface.pixels = pixels.data();
    }

    uint8_t at(int x, int y) const { return pixels[y * surface.stride + x]; }

    // The surface as text, one character a pixel: the colour's hex digit.
    std::string picture() const
    {
        // Only the low four bits of a pixel show, so the tests that compare pictures draw in
        // colours 0 to 15. A transparent 86 (0x56) drawn by mistake would appear as 6.
        std::string text;
        for (int y = 0; y < surface.size.height; y++) {
            for (int x = 0; x < surface.size.width; x++)
                text += "0123456789abcdef"[at(x, y) & 15];
            text += '\n';
        }
        return text;
    }

    // The padding lies between the last pixel of one row and the first of the next, so a row that
    // runs a little too long lands here. `fill` must be the value the canvas was built with.
    bool padding_untouched(uint8_t fill = 0) const
    {
        for (int y = 0; y < surface.size.height; y++)
            for (int x = surface.size.width; x < surface.stride; x++)
                if (pixels[y * surface.stride + x] != fill)
                    return false;
        return true;
    }
};

std::string art(std::initializer_list<const char *> rows)
{
    std::string text;
    for (const char *row : rows)
        text += std::string(row) + "\n";
    return text;
}

class Surface : public ::testing::Test {
protected:
    void SetUp() override { reset_machine(); }
    // The drawing code's error messages are read back as the bytes written to port 0xE9.
    std::string log() const { return machine.written_to(0xE9); }
};

TEST_F(Surface, CopyCutsAtTheRightAndBottomAndRefusesOutsideStarts)
{
    canvas source(100, 50, 0, 7);
    // A start on the far edge itself, x 800 or y 600, is accepted and copies nothing; one beyond
    // it, or a negative one, is refused with a message. The messages give the size after the cut:
    // at y 601 the height is already 0, while at x -1 the full width of 100 still fits.
    struct {
        int x, y;
        int copied_width, copied_height;
        const char *message;
    } cases[] = {
        {750, 580, 50, 20, ""},
        {0, 0, 100, 50, ""},
        {-1, 0, 0, 0, "err: dst_x: -1, src_rect.width: 100, dst_sf->size.width: 800\n"},
        {0, 601, 0, 0, "err: dst_y: 601, src_rect.height: 0, dst_sf->size.height: 600\n"},
        {0, -5, 0, 0, "err: dst_y: -5, src_rect.height: 50, dst_sf->size.height: 600\n"},
        {801, 0, 0, 0, "err: dst_x: 801, src_rect.width: 0, dst_sf->size.width: 800\n"},
        {0, 600, 0, 0, ""},
        {800, 10, 0, 0, ""},
    };
    for (const auto &c : cases) {
        reset_machine();
        canvas screen(800, 600);
        gui_surface_copy(&screen.surface, c.x, c.y, &source.surface, {0, 0, 100, 50});
        EXPECT_EQ(log(), c.message) << c.x << "," << c.y;
        int copied = 0;
        // The source is all 7 and the screen starts at 0, so the number of 7s is the copied area,
        // 50 * 20 = 1000 in the first case. The padding is counted too, so a spill past the right
        // edge would raise it.
        for (uint8_t p : screen.pixels)
            copied += p == 7;
        EXPECT_EQ(copied, c.copied_width * c.copied_height) << c.x << "," << c.y;
        if (c.copied_width) {
            EXPECT_EQ(screen.at(c.x + c.copied_width - 1, c.y + c.copied_height - 1), 7);
        }
    }
}

TEST_F(Surface, CopyTakesTheSourceRectangle)
{
    canvas source(4, 3);
    // Numbers the pixels 1 to 12 row by row, so each digit in the target tells which source pixel
    // it came from: the 2 x 2 rectangle at (2, 1) holds 7 and 8 over b and c.
    for (int i = 0; i < 12; i++)
        source.pixels[i / 4 * source.surface.stride + i % 4] = i + 1;
    canvas target(4, 3);
    gui_surface_copy(&target.surface, 1, 0, &source.surface, {2, 1, 2, 2});
    EXPECT_EQ(target.picture(), art({"0780", "0bc0", "0000"}));
}

TEST_F(Surface, SegmentsRectanglesAndBorders)
{
    canvas c(8, 6);
    gui_surface_draw_h_seg(&c.surface, 1, 0, 3, 1);
    gui_surface_draw_h_seg(&c.surface, 5, 0, 0, 9);  // nothing
    gui_surface_draw_v_seg(&c.surface, 7, 0, 2, 2);
    gui_surface_draw_v_seg(&c.surface, 6, 0, -1, 9); // nothing
    gui_surface_draw_rect(&c.surface, {0, 2, 3, 2}, 3);
    gui_surface_draw_rect(&c.surface, {5, 5, 0, 1}, 9); // nothing
    // The border is one pixel thick and lies inside its rectangle, on columns 3 and 7 and rows 2
    // and 5; the interior keeps what was there.
    gui_surface_draw_border(&c.surface, {3, 2, 5, 4}, 4);
    gui_surface_draw_border(&c.surface, {0, 5, 2, 1}, 5); // one row: top and bottom coincide
    gui_surface_draw_border(&c.surface, {1, 1, 0, 3}, 9); // empty: nothing
    EXPECT_EQ(c.picture(), art({
                               "01110002",
                               "00000002",
                               "33344444",
                               "33340004",
                               "00040004",
                               "55044444",
                           }));
    EXPECT_TRUE(c.padding_untouched());
}

// A font whose every glyph is a solid cell but the space, and glyph 'b',
// which is its code in binary on every row.
struct test_font {
    std::vector<uint8_t> data;
    gui_font font;
    // A glyph takes one byte per row, at code * height + row, with the leftmost pixel in the high
    // bit, so this layout serves widths up to 8. `font` points into `data`, so the two must live
    // together.
    test_font(int width, int height) : data(256 * height, 0xFF)
    {
        for (int i = 0; i < height; i++) {
            data[' ' * height + i] = 0;
            data['b' * height + i] = 'b';
        }
        font = {width, height, "test", data.data()};
    }
};

TEST_F(Surface, CharactersAreOpaqueCellsAndCodeZeroIsASpace)
{
    test_font tf(8, 2);
    canvas c(10, 4, 3, 9);
    gui_surface_draw_char(&c.surface, 1, 0, &tf.font, 'b', 1, 2);
    // Glyph 0 of this font is solid, so a cell of plain background shows that the space was drawn
    // in its place.
    gui_surface_draw_char(&c.surface, 1, 2, &tf.font, '\0', 1, 2);
    EXPECT_EQ(c.picture(), art({
                               "9211222129", // 'b' is 0x62: 01100010
                               "9211222129",
                               "9222222229",
                               "9222222229",
                           }));
}

TEST_F(Surface, StringsGoGlyphAfterGlyphAndCentreOnePixelLow)
{
    test_font tf(8, 16);
    canvas c(60, 40);
    gui_surface_draw_str(&c.surface, 10, 20, &tf.font, "aa", 1, 2);
    // The limits start outside the canvas so that the first set pixel replaces them. Two 8 x 16
    // cells at (10, 20) span x 10 to 25 and y 20 to 35.
    int min_x = 99, max_x = -1, min_y = 99, max_y = -1;
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < 60; x++)
            if (c.at(x, y)) {
                EXPECT_EQ(c.at(x, y), 1);
                min_x = std::min(min_x, x), max_x = std::max(max_x, x);
                min_y = std::min(min_y, y), max_y = std::max(max_y, y);
            }
    EXPECT_EQ(std::vector<int>({min_x, max_x, min_y, max_y}), std::vector<int>({10, 25, 20, 35}));

    canvas d(60, 40);
    // Three glyphs are 24 pixels wide, which leaves (40 - 24) / 2 = 8 on the left. Vertically (20
    // - 16) / 2 = 2, and the extra pixel makes it row 3, so the text covers columns 8 to 31 and
    // rows 3 to 18.
    gui_surface_draw_str_centered(&d.surface, {0, 0, 40, 20}, &tf.font, "aaa", 1, 2);
    EXPECT_EQ(d.at(7, 3), 0);
    EXPECT_EQ(d.at(8, 2), 0);
    EXPECT_EQ(d.at(8, 3), 1);
    EXPECT_EQ(d.at(31, 18), 1);
    EXPECT_EQ(d.at(32, 18), 0);

    canvas e(8, 8);
    gui_surface_draw_str(&e.surface, 0, 0, &tf.font, "", 1, 2);
    gui_surface_draw_str_centered(&e.surface, {0, 0, 8, 8}, &tf.font, "", 1, 2);
    EXPECT_EQ(e.picture(), std::string(8, '0') + "\n" + e.picture().substr(9));
    EXPECT_EQ(e.picture().find_first_not_of("0\n"), std::string::npos);
}

TEST_F(Surface, BitmapsDrawOnlyTheirPixelsAndAreCutAtTheFarEdges)
{
    static constexpr auto arrow_pixels = gui_art_1bpp<10, 3>(R"(
        #........#
        .########.
        ##.######.
    )");
    const gui_bitmap arrow = gui_bitmap_1bpp(10, 3, arrow_pixels.bytes);
    canvas c(12, 4, 3, 9);
    gui_surface_draw_bitmap(&c.surface, 1, 0, &arrow, 4);
    // The visible piece is the start of the arrow's top row, one set pixel and two clear ones, so
    // only x 9 changes.
    gui_surface_draw_bitmap(&c.surface, 9, 3, &arrow, 5); // only 3 x 1 shows
    EXPECT_EQ(c.picture(), art({
                               "949999999949",
                               "994444444499",
                               "944944444499",
                               "999999999599",
                           }));
    EXPECT_TRUE(c.padding_untouched(9));

    static constexpr auto clear_pixels = gui_art_8bpp<3, 2>(R"(
        ...
        ...
    )", 86);
    // 86 is the transparent value here: a dot in the art leaves the surface as it was. The colour
    // argument has no effect on these 8-bit bitmaps, as the tile below keeps its own 0, f, a and 1
    // although 0 is passed.
    const gui_bitmap clear = gui_bitmap_8bpp(3, 2, 86, clear_pixels.bytes);
    static constexpr auto tile_pixels = gui_art_8bpp<3, 2>(R"(
        0f.
        .a1
    )", 86);
    const gui_bitmap tile = gui_bitmap_8bpp(3, 2, 86, tile_pixels.bytes);
    canvas d(4, 3, 3, 9);
    gui_surface_draw_bitmap(&d.surface, 0, 0, &clear, 0);
    EXPECT_EQ(d.picture(), art({"9999", "9999", "9999"}));
    gui_surface_draw_bitmap(&d.surface, 2, 1, &tile, 0); // cut to 2 x 2
    EXPECT_EQ(d.picture(), art({"9999", "990f", "999a"}));
    canvas e(5, 4, 3, 9);
    gui_surface_draw_bitmap_centered(&e.surface, {0, 0, 5, 4}, &tile, 0); // at (1, 1)
    EXPECT_EQ(e.picture(), art({"99999", "90f99", "99a19", "99999"}));
}

TEST_F(Surface, BitmapNearTheCornerShowsOnlyWhatFits)
{
    std::vector<uint8_t> solid(11 * 15, 3);
    const gui_bitmap block = gui_bitmap_8bpp(11, 15, 86, solid.data());
    canvas screen(800, 600);
    // From (795, 595) five columns and five rows are left before the edges, hence 25 pixels.
    gui_surface_draw_bitmap(&screen.surface, 795, 595, &block, 0);
    int drawn = 0;
    for (uint8_t p : screen.pixels)
        drawn += p == 3;
    EXPECT_EQ(drawn, 25);
    EXPECT_EQ(screen.at(799, 599), 3);
    gui_surface_draw_bitmap(&screen.surface, 800, 600, &block, 0); // nothing at all
    EXPECT_TRUE(screen.padding_untouched());
}

// The plain definition of the pattern fills, pixel by pixel.
void reference_pattern(gui_surface *sf, gui_rect rect, const gui_bitmap *pattern, gui_color fg,
                       gui_color bg, bool absolute)
{
    // Absolute fills take the pattern position from the surface coordinates, relative ones from
    // the rectangle's corner. Bits run from the high one down: u = 10 is byte 1, mask 0x20.
    // Nothing is cut here, so the rectangle must lie within the surface.
    for (int i = 0; i < rect.height; i++)
        for (int j = 0; j < rect.width; j++) {
            int px = rect.x + j, py = rect.y + i;
            int u = (absolute ? uint16_t(px) : j) % pattern->width;
            int v = (absolute ? uint16_t(py) : i) % pattern->height;
            bool set = pattern->data[v * pattern->stride + u / 8] & (0x80 >> (u % 8));
            sf->pixels[py * sf->stride + px] = set ? fg : bg;
        }
}

TEST_F(Surface, PatternFillsMatchThePixelByPixelDefinition)
{
    // The fixed seed gives the same pattern bits on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    const std::pair<int, int> sizes[] = {{8, 8}, {16, 16}, {24, 24}, {32, 32}, {3, 5}, {11, 7}, {40, 1}};
    for (auto [pw, ph] : sizes) {
        // Pattern rows are padded to whole bytes: 3 pixels take 1 byte, 11 take 2 and 40 take 5.
        std::vector<uint8_t> bits(ph * ((pw + 7) / 8));
        for (uint8_t &b : bits)
            b = rng();
        const gui_bitmap pattern = gui_bitmap_1bpp(pw, ph, bits.data());
        for (bool absolute : {true, false})
            for (int x = 0; x < pw + 1; x++)
                for (int width : {1, pw - 1, pw, pw + 1, 3 * pw + 5, 700, 1100}) {
                    // The long rows cross the fill's piece boundary; a few
                    // phases of them are enough.
                    if (width >= 700 && x > 1 && x != pw - 1)
                        continue;
                    gui_rect rect = {x, x % (ph + 1), width, ph + 3};
                    // Big enough that no rectangle needs cutting, which the reference relies on:
                    // the farthest right edge is 39 + 1100 = 1139, and the lowest bottom edge is
                    // ph + ph + 3.
                    canvas fast(1200, 2 * ph + 4, 2, 9), slow(1200, 2 * ph + 4, 2, 9);
                    (absolute ? gui_surface_draw_pattern_abs : gui_surface_draw_pattern_rel)(
                        &fast.surface, rect, &pattern, 1, 2);
                    reference_pattern(&slow.surface, rect, &pattern, 1, 2, absolute);
                    // Whole buffers are compared, padding included, so a write outside the
                    // rectangle shows as a lost 9.
                    ASSERT_EQ(fast.pixels, slow.pixels)
                        << pw << "x" << ph << (absolute ? " abs " : " rel ") << gui_rect_format(rect);
                }
    }
}

TEST_F(Surface, AbsolutePatternPiecesJoinAndRelativeOnesRestart)
{
    static constexpr auto stripes_pixels = gui_art_1bpp<8, 1>("##..#...");
    const gui_bitmap stripes = gui_bitmap_1bpp(8, 1, stripes_pixels.bytes);
    canvas whole(24, 1), pieces(24, 1), relative(24, 1);
    // In absolute fills the pixel at x shows pattern column x % 8. Starting at 3 gives 21222112,
    // and since 11 % 8 is also 3, the second piece carries on where the first ended. Relative
    // fills begin at column 0 each time, giving 11221222 twice.
    gui_surface_draw_pattern_abs(&whole.surface, {3, 0, 16, 1}, &stripes, 1, 2);
    gui_surface_draw_pattern_abs(&pieces.surface, {3, 0, 8, 1}, &stripes, 1, 2);
    gui_surface_draw_pattern_abs(&pieces.surface, {11, 0, 8, 1}, &stripes, 1, 2);
    EXPECT_EQ(pieces.picture(), whole.picture());
    EXPECT_EQ(whole.picture(), "000212221122122211200000\n");

    gui_surface_draw_pattern_rel(&relative.surface, {3, 0, 8, 1}, &stripes, 1, 2);
    gui_surface_draw_pattern_rel(&relative.surface, {11, 0, 8, 1}, &stripes, 1, 2);
    EXPECT_EQ(relative.picture(), "000112212221122122200000\n");

    // A zero width or a negative height makes an empty rectangle, which must draw nothing.
    canvas untouched(8, 2);
    gui_surface_draw_pattern_rel(&untouched.surface, {0, 0, 0, 2}, &stripes, 1, 2);
    gui_surface_draw_pattern_abs(&untouched.surface, {0, 0, 4, -1}, &stripes, 1, 2);
    EXPECT_EQ(untouched.picture(), art({"00000000", "00000000"}));
}

} // namespace

namespace {

TEST_F(Surface, EveryGlyphMatchesItsBitsInBothFonts)
{
    for (const gui_font &font : fonts)
        for (auto [fg, bg] : {std::pair{0, 7}, {15, 4}, {3, 3}})
            for (int code = 0; code < 256; code++) {
                // The glyph sits at (1, 1), with a spare column on either side and a spare row
                // above that must keep their 9s.
                canvas c(10, font.height + 1, 3, 9);
                // Where char is signed, codes from 128 up arrive as negative numbers; they must
                // still select the glyph at their unsigned code, which is where the expected bits
                // are read.
                gui_surface_draw_char(&c.surface, 1, 1, &font, char(code), fg, bg);
                const uint8_t *glyph = font.data + (code ? code : ' ') * font.height;
                for (int y = 0; y < font.height; y++)
                    for (int x = 0; x < 8; x++)
                        ASSERT_EQ(c.at(1 + x, 1 + y), glyph[y] & (0x80 >> x) ? fg : bg)
                            << font.name << " glyph " << code << " at " << x << "," << y;
                ASSERT_EQ(c.at(0, 1), 9);
                ASSERT_EQ(c.at(9, 1), 9);
                ASSERT_EQ(c.at(1, 0), 9);
            }
}

} // namespace
