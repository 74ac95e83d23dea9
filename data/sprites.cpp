// The small pictures of the games: the mine and the flag of Mines, and the
// circles and bamboo sticks of the Mahjong tiles. Each is drawn in a single
// colour; the circles are small crosses, the sticks stems with joints.

#include "data/images.h"

// A mine: a round body with eight spikes and a highlight left clear.
static constexpr auto sprite_mine_pixels = gui_art_1bpp<11, 11>(R"(
    .....#.....
    .#...#...#.
    ..#.###.#..
    ...#####...
    ..#..####..
    ###..######
    ..#######..
    ...#####...
    ..#.###.#..
    .#...#...#.
    .....#.....
)");
const gui_bitmap sprite_mine = gui_bitmap_1bpp(11, 11, sprite_mine_pixels.bytes);

// A pennant on a pole standing on a base.
static constexpr auto sprite_flag_pixels = gui_art_1bpp<8, 10>(R"(
    ...##...
    ..###...
    .####...
    #####...
    .####...
    ..###...
    ...##...
    ....#...
    ..#####.
    .#######
)");
const gui_bitmap sprite_flag = gui_bitmap_1bpp(8, 10, sprite_flag_pixels.bytes);

// One circle.
static constexpr auto sprite_mj_ci_1_pixels = gui_art_1bpp<3, 3>(R"(
    .#.
    ###
    .#.
)");
const gui_bitmap sprite_mj_ci_1 = gui_bitmap_1bpp(3, 3, sprite_mj_ci_1_pixels.bytes);

// Two circles, one above the other.
static constexpr auto sprite_mj_ci_2_pixels = gui_art_1bpp<3, 8>(R"(
    .#.
    ###
    .#.
    ...
    ...
    .#.
    ###
    .#.
)");
const gui_bitmap sprite_mj_ci_2 = gui_bitmap_1bpp(3, 8, sprite_mj_ci_2_pixels.bytes);

// Three circles on a diagonal.
static constexpr auto sprite_mj_ci_3_pixels = gui_art_1bpp<9, 9>(R"(
    .#.......
    ###......
    .#.......
    ....#....
    ...###...
    ....#....
    .......#.
    ......###
    .......#.
)");
const gui_bitmap sprite_mj_ci_3 = gui_bitmap_1bpp(9, 9, sprite_mj_ci_3_pixels.bytes);

// Four circles in a square.
static constexpr auto sprite_mj_ci_4_pixels = gui_art_1bpp<9, 9>(R"(
    .#.....#.
    ###...###
    .#.....#.
    .........
    .........
    .........
    .#.....#.
    ###...###
    .#.....#.
)");
const gui_bitmap sprite_mj_ci_4 = gui_bitmap_1bpp(9, 9, sprite_mj_ci_4_pixels.bytes);

// Five circles: a square and its centre.
static constexpr auto sprite_mj_ci_5_pixels = gui_art_1bpp<9, 9>(R"(
    .#.....#.
    ###...###
    .#.....#.
    ....#....
    ...###...
    ....#....
    .#.....#.
    ###...###
    .#.....#.
)");
const gui_bitmap sprite_mj_ci_5 = gui_bitmap_1bpp(9, 9, sprite_mj_ci_5_pixels.bytes);

// Six circles in two columns of three.
static constexpr auto sprite_mj_ci_6_pixels = gui_art_1bpp<7, 11>(R"(
    .#...#.
    ###.###
    .#...#.
    .......
    .#...#.
    ###.###
    .#...#.
    .......
    .#...#.
    ###.###
    .#...#.
)");
const gui_bitmap sprite_mj_ci_6 = gui_bitmap_1bpp(7, 11, sprite_mj_ci_6_pixels.bytes);

// Seven circles: three on a slant above a square of four.
static constexpr auto sprite_mj_ci_7_pixels = gui_art_1bpp<9, 15>(R"(
    .#.......
    ###......
    .#..#....
    ...###...
    ....#..#.
    ......###
    .......#.
    .........
    ..#...#..
    .###.###.
    ..#...#..
    .........
    ..#...#..
    .###.###.
    ..#...#..
)");
const gui_bitmap sprite_mj_ci_7 = gui_bitmap_1bpp(9, 15, sprite_mj_ci_7_pixels.bytes);

// Eight circles in two columns of four.
static constexpr auto sprite_mj_ci_8_pixels = gui_art_1bpp<7, 15>(R"(
    .#...#.
    ###.###
    .#...#.
    .......
    .#...#.
    ###.###
    .#...#.
    .......
    .#...#.
    ###.###
    .#...#.
    .......
    .#...#.
    ###.###
    .#...#.
)");
const gui_bitmap sprite_mj_ci_8 = gui_bitmap_1bpp(7, 15, sprite_mj_ci_8_pixels.bytes);

