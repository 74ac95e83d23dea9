// The event ring. Producers are interrupt handlers, which run with interrupts
// off and cannot be interrupted; the main loop, the only consumer, masks
// interrupts around every look at the indices. No locks, no atomics.
#include "kernel/event.h"

#include "lib/cpu.h"

namespace {

krn_event_queue queue;

uint16_t next(uint16_t index)
{
    return (index + 1) % KRN_EVENT_QUEUE_SIZE;
}

} // namespace

int krn_event_ipush(krn_event_type type, uint32_t data)
{
    // A newer tick or pointer position makes the queued one stale. Only the
    // newest entry is looked at, so events of different kinds keep their order.
    if ((type == KRN_EVENT_TICK || type == KRN_EVENT_POINTER_MOVE) && queue.head != queue.tail) {
        krn_event &newest = queue.events[(queue.head + KRN_EVENT_QUEUE_SIZE - 1) % KRN_EVENT_QUEUE_SIZE];
        if (newest.type == type) {
            newest.data = data;
            return 0;
        }
    }
    if (next(queue.head) == queue.tail)
        return -1;
    queue.events[queue.head] = {type, data};
    queue.head = next(queue.head);
    return 0;
}

int krn_event_push(krn_event_type type, uint32_t data)
{
    cpu_interrupts_masked masked;
    return krn_event_ipush(type, data);
}

int krn_event_pop(krn_event *out)
{
    cpu_interrupts_masked masked;
    if (queue.head == queue.tail)
        return -1;
    *out = queue.events[queue.tail];
    queue.tail = next(queue.tail);
    return 0;
}

uint16_t krn_event_count()
{
    cpu_interrupts_masked masked;
    return (queue.head + KRN_EVENT_QUEUE_SIZE - queue.tail) % KRN_EVENT_QUEUE_SIZE;
}
