// The event queue: a ring of 32 slots that the interrupt handlers fill and the
// main loop empties. Bursts of ticks and of pointer moves merge into the
// newest entry, so a busy main loop finds one up-to-date event, not a backlog.
#pragma once

#include <stdint.h>

enum krn_event_type : uint8_t {
    KRN_EVENT_NONE = 0,
    KRN_EVENT_POINTER_MOVE = 1, // data: y << 16 | x
    KRN_EVENT_POINTER_DOWN = 2, // primary button pressed, at y << 16 | x
    KRN_EVENT_POINTER_UP = 3,   // primary button released
    KRN_EVENT_POINTER_ALT = 4,  // secondary button pressed
    KRN_EVENT_KEY_DOWN = 5,     // data: modifiers << 8 | scancode
    KRN_EVENT_KEY_UP = 6,
    KRN_EVENT_TICK = 7, // data: milliseconds since start
};

struct krn_event {
    krn_event_type type;
    uint32_t data;
};

constexpr uint16_t KRN_EVENT_QUEUE_SIZE = 32;

// Empty when head == tail, full when head + 1 == tail (mod 32): it holds at
// most 31 events and the slot at head is always free.
struct krn_event_queue {
    uint16_t head; // next slot to write
    uint16_t tail; // next slot to read
    krn_event events[KRN_EVENT_QUEUE_SIZE];
};

// For interrupt handlers, which already run with interrupts disabled.
// 0 when queued or merged, -1 when the queue was full and the event is lost.
int krn_event_ipush(krn_event_type type, uint32_t data);
// The same with interrupts masked around it.
int krn_event_push(krn_event_type type, uint32_t data);
// Takes the oldest event: 0, or -1 with *out untouched when the queue is empty.
int krn_event_pop(krn_event *out);
uint16_t krn_event_count();
