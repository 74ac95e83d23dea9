// The main loop. There is nothing to dispatch yet: wait for interrupts.
#include "gui/main.h"

#include "lib/cpu.h"

void gui_main()
{
    for (;;)
        cpu_hlt();
}
