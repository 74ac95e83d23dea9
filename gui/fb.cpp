// Everything is drawn into the back buffer and reaches the display only at a
// flush, when the main loop has nothing else to do. The pointer and a drag
// outline live only on the display: they are painted after each copy, and
// what lay under them comes back from the back buffer through the dirty
// rectangle, so nothing is ever saved.
//
// An 8-bit display is drawn on directly: the display surface is its
// framebuffer. On a direct-colour display the flush converts the dirty
// rectangle straight from the back buffer (kernel/convert), and the display
// surface is an 8-bit picture where the pointer and the outline are painted
// as on any other display, each then converted from there: the pointer over
// the back buffer's pixels under it, taken afresh, the outline alone. So
// the window system draws the same pixels whichever display serves.
#include "gui/fb.h"

#include "gui/drag.h"
#include "gui/pointer.h"
#include "kernel/display/convert.h"
#include "kernel/display/display.h"

static_assert(GUI_SCREEN_WIDTH == KRN_DISPLAY_WIDTH && GUI_SCREEN_HEIGHT == KRN_DISPLAY_HEIGHT);

uint8_t gui_fb_pixels[GUI_SCREEN_WIDTH * GUI_SCREEN_HEIGHT];
gui_surface gui_fb_surface = {{GUI_SCREEN_WIDTH, GUI_SCREEN_HEIGHT}, GUI_SCREEN_WIDTH, gui_fb_pixels};
gui_surface *gui_fb_vram_surface;
uint8_t gui_fb_bpp;

namespace {

gui_surface vram_surface;
gui_rect dirty_rect;
constexpr gui_rect screen_rect = {0, 0, GUI_SCREEN_WIDTH, GUI_SCREEN_HEIGHT};

// Where a direct-colour display's overlays are painted, as palette indices.
uint8_t overlay_pixels[GUI_SCREEN_WIDTH * GUI_SCREEN_HEIGHT];
bool converting;       // the display is direct colour
uint32_t colors_shown; // the conversion table's changes the display shows

// Converts an area of an 8-bit picture onto the display.
void present(const uint8_t *picture, gui_rect rect)
{
    rect = gui_rect_clip(rect, screen_rect);
    if (!gui_rect_is_empty(rect))
        krn_convert_rect(picture, GUI_SCREEN_WIDTH, rect.x, rect.y, rect.width, rect.height);
}

} // namespace

void gui_fb_init()
{
    // Without a display the system runs on unseen: the back buffer takes
    // all drawing, and the flush throws the dirty rectangle away.
    if (krn_display.source == KRN_DISPLAY_NONE) {
        gui_fb_vram_surface = nullptr;
        gui_fb_bpp = 0;
        return;
    }
    // Whatever lies beyond the desktop (the loader's last picture) goes.
    if (krn_display.width > GUI_SCREEN_WIDTH || krn_display.height > GUI_SCREEN_HEIGHT ||
        krn_display_is_direct())
        krn_convert_clear();
    converting = krn_display_is_direct();
    colors_shown = krn_convert_changes;
    vram_surface.size = {GUI_SCREEN_WIDTH, GUI_SCREEN_HEIGHT};
    if (converting) {
        vram_surface.stride = GUI_SCREEN_WIDTH;
        vram_surface.pixels = overlay_pixels;
    } else {
        vram_surface.stride = static_cast<int32_t>(krn_display.pitch);
        vram_surface.pixels = reinterpret_cast<uint8_t *>(uintptr_t{krn_display.framebuffer});
    }
    gui_fb_vram_surface = &vram_surface;
    gui_fb_bpp = krn_display.bpp;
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
    if (!gui_fb_vram_surface)
        return;
    gui_surface_draw_border(gui_fb_vram_surface, rect, 0);
    if (converting) {
        present(overlay_pixels, {rect.x, rect.y, rect.width, 1});
        present(overlay_pixels, {rect.x, rect.y + rect.height - 1, rect.width, 1});
        present(overlay_pixels, {rect.x, rect.y, 1, rect.height});
        present(overlay_pixels, {rect.x + rect.width - 1, rect.y, 1, rect.height});
    }
}

void gui_fb_flush()
{
    // A colour changed: everything shown is redrawn in the new colours.
    if (converting && colors_shown != krn_convert_changes) {
        colors_shown = krn_convert_changes;
        gui_fb_mark_dirty(screen_rect);
    }
    if (gui_rect_is_empty(dirty_rect))
        return;
    gui_drag_clear_outline(); // may widen the dirty rectangle
    gui_rect rect = dirty_rect;
    dirty_rect = {0, 0, 0, 0};
    if (!gui_fb_vram_surface)
        return;
    if (converting) {
        present(gui_fb_pixels, rect);
        gui_rect under = gui_rect_clip(gui_pointer_rect, screen_rect);
        gui_surface_copy(gui_fb_vram_surface, under.x, under.y, &gui_fb_surface, under);
        gui_pointer_draw();
        present(overlay_pixels, under);
    } else {
        gui_surface_copy(gui_fb_vram_surface, rect.x, rect.y, &gui_fb_surface, rect);
        gui_pointer_draw();
    }
    gui_drag_draw_outline();
}
