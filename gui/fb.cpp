// Everything is drawn into the back buffer and reaches the display only at a
// flush, when the main loop has nothing else to do. The pointer and a drag
// outline live only on the display: they are painted after each copy, and
// what lay under them comes back from the back buffer through the dirty
// rectangle, so nothing is ever saved.
//
// The display is met through its record of slots (kernel/display), which
// presents a rectangle of the back buffer, gives the surface the pointer
// and the outline are painted on and is told when the flush is done;
// whichever display serves, the window system draws the same pixels the
// same way.
#include "gui/fb.h"

#include "gui/drag.h"
#include "gui/pointer.h"
#include "kernel/display/display.h"

static_assert(GUI_SCREEN_WIDTH == KRN_DISPLAY_WIDTH && GUI_SCREEN_HEIGHT == KRN_DISPLAY_HEIGHT);

namespace {

// Empty until gui_fb_init: whatever is drawn on it before goes nowhere.
gui_surface vram_surface;

} // namespace

uint8_t gui_fb_pixels[GUI_SCREEN_WIDTH * GUI_SCREEN_HEIGHT];
gui_surface gui_fb_surface = {{GUI_SCREEN_WIDTH, GUI_SCREEN_HEIGHT}, GUI_SCREEN_WIDTH, gui_fb_pixels};
gui_surface *gui_fb_vram_surface = &vram_surface;
uint8_t gui_fb_bpp;

namespace {

gui_rect dirty_rect;
constexpr gui_rect screen_rect = {0, 0, GUI_SCREEN_WIDTH, GUI_SCREEN_HEIGHT};
uint32_t colors_shown; // the display's colour changes the screen shows

} // namespace

void gui_fb_init()
{
    krn_display_output.clear();
    vram_surface = {{GUI_SCREEN_WIDTH, GUI_SCREEN_HEIGHT}, krn_display_output.overlay_stride,
                    krn_display_output.overlay};
    gui_fb_bpp = krn_display.bpp;
    colors_shown = krn_display_output.color_changes;
}

void gui_fb_draw_start()
{
}

void gui_fb_draw_end()
{
}

void gui_fb_mark_dirty(gui_rect rect)
{
    dirty_rect = gui_rect_clip(gui_rect_enclose(dirty_rect, rect), screen_rect);
}

void gui_fb_draw_rect(gui_rect rect, gui_color color)
{
    gui_surface_draw_rect(&gui_fb_surface, rect, color);
    gui_fb_mark_dirty(rect);
}

void gui_fb_draw_pattern(gui_rect rect, const gui_bitmap *pattern, gui_color fg, gui_color bg)
{
    gui_surface_draw_pattern_abs(&gui_fb_surface, rect, pattern, fg, bg);
    gui_fb_mark_dirty(rect);
}

void gui_fb_draw_surface(int dst_x, int dst_y, const gui_surface *source, gui_rect src_rect)
{
    gui_surface_copy(&gui_fb_surface, dst_x, dst_y, source, src_rect);
    gui_fb_mark_dirty({dst_x, dst_y, src_rect.width, src_rect.height});
}

void gui_fb_draw_outline(gui_rect rect)
{
    gui_surface_draw_border(gui_fb_vram_surface, rect, 0);
    krn_display_output.show_border(rect.x, rect.y, rect.width, rect.height);
}

void gui_fb_flush()
{
    // The display's colours changed under what it shows: all of it again.
    if (colors_shown != krn_display_output.color_changes) {
        colors_shown = krn_display_output.color_changes;
        gui_fb_mark_dirty(screen_rect);
    }
    if (gui_rect_is_empty(dirty_rect))
        return;
    gui_drag_clear_outline(); // may widen the dirty rectangle
    gui_rect rect = dirty_rect;
    dirty_rect = {0, 0, 0, 0};
    krn_display_output.present(gui_fb_pixels, rect.x, rect.y, rect.width, rect.height);
    gui_pointer_draw();
    gui_drag_draw_outline();
    krn_display_output.finish();
}
