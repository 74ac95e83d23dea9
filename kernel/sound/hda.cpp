// The High Definition Audio controller. Its start, in order: the registers
// reached and decoded, bus mastering on, every DMA it may have running from
// the firmware stopped, the link reset, the codecs counted from the bits
// they raise when they come out of reset. Commands go through the command
// rings (CORB out, RIRB back); a controller whose rings never answer is
// asked through its immediate command registers instead. Nothing raises an
// interrupt: answers and the stream's position are polled, every poll
// bounded. The stream plays a one-second buffer through a list of two
// entries, round and round, until it is halted.
#include "kernel/sound/hda.h"

#include "kernel/pci/placement.h"
#include "kernel/sound/sound_wait.h"
#include "lib/cpu.h"
#include "lib/string.h"

namespace {

// PCI.

// Global registers.
constexpr uint32_t GCAP = 0x00; // 16 bits: stream counts
constexpr uint32_t GCAP_OUTPUT_SHIFT = 12, GCAP_INPUT_SHIFT = 8, GCAP_STREAMS = 0xF;
constexpr uint32_t GCAP_BIDIRECTIONAL_SHIFT = 3, GCAP_BIDIRECTIONAL = 0x1F;
constexpr uint16_t NOTHING_THERE = 0xFFFF; // a read where nothing decodes
constexpr uint32_t GCTL = 0x08;
constexpr uint32_t GCTL_RUNNING = 1u << 0; // 0 holds the link in reset
constexpr uint32_t INTCTL = 0x20; // the controller's interrupts: none, we poll
constexpr uint32_t STATESTS = 0x0E;        // 16 bits: a codec's bit, written 1 to clear
constexpr uint16_t STATESTS_CODECS = 0x7FFF;
constexpr int CODECS = 15;

// The command rings.
constexpr uint32_t CORBLBASE = 0x40, CORBUBASE = 0x44;
constexpr uint32_t CORBWP = 0x48; // 16 bits: the last entry written
constexpr uint32_t CORBRP = 0x4A; // 16 bits: the last entry read
constexpr uint16_t CORBRP_RESET = 1u << 15;
constexpr uint32_t CORBCTL = 0x4C; // 8 bits
constexpr uint8_t CORBCTL_RUN = 1u << 1;
constexpr uint32_t CORBSIZE = 0x4E; // 8 bits: sizes offered in 4-7, the one chosen in 0-1
constexpr uint32_t RIRBLBASE = 0x50, RIRBUBASE = 0x54;
constexpr uint32_t RIRBWP = 0x58; // 16 bits: the last entry written
constexpr uint16_t RIRBWP_RESET = 1u << 15;
constexpr uint32_t RINTCNT = 0x5A; // 16 bits: answers per interrupt
constexpr uint32_t RIRBCTL = 0x5C; // 8 bits
constexpr uint8_t RIRBCTL_DMA = 1u << 1;
// The flag for RINTCNT answers; only an interrupt enable would make it one.
constexpr uint8_t RIRBCTL_FLAG = 1u << 0;
constexpr uint32_t RIRBSTS = 0x5D; // 8 bits, written 1 to clear
constexpr uint8_t RIRBSTS_CLEAR = 0x05; // answers came, ring overrun
constexpr uint32_t RIRBSIZE = 0x5E;
constexpr uint8_t SIZE_OFFERS_256 = 1u << 6, SIZE_OFFERS_16 = 1u << 5;
constexpr uint8_t SIZE_256 = 2, SIZE_16 = 1, SIZE_2 = 0, SIZE_CHOICE = 0x3;
constexpr uint32_t RESPONSE_CODEC = 0xF, RESPONSE_UNSOLICITED = 1u << 4;
constexpr uint32_t VERB_CODEC_SHIFT = 28;

// The immediate command registers.
constexpr uint32_t ICOI = 0x60; // the verb
constexpr uint32_t ICII = 0x64; // its answer
constexpr uint32_t ICIS = 0x68; // 16 bits
constexpr uint16_t ICIS_BUSY = 1u << 0, ICIS_VALID = 1u << 1; // valid: written 1 to clear

// Stream descriptors: the input ones, then the output ones, then those
// that go both ways.
constexpr uint32_t STREAMS = 0x80, STREAM_STRIDE = 0x20;
constexpr uint32_t SD_CTL = 0x00; // 24 bits, the status byte above
constexpr uint32_t SD_CTL_BITS = 0x00FFFFFF;
constexpr uint32_t SD_CTL_RESET = 1u << 0, SD_CTL_RUN = 1u << 1;
constexpr uint32_t SD_CTL_TAG_SHIFT = 20, SD_CTL_TAG = 0xFu << SD_CTL_TAG_SHIFT;
constexpr uint32_t SD_STS = 0x03;         // 8 bits
constexpr uint8_t SD_STS_CLEAR = 0x1C;    // buffer done, FIFO error, descriptor error
constexpr uint32_t SD_LPIB = 0x04;        // bytes played of the buffer
constexpr uint32_t SD_CBL = 0x08;         // the buffer's bytes
constexpr uint32_t SD_LVI = 0x0C;         // 16 bits: the last entry of the list
constexpr uint32_t SD_FMT = 0x12;         // 16 bits
constexpr uint32_t SD_BDPL = 0x18, SD_BDPU = 0x1C;
constexpr uint8_t STREAM_TAG = 1;         // what the converters listen for

// A stream format: 48 kHz is the base rate, 44.1 kHz the other; 16-bit
// samples in bits 4-6, the channels less one in 0-3.
constexpr uint16_t FORMAT_44100 = 1u << 14;
constexpr uint16_t FORMAT_16_BITS = 1u << 4;
constexpr uint16_t FORMAT_STEREO = 1;
constexpr uint32_t FRAME_BYTES = 4;
constexpr uint32_t BDL_ALIGN = 128; // every entry's address

constexpr uint32_t RESET_TIMEOUT = 100;
constexpr uint32_t CODEC_WAKE = 1;        // codecs speak up within 521 us of the reset
constexpr uint32_t CODEC_TIMEOUT = 100;
constexpr uint32_t RESPONSE_TIMEOUT = 20;
constexpr uint32_t DMA_TIMEOUT = 20;
constexpr uint32_t RUN_TIMEOUT = 200;     // for the stream's first frames

uint32_t address_of(const volatile void *p)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

uint8_t reg8(const krn_hda_controller *c, uint32_t r) { return mmio_read8(c->base + r); }
uint16_t reg16(const krn_hda_controller *c, uint32_t r) { return mmio_read16(c->base + r); }
uint32_t reg32(const krn_hda_controller *c, uint32_t r) { return mmio_read32(c->base + r); }
void set8(const krn_hda_controller *c, uint32_t r, uint8_t v) { mmio_write8(v, c->base + r); }
void set16(const krn_hda_controller *c, uint32_t r, uint16_t v) { mmio_write16(v, c->base + r); }
void set32(const krn_hda_controller *c, uint32_t r, uint32_t v) { mmio_write32(v, c->base + r); }

// The registers, mapped wherever the placement finds them room below
// 4 GiB, and the controller's bus mastering on; 0 and why not.
uint32_t map_registers(krn_pci_function f, const char **problem)
{
    uint32_t address = krn_pci_placement_map_bar(f, KRN_PCI_BAR0, problem);
    if (address == 0)
        return 0;
    krn_pci_enable(f, KRN_PCI_COMMAND_MEMORY | KRN_PCI_COMMAND_BUS_MASTER);
    return address;
}

uint32_t stream_register(int index)
{
    return STREAMS + STREAM_STRIDE * static_cast<uint32_t>(index);
}

// The firmware may have left the rings or a stream running into memory
// that is ours now.
void stop_dma(krn_hda_controller *c)
{
    set32(c, INTCTL, 0);
    set8(c, CORBCTL, reg8(c, CORBCTL) & ~CORBCTL_RUN);
    set8(c, RIRBCTL, reg8(c, RIRBCTL) & ~RIRBCTL_DMA);
    uint16_t gcap = reg16(c, GCAP);
    int streams = (gcap >> GCAP_INPUT_SHIFT & GCAP_STREAMS) +
                  (gcap >> GCAP_OUTPUT_SHIFT & GCAP_STREAMS) +
                  (gcap >> GCAP_BIDIRECTIONAL_SHIFT & GCAP_BIDIRECTIONAL);
    for (int i = 0; i < streams; i++) {
        uint32_t ctl = stream_register(i) + SD_CTL;
        uint32_t value = reg32(c, ctl) & SD_CTL_BITS;
        if (value & SD_CTL_RUN) {
            set32(c, ctl, value & ~SD_CTL_RUN);
            krn_sound_wait([&] { return !(reg32(c, ctl) & SD_CTL_RUN); }, DMA_TIMEOUT);
        }
    }
    krn_sound_wait([&] { return !(reg8(c, CORBCTL) & CORBCTL_RUN) &&
                                !(reg8(c, RIRBCTL) & RIRBCTL_DMA); },
                   DMA_TIMEOUT);
}

const char *reset(krn_hda_controller *c)
{
    stop_dma(c);
    set16(c, STATESTS, STATESTS_CODECS);
    set32(c, GCTL, reg32(c, GCTL) & ~GCTL_RUNNING);
    if (!krn_sound_wait([&] { return !(reg32(c, GCTL) & GCTL_RUNNING); }, RESET_TIMEOUT))
        return "does not reset";
    krn_sound_pause(CODEC_WAKE); // the link must stay in reset a while
    set32(c, GCTL, reg32(c, GCTL) | GCTL_RUNNING);
    if (!krn_sound_wait([&] { return reg32(c, GCTL) & GCTL_RUNNING; }, RESET_TIMEOUT))
        return "does not come out of reset";
    // Every codec there speaks up within the same short while.
    krn_sound_pause(CODEC_WAKE);
    if (krn_sound_wait([&] { return reg16(c, STATESTS) & STATESTS_CODECS; }, CODEC_TIMEOUT))
        krn_sound_pause(CODEC_WAKE);
    c->codecs = reg16(c, STATESTS) & STATESTS_CODECS;
    set16(c, STATESTS, c->codecs);
    return c->codecs ? nullptr : "no codec";
}

// The largest size the ring offers, and how many entries that is.
uint16_t choose_size(krn_hda_controller *c, uint32_t r)
{
    uint8_t size = reg8(c, r);
    uint8_t choice = size & SIZE_OFFERS_256 ? SIZE_256 : size & SIZE_OFFERS_16 ? SIZE_16 : SIZE_2;
    set8(c, r, static_cast<uint8_t>((size & ~SIZE_CHOICE) | choice));
    return choice == SIZE_256 ? 256 : choice == SIZE_16 ? 16 : 2;
}

bool start_rings(krn_hda_controller *c)
{
    c->corb_entries = choose_size(c, CORBSIZE);
    c->rirb_entries = choose_size(c, RIRBSIZE);
    set32(c, CORBLBASE, address_of(c->corb));
    set32(c, CORBUBASE, 0);
    // Some controllers show the read pointer's reset bit set before it may
    // be cleared, others clear it at once.
    set16(c, CORBRP, CORBRP_RESET);
    krn_sound_wait([&] { return reg16(c, CORBRP) & CORBRP_RESET; }, 0);
    set16(c, CORBRP, 0);
    if (!krn_sound_wait([&] { return !(reg16(c, CORBRP) & CORBRP_RESET); }, DMA_TIMEOUT))
        return false;
    set16(c, CORBWP, 0);
    set32(c, RIRBLBASE, address_of(c->rirb));
    set32(c, RIRBUBASE, 0);
    set16(c, RIRBWP, RIRBWP_RESET);
    set16(c, RINTCNT, 1);
    c->rirb_read = 0;
    set8(c, RIRBCTL, RIRBCTL_DMA | RIRBCTL_FLAG);
    set8(c, CORBCTL, CORBCTL_RUN);
    return krn_sound_wait([&] { return reg8(c, CORBCTL) & CORBCTL_RUN; }, DMA_TIMEOUT);
}

void stop_rings(krn_hda_controller *c)
{
    set8(c, CORBCTL, 0);
    set8(c, RIRBCTL, 0);
    krn_sound_wait([&] { return !(reg8(c, CORBCTL) & CORBCTL_RUN) &&
                                !(reg8(c, RIRBCTL) & RIRBCTL_DMA); },
                   DMA_TIMEOUT);
}

bool ring_command(krn_hda_controller *c, uint32_t verb, uint32_t *response)
{
    volatile uint32_t *corb = c->corb;
    volatile krn_hda_response *rirb = c->rirb;
    uint16_t write = static_cast<uint16_t>((reg16(c, CORBWP) + 1) % c->corb_entries);
    // Some controllers (QEMU's) take no more commands once RINTCNT answers
    // have come until their flag is cleared, and raise the flag only where
    // it is enabled.
    set8(c, RIRBSTS, RIRBSTS_CLEAR);
    corb[write] = verb;
    set16(c, CORBWP, write);
    uint32_t codec = verb >> VERB_CODEC_SHIFT;
    // Answers of another codec, or unasked ones, are passed over.
    return krn_sound_wait(
        [&] {
            uint16_t written = reg16(c, RIRBWP) % c->rirb_entries;
            while (c->rirb_read != written) {
                c->rirb_read = static_cast<uint16_t>((c->rirb_read + 1) % c->rirb_entries);
                uint32_t extended = rirb[c->rirb_read].extended;
                if (extended & RESPONSE_UNSOLICITED || (extended & RESPONSE_CODEC) != codec)
                    continue;
                *response = rirb[c->rirb_read].response;
                return true;
            }
            return false;
        },
        RESPONSE_TIMEOUT);
}

bool immediate_command(krn_hda_controller *c, uint32_t verb, uint32_t *response)
{
    if (!krn_sound_wait([&] { return !(reg16(c, ICIS) & ICIS_BUSY); }, RESPONSE_TIMEOUT))
        return false;
    set16(c, ICIS, ICIS_VALID);
    set32(c, ICOI, verb);
    set16(c, ICIS, ICIS_BUSY);
    if (!krn_sound_wait([&] { return reg16(c, ICIS) & ICIS_VALID; }, RESPONSE_TIMEOUT))
        return false;
    *response = reg32(c, ICII);
    return true;
}

// Through the rings while they work. Where they have never carried an
// answer, the immediate registers are tried with the rings stopped, and
// kept if they answer.
bool command(krn_hda_link *link, uint32_t verb, uint32_t *response)
{
    auto *c = reinterpret_cast<krn_hda_controller *>(link);
    if (c->immediate)
        return immediate_command(c, verb, response);
    if (ring_command(c, verb, response)) {
        c->rings_answered = true;
        return true;
    }
    if (c->rings_answered)
        return false;
    stop_rings(c);
    if (immediate_command(c, verb, response)) {
        c->immediate = true;
        return true;
    }
    if (!start_rings(c))
        c->immediate = true;
    return false;
}

// --- The stream -------------------------------------------------------------------

krn_hda_controller *owner_of(krn_sound_loop *loop)
{
    return static_cast<krn_hda_controller *>(loop->owner);
}

uint32_t stream_ctl(const krn_hda_controller *c)
{
    return reg32(c, c->stream + SD_CTL) & SD_CTL_BITS;
}

void set_stream_ctl(const krn_hda_controller *c, uint32_t value)
{
    set32(c, c->stream + SD_CTL, value & SD_CTL_BITS);
}

void halt_stream(krn_sound_loop *loop)
{
    krn_hda_controller *c = owner_of(loop);
    set_stream_ctl(c, stream_ctl(c) & ~SD_CTL_RUN);
}

uint32_t stream_position(krn_sound_loop *loop)
{
    krn_hda_controller *c = owner_of(loop);
    return reg32(c, c->stream + SD_LPIB) / FRAME_BYTES % loop->rate;
}

// Halted, reset (which takes the position back to 0), set up afresh, run.
bool start_stream(krn_sound_loop *loop)
{
    krn_hda_controller *c = owner_of(loop);
    set_stream_ctl(c, stream_ctl(c) & ~SD_CTL_RUN);
    if (!krn_sound_wait([&] { return !(stream_ctl(c) & SD_CTL_RUN); }, DMA_TIMEOUT))
        return false;
    set_stream_ctl(c, stream_ctl(c) | SD_CTL_RESET);
    krn_sound_wait([&] { return stream_ctl(c) & SD_CTL_RESET; }, DMA_TIMEOUT);
    set_stream_ctl(c, stream_ctl(c) & ~SD_CTL_RESET);
    if (!krn_sound_wait([&] { return !(stream_ctl(c) & SD_CTL_RESET); }, DMA_TIMEOUT))
        return false;
    set8(c, c->stream + SD_STS, SD_STS_CLEAR);
    set32(c, c->stream + SD_BDPL, address_of(c->bdl));
    set32(c, c->stream + SD_BDPU, 0);
    set32(c, c->stream + SD_CBL, loop->rate * FRAME_BYTES);
    set16(c, c->stream + SD_LVI, KRN_HDA_BDL_ENTRIES - 1);
    set16(c, c->stream + SD_FMT, c->format);
    uint32_t ctl = (stream_ctl(c) & ~SD_CTL_TAG) | uint32_t{STREAM_TAG} << SD_CTL_TAG_SHIFT;
    set_stream_ctl(c, ctl | SD_CTL_RUN);
    return stream_ctl(c) & SD_CTL_RUN;
}

// The buffer in two entries, each starting on the alignment the list
// needs; written before the stream first starts, and never again.
void fill_bdl(krn_hda_controller *c, const uint32_t *frames, uint32_t rate)
{
    uint32_t bytes = rate * FRAME_BYTES;
    uint32_t first = bytes / 2 / BDL_ALIGN * BDL_ALIGN;
    c->bdl[0] = {address_of(frames), 0, first, 0};
    c->bdl[1] = {address_of(frames) + first, 0, bytes - first, 0};
}

// 48 kHz where a converter plays it, else 44.1 kHz; 0 if neither.
uint32_t choose_rate(const krn_hda_path *paths, int count)
{
    uint32_t rates[] = {KRN_HDA_RATE_48000, KRN_HDA_RATE_44100};
    for (uint32_t rate : rates)
        for (int i = 0; i < count; i++)
            if ((paths[i].rates & (rate | KRN_HDA_BITS_16)) == (rate | KRN_HDA_BITS_16))
                return rate;
    return 0;
}

} // namespace

