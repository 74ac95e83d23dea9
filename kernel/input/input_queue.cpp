// Button events that found the event queue full, kept until it has room.
// The window system must see every press and release, in order: a lost
// release would leave a window holding the pointer, and a key that overtook
// a click would act on the wrong window. The queue itself drops what does
// not fit; what must not be dropped waits here, and while anything waits,
// nothing newer goes in before it. Only interrupt handlers call in here.
#include "kernel/input/input_queue.h"

namespace {

// The oldest owed events, each with the position it happened at.
constexpr int OWED_MAX = 16;
krn_event owed[OWED_MAX];
int owed_count;

// Beyond what the list holds, changes are counted, and given the pointer's
// position when they finally go out. The primary button's presses and
// releases alternate, so their number and the newest of them tell which is
// which; a secondary press is an event of its own, its release never is.
uint32_t uncounted_left_changes;  // after the list, oldest first
uint32_t uncounted_right_presses; // after the list and the primary's changes
bool newest_left_pressed;         // what the newest counted primary change did
bool owing;                       // anything at all, in the list or counted

// Where the pointer is: the position of the newest pointer event handed in,
// queued or not.
uint32_t pointer_data;

bool is_pointer_event(krn_event_type type)
{
    return type >= KRN_EVENT_POINTER_MOVE && type <= KRN_EVENT_POINTER_ALT;
}

bool is_button_event(krn_event_type type)
{
    return type == KRN_EVENT_POINTER_DOWN || type == KRN_EVENT_POINTER_UP ||
           type == KRN_EVENT_POINTER_ALT;
}

// True when nothing is owed any more.
bool deliver_owed()
{
    int sent = 0;
    while (sent < owed_count && krn_event_ipush(owed[sent].type, owed[sent].data) == 0)
        sent++;
    for (int i = sent; i < owed_count; i++)
        owed[i - sent] = owed[i];
    owed_count -= sent;
    if (owed_count)
        return false;
    while (uncounted_left_changes) {
        // The newest change left the button as it is now; each earlier one the other way.
        bool pressed = newest_left_pressed ^ ((uncounted_left_changes - 1) & 1);
        if (krn_event_ipush(pressed ? KRN_EVENT_POINTER_DOWN : KRN_EVENT_POINTER_UP,
                            pointer_data) != 0)
            return false;
        uncounted_left_changes--;
    }
    while (uncounted_right_presses) {
        if (krn_event_ipush(KRN_EVENT_POINTER_ALT, pointer_data) != 0)
            return false;
        uncounted_right_presses--;
    }
    owing = false;
    return true;
}

// Keeps a button event that the queue could not take, behind those kept before.
void owe(krn_event_type type, uint32_t data)
{
    owing = true;
    if (owed_count < OWED_MAX && !uncounted_left_changes && !uncounted_right_presses) {
        owed[owed_count++] = {type, data};
    } else if (type == KRN_EVENT_POINTER_ALT) {
        uncounted_right_presses++;
    } else {
        uncounted_left_changes++;
        newest_left_pressed = type == KRN_EVENT_POINTER_DOWN;
    }
}

} // namespace

// What is owed goes out at the position it had before this event moves the
// pointer on: that is where the pointer was when the owed changes were made
// or last seen.
void krn_input_queue_push(krn_event_type type, uint32_t data)
{
    bool caught_up = !owing || deliver_owed();
    if (is_pointer_event(type))
        pointer_data = data;
    if (caught_up && krn_event_ipush(type, data) == 0)
        return;
    if (is_button_event(type))
        owe(type, data);
}

void krn_input_queue_tick(uint32_t)
{
    if (owing)
        deliver_owed();
}
