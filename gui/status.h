// The status bar: one line of text along the bottom of the desktop area.
#pragma once

void gui_status_init();
// Shows a message in black; the empty text clears the line. At most 90
// characters show.
void gui_status_set(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Shows an alert in red and puts it on the display at once: the caller may
// be about to stop the machine.
void gui_status_set_alert(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
