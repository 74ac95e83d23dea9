// Draws both fonts and every built-in image side by side with the system's
// own drawing code, and writes the picture as palette indices (a PGM file,
// one byte a pixel) for tools/gallery.py to turn into a PNG.
#include <stdio.h>

#include <vector>

#include "data/images.h"
#include "gui/surface.h"

namespace {

// Paints a fixed-size picture in memory and writes it to standard output. Every drawing call
// targets one shared canvas backed by a static pixel array, so order matters: the white background
// comes first and the write last. Two font tables fill the left side, and sections of images run
// down the right. Within a section, a shelf places images left to right and wraps them, and its
// final position tells main where the next section begins.
constexpr int WIDTH = 1040, HEIGHT = 480;
uint8_t pixels[WIDTH * HEIGHT];
gui_surface canvas = {{WIDTH, HEIGHT}, WIDTH, pixels};

constexpr gui_color BLACK = 0, GREY = 7, WHITE = 15, BLUE = 1, RED = 4, GREEN = 2;

void label(int x, int y, const char *text)
{
    gui_surface_draw_str(&canvas, x, y, &fonts[1], text, BLACK, WHITE);
}

// Draws the font's name, then its 256 codes in 8 rows of 32, starting 12 pixels lower to clear the
// name. Code 65, for example, lands in column 65 % 32 = 1 and row 65 / 32 = 2.
void font_table(int x, int y, const gui_font *font)
{
    label(x, y, font->name);
    for (int code = 0; code < 256; code++)
        gui_surface_draw_char(&canvas, x + code % 32 * (font->width + 2),
                              y + 12 + code / 32 * (font->height + 2), font, char(code), BLACK,
                              GREY);
}

// Lays images out in rows, each on a cell of its own.
struct shelf {
    // Initialisers below rely on this field order. x and y are the top left corner of the next
    // cell, x0 is where a new row starts, and right is the limit no cell should cross.
    int x0, x, y, row_height, right;

    void add(const gui_bitmap *bitmap, gui_color color, gui_color cell = GREY)
    {
        // Leaves a 4-pixel margin on each side, so a 16-pixel-wide bitmap takes a 24-pixel cell
        // and moves x on by 28.
        int cell_w = bitmap->width + 8, cell_h = bitmap->height + 8;
        if (x + cell_w > right) {
            x = x0;
            y += row_height + 4;
            row_height = 0;
        }
        gui_surface_draw_rect(&canvas, {x, y, cell_w, cell_h}, cell);
        gui_surface_draw_bitmap(&canvas, x + 4, y + 4, bitmap, color);
        x += cell_w + 4;
        // A row is as tall as its tallest cell, so images of mixed height don't overlap the row
        // below.
        row_height = row_height > cell_h ? row_height : cell_h;
    }
};

} // namespace

int main()
{
    // The static array starts as zeros, which is BLACK, so the background must be painted.
    gui_surface_draw_rect(&canvas, {0, 0, WIDTH, HEIGHT}, WHITE);
    font_table(8, 8, &fonts[0]);
    font_table(8, 320, &fonts[1]);

    shelf icons = {340, 340, 20, 0, WIDTH - 8};
    label(340, 8, "launcher icons, repository emblem, pointer, mines");
    for (const gui_bitmap *b : {&icon_about, &icon_clock, &icon_calendar,
                    &icon_calc, &icon_fonts, &icon_keys,
                    &icon_colors, &icon_patterns, &icon_sounds,
                    &icon_snake, &icon_mines, &icon_tetris,
                    &icon_pairs, &glyph_mn_central_icon,
                    &icon_freecell, &icon_klondike,
                    &icon_blackjack, &icon_repository})
        icons.add(b, BLACK);
    icons.add(&bitmap_pointer, 0, 3);
    icons.add(&sprite_mine, BLACK);
    icons.add(&sprite_flag, RED);

    // The shelf's y is still the top of its last row, so that row's height is added before the
    // gap.
    int y = icons.y + icons.row_height + 16;
    label(340, y, "desktop patterns (tiled)");
    const gui_bitmap *patterns[] = {&bitmap_pattern_1, &bitmap_pattern_2, &bitmap_pattern_3,
                                    &bitmap_pattern_4, &bitmap_pattern_5, &bitmap_pattern_6,
                                    &bitmap_pattern_7, &bitmap_pattern_8};
    for (int i = 0; i < 8; i++)
        gui_surface_draw_pattern_abs(&canvas, {340 + i * 84, y + 12, 80, 80}, patterns[i], 3, 1);

    // Passes the 12-pixel label space and the 80-pixel squares, leaving a 16-pixel gap.
    y += 108;
    label(340, y, "mahjong tiles");
    shelf tiles = {340, 340, y + 12, 0, WIDTH - 8};
    for (const gui_bitmap *b : {&sprite_mj_ci_1, &sprite_mj_ci_2, &sprite_mj_ci_3,
                    &sprite_mj_ci_4, &sprite_mj_ci_5, &sprite_mj_ci_6,
                    &sprite_mj_ci_7, &sprite_mj_ci_8, &sprite_mj_ci_9})
        tiles.add(b, BLUE, WHITE);
    for (const gui_bitmap *b : {&sprite_mj_ba_2, &sprite_mj_ba_3, &sprite_mj_ba_4,
                    &sprite_mj_ba_5, &sprite_mj_ba_6, &sprite_mj_ba_7,
                    &sprite_mj_ba_8, &sprite_mj_ba_9})
        tiles.add(b, GREEN, WHITE);
    for (const gui_bitmap *b : {&glyph_mn_bbchick, &glyph_mn_num_1, &glyph_mn_num_2,
                    &glyph_mn_num_3, &glyph_mn_num_4, &glyph_mn_num_5,
                    &glyph_mn_num_6, &glyph_mn_num_7, &glyph_mn_num_8,
                    &glyph_mn_num_9, &glyph_mn_east, &glyph_mn_south,
                    &glyph_mn_west, &glyph_mn_north, &glyph_mn_white,
                    &glyph_mn_issue, &glyph_mn_central, &glyph_mn_tulip,
                    &glyph_mn_herb})
        tiles.add(b, BLACK, WHITE);

    y = tiles.y + tiles.row_height + 16;
    label(340, y, "memory game pictures");
    shelf pictures = {340, 340, y + 12, 0, WIDTH - 8};
    for (const gui_bitmap *b :
         {&glyph_mn_bbchick_2x, &glyph_mn_beaver_2x, &glyph_mn_cactus_2x,
          &glyph_mn_dolphin_2x, &glyph_mn_drmcamel_2x, &glyph_mn_elephant_2x,
          &glyph_mn_flamingo_2x, &glyph_mn_horsefac_2x, &glyph_mn_monkey_2x,
          &glyph_mn_mushroom_2x, &glyph_mn_octopus_2x, &glyph_mn_pandafac_2x,
          &glyph_mn_palmtree_2x, &glyph_mn_pumpkin_2x, &glyph_mn_rabbit_2x,
          &glyph_mn_robotfac_2x, &glyph_mn_sloth_2x, &glyph_mn_snail_2x,
          &glyph_mn_tigerfac_2x, &glyph_mn_trex_2x, &glyph_mn_tulip_2x})
        pictures.add(b, BLACK, WHITE);

    printf("P5\n%d %d\n255\n", WIDTH, HEIGHT);
    // Rows have no padding between them, so the whole array goes out in one write straight after
    // the header.
    fwrite(pixels, 1, sizeof pixels, stdout);
    return 0;
}
