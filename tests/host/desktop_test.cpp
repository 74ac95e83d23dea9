// The window system as a user meets it, against a memory-backed display:
// routing of pointer events to widgets, the window stack and activation,
// composition order, the status bar, dragging, the main loop and the
// launcher's pages.
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "apps/apps.h"
#include "data/images.h"
#include "gui/button.h"
#include "gui/drag.h"
#include "gui/fb.h"
#include "gui/grid.h"
#include "gui/main.h"
#include "gui/pointer.h"
#include "gui/status.h"
#include "gui/wm.h"
#include "kernel/display/display.h"
#include "kernel/mboot.h"
#include "tests/host/fake_cpu.h"
#include "tests/host/glyph_reader.h"
#include "tests/host/rect_compare.h"

namespace {

// Static, so that its address fits the boot information's 32 bits.
uint8_t display_pixels[800 * 600];

krn_event event_at(krn_event_type type, int x, int y)
{
    return {type, static_cast<uint32_t>(y) << 16 | static_cast<uint16_t>(x)};
}

// A framed application window with room for a few widgets of its own.
struct test_window {
    std::vector<uint8_t> pixels;
    gui_surface surface;
    gui_window window = {};
    gui_widget title_bar = {}, close_button = {};
    gui_widget *widgets[8];
    std::vector<std::string> log; // what its callbacks saw

    test_window(int width, int height, const char *title, gui_color bg = 7)
        : pixels(width * height), surface{}
    {
        gui_window_init(&window, &surface, pixels.data(), {width, height}, title, bg, widgets, 8,
                        &title_bar, &close_button);
    }

    uint8_t at(int x, int y) const { return pixels[y * surface.stride + x]; }
};

// Widgets that write down what reached them.
std::vector<std::string> *widget_log;

void note(const char *what, gui_widget *w, int x, int y)
{
    widget_log->push_back(std::string(what) + " " + w->label + " " + std::to_string(x) + "," +
                          std::to_string(y));
}

void log_down(gui_widget *w, krn_event, int x, int y) { note("down", w, x, y); }
void log_up(gui_widget *w, krn_event, int x, int y) { note("up", w, x, y); }
void log_out(gui_widget *w, krn_event, int x, int y) { note("out", w, x, y); }
void log_move(gui_widget *w, krn_event, int x, int y) { note("move", w, x, y); }
void log_alt(gui_widget *w, krn_event, int x, int y) { note("alt", w, x, y); }

gui_widget logging_widget(const char *name, gui_rect rect)
{
    gui_widget w = {};
    w.rect = rect;
    w.label = name;
    w.on_pointer_down = log_down;
    w.on_pointer_up = log_up;
    w.on_pointer_out = log_out;
    w.on_pointer_move = log_move;
    w.on_pointer_alt = log_alt;
    return w;
}

struct loop_stopped {};

class Desktop : public ::testing::Test {
protected:
    krn_mboot_info info = {};

    void SetUp() override
    {
        reset_machine();
        info.flags = KRN_MBOOT_FLAG_FRAMEBUFFER;
        info.framebuffer_addr = reinterpret_cast<uintptr_t>(display_pixels);
        info.framebuffer_pitch = info.framebuffer_width = 800;
        info.framebuffer_height = 600;
        info.framebuffer_bpp = 8;
        krn_core_mboot_info = &info;
        krn_display_init();
        // The windows of the last test are gone; every test ends with the
        // pointer released, so nothing else points at them.
        memset(gui_wm_windows, 0, sizeof gui_wm_windows);
        krn_event dropped;
        while (krn_event_pop(&dropped) == 0) {
        }
        // The loop's own start-up, up to its first idle halt.
        run_loop({});
    }

