// The probe: the kernel with this test program in place of the window system,
// booted by QEMU's own loader with actions named on its command line:
//   int3    raise a breakpoint, which returns
//   ud2     raise an invalid opcode, which is fatal
//   gp      raise a general-protection fault, which has an error code
//   fail    fail an assertion
//   overflow  run out of kernel stack
//   alert-fault  make the status alert fault itself (with a fatal action)
//   rtc     log the time read from the clock
//   events  log every event but ticks, and the CPU load once a second
//   busy    never halt, and log the CPU load once a second
//   assert  bring up the desktop, then fail an assertion (needs the display
//           GRUB sets up: boot build/probe-assert.iso)
// The normal image carries none of this.
#include "gui/fb.h"
#include "gui/main.h"
#include "gui/pointer.h"
#include "gui/status.h"
#include "gui/wm.h"
#include "kernel/debug.h"
#include "kernel/event.h"
#include "kernel/mboot.h"
#include "kernel/rtc.h"
#include "kernel/timer.h"
#include "lib/cpu.h"

// An alert that faults: a general-protection fault, from a selector beyond
// the descriptor table.
static void faulting_alert(const char *, ...)
{
    asm volatile("mov $0x7ff8, %%ax\n.global probe_alert_gp\nprobe_alert_gp: mov %%ax, %%ds"
                 : : : "eax", "memory");
}

// Deeper and deeper until the stack runs out; the bound is never reached.
static volatile uint32_t recursion_bound = ~0u;

[[gnu::noinline]] static uint32_t recurse(uint32_t depth)
{
    volatile uint32_t frame[8];
    frame[0] = depth;
    if (depth == recursion_bound)
        return 0;
    return recurse(depth + 1) + frame[0];
}

// True if `word` stands alone in the space-separated `line`.
static bool has_word(const char *line, const char *word)
{
    while (*line) {
        while (*line == ' ')
            line++;
        const char *w = word;
        while (*w && *line == *w) {
            line++;
            w++;
        }
        if (!*w && (*line == ' ' || !*line))
            return true;
        while (*line && *line != ' ')
            line++;
    }
    return false;
}

static void log_event(const krn_event &event)
{
    static const char *const names[] = {
        "none", "pointer-move", "pointer-down", "pointer-up",
        "pointer-alt", "key-down", "key-up", "tick",
    };
    const char *name = event.type < 8 ? names[event.type] : "unknown";
    if (event.type >= KRN_EVENT_POINTER_MOVE && event.type <= KRN_EVENT_POINTER_ALT)
        krn_debug_printf("Event: %s %u,%u\n", name, event.data & 0xFFFF, event.data >> 16);
    else
        krn_debug_printf("Event: %s %04x\n", name, event.data);
}

static bool second_passed(uint32_t &last)
{
    uint32_t now = krn_timer_get_msecs();
    if (now - last < 1000)
        return false;
    last = now;
    return true;
}

// Takes events as the window system will: halt, marked idle, while the queue
// is empty.
[[noreturn]] static void run_event_loop(bool show_events)
{
    uint32_t last = krn_timer_get_msecs();
    for (;;) {
        krn_event event;
        while (krn_event_pop(&event) == 0)
            if (show_events && event.type != KRN_EVENT_TICK)
                log_event(event);
        if (show_events && second_passed(last))
            krn_debug_printf("Load: %u\n", krn_timer_get_cpu_usage());
        krn_timer_is_cpu_idle = 1;
        cpu_hlt();
        krn_timer_is_cpu_idle = 0;
    }
}

[[noreturn]] static void run_busy()
{
    uint32_t last = krn_timer_get_msecs();
    for (;;)
        if (second_passed(last))
            krn_debug_printf("Load: %u\n", krn_timer_get_cpu_usage());
}

void gui_main()
{
    const krn_mboot_info *info = krn_core_mboot_info;
    const char *cmdline = "";
    if (info->flags & KRN_MBOOT_FLAG_CMDLINE)
        cmdline = reinterpret_cast<const char *>(uintptr_t{info->cmdline});

    if (has_word(cmdline, "int3")) {
        asm volatile("int3");
        krn_debug_printf("Probe: breakpoint returned\n");
    }
    if (has_word(cmdline, "alert-fault"))
        krn_debug_status_cb = faulting_alert;
    if (has_word(cmdline, "gp")) {
        krn_debug_printf("Probe: raising general protection fault\n");
        asm volatile("mov $0x7ff8, %%ax\n.global probe_gp\nprobe_gp: mov %%ax, %%ds"
                     : : : "eax", "memory");
    }
    if (has_word(cmdline, "fail")) {
        krn_debug_printf("Probe: failing an assertion\n");
        krn_debug_assert(0, "probe", 99);
    }
    if (has_word(cmdline, "overflow")) {
        krn_debug_printf("Probe: running out of stack\n");
        recurse(0);
    }
    if (has_word(cmdline, "ud2")) {
        krn_debug_printf("Probe: raising invalid opcode\n");
        asm volatile(".global probe_ud2\nprobe_ud2: ud2");
    }
    if (has_word(cmdline, "rtc")) {
        krn_rtc_time t;
        krn_rtc_get_time(&t);
        krn_debug_printf("Time: %04u-%02u-%02u %02u:%02u:%02u\n", t.year, t.month, t.day,
                         t.hour, t.minute, t.second);
    }
    if (has_word(cmdline, "assert")) {
        // As the main loop starts the desktop.
        gui_fb_init();
        gui_pointer_init();
        gui_wm_init();
        gui_fb_flush();
        krn_debug_status_cb = gui_status_set_alert;
        krn_debug_assert(0, "probe", 42);
    }
    krn_debug_printf("Probe: ready\n");
    if (has_word(cmdline, "busy"))
        run_busy();
    run_event_loop(has_word(cmdline, "events"));
}