void krn_hda_probe(krn_hda_controller *c, krn_pci_function f)
{
    memset(c, 0, sizeof *c);
    c->link.command = command;
    c->pci = f;
    c->problem_codec = KRN_HDA_NO_CODEC;
    c->base = map_registers(f, &c->problem);
    if (c->base == 0)
        return;
    if (reg16(c, GCAP) == NOTHING_THERE) {
        c->problem = "does not answer";
        return;
    }
    if ((c->problem = reset(c)))
        return;
    if (!start_rings(c))
        c->immediate = true;
    for (int codec = 0; codec < CODECS; codec++) {
        if (!(c->codecs & 1u << codec))
            continue;
        const char *why = krn_hda_codec_find_paths(&c->link, static_cast<uint8_t>(codec), c->paths,
                                                   KRN_HDA_PATHS, &c->path_count);
        if (why && !c->problem) {
            c->problem = why;
            c->problem_codec = static_cast<uint8_t>(codec);
        }
    }
}

bool krn_hda_has_paths(const krn_hda_controller *c, bool digital)
{
    for (int i = 0; i < c->path_count; i++)
        if (krn_hda_is_digital(c->paths[i].kind) == digital)
            return true;
    return false;
}

bool krn_hda_start(krn_hda_controller *c, bool digital, krn_sound_loop *loop, uint32_t *frames)
{
    uint16_t gcap = reg16(c, GCAP);
    if ((gcap >> GCAP_OUTPUT_SHIFT & GCAP_STREAMS) == 0) {
        c->problem = "no output stream";
        return false;
    }
    c->stream = stream_register(gcap >> GCAP_INPUT_SHIFT & GCAP_STREAMS);
    // Only the paths of the sort chosen, and of them those that play the rate.
    int kept = 0;
    for (int i = 0; i < c->path_count; i++)
        if (krn_hda_is_digital(c->paths[i].kind) == digital)
            c->paths[kept++] = c->paths[i];
    uint32_t rate_bit = choose_rate(c->paths, kept);
    c->path_count = 0;
    uint32_t wanted = rate_bit | KRN_HDA_BITS_16;
    for (int i = 0; i < kept; i++)
        if ((c->paths[i].rates & wanted) == wanted)
            c->paths[c->path_count++] = c->paths[i];
    if (rate_bit == 0 || c->path_count == 0) {
        c->problem = "no 16-bit converter at 48 or 44.1 kHz";
        return false;
    }
    c->rate = rate_bit == KRN_HDA_RATE_48000 ? 48000 : 44100;
    c->format = static_cast<uint16_t>((rate_bit == KRN_HDA_RATE_44100 ? FORMAT_44100 : 0) |
                                      FORMAT_16_BITS | FORMAT_STEREO);
    // The paths come codec by codec.
    for (int first = 0; first < c->path_count;) {
        int end = first;
        while (end < c->path_count && c->paths[end].codec == c->paths[first].codec)
            end++;
        krn_hda_codec_start(&c->link, c->paths + first, end - first, STREAM_TAG, c->format);
        first = end;
    }

    memset(frames, 0, c->rate * FRAME_BYTES);
    fill_bdl(c, frames, c->rate);
    krn_sound_loop_init(loop, frames, c->rate,
                        {start_stream, halt_stream, stream_position, nullptr}, c);
    // Once, in silence, to see the frames taken.
    bool started = start_stream(loop);
    bool runs = started && krn_sound_wait([&] { return stream_position(loop) != 0; }, RUN_TIMEOUT);
    halt_stream(loop);
    if (!runs)
        c->problem = started ? "the stream does not run" : "the stream does not start";
    return runs;
}
