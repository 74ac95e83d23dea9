// The looped buffer as a listener hears it: a device that plays the buffer
// frame by frame from where it reads, with a tick every 10 ms, and what it
// played compared with the square wave a note should be: its pitch to the
// frame, its amplitude, a start on a period's start the lead after the
// press and an end after a whole period the lead after the release, silence
// after it, and changes of note made on a period's end.
#include <gtest/gtest.h>

#include <vector>

#include "kernel/sound/sound_loop.h"
#include "tests/host/fake_cpu.h"

namespace {

constexpr uint32_t RATE = 48000;
constexpr uint32_t TICK = RATE / 100;
constexpr uint32_t LEAD = RATE * KRN_SOUND_LOOP_LEAD_MSECS / 1000;
constexpr uint32_t FOLLOW = RATE * KRN_SOUND_LOOP_FOLLOW_MSECS / 1000;
constexpr uint32_t HIGH = 0x20002000, LOW = 0xE000E000; // +-8192 on both sides

struct fake_device {
    uint32_t frames[RATE];
    krn_sound_loop loop;
    bool running = false, starts_ok = true;
    uint32_t position = 0;
    int starts = 0, halts = 0;
    std::vector<uint32_t> played;

    // Plays `count` frames, with the tick's work every 10 ms of them.
    void play_for(uint32_t count)
    {
        for (uint32_t n = 0; n < count; n++) {
            if (running) {
                played.push_back(frames[position]);
                position = (position + 1) % RATE;
            }
            if ((n + 1) % TICK == 0)
                krn_sound_loop_tick(&loop);
        }
    }
};

fake_device *device;

bool start(krn_sound_loop *)
{
    device->starts++;
    device->position = 0;
    device->running = device->starts_ok;
    return device->starts_ok;
}

void halt(krn_sound_loop *)
{
    device->halts++;
    device->running = false;
}

uint32_t position(krn_sound_loop *)
{
    return device->position;
}

// The note as it should sound, `index` frames after its start.
uint32_t expected(uint32_t freq, uint64_t index)
{
    return index * freq % RATE * 2 < RATE ? HIGH : LOW;
}

bool period_starts(uint32_t freq, uint64_t index)
{
    return index * freq % RATE < freq;
}

class SoundLoop : public ::testing::Test {
protected:
    fake_device d;

    void SetUp() override
    {
        reset_machine();
        device = &d;
        d.running = false;
        d.starts_ok = true;
        d.position = 0;
        d.starts = d.halts = 0;
        d.played.clear();
        krn_sound_loop_init(&d.loop, d.frames, RATE, {start, halt, position, nullptr}, &d);
    }

    // Where the first silence is in what was played from `from` on.
    size_t end_of_sound(size_t from) const
    {
        size_t i = from;
        while (i < d.played.size() && d.played[i] != 0)
            i++;
        return i;
    }

    bool silent(size_t from, size_t to) const
    {
        for (size_t i = from; i < to; i++)
            if (d.played[i] != 0)
                return false;
        return true;
    }

    // Where the note begun at `start` gave way to the next: a new note
    // begins as the old one's period would, so that is the old one's last
    // period start before they part.
    size_t change_of(uint32_t freq, size_t start) const
    {
        size_t part = start;
        while (part < d.played.size() && d.played[part] == expected(freq, part - start))
            part++;
        while (part > start && !period_starts(freq, part - start))
            part--;
        return part;
    }

