// The benchmark build of the kernel: the real drawing code on the real
// image, each operation counted in guest instructions and set against its
// floor, the same bytes written by one string instruction (counter.S).
// Work is passed as a plain function, so every count pays the same call.
#pragma once

#include <stdint.h>

#include "gui/rect.h"
#include "gui/window.h"
#include "kernel/event.h"

extern "C" {
uint64_t bench_counter_read();
void bench_fill_dwords(void *dst, uint32_t value, uint32_t count);
void bench_copy_dwords(void *dst, const void *src, uint32_t count);
}

// Instructions that work() takes, interrupts off, the cost of an empty
// work() taken off.
uint32_t bench_count(void (*work)());

// The floors, counted the same way: bytes written by rep stosd, or copied
// by rep movsd (in pieces of the back buffer's size should they be more).
uint32_t bench_fill_floor(int bytes);
uint32_t bench_copy_floor(int bytes);

// One result line on the debug port for the harness (bench/kernel.py):
// the work's name, its count, its floor's count, what the floor is, and the
// goal in hundredths (0: none).
void bench_report(const char *what, uint32_t work, uint32_t floor, const char *floor_name,
                  int goal_percent = 0);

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

// The input path, from a device's report to the events in the queue.
void bench_input();
