// Window dragging. The outline is only ever on the display; the flush erases
// it (through the dirty rectangle) before copying and draws it again after.
#include "gui/drag.h"

#include "gui/fb.h"

namespace {
// Nothing starts a drag yet: the title bars that do so come with the windows.
bool dragging;
gui_rect outline;
} // namespace

void gui_drag_clear_outline()
{
    if (dragging)
        gui_fb_mark_dirty(outline);
}

void gui_drag_draw_outline()
{
    if (dragging)
        gui_fb_draw_outline(outline);
}
