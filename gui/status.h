// The status bar: one line of text along the bottom of the desktop area.
#pragma once

struct gui_window;

void gui_status_init();
// Shows a message in black; the empty text clears the line. At most 90
// characters show.
void gui_status_set(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// The same for an application's window, only while it is shown and active:
// the line belongs to the active window, so one that did not open (the
// stack was full) or lies under another leaves it as it is.
void gui_status_set_for(const gui_window *w, const char *fmt, ...)
    __attribute__((format(printf, 2, 3)));
// Shows an alert in red and puts it on the display at once: the caller may
// be about to stop the machine.
void gui_status_set_alert(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