    // How many of the frames [from, to) differ from the note begun at `start`.
    int wrong_frames(uint32_t freq, size_t start, size_t from, size_t to) const
    {
        int wrong = 0;
        for (size_t i = from; i < to; i++)
            wrong += d.played[i] != expected(freq, i - start);
        return wrong;
    }
};

TEST_F(SoundLoop, ANoteIsItsSquareWaveFromAPeriodsStartToAPeriodsEnd)
{
    for (uint32_t freq : {19u, 131u, 440u, 466u, 524u, 4000u, 23999u}) {
        SCOPED_TRACE(::testing::Message() << freq << " Hz");
        SetUp();
        krn_sound_loop_play(&d.loop, freq);
        ASSERT_TRUE(d.running);
        d.play_for(RATE * 3 / 2); // longer than the buffer
        size_t released = d.played.size();
        krn_sound_loop_stop(&d.loop);
        d.play_for(RATE / 2);

        // Silence for the lead, as every change waits, then the note.
        EXPECT_TRUE(silent(0, LEAD));
        size_t end = end_of_sound(LEAD);
        EXPECT_EQ(wrong_frames(freq, LEAD, LEAD, end), 0);
        EXPECT_TRUE(period_starts(freq, end - LEAD)) << "ends " << end;
        // It ends at the first period's end that lies the lead and a
        // little past the release: it sounds as long as it was held, to
        // that little and a period.
        EXPECT_GE(end, released + LEAD + FOLLOW);
        EXPECT_LT(end, released + LEAD + FOLLOW + RATE / freq + 1);
        // Then silence, until the device rests.
        for (size_t i = end; i < d.played.size(); i++)
            ASSERT_EQ(d.played[i], 0u) << "frame " << i;
        EXPECT_FALSE(d.running);
        EXPECT_EQ(d.halts, 1);
    }
}

TEST_F(SoundLoop, TheBufferHoldsWholePeriodsSoTheNoteGoesOnAcrossItsEnd)
{
    krn_sound_loop_play(&d.loop, 440);
    d.play_for(RATE * 5 / 2);
    ASSERT_EQ(d.played.size(), RATE * 5 / 2);
    // Its first frames, silent at the start, hold the note when it comes round.
    EXPECT_TRUE(silent(0, LEAD));
    EXPECT_EQ(wrong_frames(440, LEAD, LEAD, d.played.size()), 0);
    // A second holds 440 periods exactly: 440 rises from low to high.
    int rises = 0;
    for (size_t i = RATE + 1; i <= 2 * RATE; i++)
        rises += d.played[i - 1] == LOW && d.played[i] == HIGH;
    EXPECT_EQ(rises, 440);
    EXPECT_EQ(d.halts, 0);
}

TEST_F(SoundLoop, AnotherNoteTakesOverAtTheEndOfAPeriodAndStaysRightRoundTheBuffer)
{
    krn_sound_loop_play(&d.loop, 440);
    d.play_for(RATE * 3 / 10);
    size_t pressed = d.played.size();
    krn_sound_loop_play(&d.loop, 524); // dragged onto the next key
    d.play_for(RATE * 2);              // past the stretch caught up on the tick, twice round

    // Where 440 Hz ends on a period's end, 524 Hz begins on its start.
    size_t change = change_of(440, LEAD);
    EXPECT_GE(change, pressed + LEAD);
    EXPECT_LT(change, pressed + LEAD + RATE / 440 + 1);
    EXPECT_EQ(wrong_frames(440, LEAD, LEAD, change), 0);
    EXPECT_EQ(wrong_frames(524, change, change, d.played.size()), 0);
    EXPECT_EQ(end_of_sound(LEAD), d.played.size()); // never a silent frame between
    EXPECT_EQ(d.starts, 1);
}

TEST_F(SoundLoop, APressWhileTheLastNoteEndsStartsWhereItEnds)
{
    // The pointer leaves a key and enters the next: at once, or a little later.
    for (uint32_t between : {0u, FOLLOW / 2, FOLLOW}) {
        SCOPED_TRACE(::testing::Message() << between << " frames between");
        SetUp();
        krn_sound_loop_play(&d.loop, 131);
        d.play_for(RATE / 5 - TICK / 4);
        krn_sound_loop_stop(&d.loop);
        d.play_for(between);
        krn_sound_loop_play(&d.loop, 147);
        d.play_for(RATE * 3 / 2);

        size_t change = change_of(131, LEAD);
        EXPECT_EQ(wrong_frames(131, LEAD, LEAD, change), 0);
        EXPECT_EQ(wrong_frames(147, change, change, d.played.size()), 0);
        EXPECT_EQ(end_of_sound(LEAD), d.played.size());
    }
}

TEST_F(SoundLoop, ANoteAfterTheStopWasMadeFollowsASilenceCleanly)
{
    krn_sound_loop_play(&d.loop, 131);
    d.play_for(RATE / 5 - TICK / 4);
    krn_sound_loop_stop(&d.loop);
    d.play_for(FOLLOW + LEAD / 4); // longer than a note may follow on
    size_t pressed = d.played.size();
    krn_sound_loop_play(&d.loop, 147);
    d.play_for(RATE * 3 / 2);

    size_t end = end_of_sound(LEAD);
    EXPECT_EQ(wrong_frames(131, LEAD, LEAD, end), 0);
    EXPECT_TRUE(period_starts(131, end - LEAD));
    size_t start = end;
    while (start < d.played.size() && d.played[start] == 0)
        start++;
    EXPECT_EQ(start, pressed + LEAD);
    EXPECT_EQ(wrong_frames(147, start, start, d.played.size()), 0);
}

TEST_F(SoundLoop, AfterItRestsTheDeviceStartsAgainFromTheBuffersStart)
{
    krn_sound_loop_play(&d.loop, 440);
    d.play_for(RATE / 10);
    krn_sound_loop_stop(&d.loop);
    d.play_for(RATE / 2);
    ASSERT_FALSE(d.running);
    size_t first = d.played.size();

    krn_sound_loop_play(&d.loop, 330);
    d.play_for(RATE / 10);
    EXPECT_EQ(d.starts, 2);
    EXPECT_TRUE(silent(first, first + LEAD));
    EXPECT_EQ(wrong_frames(330, first + LEAD, first + LEAD, d.played.size()), 0);
    // It rested only after playing out some silence.
    size_t end = end_of_sound(LEAD);
    EXPECT_GE(first - end, (KRN_SOUND_LOOP_REST_TICKS - 1) * TICK);
}

TEST_F(SoundLoop, StoppingWhatIsSilentDoesNothing)
{
    krn_sound_loop_stop(&d.loop);
    EXPECT_EQ(d.starts, 0);
    krn_sound_loop_play(&d.loop, 0);
    EXPECT_EQ(d.starts, 0);

    krn_sound_loop_play(&d.loop, 440);
    d.play_for(RATE / 10);
    krn_sound_loop_stop(&d.loop);
    size_t end_after_one = 0;
    d.play_for(LEAD / 2);
    krn_sound_loop_stop(&d.loop); // twice: the same end
    d.play_for(RATE / 2);
    end_after_one = end_of_sound(LEAD);
    EXPECT_TRUE(period_starts(440, end_after_one - LEAD));
    EXPECT_LT(end_after_one, RATE / 10 + LEAD + FOLLOW + RATE / 440 + 1);
    EXPECT_EQ(d.halts, 1);
}

TEST_F(SoundLoop, ADeviceThatDoesNotStartIsTriedAgainAtTheNextNote)
{
    d.starts_ok = false;
    krn_sound_loop_play(&d.loop, 440);
    d.play_for(RATE / 10);
    krn_sound_loop_stop(&d.loop);
    EXPECT_TRUE(d.played.empty());
    d.starts_ok = true;
    krn_sound_loop_play(&d.loop, 440);
    d.play_for(RATE / 10);
    EXPECT_EQ(d.starts, 2);
    EXPECT_TRUE(silent(0, LEAD));
    EXPECT_EQ(wrong_frames(440, LEAD, LEAD, d.played.size()), 0);
}

} // namespace
