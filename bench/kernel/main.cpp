// The benchmark build's program, in place of the main loop: it brings up the
// desktop as the main loop does, then counts the guest instructions of the
// system's own operations, each beside its floors and with the bytes it
// brings to the display, writes one line for each on the debug port and
// ends the emulator. bench/kernel.py runs it, on the 8-bit display and on a
// 32-bit one.
#include "apps/apps.h"
#include "bench/kernel/bench.h"
#include "data/images.h"
#include "gui/drag.h"
#include "gui/fb.h"
#include "gui/main.h"
#include "gui/pointer.h"
#include "gui/status.h"
#include "gui/surface.h"
#include "gui/wm.h"
#include "kernel/core.h"
#include "kernel/debug.h"
#include "kernel/display/display.h"
#include "lib/cpu.h"
#include "lib/printf.h"
#include "lib/rand.h"
#include "lib/string.h"

namespace {

constexpr uint16_t EXIT_PORT = 0xF4; // QEMU's debug-exit device
constexpr int BACK_BUFFER = sizeof gui_fb_pixels;

uint32_t empty_work;
uint8_t floor_source[BACK_BUFFER];
uint8_t floor_target[BACK_BUFFER];

// Never inlined: every count, the empty one too, takes the same way in.
[[gnu::noinline]] uint32_t raw_count(void (*work)())
{
    cpu_interrupts_masked masked;
    bench_uncounted = 0;
    uint64_t start = bench_counter_read();
    work();
    uint64_t end = bench_counter_read();
    return static_cast<uint32_t>(end - start) - bench_uncounted;
}

// --- Primitives, on surfaces of their own ----------------------------------

const char text[] = "The quick brown fox jumps over the lazy dog; "
                    "PACK MY BOX WITH FIVE DOZEN LIQUOR JUGS 01234";
static_assert(sizeof text - 1 == 90);
uint8_t line_pixels[720 * 16];
gui_surface line_surface = {{720, 16}, 720, line_pixels};
uint8_t scratch_pixels[256 * 64];
gui_surface scratch = {{256, 64}, 256, scratch_pixels};

void bench_primitives()
{
    bench_report("pattern fill of the 736x576 desktop, 32x32 pattern",
                 bench_count([] {
                     gui_surface_draw_pattern_abs(&gui_fb_surface, {0, 0, 736, 576},
                                                  &bitmap_pattern_2, 3, 1);
                 }),
                 bench_fill_floor(736 * 576), "rep stosd of its bytes", 150);
    bench_report("plain fill of the 736x576 desktop",
                 bench_count([] { gui_wm_render_wallpaper(gui_wm_container); }),
                 bench_fill_floor(736 * 576), "rep stosd of its bytes", 150);
    bench_report("flush of the whole screen",
                 bench_count([] {
                     gui_fb_mark_dirty({0, 0, GUI_SCREEN_WIDTH, GUI_SCREEN_HEIGHT});
                     gui_fb_flush();
                 }),
                 bench_copy_floor(GUI_SCREEN_WIDTH * GUI_SCREEN_HEIGHT), "rep movsd of its bytes",
                 150);
    if (!bench_on_direct_display)
        bench_direct_flush();
    auto draw_line = [] { gui_surface_draw_str(&line_surface, 0, 0, &fonts[0], text, 0, 7); };
    draw_line(); // its colours' glyph table, built once and kept while it is in use
    bench_report("a 90-character line of the 8x16 font, warm: its colours' table built",
                 bench_count(draw_line), bench_fill_floor(720 * 16),
                 "rep stosd of its 720x16 cells");

    struct path {
        const char *name;
        void (*work)();
    };
    static const path paths[] = {
        {"gui_surface_draw_rect", [] { gui_surface_draw_rect(&scratch, bench_shape, 5); }},
        {"gui_surface_copy", [] { gui_surface_copy(&scratch, 0, 0, &gui_fb_surface, bench_shape); }},
        {"gui_surface_draw_pattern_abs",
         [] { gui_surface_draw_pattern_abs(&scratch, bench_shape, &bitmap_pattern_2, 3, 1); }},
    };
    for (const path &p : paths)
        bench_cost(p.name, p.work);
    // Text: the part per character.
    static const char *const strings[2] = {"a", text};
    static int which;
    int32_t c[2];
    for (which = 0; which < 2; which++)
        c[which] = static_cast<int32_t>(bench_count(
            [] { gui_surface_draw_str(&line_surface, 0, 0, &fonts[0], strings[which], 0, 7); }));
    int32_t per_char = (c[1] - c[0]) * 100 / 89;
    bench_report_cost("gui_surface_draw_str, 8x16 font", c[0] * 100 - per_char, 0, per_char,
                      "character (floor: 32)");
    gui_wm_render_wallpaper(gui_wm_container);
}

// A line in colours the font has not been drawn in, which builds their
// table first; then the line as it was, for the surfaces' pixels.
void bench_cold_text()
{
    bench_report("a 90-character line of the 8x16 font, cold: in colours not drawn before",
                 bench_count([] {
                     gui_surface_draw_str(&line_surface, 0, 0, &fonts[0], text, 250, 251);
                 }),
                 bench_fill_floor(720 * 16), "rep stosd of its 720x16 cells");
    gui_surface_draw_str(&line_surface, 0, 0, &fonts[0], text, 0, 7);
}

// --- Windows --------------------------------------------------------------

gui_app *app;

// Opens every application in turn on the empty desktop, its first start:
// its window drawn whole and copied to the back buffer.
void bench_openings()
{
    for (uint32_t i = 0; i < gui_apps_count; i++) {
        bench_close_all();
        gui_fb_flush();
        app = gui_apps[i];
        bench_step([] { gui_run_app(app); });
        gui_window *w = gui_wm_top_window();
        char what[64];
        snprintf(what, sizeof what, "opening %s, %dx%d", w->title, w->rect.width,
                 w->rect.height);
        bench_report_operation(
            what, bench_fill_floor(bench_area(w->rect)) + bench_copy_floor(bench_area(w->rect)),
            "rep stosd + rep movsd of its area");
    }
    bench_close_all();
}

// The area a window's frame widgets take, which a change of its active state
// draws again: the title bar and the close button, on the screen.
int frame_bytes(const gui_window *w)
{
    gui_rect title = {w->rect.x, w->rect.y, w->rect.width - 23, 24};
    gui_rect close = {w->rect.x + w->rect.width - 24, w->rect.y, 24, 24};
    return bench_repaint_bytes(title, w) + bench_repaint_bytes(close, w);
}

gui_window *dragged;
int drag_dx, drag_dy;

void bench_stack()
{
    // Ten windows, centred, each over the ones before: the last two, the
    // Calendar and Keys, are those without anything of their own to redraw
    // when they become active or stop being active.
    static gui_app *const apps[] = {&app_about,  &app_clock,  &app_calc,   &app_fonts,
                                    &app_colors, &app_sounds, &app_snake, &app_patterns,
                                    &app_calendar, &app_keys};
    for (gui_app *a : apps)
        gui_run_app(a);
    gui_fb_flush();

    // Each raise brings the second window up over the first, which loses its
    // active frame: the raised window whole, the other's frame recomposed.
    // The first raise, of the Calendar, uncounted: the second comes back to
    // the same stack.
    gui_wm_raise_window(gui_wm_windows[1]);
    gui_fb_flush();
    gui_window *raised = gui_wm_windows[1], *lowered = gui_wm_windows[0];
    bench_step([] { gui_wm_raise_window(gui_wm_windows[1]); });
    char what[80];
    snprintf(what, sizeof what, "raising %s (%dx%d) from under %s", raised->title,
             raised->rect.width, raised->rect.height, lowered->title);
    // Both frames change colour in their windows' own pixels too.
    int frames = (raised->rect.width + lowered->rect.width) * 24;
    bench_report_operation(
        what, bench_copy_floor(bench_area(raised->rect) + frame_bytes(lowered) + frames),
        "rep movsd of the bytes it repaints, frames too", 150);

    // A drag of the top window's title bar, by (40, 30): one step of the
    // outline, which the flush erases (the dirty rectangle round its old
    // place and the pointer's) and draws anew; then the end, which repaints
    // both places from the background up.
    dragged = gui_wm_top_window();
    gui_rect home = dragged->rect;
    int x = home.x + 50, y = home.y + 10;
    gui_pointer_move(x, y);
    gui_drag_start(dragged, bench_event(KRN_EVENT_POINTER_DOWN, x, y));
    gui_pointer_move(x + 20, y + 15);
    gui_drag_move(bench_event(KRN_EVENT_POINTER_MOVE, x + 20, y + 15));
    gui_fb_flush(); // the first outline
    drag_dx = x + 40;
    drag_dy = y + 30;
    bench_step([] {
        gui_pointer_move(drag_dx, drag_dy);
        gui_drag_move(bench_event(KRN_EVENT_POINTER_MOVE, drag_dx, drag_dy));
    });
    bench_report_operation("one drag step of the top window's outline",
                           bench_fill_floor(2 * (home.width + home.height)),
                           "rep stosd of the outline");
    gui_rect away = gui_rect_translate(home, 40, 30);
    int end_bytes = bench_repaint_bytes(home, nullptr);
    dragged->rect = away;
    end_bytes += bench_repaint_bytes(away, nullptr);
    dragged->rect = home;
    bench_step([] { gui_drag_end(); });
    bench_report_operation("ending a drag of that window by (40, 30), ten windows",
                           bench_copy_floor(end_bytes), "rep movsd of the bytes repainted", 150);

    // The top window closed: the background and the nine others repainted
    // where it was.
    gui_window *closed = gui_wm_top_window();
    gui_rect place = closed->rect;
    // Counted as the stack will be without it; the window below it becomes
    // active, and its frame is drawn again.
    closed->rect = {0, 0, 0, 0};
    int close_bytes = bench_repaint_bytes(place, nullptr) + frame_bytes(gui_wm_windows[1]);
    closed->rect = place;
    bench_step([] { gui_wm_remove_window(gui_wm_top_window()); });
    bench_report_operation("closing the top window over nine others", bench_copy_floor(close_bytes),
                           "rep movsd of the bytes repainted", 150);
    bench_close_all();
    gui_fb_flush();
}

// --- The pointer ------------------------------------------------------------

constexpr int MOVES = 1000;
krn_event moves[MOVES];

// A burst of moves out along a diagonal and back, then one flush: each move
// pushed and popped on its own, as when every interrupt lands while the
// loop dispatches, then what the loop does for a move no window holds.
void bench_pointer()
{
    for (int i = 0; i < MOVES; i++) {
        int step = i < MOVES / 2 ? i + 1 : MOVES - 1 - i;
        moves[i] = bench_event(KRN_EVENT_POINTER_MOVE, 200 + step * 4 / 5, 150 + step * 14 / 25);
    }
    gui_pointer_move(200, 150);
    gui_fb_flush();
    // The ticks queued meanwhile go first, and no more come in: each move
    // must find the queue empty, as it would from an idle loop.
    cpu_interrupts_masked masked;
    krn_event queued;
    while (krn_event_pop(&queued) == 0) {
    }
    bench_step([] {
        krn_event e;
        for (krn_event move : moves) {
            krn_event_push(move.type, move.data);
            krn_event_pop(&e);
            gui_pointer_move(e.data & 0xFFFF, e.data >> 16);
        }
    });
    bench_report_operation("1,000 pointer moves through the queue, one flush", 0,
                           "nothing drawn into the back buffer");
}

// --- Calendar -----------------------------------------------------------------

gui_window *calendar;

void click(gui_window *w, gui_rect r)
{
    int x = w->rect.x + r.x + r.width / 2, y = w->rect.y + r.y + r.height / 2;
    gui_window_on_pointer_down(w, bench_event(KRN_EVENT_POINTER_DOWN, x, y));
    gui_window_on_pointer_up(w, bench_event(KRN_EVENT_POINTER_UP, x, y));
}

// A click on an arrow draws the 42 day cells and the heading afresh, each
// recomposed into the back buffer; forth and back, so that the month never
// reaches an end of the range.
void bench_calendar()
{
    constexpr gui_rect HEADING = {33, 23, 166, 34};
    constexpr gui_rect NEXT_INSIDE = {199, 24, 32, 32};
    gui_run_app(&app_calendar);
    calendar = gui_wm_top_window();
    gui_fb_flush();
    int bytes = 2 * bench_area(NEXT_INSIDE) + bench_area(HEADING) + 42 * 32 * 32;
    bench_step([] { click(calendar, {199, 24, 32, 32}); });
    bench_step([] { click(calendar, {1, 24, 32, 32}); });
    bench_report_operation("Calendar: two month steps, 42 day cells and the heading each",
                           bench_copy_floor(2 * bytes), "rep movsd of the bytes repainted");
    bench_close_all();
}

} // namespace

