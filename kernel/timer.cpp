// Channel 0 of the 8253/8254 interval timer at 100 Hz: the system's only time
// base. Each interrupt counts as exactly 10 ms, queues a tick and notes
// whether it ended an idle halt, from which the CPU load is derived.
#include "kernel/timer.h"

#include "kernel/debug.h"
#include "kernel/event.h"
#include "kernel/interrupt.h"
#include "lib/cpu.h"

namespace {

constexpr uint16_t PIT_CHANNEL0 = 0x40; // channel 0 counter
constexpr uint16_t PIT_COMMAND = 0x43;  // mode/command register

constexpr uint8_t PIT_CHANNEL0_SQUARE_WAVE = 0x36; // channel 0, low then high byte, mode 3, binary
constexpr uint16_t PIT_DIVISOR_100HZ = 11931;       // 1.193182 MHz / 11931 = 100.007 Hz
constexpr uint32_t MSECS_PER_TICK = 10;

constexpr uint8_t TIMER_VECTOR = KRN_INTERRUPT_IRQ_BASE + 0;

uint32_t total_ticks;
uint32_t idle_ticks;

} // namespace

volatile uint32_t timer_msecs;
volatile uint8_t krn_timer_is_cpu_idle;
krn_timer_tick_callback krn_timer_tick_cb;
krn_timer_tick_callback krn_timer_sound_cb;

void krn_timer_init()
{
    krn_debug_printf("Initializing timer... ");
    outb(PIT_CHANNEL0_SQUARE_WAVE, PIT_COMMAND);
    outb(PIT_DIVISOR_100HZ & 0xFF, PIT_CHANNEL0);
    outb(PIT_DIVISOR_100HZ >> 8, PIT_CHANNEL0);
    krn_interrupt_set_handler(TIMER_VECTOR, krn_timer_handle_intr);
    krn_debug_printf("ok\n");
}

void krn_timer_handle_intr(krn_interrupt_frame *)
{
    timer_msecs = timer_msecs + MSECS_PER_TICK;
    total_ticks++;
    if (krn_timer_is_cpu_idle)
        idle_ticks++;
    // Before the tick: what the slot queues happened earlier.
    if (krn_timer_tick_cb)
        krn_timer_tick_cb(timer_msecs);
    if (krn_timer_sound_cb)
        krn_timer_sound_cb(timer_msecs);
    krn_event_ipush(KRN_EVENT_TICK, timer_msecs);
}

// One aligned word, written only by the handler: readable without masking.
uint32_t krn_timer_get_msecs()
{
    return timer_msecs;
}

uint8_t krn_timer_get_cpu_usage()
{
    uint32_t idle, total;
    {
        cpu_interrupts_masked masked;
        idle = idle_ticks;
        total = total_ticks;
        idle_ticks = total_ticks = 0;
    }
    if (total == 0)
        return 0;
    // The idle share rounds down, so the load rounds up: 199 of 200 idle is
    // 1 %. In 64 bits, so that an interval of days cannot overflow.
    return 100 - static_cast<uint8_t>(uint64_t{idle} * 100 / total);
}
