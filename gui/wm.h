// The window manager: the stack of open windows, activation, hit testing,
// ticks, and the composition of the screen from the desktop background up.
#pragma once

#include "gui/window.h"

constexpr int GUI_WM_MAX_WINDOWS = 10;

extern gui_window *gui_wm_windows[GUI_WM_MAX_WINDOWS]; // index 0 is the top window
extern gui_window *gui_wm_panel_window;  // the launcher, outside the stack
extern gui_window *gui_wm_status_window; // the status bar, outside the stack
extern gui_rect gui_wm_container;        // the desktop area {0, 0, 736, 576}
extern gui_color gui_wm_desktop_color;
extern gui_color gui_wm_desktop_alt_color;
extern const gui_bitmap *gui_wm_bg_pattern; // null: a plain desktop

// Paints the background, starts the status bar and the launcher.
void gui_wm_init();

// 1 when the window was opened, 0 when it was open already (and is raised)
// or when ten are open ("Error: Too many windows").
int gui_wm_add_window(gui_window *w);
void gui_wm_remove_window(gui_window *w);
void gui_wm_raise_window(gui_window *w);
gui_window *gui_wm_top_window();
// The panel, else the topmost window at the point; never the status bar.
gui_window *gui_wm_find_window(int x, int y);
void gui_wm_on_tick();
void gui_wm_toggle_window_active(gui_window *w, int active);
void gui_wm_set_panel_window(gui_window *w);
void gui_wm_set_status_window(gui_window *w);

// Every drawing change of a window reaches the screen through here; r is
// window-local.
void gui_wm_render_window_region(gui_window *w, gui_rect r);
// Repaints the screen rectangle r: with w null the background and the whole
// stack, else w and the windows above it.
void gui_wm_render_desktop_region(gui_rect r, gui_window *w);
void gui_wm_render_window_surface(gui_window *w, gui_rect r);
void gui_wm_render_wallpaper(gui_rect r);
