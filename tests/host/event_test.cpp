// The event ring: capacity, merging of ticks and pointer moves, wrap-around,
// and the interrupt flag around the main loop's calls.
#include <gtest/gtest.h>

#include "kernel/event.h"
#include "tests/host/fake_cpu.h"

namespace {

class Event : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_machine();
        krn_event dropped;
        // reset_machine() leaves the event queue alone, so events left by an earlier test are
        // popped here until krn_event_pop() fails. Otherwise they would upset the counts that
        // follow.
        while (krn_event_pop(&dropped) == 0) {
        }
    }

    // Empties the queue, oldest event first. It gives pairs because std::pair already has the
    // comparison that the expectations need.
    static std::vector<std::pair<krn_event_type, uint32_t>> drain()
    {
        std::vector<std::pair<krn_event_type, uint32_t>> events;
        krn_event event;
        while (krn_event_pop(&event) == 0)
            events.push_back({event.type, event.data});
        return events;
    }
};

TEST_F(Event, HoldsThirtyOneEventsInOrder)
{
    for (uint32_t i = 0; i < 31; i++)
        ASSERT_EQ(krn_event_ipush(KRN_EVENT_KEY_DOWN, i), 0) << i;
    EXPECT_EQ(krn_event_count(), 31);
    // The 32nd push is refused, and the count stays at 31: a full queue turns away the new event
    // and keeps the old ones.
    EXPECT_EQ(krn_event_ipush(KRN_EVENT_KEY_DOWN, 31), -1);
    EXPECT_EQ(krn_event_count(), 31);

    krn_event first;
    ASSERT_EQ(krn_event_pop(&first), 0);
    EXPECT_EQ(first.type, KRN_EVENT_KEY_DOWN);
    EXPECT_EQ(first.data, 0u);
    // One pop frees exactly the slot this push takes, so the queue is full again with data 1 to 30
    // followed by the key-up.
    EXPECT_EQ(krn_event_ipush(KRN_EVENT_KEY_UP, 99), 0);

    auto events = drain();
    ASSERT_EQ(events.size(), 31u);
    for (uint32_t i = 0; i < 30; i++)
        EXPECT_EQ(events[i], std::make_pair(KRN_EVENT_KEY_DOWN, i + 1));
    EXPECT_EQ(events[30], std::make_pair(KRN_EVENT_KEY_UP, 99u));
}

// Ten pushes leave eight events. Tick 20 replaces tick 10, but tick 30 gets its own entry because
// a key event now stands between them; move 2 replaces move 1.
TEST_F(Event, OnlyTheNewestTickOrMoveMerges)
{
    krn_event_ipush(KRN_EVENT_TICK, 10);
    krn_event_ipush(KRN_EVENT_TICK, 20);
    krn_event_ipush(KRN_EVENT_KEY_DOWN, 0x1E);
    krn_event_ipush(KRN_EVENT_TICK, 30);
    krn_event_ipush(KRN_EVENT_POINTER_MOVE, 1);
    krn_event_ipush(KRN_EVENT_POINTER_MOVE, 2);
    krn_event_ipush(KRN_EVENT_POINTER_DOWN, 2);
    krn_event_ipush(KRN_EVENT_POINTER_DOWN, 2); // buttons never merge
    krn_event_ipush(KRN_EVENT_KEY_DOWN, 0x1E);  // nor keys
    krn_event_ipush(KRN_EVENT_KEY_DOWN, 0x1E);
    EXPECT_EQ(drain(), (std::vector<std::pair<krn_event_type, uint32_t>>{
                           {KRN_EVENT_TICK, 20},
                           {KRN_EVENT_KEY_DOWN, 0x1E},
                           {KRN_EVENT_TICK, 30},
                           {KRN_EVENT_POINTER_MOVE, 2},
                           {KRN_EVENT_POINTER_DOWN, 2},
                           {KRN_EVENT_POINTER_DOWN, 2},
                           {KRN_EVENT_KEY_DOWN, 0x1E},
                           {KRN_EVENT_KEY_DOWN, 0x1E},
                       }));
}

// Merging may only touch an event that is still queued. Were the second move merged into the
// popped one, the count would stay 0 and the move would be lost.
TEST_F(Event, AMoveIntoAnEmptyQueueIsAppendedEvenAfterAPoppedMove)
{
    krn_event_ipush(KRN_EVENT_POINTER_MOVE, 1);
    drain();
    krn_event_ipush(KRN_EVENT_POINTER_MOVE, 2);
    EXPECT_EQ(krn_event_count(), 1);
}

TEST_F(Event, ATickStillMergesIntoAFullQueue)
{
    for (uint32_t i = 0; i < 30; i++)
        krn_event_ipush(KRN_EVENT_KEY_DOWN, i);
    // This tick takes the last of the 31 slots. The next tick merges and needs no slot, while the
    // move differs in type from the newest event, needs a slot and is refused.
    krn_event_ipush(KRN_EVENT_TICK, 10);
    EXPECT_EQ(krn_event_ipush(KRN_EVENT_TICK, 20), 0);
    EXPECT_EQ(krn_event_ipush(KRN_EVENT_POINTER_MOVE, 1), -1);
    auto events = drain();
    ASSERT_EQ(events.size(), 31u);
    EXPECT_EQ(events.back(), std::make_pair(KRN_EVENT_TICK, 20u));
}

TEST_F(Event, EmptyQueueAfterWrapping)
{
    // Recognisable values show that a failed pop leaves the caller's event as it was.
    krn_event untouched = {KRN_EVENT_KEY_UP, 1234};
    EXPECT_EQ(krn_event_pop(&untouched), -1);
    EXPECT_EQ(untouched.type, KRN_EVENT_KEY_UP);
    EXPECT_EQ(untouched.data, 1234u);

    // Indices at 30 and then past the end: tail 30, head 2.
    for (int i = 0; i < 30; i++) {
        // Draining after each push moves the ring on while the queue never holds more than one
        // event.
        krn_event_ipush(KRN_EVENT_KEY_DOWN, i);
        drain();
    }
    EXPECT_EQ(krn_event_count(), 0);
    for (uint32_t i = 0; i < 4; i++)
        krn_event_ipush(KRN_EVENT_KEY_DOWN, i);
    // With head 2 and tail 30 the plain difference is -28, so the count has to allow for the wrap
    // to give 4.
    EXPECT_EQ(krn_event_count(), 4);
    EXPECT_EQ(drain().size(), 4u);
    EXPECT_EQ(krn_event_count(), 0);
}

TEST_F(Event, MainLoopCallsLeaveTheInterruptFlagAsTheyFoundIt)
{
    // The interrupt flag, 0x200, is set in the first value and clear in the second. A call that
    // left interrupts off would fail the first round, and one that always turned them on the
    // second.
    for (uint32_t flags : {0x202u, 0x002u}) {
        machine.eflags = flags;
        krn_event_push(KRN_EVENT_KEY_DOWN, 1);
        EXPECT_EQ(machine.eflags, flags);
        krn_event_count();
        EXPECT_EQ(machine.eflags, flags);
        krn_event event;
        krn_event_pop(&event);
        // The first pop takes the event and this one finds the queue empty, so both ways out of
        // krn_event_pop() are checked.
        krn_event_pop(&event);
        EXPECT_EQ(machine.eflags, flags);
    }
}

} // namespace