gui_rect bench_shape;

void bench_cost(const char *path, void (*work)())
{
    // Each path at three shapes: w x h = 4 x 1, 4 x 64 and 256 x 64, which
    // give the parts per call, per row and per byte.
    static const gui_rect shapes[3] = {{0, 0, 4, 1}, {0, 0, 4, 64}, {0, 0, 256, 64}};
    int32_t c[3];
    for (int i = 0; i < 3; i++) {
        bench_shape = shapes[i];
        c[i] = static_cast<int32_t>(bench_count(work));
    }
    int32_t per_byte = (c[2] - c[1]) * 100 / (252 * 64);
    int32_t per_row = ((c[1] - c[0]) * 100 - per_byte * 4 * 63) / 63;
    int32_t per_call = c[0] * 100 - per_row - per_byte * 4;
    bench_report_cost(path, per_call, per_row, per_byte);
}

uint32_t bench_count(void (*work)())
{
    return raw_count(work) - empty_work;
}

uint32_t bench_fill_floor(int bytes)
{
    static int left;
    uint32_t total = 0;
    for (left = bytes; left > 0; left -= BACK_BUFFER)
        total += bench_count([] {
            bench_fill_dwords(floor_target, 0x07070707, ((left < BACK_BUFFER ? left : BACK_BUFFER) + 3) / 4);
        });
    return total;
}

