// The characters and pictures on the Mahjong tiles: numerals, winds, dragons,
// and the chick, tulip and herb. Each is painted in one colour, centred on a
// 26 x 26 white tile.
#include "data/images.h"

// A baby chick facing left: round head with an eye, beak, plump body, feet.
static constexpr auto glyph_mn_bbchick_pixels = gui_art_1bpp<11, 11>(R"(
    ..###......
    .#####.....
    .#.###.....
    ######.....
    .######..##
    .#########.
    .####...##.
    .#####.###.
    ..#######..
    ....#.#....
    ...##.##...
)");
const gui_bitmap glyph_mn_bbchick = gui_bitmap_1bpp(11, 11, glyph_mn_bbchick_pixels.bytes);

// One: a single stroke.
static constexpr auto glyph_mn_num_1_pixels = gui_art_1bpp<11, 1>(R"(
    ###########
)");
const gui_bitmap glyph_mn_num_1 = gui_bitmap_1bpp(11, 1, glyph_mn_num_1_pixels.bytes);

// Two: a short stroke over a long one.
static constexpr auto glyph_mn_num_2_pixels = gui_art_1bpp<11, 9>(R"(
    ..#######..
    ...........
    ...........
    ...........
    ...........
    ...........
    ...........
    ...........
    ###########
)");
const gui_bitmap glyph_mn_num_2 = gui_bitmap_1bpp(11, 9, glyph_mn_num_2_pixels.bytes);

// Three: three strokes, the middle shortest, the bottom longest.
static constexpr auto glyph_mn_num_3_pixels = gui_art_1bpp<11, 11>(R"(
    .#########.
    ...........
    ...........
    ...........
    ...........
    ..#######..
    ...........
    ...........
    ...........
    ...........
    ###########
)");
const gui_bitmap glyph_mn_num_3 = gui_bitmap_1bpp(11, 11, glyph_mn_num_3_pixels.bytes);

// Four: a box holding two legs, the left one bending away.
static constexpr auto glyph_mn_num_4_pixels = gui_art_1bpp<11, 11>(R"(
    ###########
    #...#.#...#
    #...#.#...#
    #...#.#...#
    #...#.#...#
    #..#..#...#
    #.#...#...#
    ##....###.#
    #.........#
    #.........#
    ###########
)");
const gui_bitmap glyph_mn_num_4 = gui_bitmap_1bpp(11, 11, glyph_mn_num_4_pixels.bytes);

// Five.
static constexpr auto glyph_mn_num_5_pixels = gui_art_1bpp<11, 11>(R"(
    .#########.
    ....#......
    ....#......
    ....#......
    ..#######..
    ...#....#..
    ...#....#..
    ...#....#..
    ..#.....#..
    ..#.....#..
    ###########
)");
const gui_bitmap glyph_mn_num_5 = gui_bitmap_1bpp(11, 11, glyph_mn_num_5_pixels.bytes);

// Six: a dot, a bar and two spreading legs.
static constexpr auto glyph_mn_num_6_pixels = gui_art_1bpp<11, 11>(R"(
    .....#.....
    .....##....
    ...........
    ###########
    ...........
    ...#...#...
    ...#....#..
    ..#.....#..
    ..#......#.
    .#.......#.
    #.........#
)");
const gui_bitmap glyph_mn_num_6 = gui_bitmap_1bpp(11, 11, glyph_mn_num_6_pixels.bytes);

// Seven: a bar crossed by a stroke that hooks right.
static constexpr auto glyph_mn_num_7_pixels = gui_art_1bpp<11, 11>(R"(
    ...#.......
    ...#.......
    ...#.......
    ...#.......
    ###########
    ...#.......
    ...#.......
    ...#.......
    ...#.......
    ...#......#
    ....#######
)");
const gui_bitmap glyph_mn_num_7 = gui_bitmap_1bpp(11, 11, glyph_mn_num_7_pixels.bytes);

// Eight: two strokes parting downwards.
static constexpr auto glyph_mn_num_8_pixels = gui_art_1bpp<11, 11>(R"(
    ...#..#....
    ...#..#....
    ...#..#....
    ...#..#....
    ...#...#...
    ..#....#...
    ..#.....#..
    ..#.....#..
    .#.......#.
    .#.......#.
    #.........#
)");
const gui_bitmap glyph_mn_num_8 = gui_bitmap_1bpp(11, 11, glyph_mn_num_8_pixels.bytes);

// Nine: a sweeping stroke and a bar that turns down and hooks right.
static constexpr auto glyph_mn_num_9_pixels = gui_art_1bpp<11, 11>(R"(
    ...#.......
    ...#.......
    ...#.......
    #######....
    ...#..#....
    ...#..#....
    ..#...#....
    ..#...#....
    .#....#...#
    .#....#...#
    #......####
)");
const gui_bitmap glyph_mn_num_9 = gui_bitmap_1bpp(11, 11, glyph_mn_num_9_pixels.bytes);

