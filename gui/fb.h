// The back buffer, the display surface over the boot loader's framebuffer,
// the one dirty rectangle between them, and the flush that copies it.
#pragma once

#include <stdint.h>

#include "gui/surface.h"

constexpr int GUI_SCREEN_WIDTH = 800;
constexpr int GUI_SCREEN_HEIGHT = 600;

extern uint8_t gui_fb_pixels[GUI_SCREEN_WIDTH * GUI_SCREEN_HEIGHT];
extern gui_surface gui_fb_surface;      // the back buffer
extern gui_surface *gui_fb_vram_surface; // the display, set by gui_fb_init; null without one
extern uint8_t gui_fb_bpp;              // of the display's mode; 0 without one

// Takes the display the kernel chose at start-up (kernel/display): an 8-bit
// one is the display surface itself, a direct-colour one is drawn through
// an 8-bit picture of what it shows. Clears a display larger than the
// desktop.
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
// A black one-pixel border straight onto the display; nothing is marked.
void gui_fb_draw_outline(gui_rect rect);
// Copies the dirty rectangle to the display, then paints the pointer and any
// drag outline over it. Free when nothing is dirty.
void gui_fb_flush();
