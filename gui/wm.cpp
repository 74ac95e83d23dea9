// The window manager. Every change of a window reaches the back buffer by
// repainting its screen rectangle from the window upwards in stacking order,
// or from the background up when the stack itself changed. There is no
// clipping list: higher windows simply overwrite lower ones.
#include "gui/wm.h"

#include "apps/apps.h"
#include "gui/fb.h"
#include "gui/status.h"

gui_window *gui_wm_windows[GUI_WM_MAX_WINDOWS];
gui_window *gui_wm_panel_window;
gui_window *gui_wm_status_window;
gui_rect gui_wm_container;
gui_color gui_wm_desktop_color;
gui_color gui_wm_desktop_alt_color;
const gui_bitmap *gui_wm_bg_pattern;

namespace {

constexpr int DESKTOP_WIDTH = 736, DESKTOP_HEIGHT = 576;

// The window being raised: the whole of it is composed at the end, so the
// redraws of its frame on the way need not reach the back buffer first.
gui_window *raising;

int index_of(const gui_window *w)
{
    for (int i = 0; i < GUI_WM_MAX_WINDOWS; i++)
        if (gui_wm_windows[i] == w)
            return i;
    return -1;
}

// The window's active flag is 0 or 1; this sets it to 1 and says so.
void activate(gui_window *w)
{
    w->active = 1;
    gui_status_set(""); // a message belongs to the window that was active
    gui_window_on_active_change(w);
}

void deactivate(gui_window *w)
{
    w->active = 0;
    gui_window_on_active_change(w);
}

} // namespace

void gui_wm_init()
{
    gui_wm_desktop_color = 3;
    gui_wm_desktop_alt_color = 1;
    gui_wm_container.width = DESKTOP_WIDTH;
    gui_wm_container.height = DESKTOP_HEIGHT;
    gui_wm_render_wallpaper(gui_wm_container);
    gui_status_init();
    gui_run_app(&app_panel);
}

int gui_wm_add_window(gui_window *w)
{
    for (int i = 0; i < GUI_WM_MAX_WINDOWS; i++) {
        if (gui_wm_windows[i] == w) {
            gui_wm_raise_window(w);
            return 0;
        }
        if (!gui_wm_windows[i]) {
            gui_wm_windows[i] = w;
            w->visible = 1;
            gui_wm_raise_window(w);
            return 1;
        }
    }
    gui_status_set("Error: Too many windows");
    return 0;
}

void gui_wm_remove_window(gui_window *w)
{
    int i = index_of(w);
    if (i >= 0) {
        w->visible = 0;
        gui_wm_windows[i] = nullptr;
        if (w->active)
            deactivate(w);
        for (; i < GUI_WM_MAX_WINDOWS - 1; i++)
            gui_wm_windows[i] = gui_wm_windows[i + 1];
        gui_wm_windows[GUI_WM_MAX_WINDOWS - 1] = nullptr;
    }
    gui_window *top = gui_wm_windows[0];
    if (top && top->active != 1)
        activate(top);
    else if (!top)
        gui_status_set("");
    gui_wm_render_desktop_region(w->rect, nullptr);
}

void gui_wm_raise_window(gui_window *w)
{
    int i = index_of(w);
    if (i < 0)
        return;
    // The windows above it move down one place and lose the active state.
    for (; i > 0; i--) {
        gui_wm_windows[i] = gui_wm_windows[i - 1];
        if (gui_wm_windows[i]->active)
            deactivate(gui_wm_windows[i]);
    }
    gui_wm_windows[0] = w;
    if (w->active != 1) {
        raising = w;
        activate(w);
        raising = nullptr;
    }
    gui_wm_render_desktop_region(w->rect, w);
}

gui_window *gui_wm_top_window()
{
    return gui_wm_windows[0];
}

gui_window *gui_wm_find_window(int x, int y)
{
    x = static_cast<uint16_t>(x);
    y = static_cast<uint16_t>(y);
    if (gui_wm_panel_window && gui_rect_contains_point(gui_wm_panel_window->rect, x, y))
        return gui_wm_panel_window;
    for (int i = 0; i < GUI_WM_MAX_WINDOWS && gui_wm_windows[i]; i++)
        if (gui_rect_contains_point(gui_wm_windows[i]->rect, x, y))
            return gui_wm_windows[i];
    return nullptr;
}

void gui_wm_on_tick()
{
    for (int i = 0; i < GUI_WM_MAX_WINDOWS && gui_wm_windows[i]; i++)
        if (gui_wm_windows[i]->on_tick)
            gui_wm_windows[i]->on_tick(gui_wm_windows[i]);
}

void gui_wm_toggle_window_active(gui_window *w, int active)
{
    if (w->active == active)
        return;
    w->active = active;
    if (active)
        gui_status_set("");
    gui_window_on_active_change(w);
}

void gui_wm_set_panel_window(gui_window *w)
{
    gui_wm_panel_window = w;
    if (w->visible)
        gui_wm_render_window_region(w, gui_window_area(w));
}

void gui_wm_set_status_window(gui_window *w)
{
    gui_wm_status_window = w;
    if (w->visible)
        gui_wm_render_window_region(w, gui_window_area(w));
}

void gui_wm_render_window_region(gui_window *w, gui_rect r)
{
    if (!w->visible || w == raising)
        return;
    gui_rect on_screen = gui_rect_translate(r, w->rect.x, w->rect.y);
    if (w == gui_wm_panel_window || w == gui_wm_status_window)
        gui_wm_render_window_surface(w, on_screen);
    else
        gui_wm_render_desktop_region(on_screen, w);
}

void gui_wm_render_desktop_region(gui_rect r, gui_window *w)
{
    int lowest;
    if (w) {
        lowest = index_of(w);
        if (lowest < 0)
            return;
    } else {
        gui_wm_render_wallpaper(r);
        lowest = 0;
        while (lowest + 1 < GUI_WM_MAX_WINDOWS && gui_wm_windows[lowest + 1])
            lowest++;
        if (!gui_wm_windows[0])
            return;
    }
    for (int i = lowest; i >= 0; i--)
        gui_wm_render_window_surface(gui_wm_windows[i], r);
}

void gui_wm_render_window_surface(gui_window *w, gui_rect r)
{
    gui_rect clipped = gui_rect_clip(r, w->rect);
    if (gui_rect_is_empty(clipped))
        return;
    gui_fb_draw_start();
    gui_fb_draw_surface(clipped.x, clipped.y, w->surface,
                        gui_rect_translate_back(clipped, w->rect.x, w->rect.y));
    gui_fb_draw_end();
}

void gui_wm_render_wallpaper(gui_rect r)
{
    gui_fb_draw_start();
    if (gui_wm_bg_pattern)
        gui_fb_draw_pattern(r, gui_wm_bg_pattern, gui_wm_desktop_color, gui_wm_desktop_alt_color);
    else
        gui_fb_draw_rect(r, gui_wm_desktop_color);
    gui_fb_draw_end();
}