// East wind: a tree with the sun in its branches.
static constexpr auto glyph_mn_east_pixels = gui_art_1bpp<11, 11>(R"(
    .....#.....
    ###########
    .....#.....
    ..#######..
    ..#..#..#..
    ..#######..
    ..#..#..#..
    ..#######..
    ...#.#.#...
    ..#..#..#..
    ##...#...##
)");
const gui_bitmap glyph_mn_east = gui_bitmap_1bpp(11, 11, glyph_mn_east_pixels.bytes);

// South wind.
static constexpr auto glyph_mn_south_pixels = gui_art_1bpp<11, 11>(R"(
    .....#.....
    ###########
    .....#.....
    .#########.
    .#..#.#..#.
    .#.#####.#.
    .#...#...#.
    .#.#####.#.
    .#...#...#.
    .#...#...#.
    .#...#..##.
)");
const gui_bitmap glyph_mn_south = gui_bitmap_1bpp(11, 11, glyph_mn_south_pixels.bytes);

// West wind.
static constexpr auto glyph_mn_west_pixels = gui_art_1bpp<11, 11>(R"(
    ###########
    ...#...#...
    .#########.
    .#.#...#.#.
    .#.#...#.#.
    .#.#...#.#.
    .#.#...#.#.
    .##....###.
    .#.......#.
    .#.......#.
    .#########.
)");
const gui_bitmap glyph_mn_west = gui_bitmap_1bpp(11, 11, glyph_mn_west_pixels.bytes);

// North wind: two figures back to back.
static constexpr auto glyph_mn_north_pixels = gui_art_1bpp<11, 11>(R"(
    ...#..#....
    ...#..#....
    ...#..#..#.
    ...#..#.#..
    ####..##...
    ...#..#....
    ...#..#....
    ...#..#....
    ..##..#....
    .#.#..#...#
    #..#...####
)");
const gui_bitmap glyph_mn_north = gui_bitmap_1bpp(11, 11, glyph_mn_north_pixels.bytes);

// White dragon: the character for white.
static constexpr auto glyph_mn_white_pixels = gui_art_1bpp<9, 11>(R"(
    ....#....
    ...#.....
    #########
    #.......#
    #.......#
    #.......#
    #########
    #.......#
    #.......#
    #.......#
    #########
)");
const gui_bitmap glyph_mn_white = gui_bitmap_1bpp(9, 11, glyph_mn_white_pixels.bytes);

// Green dragon: the character for prosper, in its short form.
static constexpr auto glyph_mn_issue_pixels = gui_art_1bpp<11, 11>(R"(
    .#....#.#..
    .#....#..#.
    ###########
    .....#.....
    ....#......
    ...#######.
    ...##....#.
    ..#..#..#..
    ..#...##...
    .#...#..#..
    #..##....##
)");
const gui_bitmap glyph_mn_issue = gui_bitmap_1bpp(11, 11, glyph_mn_issue_pixels.bytes);

// Red dragon: the character for centre, a box pierced by a stroke.
static constexpr auto glyph_mn_central_pixels = gui_art_1bpp<11, 11>(R"(
    .....#.....
    .....#.....
    ###########
    #....#....#
    #....#....#
    #....#....#
    ###########
    .....#.....
    .....#.....
    .....#.....
    .....#.....
)");
const gui_bitmap glyph_mn_central = gui_bitmap_1bpp(11, 11, glyph_mn_central_pixels.bytes);

// A tulip: a cup of three pointed petals on a stem between two leaves.
static constexpr auto glyph_mn_tulip_pixels = gui_art_1bpp<10, 11>(R"(
    .#..##..#.
    .##.##.##.
    .########.
    .########.
    .########.
    ..######..
    ....##....
    ##..##..##
    .##.##.##.
    ..######..
    ....##....
)");
const gui_bitmap glyph_mn_tulip = gui_bitmap_1bpp(10, 11, glyph_mn_tulip_pixels.bytes);

// A herb: a sprig with a bud at the tip and leaves alternating down its stem.
static constexpr auto glyph_mn_herb_pixels = gui_art_1bpp<11, 11>(R"(
    .....#.....
    ....###....
    ##..###....
    ###..#.....
    .###.#..##.
    ..##.#.###.
    .....####..
    .##..#.....
    ####.#.....
    ..####.....
    .....#.....
)");
const gui_bitmap glyph_mn_herb = gui_bitmap_1bpp(11, 11, glyph_mn_herb_pixels.bytes);
