// The one entry for drawing a widget.
#include "gui/widget.h"

void gui_widget_draw(gui_widget *w)
{
    if (!w->hidden && w->draw)
        w->draw(w);
}
