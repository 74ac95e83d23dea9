// The benchmark build of the kernel: the real drawing code on the real
// image, each operation counted in guest instructions and set against its
// floor, the same bytes written by one string instruction (counter.S), and
// beside it the bytes it brings to the display (watch.cpp). Work is passed
// as a plain function, so every count pays the same call.
#pragma once

#include <stdint.h>

#include "gui/fb.h"
#include "gui/rect.h"
#include "gui/window.h"
#include "kernel/event.h"

extern "C" {
uint64_t bench_counter_read();
void bench_fill_dwords(void *dst, uint32_t value, uint32_t count);
void bench_copy_dwords(void *dst, const void *src, uint32_t count);
}

// Instructions that work() takes, interrupts off, the cost of an empty
// work() taken off, and the instructions of the display's watch too.
uint32_t bench_count(void (*work)());
// The watch's own instructions since the count began (watch.cpp).
extern uint32_t bench_uncounted;

// The floors, counted the same way: bytes written by rep stosd, or copied
// by rep movsd (in pieces of the back buffer's size should they be more).
uint32_t bench_fill_floor(int bytes);
uint32_t bench_copy_floor(int bytes);

// One result line on the debug port for the harness (bench/kernel.py):
// the work's name, its count, its floor's count, what the floor is, and the
// goal in hundredths (0: none).
void bench_report(const char *what, uint32_t work, uint32_t floor, const char *floor_name,
                  int goal_percent = 0);

// An operation as the system does it: steps of work, each followed by the
// flush that shows it, as the main loop flushes whenever its queue runs
// empty. The report sets the instructions of all its steps against the
// floor of its drawing into the back buffer (0: none) with the copy of its
// dirty rectangles, against the copy of the dirty rectangles alone and
// against the copy of the bytes that changed on the display, and gives the
// bytes written there. flush_goal is the goal of its flushes on a direct-
// colour display against those on the 8-bit one, in hundredths (0: none).
void bench_step(void (*work)());
void bench_report_operation(const char *what, uint32_t floor, const char *floor_name,
                            int goal_percent = 0, int flush_goal_percent = 0);
// The operation reported last, against another floor.
void bench_report_operation_again(const char *what, uint32_t floor, const char *floor_name);

// What the display's slots did during a step (watch.cpp), in bytes of the
// display: the dirty rectangles presented, the bytes written, and the
// bytes that differ afterwards from before.
struct bench_bytes {
    uint32_t dirty, written, changed;
};
// Wraps the display's slots, whichever display serves, so that they count.
void bench_watch_install();
// Around a step: from the first write on, what the display showed before.
void bench_watch_begin();
bench_bytes bench_watch_end();

// The benchmark's own memory above the kernel's image, mapped one to one:
// the direct-colour displays, then room for a copy of what a display shows.
constexpr uint32_t BENCH_DISPLAY_BYTES = 3840 * 2160 * 4;
constexpr uint32_t BENCH_COPY_BYTES = 800 * 600 * 4;
extern uint8_t *bench_display_memory;
extern uint8_t *bench_copy_memory;
// False (and said on the debug port) if there is not memory enough.
bool bench_memory_init();
// Takes a direct-colour display of width x height over the benchmark's
// memory, red at bit 16, green at 8, blue at 0, through the loader's path:
// the display's choice, its palette and the window system's side.
void bench_use_direct_display(uint32_t width, uint32_t height, uint8_t bpp);

// A path's cost as a fixed part per call, a part per row and a part per
// byte (or other unit), in hundredths of an instruction.
void bench_report_cost(const char *path, int32_t per_call, int32_t per_row, int32_t per_unit,
                       const char *unit = "byte (floor: 0.25)");

// Reports work's cost as parts per call, per row and per byte, from counts
// with bench_shape set to three rectangles at (0, 0).
extern gui_rect bench_shape;
void bench_cost(const char *path, void (*work)());

int bench_area(gui_rect r);
// Bytes a repaint of the screen rectangle r writes into the back buffer:
// with from null, the background and every window's part of r; otherwise
// the parts of from and the windows above it.
int bench_repaint_bytes(gui_rect r, const gui_window *from);
krn_event bench_event(krn_event_type type, int x, int y);

// Closes every application window, uncounted.
void bench_close_all();

// The games' heaviest steps, one file each, through each game's own header.
void bench_snake();
void bench_mines();
void bench_tetris();
void bench_mahjong();
void bench_freecell();

// The flush onto direct-colour displays of the bench's own memory, the real
// display back afterwards.
void bench_direct_flush();
// Set from the kernel's command line: the whole benchmark on a 32-bit
// display of the bench's own memory ("display=32"), and without the watch
// on the display's slots ("watch=off").
extern bool bench_on_direct_display;

// The input path, from a device's report to the events in the queue.
void bench_input();
