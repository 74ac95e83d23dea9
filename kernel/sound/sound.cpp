// Which sound devices serve. All controllers are looked at first (each HD
// Audio one reset and its codecs' output paths searched, each AC'97 one
// with Intel's registers and its codec reset); then the choice: analog outputs wherever a device has
// them, digital ones (HDMI, DisplayPort) only where none has. The devices
// chosen are started, each with a looped buffer of its own, as many as
// there are buffers; the speaker's slots and the timer's then reach them.
#include "kernel/sound/sound.h"

#include <stdarg.h>

#include "kernel/debug.h"
#include "kernel/paging.h"
#include "kernel/sound/ac97.h"
#include "kernel/sound/hda.h"
#include "kernel/speaker.h"
#include "kernel/timer.h"
#include "lib/printf.h"

namespace {

constexpr int HDA_CONTROLLERS = 4; // a chipset's and some graphics cards'
constexpr int AC97_CONTROLLERS = 2;
// Devices that play at once, each from a second of samples of its own.
constexpr int LOOPS = 2;
constexpr size_t LINE = 256;

krn_hda_controller hda[HDA_CONTROLLERS];
krn_ac97_controller ac97[AC97_CONTROLLERS];
alignas(KRN_PAGING_PAGE_SIZE) uint32_t frames[LOOPS][KRN_SOUND_LOOP_RATE_MAX];
krn_sound_loop loops[LOOPS];
int loop_count;

void play(uint32_t freq)
{
    for (int i = 0; i < loop_count; i++)
        krn_sound_loop_play(&loops[i], freq);
}

void stop()
{
    for (int i = 0; i < loop_count; i++)
        krn_sound_loop_stop(&loops[i]);
}

void tick(uint32_t)
{
    for (int i = 0; i < loop_count; i++)
        krn_sound_loop_tick(&loops[i]);
}

// The one start-up line, part by part; what does not fit is cut.
struct log_line {
    char text[LINE] = "";
    size_t used = 0;

    void add(const char *fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list args;
        va_start(args, fmt);
        int n = vsnprintf(text + used, LINE - used, fmt, args);
        va_end(args);
        if (n > 0)
            used = used + static_cast<size_t>(n) < LINE ? used + static_cast<size_t>(n) : LINE - 1;
    }
    void device(const char *name, krn_pci_function f)
    {
        add("%s%s %02x:%02x.%x: ", used ? "; " : "", name, f.bus, f.device, f.function);
    }
};

const char *const pin_names[KRN_HDA_PIN_KINDS][2] = {
    {"line out", "line outs"},
    {"speaker", "speakers"},
    {"headphones", "headphone jacks"},
    {"HDMI", "HDMI outputs"},
    {"DisplayPort", "DisplayPort outputs"},
};

// "line out, 2 speakers": the pins of the paths, by kind.
void add_pins(log_line &line, const krn_hda_controller &c)
{
    const char *comma = "";
    for (int kind = 0; kind < KRN_HDA_PIN_KINDS; kind++) {
        int count = 0;
        for (int i = 0; i < c.path_count; i++)
            count += c.paths[i].kind == kind;
        if (count == 1)
            line.add("%s%s", comma, pin_names[kind][0]);
        else if (count > 1)
            line.add("%s%d %s", comma, count, pin_names[kind][1]);
        if (count)
            comma = ", ";
    }
}

void add_problem(log_line &line, const krn_hda_controller &c, bool aside)
{
    const char *open = aside ? " (" : "", *close = aside ? ")" : "";
    if (c.problem_codec == KRN_HDA_NO_CODEC)
        line.add("%s%s%s", open, c.problem, close);
    else
        line.add("%scodec %u %s%s", open, c.problem_codec, c.problem, close);
}

krn_sound_loop *next_loop()
{
    return loop_count < LOOPS ? &loops[loop_count] : nullptr;
}

void start_hda(log_line &line, krn_hda_controller &c, bool digital)
{
    line.device("HD Audio", c.pci);
    krn_sound_loop *loop = next_loop();
    if (c.path_count == 0) {
        add_problem(line, c, false);
    } else if (!krn_hda_has_paths(&c, digital)) {
        add_pins(line, c);
        line.add(", not used beside the analog outputs");
    } else if (!loop) {
        add_pins(line, c);
        line.add(", not used: %d devices play already", LOOPS);
    } else if (!krn_hda_start(&c, digital, loop, frames[loop_count])) {
        c.problem_codec = KRN_HDA_NO_CODEC;
        add_problem(line, c, false);
    } else {
        loop_count++;
        add_pins(line, c);
        if (c.problem)
            add_problem(line, c, true);
    }
}

void start_ac97(log_line &line, krn_ac97_controller &c)
{
    line.device("AC'97", c.pci);
    krn_sound_loop *loop = next_loop();
    if (c.problem)
        line.add("%s", c.problem);
    else if (!loop)
        line.add("line out, not used: %d devices play already", LOOPS);
    else if (!krn_ac97_start(&c, loop, frames[loop_count]))
        line.add("%s", c.problem);
    else {
        loop_count++;
        line.add("line out");
    }
}

} // namespace

void krn_sound_init()
{
    loop_count = 0;
    int hda_count = 0, ac97_count = 0;
    krn_pci_function f;
    while (hda_count < HDA_CONTROLLERS && krn_pci_find_class(KRN_HDA_CLASS, hda_count, &f) == 0)
        krn_hda_probe(&hda[hda_count++], f);
    for (int index = 0; ac97_count < AC97_CONTROLLERS &&
                        krn_pci_find_class(KRN_AC97_CLASS, index, &f) == 0;
         index++)
        if (krn_ac97_is_ours(f))
            krn_ac97_probe(&ac97[ac97_count++], f);
    if (hda_count + ac97_count == 0)
        return;

    bool analog = false;
    for (int i = 0; i < hda_count; i++)
        analog = analog || krn_hda_has_paths(&hda[i], false);
    for (int i = 0; i < ac97_count; i++)
        analog = analog || !ac97[i].problem;
    log_line line;
    for (int i = 0; i < hda_count; i++)
        start_hda(line, hda[i], !analog);
    for (int i = 0; i < ac97_count; i++)
        start_ac97(line, ac97[i]);
    krn_debug_printf("Sound: %s\n", line.text);
    if (loop_count == 0)
        return;
    krn_speaker_also = {play, stop};
    krn_timer_sound_cb = tick;
}
