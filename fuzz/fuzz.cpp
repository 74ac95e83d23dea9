// The shared parts of the fuzz targets (fuzz.h).
#include "fuzz/fuzz.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <string>

// Stops a run with one line on stderr and an abort when a check fails. The timer reads the
// thread's processor clock at both ends of its life and fails the same way. Queued events are
// drained into a vector, to be compared or turned into text for that line.
void fuzz_fail(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    fputs("fuzz: ", stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
    abort();
}

namespace {

double thread_ms()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // 2 s and 500,000 ns give 2000.5 ms.
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

} // namespace

fuzz_timer::fuzz_timer() : started_ms(thread_ms()) {}

fuzz_timer::~fuzz_timer()
{
    double taken = thread_ms() - started_ms;
    // Exactly 100 ms still passes.
    FUZZ_CHECK(taken <= FUZZ_TIME_LIMIT_MS, "one input took %.1f ms, more than %.0f ms", taken,
               FUZZ_TIME_LIMIT_MS);
}

std::vector<fuzz_event> fuzz_take_events()
{
    std::vector<fuzz_event> events;
    krn_event e;
    // Popping removes each event, so the next call returns only what was queued since.
    while (krn_event_pop(&e) == 0)
        events.push_back({e.type, e.data});
    return events;
}

const char *fuzz_describe(const std::vector<fuzz_event> &events)
{
    static std::string text;
    static const char *names[] = {"none", "move", "down", "up", "alt", "key-down", "key-up", "tick"};
    text.clear();
    for (const fuzz_event &e : events) {
        // The longest piece, ", key-down ffffffff", takes 19 characters and its terminator.
        char one[48];
        snprintf(one, sizeof one, "%s%s %x", text.empty() ? "" : ", ",
                 e.type < 8 ? names[e.type] : "?", e.data);
        text += one;
    }
    return text.empty() ? "nothing" : text.c_str();
}
