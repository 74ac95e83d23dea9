// The 32-bit xorshift generator (shifts 13, 17, 5) behind the card shuffles
// and the games, seeded once at start-up from the clock. Its state is never
// 0, the one value xorshift cannot leave.
#include "lib/rand.h"

#include "kernel/rtc.h"

uint32_t rand_seed = 1;

void rand_init()
{
    krn_rtc_time t;
    krn_rtc_get_time(&t);
    // The date only goes in through the day: enough to differ between boots.
    uint32_t seed = uint32_t{t.second} << 24 | uint32_t{t.minute} << 16 | uint32_t{t.hour} << 8 |
                    t.day;
    // A failed clock read gives the all-zero time.
    rand_seed = seed ? seed : 1;
}

uint32_t rand()
{
    uint32_t x = rand_seed;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    rand_seed = x;
    return x;
}