// Nine circles in three rows of three.
static constexpr auto sprite_mj_ci_9_pixels = gui_art_1bpp<11, 11>(R"(
    .#...#...#.
    ###.###.###
    .#...#...#.
    ...........
    .#...#...#.
    ###.###.###
    .#...#...#.
    ...........
    .#...#...#.
    ###.###.###
    .#...#...#.
)");
const gui_bitmap sprite_mj_ci_9 = gui_bitmap_1bpp(11, 11, sprite_mj_ci_9_pixels.bytes);

// Two sticks, one above the other.
static constexpr auto sprite_mj_ba_2_pixels = gui_art_1bpp<3, 12>(R"(
    ###
    .#.
    ###
    .#.
    ###
    ...
    ...
    ###
    .#.
    ###
    .#.
    ###
)");
const gui_bitmap sprite_mj_ba_2 = gui_bitmap_1bpp(3, 12, sprite_mj_ba_2_pixels.bytes);

// Three sticks: one above two.
static constexpr auto sprite_mj_ba_3_pixels = gui_art_1bpp<11, 12>(R"(
    ....###....
    .....#.....
    ....###....
    .....#.....
    ....###....
    ...........
    ...........
    .###...###.
    ..#.....#..
    .###...###.
    ..#.....#..
    .###...###.
)");
const gui_bitmap sprite_mj_ba_3 = gui_bitmap_1bpp(11, 12, sprite_mj_ba_3_pixels.bytes);

// Four sticks in a square.
static constexpr auto sprite_mj_ba_4_pixels = gui_art_1bpp<11, 12>(R"(
    .###...###.
    ..#.....#..
    .###...###.
    ..#.....#..
    .###...###.
    ...........
    ...........
    .###...###.
    ..#.....#..
    .###...###.
    ..#.....#..
    .###...###.
)");
const gui_bitmap sprite_mj_ba_4 = gui_bitmap_1bpp(11, 12, sprite_mj_ba_4_pixels.bytes);

// Five sticks: one at each corner, a long one between.
static constexpr auto sprite_mj_ba_5_pixels = gui_art_1bpp<11, 12>(R"(
    ###.....###
    .#..###..#.
    ###..#..###
    .#...#...#.
    ###.###.###
    .....#.....
    .....#.....
    ###.###.###
    .#...#...#.
    ###..#..###
    .#..###..#.
    ###.....###
)");
const gui_bitmap sprite_mj_ba_5 = gui_bitmap_1bpp(11, 12, sprite_mj_ba_5_pixels.bytes);

// Six sticks in two rows of three.
static constexpr auto sprite_mj_ba_6_pixels = gui_art_1bpp<11, 14>(R"(
    ...........
    ###.###.###
    .#...#...#.
    ###.###.###
    .#...#...#.
    ###.###.###
    ...........
    ...........
    ###.###.###
    .#...#...#.
    ###.###.###
    .#...#...#.
    ###.###.###
    ...........
)");
const gui_bitmap sprite_mj_ba_6 = gui_bitmap_1bpp(11, 14, sprite_mj_ba_6_pixels.bytes);

// Seven sticks: one above two rows of three.
static constexpr auto sprite_mj_ba_7_pixels = gui_art_1bpp<11, 14>(R"(
    ....###....
    .....#.....
    .....#.....
    ....###....
    ...........
    ###.###.###
    .#...#...#.
    .#...#...#.
    ###.###.###
    ...........
    ###.###.###
    .#...#...#.
    .#...#...#.
    ###.###.###
)");
const gui_bitmap sprite_mj_ba_7 = gui_bitmap_1bpp(11, 14, sprite_mj_ba_7_pixels.bytes);

// Eight sticks: rows of three, two and three.
static constexpr auto sprite_mj_ba_8_pixels = gui_art_1bpp<11, 14>(R"(
    ###.###.###
    .#...#...#.
    .#...#...#.
    ###.###.###
    ...........
    ..###.###..
    ...#...#...
    ...#...#...
    ..###.###..
    ...........
    ###.###.###
    .#...#...#.
    .#...#...#.
    ###.###.###
)");
const gui_bitmap sprite_mj_ba_8 = gui_bitmap_1bpp(11, 14, sprite_mj_ba_8_pixels.bytes);

// Nine sticks in three rows of three.
static constexpr auto sprite_mj_ba_9_pixels = gui_art_1bpp<11, 14>(R"(
    ###.###.###
    .#...#...#.
    .#...#...#.
    ###.###.###
    ...........
    ###.###.###
    .#...#...#.
    .#...#...#.
    ###.###.###
    ...........
    ###.###.###
    .#...#...#.
    .#...#...#.
    ###.###.###
)");
const gui_bitmap sprite_mj_ba_9 = gui_bitmap_1bpp(11, 14, sprite_mj_ba_9_pixels.bytes);