uint32_t bench_copy_floor(int bytes)
{
    static int left;
    uint32_t total = 0;
    for (left = bytes; left > 0; left -= BACK_BUFFER)
        total += bench_count([] {
            bench_copy_dwords(floor_target, floor_source,
                              ((left < BACK_BUFFER ? left : BACK_BUFFER) + 3) / 4);
        });
    return total;
}

namespace {

uint32_t hash(uint32_t h, const uint8_t *bytes, int n)
{
    for (int i = 0; i < n; i++)
        h = (h ^ bytes[i]) * 16777619u;
    return h;
}

// What the pixels are after each operation: the back buffer, the display
// surface the pointer is painted on and the primitives' own surfaces, and
// on the 32-bit display its memory too. The counts may change with the
// code; these must not, which shows that an optimisation changed no pixel.
void report_pixels(const char *what)
{
    uint32_t h = hash(2166136261u, gui_fb_pixels, sizeof gui_fb_pixels);
    for (int y = 0; y < GUI_SCREEN_HEIGHT; y++)
        h = hash(h, gui_fb_vram_surface->pixels + y * gui_fb_vram_surface->stride,
                 GUI_SCREEN_WIDTH);
    h = hash(h, line_pixels, sizeof line_pixels);
    h = hash(h, scratch_pixels, sizeof scratch_pixels);
    if (bench_on_direct_display)
        for (uint32_t y = 0; y < GUI_SCREEN_HEIGHT; y++)
            h = hash(h, reinterpret_cast<const uint8_t *>(uintptr_t{krn_display.framebuffer}) +
                            y * krn_display.pitch,
                     GUI_SCREEN_WIDTH * 4);
    krn_debug_printf("Pixels: %s|%08x\n", what, h);
}

// The operation whose steps are being counted, and the one before it.
struct operation_figures {
    uint32_t work, flush;
    bench_bytes bytes;
} operation, last_operation;

// Whether the kernel's command line holds the word.
bool has_word(const char *word)
{
    const krn_mboot_info *info = krn_core_mboot_info;
    if (!(info->flags & KRN_MBOOT_FLAG_CMDLINE) || info->cmdline == 0)
        return false;
    const char *line = reinterpret_cast<const char *>(uintptr_t{info->cmdline});
    size_t length = strlen(word);
    for (const char *at = line; *at; at++) {
        size_t i = 0;
        while (i < length && at[i] == word[i])
            i++;
        if (i == length && (at == line || at[-1] == ' ') && (at[i] == ' ' || at[i] == 0))
            return true;
    }
    return false;
}

} // namespace

