// The events that drivers queued, read back by the tests that check them: as
// type and data, or, for the pointer, as type and position.
#pragma once

#include <stdint.h>

#include <ostream>
#include <vector>

#include "kernel/event.h"

inline const char *event_name(krn_event_type type)
{
    const char *names[] = {"none", "move", "down", "up", "alt", "key-down", "key-up", "tick"};
    return type < 8 ? names[type] : "?";
}

struct queued_event {
    krn_event_type type;
    uint32_t data;
    bool operator==(const queued_event &) const = default;
};

inline std::ostream &operator<<(std::ostream &out, const queued_event &e)
{
    return out << event_name(e.type) << " " << std::hex << e.data << std::dec;
}

// Everything queued since the last call, but events of type `left_out`.
inline std::vector<queued_event> drain_events(krn_event_type left_out = KRN_EVENT_NONE)
{
    std::vector<queued_event> events;
    krn_event e;
    while (krn_event_pop(&e) == 0)
        if (e.type != left_out)
            events.push_back({e.type, e.data});
    return events;
}

struct pointer_event {
    krn_event_type type;
    int x, y;
    bool operator==(const pointer_event &) const = default;
};

inline std::ostream &operator<<(std::ostream &out, const pointer_event &e)
{
    return out << event_name(e.type) << " " << e.x << "," << e.y;
}

inline std::vector<pointer_event> drain_pointer_events()
{
    std::vector<pointer_event> events;
    for (const queued_event &e : drain_events())
        events.push_back({e.type, int(e.data & 0xFFFF), int(e.data >> 16)});
    return events;
}
