// The start-up sequence: drivers in a fixed order, the start-up log, then the
// window system, which never returns.
#pragma once

void krn_main();