void bench_report(const char *what, uint32_t work, uint32_t floor, const char *floor_name,
                  int goal_percent)
{
    krn_debug_printf("Bench: %s|%u|%u|%s|%d\n", what, work, floor, floor_name, goal_percent);
    report_pixels(what);
}

void bench_step(void (*work)())
{
    bench_watch_begin();
    operation.work += bench_count(work);
    operation.flush += bench_count(gui_fb_flush);
    bench_bytes bytes = bench_watch_end();
    operation.bytes.dirty += bytes.dirty;
    operation.bytes.written += bytes.written;
    operation.bytes.changed += bytes.changed;
}

void bench_report_operation(const char *what, uint32_t floor, const char *floor_name,
                            int goal_percent, int flush_goal_percent)
{
    const bench_bytes &b = operation.bytes;
    krn_debug_printf("Operation: %s|%u|%u|%u|%s|%d|%d|%u|%u|%u|%u|%u\n", what, operation.work,
                     operation.flush, floor, floor_name, goal_percent, flush_goal_percent,
                     b.dirty, bench_copy_floor(static_cast<int>(b.dirty)), b.changed,
                     bench_copy_floor(static_cast<int>(b.changed)), b.written);
    report_pixels(what);
    last_operation = operation;
    operation = {};
}

void bench_report_operation_again(const char *what, uint32_t floor, const char *floor_name)
{
    operation = last_operation;
    bench_report_operation(what, floor, floor_name);
}

