// The looped buffer. A change (a new tone, or silence) is written from a
// switch point on: the first end of a period of what sounds now that lies
// at least the lead ahead of the device. Everything from there round to the
// device's position gets the new content at once; the stretch the device
// still plays before the switch point is written on the first tick after
// it has passed, long before it comes round again a second later. The main
// flow changes the loop with the tick held off; the long writes run with
// interrupts on, in parts of the buffer the tick does not touch.
#include "kernel/sound/sound_loop.h"

#include "lib/cpu.h"
#include "lib/string.h"

namespace {

constexpr uint32_t MSECS_PER_SECOND = 1000;

constexpr uint32_t stereo(int16_t sample)
{
    uint32_t half = static_cast<uint16_t>(sample);
    return half << 16 | half;
}

constexpr uint32_t HIGH = stereo(KRN_SOUND_LOOP_AMPLITUDE);
constexpr uint32_t LOW = stereo(-KRN_SOUND_LOOP_AMPLITUDE);

// How many frames on from `from` the frame `to` is, going round.
uint32_t ahead(const krn_sound_loop *loop, uint32_t from, uint32_t to)
{
    return (to + loop->rate - from) % loop->rate;
}

bool inside(const krn_sound_loop *loop, uint32_t at, uint32_t from, uint32_t to)
{
    return ahead(loop, from, at) < ahead(loop, from, to);
}

// The first start of a period at or after `index` frames into a tone
// (index at most rate): period k starts at k * rate / freq, rounded up.
uint32_t next_period(uint32_t freq, uint32_t rate, uint32_t index)
{
    uint64_t k = (uint64_t{index} * freq + rate - 1) / rate;
    return static_cast<uint32_t>((k * rate + freq - 1) / freq);
}

// Writes `count` frames from `from` on of a tone of `freq` Hz whose periods
// start at `anchor`. The phase counts in frames times hertz, so it comes
// back to 0 exactly at the end of the buffer, as the next second begins.
void fill(krn_sound_loop *loop, uint32_t from, uint32_t count, uint32_t freq, uint32_t anchor)
{
    uint32_t rate = loop->rate;
    if (freq == 0) {
        // At once, in at most two pieces: a note that follows at once can
        // then still go on from where the last one ended.
        uint32_t first = count < rate - from ? count : rate - from;
        memset(loop->frames + from, 0, first * sizeof *loop->frames);
        memset(loop->frames, 0, (count - first) * sizeof *loop->frames);
        return;
    }
    uint32_t phase = static_cast<uint32_t>(uint64_t{ahead(loop, anchor, from)} * freq % rate);
    uint32_t at = from;
    for (uint32_t n = 0; n < count; n++) {
        loop->frames[at] = 2 * phase < rate ? HIGH : LOW;
        phase += freq;
        if (phase >= rate)
            phase -= rate;
        if (++at == rate)
            at = 0;
    }
}

uint32_t lead_of(const krn_sound_loop *loop)
{
    return loop->rate * KRN_SOUND_LOOP_LEAD_MSECS / MSECS_PER_SECOND;
}

// The first clean place at least `wait` frames ahead of the device.
uint32_t switch_point(const krn_sound_loop *loop, uint32_t position, uint32_t wait)
{
    // What played before the last change ends where the present content
    // starts: the earliest clean place, if it is still far enough ahead.
    if (loop->catching_up && inside(loop, position, loop->behind, loop->anchor) &&
        ahead(loop, position, loop->anchor) >= wait)
        return loop->anchor;
    uint32_t soonest = (position + wait) % loop->rate;
    if (loop->freq == 0)
        return soonest;
    uint32_t period = next_period(loop->freq, loop->rate, ahead(loop, loop->anchor, soonest));
    return (loop->anchor + period) % loop->rate;
}

// The change while the device plays; false if it does not.
bool switch_to(krn_sound_loop *loop, uint32_t freq)
{
    uint32_t from, count;
    {
        cpu_interrupts_masked masked;
        if (!loop->running)
            return false;
        uint32_t position = loop->device.position(loop) % loop->rate;
        // Silence waits a little longer, so that a note that follows at
        // once (the pointer dragged to the next key) still finds the end of
        // the last one ahead, and goes on from there.
        uint32_t wait = lead_of(loop) +
                        (freq == 0 ? loop->rate * KRN_SOUND_LOOP_FOLLOW_MSECS / MSECS_PER_SECOND : 0);
        from = switch_point(loop, position, wait);
        count = loop->rate - ahead(loop, position, from);
        loop->freq = freq;
        loop->anchor = from;
        loop->behind = position;
        loop->catching_up = true;
        loop->silent_ticks = 0;
    }
    fill(loop, from, count, freq, from);
    return true;
}

} // namespace

void krn_sound_loop_init(krn_sound_loop *loop, uint32_t *frames, uint32_t rate,
                         const krn_sound_loop_device &device, void *owner)
{
    *loop = {};
    loop->frames = frames;
    loop->rate = rate;
    loop->device = device;
    loop->owner = owner;
}

void krn_sound_loop_play(krn_sound_loop *loop, uint32_t freq)
{
    if (freq == 0) {
        krn_sound_loop_stop(loop);
        return;
    }
    if (freq > loop->rate / 2)
        freq = loop->rate / 2; // a frame each half period
    if (switch_to(loop, freq))
        return;
    // The device stands still: the whole buffer is ours. It starts from
    // its first frame in silence, and the tone comes in the lead later, as
    // it would in a running device: a note lasts as long as it is held.
    // The silence is caught up with on the tick, as after any change.
    uint32_t lead = lead_of(loop);
    loop->freq = freq;
    loop->anchor = lead;
    loop->behind = 0;
    loop->catching_up = true;
    loop->silent_ticks = 0;
    fill(loop, lead, loop->rate - lead, freq, lead);
    fill(loop, 0, lead, 0, 0);
    bool started = loop->device.start(loop);
    cpu_interrupts_masked masked;
    loop->running = started;
}

void krn_sound_loop_stop(krn_sound_loop *loop)
{
    if (loop->freq != 0)
        switch_to(loop, 0);
}

void krn_sound_loop_tick(krn_sound_loop *loop)
{
    if (!loop->running)
        return;
    if (loop->device.keep_going)
        loop->device.keep_going(loop);
    if (loop->catching_up) {
        uint32_t position = loop->device.position(loop) % loop->rate;
        if (inside(loop, position, loop->behind, loop->anchor))
            return;
        fill(loop, loop->behind, ahead(loop, loop->behind, loop->anchor), loop->freq,
             loop->anchor);
        loop->catching_up = false;
    }
    // All silence now: once it has played out what it took before, the
    // device may rest until the next tone.
    if (loop->freq == 0 && ++loop->silent_ticks >= KRN_SOUND_LOOP_REST_TICKS) {
        loop->device.halt(loop);
        loop->running = false;
    }
}
