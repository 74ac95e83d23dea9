// Every built-in image, authored as ASCII art in the files of this folder.
// Sizes are width x height; all are 1 bpp except the pointer.
#pragma once

#include "gui/bitmap.h"

// patterns.cpp: the pointer and the tiling patterns.
extern const gui_bitmap bitmap_pointer; // 11 x 15, 8 bpp, transparent 86
extern const gui_bitmap bitmap_pattern_1; // 16 x 16 brick wall
extern const gui_bitmap bitmap_pattern_2; // 32 x 32 masonry
extern const gui_bitmap bitmap_pattern_3; // 32 x 32 masonry
extern const gui_bitmap bitmap_pattern_4; // 32 x 32 masonry
extern const gui_bitmap bitmap_pattern_5; // 24 x 24 masonry
extern const gui_bitmap bitmap_pattern_6; // 32 x 32 masonry
extern const gui_bitmap bitmap_pattern_7; // 32 x 32 maze
extern const gui_bitmap bitmap_pattern_8; // 8 x 8 checkerboard of 2 x 2 squares

// icons.cpp: the launcher icons and the repository emblem.
extern const gui_bitmap icon_about; // 24 x 27
extern const gui_bitmap icon_clock; // 22 x 22
extern const gui_bitmap icon_calendar; // 26 x 26
extern const gui_bitmap icon_calc; // 20 x 26
extern const gui_bitmap icon_fonts; // 22 x 20
extern const gui_bitmap icon_keys; // 30 x 24
extern const gui_bitmap icon_colors; // 26 x 26
extern const gui_bitmap icon_patterns; // 28 x 26
extern const gui_bitmap icon_sounds; // 24 x 15
extern const gui_bitmap icon_snake; // 28 x 20
extern const gui_bitmap icon_mines; // 26 x 26
extern const gui_bitmap icon_tetris; // 18 x 26
extern const gui_bitmap icon_pairs; // 26 x 26
extern const gui_bitmap glyph_mn_central_icon; // 28 x 28, the Mahjong icon
extern const gui_bitmap icon_freecell; // 29 x 30
extern const gui_bitmap icon_klondike; // 32 x 30
extern const gui_bitmap icon_blackjack; // 26 x 32
extern const gui_bitmap icon_repository; // 16 x 16

// sprites.cpp: Mines, and the circles and bamboo of the Mahjong tiles.
extern const gui_bitmap sprite_mine; // 11 x 11
extern const gui_bitmap sprite_flag; // 8 x 10
extern const gui_bitmap sprite_mj_ci_1; // 3 x 3
extern const gui_bitmap sprite_mj_ci_2; // 3 x 8
extern const gui_bitmap sprite_mj_ci_3; // 9 x 9
extern const gui_bitmap sprite_mj_ci_4; // 9 x 9
extern const gui_bitmap sprite_mj_ci_5; // 9 x 9
extern const gui_bitmap sprite_mj_ci_6; // 7 x 11
extern const gui_bitmap sprite_mj_ci_7; // 9 x 15
extern const gui_bitmap sprite_mj_ci_8; // 7 x 15
extern const gui_bitmap sprite_mj_ci_9; // 11 x 11
extern const gui_bitmap sprite_mj_ba_2; // 3 x 12
extern const gui_bitmap sprite_mj_ba_3; // 11 x 12
extern const gui_bitmap sprite_mj_ba_4; // 11 x 12
extern const gui_bitmap sprite_mj_ba_5; // 11 x 12
extern const gui_bitmap sprite_mj_ba_6; // 11 x 14
extern const gui_bitmap sprite_mj_ba_7; // 11 x 14
extern const gui_bitmap sprite_mj_ba_8; // 11 x 14
extern const gui_bitmap sprite_mj_ba_9; // 11 x 14

// mahjong.cpp: the characters and pictures of the Mahjong tiles.
extern const gui_bitmap glyph_mn_bbchick; // 11 x 11
extern const gui_bitmap glyph_mn_num_1; // 11 x 1
extern const gui_bitmap glyph_mn_num_2; // 11 x 9
extern const gui_bitmap glyph_mn_num_3; // 11 x 11
extern const gui_bitmap glyph_mn_num_4; // 11 x 11
extern const gui_bitmap glyph_mn_num_5; // 11 x 11
extern const gui_bitmap glyph_mn_num_6; // 11 x 11
extern const gui_bitmap glyph_mn_num_7; // 11 x 11
extern const gui_bitmap glyph_mn_num_8; // 11 x 11
extern const gui_bitmap glyph_mn_num_9; // 11 x 11
extern const gui_bitmap glyph_mn_east; // 11 x 11
extern const gui_bitmap glyph_mn_south; // 11 x 11
extern const gui_bitmap glyph_mn_west; // 11 x 11
extern const gui_bitmap glyph_mn_north; // 11 x 11
extern const gui_bitmap glyph_mn_white; // 9 x 11
extern const gui_bitmap glyph_mn_issue; // 11 x 11
extern const gui_bitmap glyph_mn_central; // 11 x 11
extern const gui_bitmap glyph_mn_tulip; // 10 x 11
extern const gui_bitmap glyph_mn_herb; // 11 x 11

// pairs.cpp: the pictures of the memory game, 22 x 22 unless noted.
extern const gui_bitmap glyph_mn_bbchick_2x;
extern const gui_bitmap glyph_mn_beaver_2x;
extern const gui_bitmap glyph_mn_cactus_2x; // 20 x 22
extern const gui_bitmap glyph_mn_dolphin_2x; // 20 x 22
extern const gui_bitmap glyph_mn_drmcamel_2x;
extern const gui_bitmap glyph_mn_elephant_2x;
extern const gui_bitmap glyph_mn_flamingo_2x;
extern const gui_bitmap glyph_mn_horsefac_2x;
extern const gui_bitmap glyph_mn_monkey_2x;
extern const gui_bitmap glyph_mn_mushroom_2x;
extern const gui_bitmap glyph_mn_octopus_2x;
extern const gui_bitmap glyph_mn_pandafac_2x; // 22 x 20
extern const gui_bitmap glyph_mn_palmtree_2x;
extern const gui_bitmap glyph_mn_pumpkin_2x;
extern const gui_bitmap glyph_mn_rabbit_2x;
extern const gui_bitmap glyph_mn_robotfac_2x;
extern const gui_bitmap glyph_mn_sloth_2x;
extern const gui_bitmap glyph_mn_snail_2x; // 22 x 20
extern const gui_bitmap glyph_mn_tigerfac_2x;
extern const gui_bitmap glyph_mn_trex_2x;
extern const gui_bitmap glyph_mn_tulip_2x; // 20 x 22
