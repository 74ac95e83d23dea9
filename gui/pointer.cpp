// The pointer at its last position. Its new position is not marked dirty:
// the flush paints it over what the display already shows.
#include "gui/pointer.h"

#include "data/images.h"
#include "gui/fb.h"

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
    // Cut at the screen's edges: at 800 or 600 nothing of it shows.
    gui_surface_draw_bitmap(gui_fb_vram_surface, gui_pointer_rect.x, gui_pointer_rect.y,
                            &bitmap_pointer, 0);
}
