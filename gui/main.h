// The window system's main loop.
#pragma once

void gui_main(); // never returns
