// What every fuzz target shares: a failure that libFuzzer keeps as a crash
// (the input is saved and the run stops), a bound on the processor time of
// one input, and a reader of the events the drivers queued.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "kernel/event.h"

// Reports what does not hold and aborts: libFuzzer saves the input.
[[noreturn]] void fuzz_fail(const char *format, ...) __attribute__((format(printf, 1, 2)));

#define FUZZ_CHECK(condition, ...)                                                         \
    do {                                                                                   \
        if (!(condition))                                                                  \
            fuzz_fail(__VA_ARGS__);                                                        \
    } while (0)

// The most processor time one input may take on the host: a decoder runs in
// an interrupt handler or at the tick, where a slow input stands for a
// machine that stops.
constexpr double FUZZ_TIME_LIMIT_MS = 100;

// Measures one input from its construction to its end, in the processor
// time of this thread (so that other programs on the machine do not count),
// and fails the input that took longer than the limit.
class fuzz_timer {
public:
    fuzz_timer();
    ~fuzz_timer();

private:
    double started_ms;
};

struct fuzz_event {
    krn_event_type type;
    uint32_t data;
    bool operator==(const fuzz_event &) const = default;
};

// Everything queued, oldest first; the queue is empty afterwards.
std::vector<fuzz_event> fuzz_take_events();
// The events as text, for a failure's message.
const char *fuzz_describe(const std::vector<fuzz_event> &events);
