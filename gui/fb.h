// The back buffer, the display surface the pointer and the drag outline are
// painted on, the one dirty rectangle between the back buffer and the
// display, and the flush that brings it there.
#pragma once

#include <stdint.h>

#include "gui/surface.h"

constexpr int GUI_SCREEN_WIDTH = 800;
constexpr int GUI_SCREEN_HEIGHT = 600;

extern uint8_t gui_fb_pixels[GUI_SCREEN_WIDTH * GUI_SCREEN_HEIGHT];
extern gui_surface gui_fb_surface;      // the back buffer
// The surface the pointer and the drag outline are painted on, as the
// display gives it (gui_fb_init); the display's slots take what is painted
// there to the screen.
extern gui_surface *gui_fb_vram_surface;
extern uint8_t gui_fb_bpp; // of the display's mode; 0 without one

// Takes the display the kernel chose at start-up (kernel/display), clearing
// what the loader left beyond the desktop.
void gui_fb_init();
// Brackets for a sequence of back-buffer drawing; nothing depends on them.
void gui_fb_draw_start();
void gui_fb_draw_end();
// Widens the dirty rectangle to hold rect, within the screen.
void gui_fb_mark_dirty(gui_rect rect);
void gui_fb_draw_rect(gui_rect rect, gui_color color);
// Phase from the screen origin, so pieces of a background join up.
void gui_fb_draw_pattern(gui_rect rect, const gui_bitmap *pattern, gui_color fg, gui_color bg);
void gui_fb_draw_surface(int dst_x, int dst_y, const gui_surface *source, gui_rect src_rect);
// A black one-pixel border straight onto the display surface, and so onto
// the screen; nothing is marked.
void gui_fb_draw_outline(gui_rect rect);
// Copies the dirty rectangle to the display, then paints the pointer and any
// drag outline over it. Free when nothing is dirty.
void gui_fb_flush();
