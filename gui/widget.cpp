// The one entry for drawing a widget.
#include "gui/widget.h"

void gui_widget_draw(gui_widget *w)
{
    if (!w->hidden && w->draw)
        w->draw(w);
}

int gui_widget_select(gui_widget **selected, gui_widget *w)
{
    // Stored before either draw, so a draw function that looks at *selected finds the new choice
    // both times.
    gui_widget *previous = *selected;
    *selected = w;
    if (w == previous)
        return 0;
    if (previous)
        gui_widget_draw(previous);
    gui_widget_draw(w);
    return 1;
}
