// The pointer at its last position. Its new position is not marked dirty:
// the flush paints it over what the display already shows.
#include "gui/pointer.h"

#include "data/images.h"
#include "gui/fb.h"
#include "kernel/display/display.h"

gui_rect gui_pointer_rect;

void gui_pointer_init()
{
    gui_pointer_rect = {GUI_SCREEN_WIDTH / 2, GUI_SCREEN_HEIGHT / 2, bitmap_pointer.width,
                        bitmap_pointer.height};
}

void gui_pointer_move(uint16_t x, uint16_t y)
{
    gui_fb_mark_dirty(gui_pointer_rect);
    gui_pointer_rect.x = x;
    gui_pointer_rect.y = y;
}

void gui_pointer_draw()
{
    const gui_rect &at = gui_pointer_rect;
    // Its transparent pixels show the back buffer's, wherever the surface
    // is painted; cut at the screen's edges: at 800 or 600 nothing shows.
    krn_display_output.take_under(gui_fb_pixels, at.x, at.y, at.width, at.height);
    gui_surface_draw_bitmap(gui_fb_vram_surface, at.x, at.y, &bitmap_pointer, 0);
    krn_display_output.show_overlay(at.x, at.y, at.width, at.height);
}