    // Queues the events and runs the main loop until it has handled them all
    // and halts for want of more.
    static void run_loop(std::vector<krn_event> events)
    {
        for (krn_event e : events)
            krn_event_push(e.type, e.data);
        machine.on_hlt = [] { throw loop_stopped(); };
        EXPECT_THROW(gui_main(), loop_stopped);
        machine.on_hlt = nullptr;
    }

    static uint8_t shown(int x, int y) { return display_pixels[y * 800 + x]; }

    // The status line as text, read back from the screen through the font.
    static std::string status_text(gui_color ink = 0)
    {
        gui_surface display = {{800, 600}, 800, display_pixels};
        return text_at(&display, 8, 580, &fonts[0], 90, ink, 7, true);
    }
};

TEST_F(Desktop, FrameIsCentredWithTitleBarAndCloseButton)
{
    test_window t(325, 222, "Test", 2);
    // The surface lies over the application's pixels, row after row.
    EXPECT_EQ(t.window.surface, &t.surface);
    EXPECT_EQ(t.surface.pixels, t.pixels.data());
    EXPECT_EQ(t.surface.stride, 325);
    EXPECT_EQ(t.surface.size.width, 325);
    EXPECT_EQ(t.surface.size.height, 222);
    EXPECT_STREQ(t.window.title, "Test");
    EXPECT_EQ(t.window.widgets, t.widgets);
    EXPECT_EQ(t.window.widget_capacity, 8u);
    EXPECT_EQ(t.window.rect, (gui_rect{205, 177, 325, 222}));
    EXPECT_EQ(t.window.widget_count, 2u);
    EXPECT_EQ(t.title_bar.rect, (gui_rect{0, 0, 302, 24}));
    EXPECT_EQ(t.close_button.rect, (gui_rect{301, 0, 24, 24}));
    EXPECT_EQ(t.at(0, 100), 0);   // outline
    EXPECT_EQ(t.at(1, 24), 2);    // client area
    EXPECT_EQ(t.at(323, 220), 2);
    EXPECT_EQ(t.at(324, 221), 0);
    EXPECT_EQ(t.at(5, 5), 7);     // inactive title bar
    EXPECT_EQ(t.at(312, 5), 7);   // inactive close button
    EXPECT_EQ(t.at(312, 12), 0);  // its bar
}

TEST_F(Desktop, PointerRoutingToWidgets)
{
    std::vector<std::string> log;
    widget_log = &log;
    test_window t(200, 100, "Routing");
    gui_widget a = logging_widget("a", {10, 30, 20, 20});
    gui_widget b = logging_widget("b", {20, 30, 20, 20}); // overlaps a: a wins
    gui_widget c = logging_widget("c", {50, 30, 20, 20});
    c.press_on_enter = 1;
    gui_widget d = logging_widget("d", {80, 30, 20, 20});
    d.press_on_enter = 1;
    gui_widget k = logging_widget("k", {10, 60, 20, 20});
    k.keep_pointer = 1;
    for (gui_widget *w : {&a, &b, &c, &d, &k})
        gui_window_add_widget(&t.window, w);
    int ox = t.window.rect.x, oy = t.window.rect.y;
    auto at = [&](krn_event_type type, int x, int y) { return event_at(type, ox + x, oy + y); };

    struct step {
        krn_event_type type;
        int x, y;
        std::vector<std::string> seen;
    } steps[] = {
        {KRN_EVENT_POINTER_DOWN, 25, 35, {"down a 25,35"}},
        {KRN_EVENT_POINTER_MOVE, 26, 36, {"move a 26,36"}},
        {KRN_EVENT_POINTER_MOVE, 45, 36, {"out a 45,36"}}, // left a: released
        {KRN_EVENT_POINTER_MOVE, 25, 36, {}},              // back over a: nothing
        {KRN_EVENT_POINTER_UP, 25, 36, {}},                // and no action
        {KRN_EVENT_POINTER_DOWN, 5, 90, {}},               // on the client area
        {KRN_EVENT_POINTER_MOVE, 55, 35, {"down c 55,35"}},  // entering c presses it
        {KRN_EVENT_POINTER_MOVE, 85, 35, {"out c 85,35", "down d 85,35"}},
        {KRN_EVENT_POINTER_ALT, 25, 35, {}},               // ignored while d is pressed
        {KRN_EVENT_POINTER_UP, 150, 90, {"up d 150,90"}},  // the up goes to d
        {KRN_EVENT_POINTER_ALT, 25, 35, {"alt a 25,35"}},
        {KRN_EVENT_POINTER_DOWN, 15, 65, {"down k 15,65"}},
        {KRN_EVENT_POINTER_MOVE, -40, -70, {"move k -40,-70"}}, // far outside
        {KRN_EVENT_POINTER_UP, -40, -70, {"up k -40,-70"}},
    };
    for (const step &s : steps) {
        log.clear();
        krn_event e = at(s.type, s.x, s.y);
        if (s.type == KRN_EVENT_POINTER_DOWN)
            gui_window_on_pointer_down(&t.window, e);
        else if (s.type == KRN_EVENT_POINTER_MOVE)
            gui_window_on_pointer_move(&t.window, e);
        else if (s.type == KRN_EVENT_POINTER_UP)
            gui_window_on_pointer_up(&t.window, e);
        else
            gui_window_on_pointer_alt(&t.window, e);
        EXPECT_EQ(log, s.seen) << "event " << s.type << " at " << s.x << "," << s.y;
    }

    gui_widget extra = logging_widget("x", {0, 0, 1, 1});
    for (int i = 0; i < 1; i++)
        gui_window_add_widget(&t.window, &extra); // the eighth: still fits
    gui_widget one_too_many = logging_widget("y", {0, 0, 1, 1});
    EXPECT_EQ(gui_window_add_widget(&t.window, &one_too_many), -1);
    EXPECT_EQ(one_too_many.window, nullptr);
}

TEST_F(Desktop, ButtonsDrawTheirLook)
{
    test_window t(120, 80, "Buttons");
    gui_widget plain = {}, flat = {}, both = {};
    for (gui_widget *w : {&plain, &flat, &both})
        gui_button_init(w);
    plain.rect = {10, 30, 20, 20};
    flat.rect = {40, 30, 20, 20};
    flat.borderless = 1;
    both.rect = {70, 30, 40, 40};
    both.label = "X";
    both.icon = &sprite_flag;
    for (gui_widget *w : {&plain, &flat, &both})
        gui_window_add_widget(&t.window, w);
    EXPECT_EQ(t.at(10, 30), 0); // outline
    EXPECT_EQ(t.at(11, 31), 7);
    EXPECT_EQ(t.at(40, 30), 7); // borderless: filled to the edge
    // The icon wins over the label: the flag's pixels, no glyph of 'X'.
    int black = 0;
    for (int y = 31; y < 69; y++)
        for (int x = 71; x < 109; x++)
            black += t.at(x, y) == 0;
    int flag_pixels = 0;
    for (int i = 0; i < 10 * 1; i++)
        for (int j = 0; j < 8; j++)
            flag_pixels += (sprite_flag.data[i] & (0x80 >> j)) != 0;
    EXPECT_EQ(black, flag_pixels);

    t.window.pressed_widget = &plain;
    gui_widget_draw(&plain);
    EXPECT_EQ(t.at(11, 31), 8);
    plain.hidden = 1;
    t.window.pressed_widget = nullptr;
    gui_widget_draw(&plain); // hidden: not drawn
    EXPECT_EQ(t.at(11, 31), 8);
}

TEST_F(Desktop, StackRaisesActivatesAndLimitsToTen)
{
    test_window x(100, 60, "X"), y(100, 60, "Y"), z(100, 60, "Z");
    EXPECT_EQ(gui_wm_add_window(&z.window), 1);
    EXPECT_EQ(gui_wm_add_window(&y.window), 1);
    EXPECT_EQ(gui_wm_add_window(&x.window), 1);
    EXPECT_EQ(gui_wm_add_window(&x.window), 0); // already open: raised
    gui_wm_raise_window(&z.window);
    EXPECT_EQ(gui_wm_windows[0], &z.window);
    EXPECT_EQ(gui_wm_windows[1], &x.window);
    EXPECT_EQ(gui_wm_windows[2], &y.window);
    EXPECT_EQ(z.window.active + x.window.active + y.window.active, 1);
    EXPECT_EQ(z.at(5, 5), 14); // active title bar
    EXPECT_EQ(x.at(5, 5), 7);

    std::vector<std::unique_ptr<test_window>> more;
    for (int i = 0; i < 7; i++) {
        more.push_back(std::make_unique<test_window>(100, 40, "M"));
        gui_wm_add_window(&more.back()->window);
    }
    gui_status_set("before");
    test_window eleventh(100, 40, "11th");
    EXPECT_EQ(gui_wm_add_window(&eleventh.window), 0);
    EXPECT_EQ(eleventh.window.visible, 0);
    EXPECT_EQ(gui_wm_windows[0], &more.back()->window);
    gui_fb_flush();
    EXPECT_EQ(status_text(), "Error: Too many windows");

    // Closing the top activates the next one down.
    gui_wm_remove_window(&more.back()->window);
    EXPECT_EQ(gui_wm_windows[0], &more[5]->window);
    EXPECT_EQ(more[5]->window.active, 1);
    EXPECT_EQ(gui_wm_windows[9], nullptr);
    gui_fb_flush();
    EXPECT_EQ(status_text(), ""); // activation clears the line
}

TEST_F(Desktop, CompositionKeepsHigherWindowsOnTop)
{
    test_window low(200, 100, "Low", 2), high(100, 60, "High", 5);
    gui_wm_add_window(&low.window);
    gui_wm_add_window(&high.window);
    gui_fb_flush();
    int cx = high.window.rect.x + 50, cy = high.window.rect.y + 40;
    ASSERT_TRUE(gui_rect_contains_point(low.window.rect, cx, cy));
    EXPECT_EQ(shown(cx, cy), 5);

    // The covered window repaints its whole client area: the cover stays.
    gui_surface_draw_rect(&low.surface, {1, 24, 198, 75}, 9);
    gui_wm_render_window_region(&low.window, {0, 0, 200, 100});
    gui_fb_flush();
    EXPECT_EQ(shown(cx, cy), 5);
    EXPECT_EQ(shown(low.window.rect.x + 5, low.window.rect.y + 90), 9);

    // Closing the cover shows what was under it, and the background round it.
    gui_wm_remove_window(&high.window);
    gui_fb_flush();
    EXPECT_EQ(shown(cx, cy), 9);
    gui_wm_remove_window(&low.window);
    gui_fb_flush();
    EXPECT_EQ(shown(cx, cy), 3);
}

TEST_F(Desktop, StatusBarErasesAndCuts)
{
    gui_status_set("ten chars!");
    gui_status_set("");
    gui_fb_flush();
    EXPECT_EQ(status_text(), "");
    for (int x = 0; x < 736; x++)
        ASSERT_EQ(shown(x, 580 + 8), 7) << x;

    std::string ninety(90, 'x'), hundred = std::string(90, 'y') + "0123456789";
    gui_status_set("%s", ninety.c_str());
    gui_fb_flush();
    EXPECT_EQ(status_text(), ninety);
    gui_status_set("%s", hundred.c_str());
    gui_fb_flush();
    EXPECT_EQ(status_text(), std::string(90, 'y'));
    EXPECT_EQ(shown(728, 588), 7); // nothing beyond column 727

    gui_status_set_alert("Assert failed (%s:%u)", "gui/card", 88u); // flushed at once
    EXPECT_EQ(status_text(4), "Assert failed (gui/card:88)"); // in red
    EXPECT_EQ(shown(4, 590), 7);
    EXPECT_EQ(shown(100, 576), 0); // the top line
}

TEST_F(Desktop, WindowWritesTheStatusLineOnlyWhileShownAndActive)
{
    test_window a(100, 60, "A"), b(100, 60, "B"), never(100, 60, "Never");
    gui_wm_add_window(&a.window);
    gui_wm_add_window(&b.window); // over A
    struct {
        gui_window *writer;
        const char *shown;
    } cases[] = {
        {&b.window, "from B"},     // shown and active
        {&a.window, "from B"},     // shown, under B
        {&never.window, "from B"}, // never shown
    };
    for (const auto &c : cases) {
        gui_status_set_for(c.writer, "from %s", c.writer->title);
        gui_fb_flush();
        EXPECT_EQ(status_text(), c.shown) << c.writer->title;
    }
    gui_wm_remove_window(&b.window); // A on top and active again
    gui_status_set_for(&a.window, "from %s", "A");
    gui_fb_flush();
    EXPECT_EQ(status_text(), "from A");
    gui_status_set_for(&b.window, "from B, closed");
    gui_fb_flush();
    EXPECT_EQ(status_text(), "from A");
}

// What a window's activation callbacks see: the active flag, its title
// bar's colour in its own pixels and the status line in the back buffer.
std::vector<std::string> activation_log;

std::string activation_seen(const char *slot, gui_window *w)
{
    return std::string(w->title) + " " + slot + " active=" + std::to_string(w->active) +
           " bar=" + std::to_string(w->surface->pixels[5 * w->surface->stride + 5]) + " line='" +
           text_at(&gui_fb_surface, 8, 580, &fonts[0], 20, 0, 7, true) + "'";
}

void log_active_change(gui_window *w)
{
    activation_log.push_back(activation_seen("change", w));
}

// Puts the window's own line back, as an application does.
void log_activate(gui_window *w)
{
    activation_log.push_back(activation_seen("activate", w));
    gui_status_set_for(w, "line of %s", w->title);
}

TEST_F(Desktop, ActivationSlotRunsOnceTheWindowIsActiveAndTheLineCleared)
{
    test_window a(100, 60, "A"), b(100, 60, "B"), c(100, 60, "C");
    for (test_window *t : {&a, &b}) {
        t->window.on_active_change = log_active_change;
        t->window.on_activate = log_activate;
    }
    c.window.on_active_change = log_active_change; // and no slot
    gui_status_set("before");
    auto open = [](gui_window *w) { gui_wm_add_window(w); };
    struct {
        const char *what;
        void (*act)(gui_window *);
        gui_window *window;
        std::vector<std::string> seen;
        const char *line; // afterwards
    } steps[] = {
        {"A opened", open, &a.window,
         {"A change active=1 bar=14 line=''", "A activate active=1 bar=14 line=''"}, "line of A"},
        {"B opened over A", open, &b.window,
         {"A change active=0 bar=7 line='line of A'", "B change active=1 bar=14 line=''",
          "B activate active=1 bar=14 line=''"},
         "line of B"},
        {"B raised again, already on top", gui_wm_raise_window, &b.window, {}, "line of B"},
        {"A raised from under B", gui_wm_raise_window, &a.window,
         {"B change active=0 bar=7 line='line of B'", "A change active=1 bar=14 line=''",
          "A activate active=1 bar=14 line=''"},
         "line of A"},
        {"C, without the slot, over A", open, &c.window,
         {"A change active=0 bar=7 line='line of A'", "C change active=1 bar=14 line=''"}, ""},
        {"C closed: A active again", gui_wm_remove_window, &c.window,
         {"C change active=0 bar=7 line=''", "A change active=1 bar=14 line=''",
          "A activate active=1 bar=14 line=''"},
         "line of A"},
        {"A closed: B active again", gui_wm_remove_window, &a.window,
         {"A change active=0 bar=7 line='line of A'", "B change active=1 bar=14 line=''",
          "B activate active=1 bar=14 line=''"},
         "line of B"},
        {"B closed: nothing left to activate", gui_wm_remove_window, &b.window,
         {"B change active=0 bar=7 line='line of B'"}, ""},
    };
    for (const auto &step : steps) {
        activation_log.clear();
        step.act(step.window);
        EXPECT_EQ(activation_log, step.seen) << step.what;
        EXPECT_EQ(text_at(&gui_fb_surface, 8, 580, &fonts[0], 20, 0, 7, true), step.line)
            << step.what;
    }
}

TEST_F(Desktop, DragMovesTheWindowInsideTheDesktop)
{
    test_window t(325, 222, "Drag");
    gui_wm_add_window(&t.window);
    int x0 = t.window.rect.x, y0 = t.window.rect.y;
    // Pressing and releasing without moving leaves it in place.
    run_loop({event_at(KRN_EVENT_POINTER_DOWN, x0 + 50, y0 + 10),
              event_at(KRN_EVENT_POINTER_UP, x0 + 50, y0 + 10)});
    EXPECT_EQ(t.window.rect, (gui_rect{x0, y0, 325, 222}));

    // Far to the right and down: it stops at the desktop's edges.
    run_loop({event_at(KRN_EVENT_POINTER_DOWN, x0 + 50, y0 + 10),
              event_at(KRN_EVENT_POINTER_MOVE, 790, 590)});
    EXPECT_EQ(t.window.rect.x, x0); // only the outline has moved
    for (int x = 411; x < 736; x++)
        ASSERT_EQ(shown(x, 354), 0) << "outline top at " << x;
    run_loop({event_at(KRN_EVENT_POINTER_UP, 790, 590)});
    EXPECT_EQ(t.window.rect, (gui_rect{411, 354, 325, 222}));
    EXPECT_EQ(shown(415, 380), 7);     // the window, at its new place
    EXPECT_EQ(shown(x0 + 5, y0 + 5), 3); // the desktop where it was

    // Up and left stops at 0.
    run_loop({event_at(KRN_EVENT_POINTER_DOWN, 500, 360), event_at(KRN_EVENT_POINTER_MOVE, 0, 0),
              event_at(KRN_EVENT_POINTER_UP, 0, 0)});
    EXPECT_EQ(t.window.rect, (gui_rect{0, 0, 325, 222}));
}

// At the right and bottom screen edges the pointer shows nothing and marks
// nothing dirty, yet the outline must follow each move there (a window
// with no tick of its own gives the flush no other reason to run).
TEST_F(Desktop, DragOutlineFollowsMovesAtTheScreenEdges)
{
    test_window t(325, 222, "Edge");
    gui_wm_add_window(&t.window);
    int x0 = t.window.rect.x, y0 = t.window.rect.y;
    run_loop({event_at(KRN_EVENT_POINTER_DOWN, x0 + 50, y0 + 10)});
    auto outline_at = [](int x, int y) {
        for (int i = 0; i < 325; i++)
            if (shown(x + i, y) != 0 || shown(x + i, y + 221) != 0)
                return false;
        for (int j = 0; j < 222; j++)
            if (shown(x, y + j) != 0 || shown(x + 324, y + j) != 0)
                return false;
        return true;
    };
    struct {
        int pointer_x, pointer_y, outline_x, outline_y;
    } moves[] = {
        {800, y0 + 10, 411, y0},
        {800, y0 + 110, 411, y0 + 100},
        {800, 600, 411, 354},
        {300, 600, 300 - 50, 354},
        {200, 600, 200 - 50, 354},
    };
    gui_rect previous = {-1, -1, 0, 0}; // the first outline lies on the window's own frame
    for (const auto &m : moves) {
        // As the running loop takes a move while the window holds the
        // pointer (run_loop would start the desktop afresh and repaint it all).
        krn_event move = event_at(KRN_EVENT_POINTER_MOVE, m.pointer_x, m.pointer_y);
        gui_pointer_move(m.pointer_x, m.pointer_y);
        gui_window_on_pointer_move(&t.window, move);
        gui_fb_flush();
        EXPECT_TRUE(outline_at(m.outline_x, m.outline_y))
            << "outline at " << m.outline_x << "," << m.outline_y << " for the pointer at "
            << m.pointer_x << "," << m.pointer_y;
        if (previous.x >= 0 && (previous.x != m.outline_x || previous.y != m.outline_y)) {
            EXPECT_FALSE(outline_at(previous.x, previous.y)) << "the last outline stays";
        }
        previous = {m.outline_x, m.outline_y, 325, 222};
    }
    run_loop({event_at(KRN_EVENT_POINTER_UP, 200, 600)});
    EXPECT_EQ(t.window.rect, (gui_rect{150, 354, 325, 222}));
}

// A caption longer than its bar is cut to whole characters inside the bar:
// the bar keeps its outline and nothing is written outside the surface.
TEST_F(Desktop, LongCaptionIsClippedToTheTitleBar)
{
    const char *title = "A caption far longer than the bar of this narrow window";
    test_window t(120, 80, title);
    // The bar is 97 wide; inside its outline and a column of face on each
    // side, 11 characters fit, centred from column 4.
    for (int y = 0; y < 24; y++) {
        EXPECT_EQ(t.at(0, y), 0) << "left outline, row " << y;
        EXPECT_EQ(t.at(96, y), 0) << "right outline, row " << y;
        if (y > 0 && y < 23) {
            EXPECT_EQ(t.at(1, y), 7) << "face, row " << y;
        }
    }
    EXPECT_EQ(text_at(&t.surface, 4, 5, &fonts[0], 11, 0, 7), "   A captio");
    for (int x = 0; x < 120; x++)
        EXPECT_EQ(t.at(x, 0), 0) << "top outline at " << x;
}

// A window whose callbacks write down what reached them.
std::vector<std::string> *window_log;
void log_key(gui_window *w, krn_event e)
{
    window_log->push_back(std::string(w->title) + " key " + std::to_string(e.data));
}
void log_tick(gui_window *w)
{
    window_log->push_back(std::string(w->title) + " tick");
}

TEST_F(Desktop, MainLoopDispatch)
{
    std::vector<std::string> log, wlog;
    widget_log = &log;
    window_log = &wlog;
    test_window a(100, 80, "A"), b(100, 80, "B");
    a.window.on_key_down = log_key;
    a.window.on_tick = log_tick;
    b.window.on_tick = log_tick; // and no key handler
    gui_widget wa = logging_widget("wa", {10, 30, 20, 20});
    gui_window_add_widget(&a.window, &wa);
    gui_wm_add_window(&a.window);
    gui_drag_end();
    b.window.rect = {400, 300, 100, 80};
    gui_wm_add_window(&b.window);
    int ax = a.window.rect.x, ay = a.window.rect.y;

    run_loop({
        event_at(KRN_EVENT_POINTER_DOWN, 10, 10),          // the background: nothing
        event_at(KRN_EVENT_POINTER_UP, 10, 10),
        event_at(KRN_EVENT_POINTER_DOWN, ax + 15, ay + 35), // raises A, presses wa
        event_at(KRN_EVENT_POINTER_MOVE, ax + 16, ay + 36),
        event_at(KRN_EVENT_POINTER_ALT, 450, 350),          // ignored: A is captured
        event_at(KRN_EVENT_POINTER_UP, 450, 350),           // to A's wa, wherever it is
        {KRN_EVENT_KEY_DOWN, 0x1E},
        {KRN_EVENT_TICK, 10},
    });
    EXPECT_EQ(gui_wm_top_window(), &a.window);
    EXPECT_EQ(log, (std::vector<std::string>{"down wa 15,35", "move wa 16,36",
                                             "up wa " + std::to_string(450 - ax) + "," +
                                                 std::to_string(350 - ay)}));
    EXPECT_EQ(wlog, (std::vector<std::string>{"A key 30", "A tick", "B tick"}));

    // Keys go to the top window only, and a window without a handler drops them.
    wlog.clear();
    run_loop({event_at(KRN_EVENT_POINTER_DOWN, 450, 350), event_at(KRN_EVENT_POINTER_UP, 450, 350),
              {KRN_EVENT_KEY_DOWN, 0x1F}});
    EXPECT_EQ(gui_wm_top_window(), &b.window);
    EXPECT_TRUE(wlog.empty());
}

int started;
void count_init() { started++; }
void no_show() {}
gui_app test_apps[21];

TEST_F(Desktop, LauncherPagesFollowTheRegistry)
{
    gui_app *saved[GUI_APPS_MAX];
    memcpy(saved, gui_apps, sizeof saved);
    uint32_t saved_count = gui_apps_count;
    for (int i = 0; i < 21; i++) {
        test_apps[i] = {&icon_about, count_init, no_show};
        gui_apps[i] = &test_apps[i];
    }
    gui_apps_count = 21;
    auto click = [](int x, int y) {
        run_loop({event_at(KRN_EVENT_POINTER_DOWN, x, y), event_at(KRN_EVENT_POINTER_UP, x, y)});
    };
    auto slot_shown = [](int k) { return shown(744, 8 + 56 * k) == 0; }; // its outline

    click(768 + 16, 576 + 12); // ">": page 1
    click(768 + 16, 576 + 12); // page 2, the last: apps 20 only
    click(768 + 16, 576 + 12); // stays
    EXPECT_TRUE(slot_shown(0));
    EXPECT_FALSE(slot_shown(1));
    started = 0;
    click(760, 8 + 56 * 1 + 20); // a hidden slot: nothing
    EXPECT_EQ(started, 0);
    click(760, 8 + 20); // app 20, twice: initialised once
    click(760, 8 + 20);
    EXPECT_EQ(started, 1);
    EXPECT_EQ(test_apps[20].init, nullptr);
    click(736 + 16, 576 + 12); // "<"
    click(736 + 16, 576 + 12);
    click(736 + 16, 576 + 12); // stays at page 0
    EXPECT_TRUE(slot_shown(9));

    // Pressing an icon and releasing off it starts nothing.
    started = 0;
    run_loop({event_at(KRN_EVENT_POINTER_DOWN, 760, 28), event_at(KRN_EVENT_POINTER_MOVE, 760, 200),
              event_at(KRN_EVENT_POINTER_UP, 760, 28)});
    EXPECT_EQ(started, 0);

    memcpy(gui_apps, saved, sizeof saved);
    gui_apps_count = saved_count;
    click(736 + 16, 576 + 12);
}

TEST_F(Desktop, GridCells)
{
    gui_grid mines = {17, 17, 18, 11, 1, 24};
    EXPECT_EQ(gui_grid_rect(&mines), (gui_rect{1, 24, 323, 197}));
    EXPECT_EQ(gui_grid_cell_rect(&mines, 0, 0), (gui_rect{1, 24, 17, 17}));
    EXPECT_EQ(gui_grid_cell_rect(&mines, 17, 10), (gui_rect{307, 204, 17, 17}));
    EXPECT_EQ(gui_grid_cell_rect(&mines, 18, 0), (gui_rect{325, 24, 17, 17}));
    gui_grid one = {5, 7, 1, 1, 3, 4};
    EXPECT_EQ(gui_grid_rect(&one), gui_grid_cell_rect(&one, 0, 0));
}

} // namespace