void bench_report_cost(const char *path, int32_t per_call, int32_t per_row, int32_t per_unit,
                       const char *unit)
{
    krn_debug_printf("Cost: %s|%d|%d|%d|%s\n", path, per_call, per_row, per_unit, unit);
    report_pixels(path);
}

int bench_area(gui_rect r)
{
    return gui_rect_is_empty(r) ? 0 : r.width * r.height;
}

int bench_repaint_bytes(gui_rect r, const gui_window *from)
{
    int bytes = 0, i = 0;
    if (from) {
        while (i < GUI_WM_MAX_WINDOWS && gui_wm_windows[i] != from)
            i++;
    } else {
        bytes = bench_area(r);
        i = GUI_WM_MAX_WINDOWS - 1;
    }
    for (; i >= 0; i--)
        if (gui_wm_windows[i])
            bytes += bench_area(gui_rect_clip(r, gui_wm_windows[i]->rect));
    return bytes;
}

krn_event bench_event(krn_event_type type, int x, int y)
{
    return {type, static_cast<uint32_t>(y) << 16 | static_cast<uint16_t>(x)};
}

void bench_close_all()
{
    while (gui_window *w = gui_wm_top_window())
        gui_wm_remove_window(w);
}

bool bench_on_direct_display;

void gui_main()
{
    bench_on_direct_display = has_word("display=32");
    bool watch = !has_word("watch=off");
    if (!bench_memory_init()) {
        outb(0, EXIT_PORT); // the harness shows the log, which says why
        halt();
    }
    if (bench_on_direct_display)
        bench_use_direct_display(GUI_SCREEN_WIDTH, GUI_SCREEN_HEIGHT, 32);
    gui_fb_init();
    gui_pointer_init();
    gui_wm_init();
    gui_fb_flush();
    krn_debug_status_cb = gui_status_set_alert;
    // The same numbers every run: the games draw from the generator.
    rand_seed = 1;
    empty_work = raw_count([] {});
    if (watch)
        bench_watch_install();

    krn_debug_printf("Bench: start\n");
    bench_primitives();
    bench_openings();
    bench_stack();
    bench_pointer();
    bench_calendar();
    bench_snake();
    bench_mines();
    bench_tetris();
    bench_mahjong();
    bench_freecell();
    bench_cold_text();
    bench_input();
    krn_debug_printf("Bench: done\n");
    outb(0, EXIT_PORT);
    halt();
}
