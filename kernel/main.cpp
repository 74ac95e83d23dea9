// Start-up: each step completes before the next. Interrupts are already on,
// so a driver receives its interrupts as soon as it has registered.
#include "kernel/main.h"

#include "gui/main.h"
#include "kernel/debug.h"
#include "kernel/input/input.h"
#include "kernel/sound/sound.h"
#include "kernel/timer.h"
#include "kernel/uart.h"
#include "kernel/vga.h"
#include "lib/rand.h"

void krn_main()
{
    krn_uart_init();
    krn_debug_printf("Starting VostilOS/32\n");
    krn_vga_init();
    krn_timer_init();
    krn_input_init_ps2();
    krn_debug_dump_multiboot_info();
    krn_debug_dump_kernel_location();
    krn_input_init_usb();
    krn_sound_init();
    rand_init();
    gui_main();
    for (;;) {
    }
}
