// The way every keyboard and pointer into the event queue: it keeps each
// press and release of a button that a full queue refused, and sends it as
// soon as there is room, before anything newer, so that no button change is
// lost and no key or move overtakes one.
#pragma once

#include <stdint.h>

#include "kernel/event.h"

// Queues a key or pointer event after whatever is still owed; interrupts
// must be off. A button event that finds no room is owed; a key or a move
// that finds none is lost, as to any full queue (a move the next one makes
// good).
void krn_input_queue_push(krn_event_type type, uint32_t data);
// From the timer's tick: queues what is owed, as far as there is room,
// since the device that owes a release may have nothing more to say.
void krn_input_queue_tick(uint32_t msecs);
