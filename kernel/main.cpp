// Start-up: each step completes before the next. Interrupts are already on,
// so a driver receives its interrupts as soon as it has registered.
#include "kernel/main.h"

#include "gui/main.h"
#include "kernel/debug.h"

void krn_main()
{
    krn_debug_printf("Starting VostilOS/32\n");
    krn_debug_dump_multiboot_info();
    krn_debug_dump_kernel_location();
    gui_main();
    for (;;) {
    }
}
