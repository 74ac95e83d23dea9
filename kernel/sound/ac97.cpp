// The AC'97 controller and its codec, through their I/O registers: the
// codec's mixer behind the first BAR, the controller's bus master behind the
// second. The PCM output walks a list of 32 buffer descriptors, the two
// halves of the one-second buffer in turn, and stops after the last valid
// one; the tick keeps that one just behind the one being played, so the
// list never runs out. Should it run out all the same (no tick for 16 s),
// it sends silence rather than its last sample, and goes on at the next tick.
#include "kernel/sound/ac97.h"

#include "kernel/sound/sound_wait.h"
#include "lib/cpu.h"
#include "lib/string.h"

namespace {

// PCI.
constexpr uint8_t PCI_BAR1 = KRN_PCI_BAR0 + 4;
constexpr uint32_t BAR_IO_ADDRESS = 0xFFFC;

// The codec's mixer registers, 16 bits each.
constexpr uint16_t MIXER_RESET = 0x00;       // any write resets the codec's registers
constexpr uint16_t MIXER_MASTER = 0x02;      // line out: attenuation, mute in bit 15
constexpr uint16_t MIXER_HEADPHONES = 0x04;
constexpr uint16_t MIXER_PCM_OUT = 0x18;     // gain, mute in bit 15
constexpr uint16_t MIXER_POWER = 0x26;       // what is ready, in bits 0-3
constexpr uint16_t MIXER_EXTENDED = 0x2A;    // extended audio control
constexpr uint16_t VOLUME_0DB = 0x0000;      // no attenuation, not muted
constexpr uint16_t PCM_0DB = 0x0808;         // both channels at the step of 0 dB, not muted
constexpr uint16_t POWER_READY = 0x0E;       // DAC, analog mixer, reference voltage
constexpr uint16_t EXTENDED_VARIABLE_RATE = 0x01; // off: the fixed 48 kHz

// The controller's bus master registers: each direction's box (PCM in,
// PCM out, the microphone), then the globals.
constexpr uint16_t PI_CR = 0x0B, MC_CR = 0x2B; // the boxes we do not use: stopped
constexpr uint16_t PO_BDBAR = 0x10;  // 32 bits: the list
constexpr uint16_t PO_CIV = 0x14;    // 8 bits: the entry being played
constexpr uint16_t PO_LVI = 0x15;    // 8 bits: the last valid entry
constexpr uint16_t PO_SR = 0x16;     // 16 bits
constexpr uint16_t PO_PICB = 0x18;   // 16 bits: samples left in the entry
constexpr uint16_t PO_CR = 0x1B;     // 8 bits
constexpr uint16_t BOX_CONTROLS[] = {PI_CR, PO_CR, MC_CR};
constexpr uint16_t SR_HALTED = 1u << 0;
constexpr uint16_t SR_CLEAR = 0x1C;  // last entry done, entry done, FIFO error
constexpr uint8_t CR_RUN = 1u << 0;
constexpr uint8_t CR_RESET = 1u << 1; // resets the box's registers, then clears itself
constexpr uint16_t GLOB_CNT = 0x2C;
constexpr uint32_t GLOB_CNT_LINK_ON = 1u << 1;    // 0 holds the codec in cold reset
constexpr uint32_t GLOB_CNT_KEEP = ~(0x3u << 20 | 0x7u); // clears channels, resets, interrupts
constexpr uint16_t GLOB_STA = 0x30;
constexpr uint32_t GLOB_STA_CODEC_READY = 1u << 8; // the primary codec
constexpr uint32_t NOTHING_THERE = 0xFFFFFFFF;

constexpr uint16_t BDL_ZEROS_AFTER = 1u << 14; // past the last entry: silence, not its last sample
constexpr uint32_t ENTRY_MASK = KRN_AC97_BDL_ENTRIES - 1;
constexpr uint32_t SAMPLES_PER_FRAME = 2;

constexpr uint32_t RESET_HOLD = 1;
constexpr uint32_t CODEC_TIMEOUT = 500;
constexpr uint32_t DMA_TIMEOUT = 20;
constexpr uint32_t RUN_TIMEOUT = 200; // for the output's first frames

constexpr krn_pci_id CONTROLLERS[] = {
    {0x8086, 0x2415}, // 82801AA (ICH), and QEMU's
    {0x8086, 0x2425}, // 82801AB (ICH0)
    {0x8086, 0x2445}, // 82801BA (ICH2)
    {0x8086, 0x2485}, // 82801CA (ICH3)
    {0x8086, 0x24C5}, // 82801DB (ICH4)
    {0x8086, 0x24D5}, // 82801EB (ICH5)
    {0x8086, 0x25A6}, // 6300ESB
    {0x8086, 0x266E}, // 82801FB (ICH6)
    {0x8086, 0x27DE}, // 82801GB (ICH7)
    {0x8086, 0x2698}, // 631xESB
    {0x8086, 0x7195}, // 440MX
    {0x1022, 0x7445}, // AMD-768
    {0x1022, 0x746D}, // AMD-8111
};

krn_ac97_controller *owner_of(krn_sound_loop *loop)
{
    return static_cast<krn_ac97_controller *>(loop->owner);
}

uint32_t address_of(const volatile void *p)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

// The firmware may have left a box running into memory that is ours now.
const char *reset(krn_ac97_controller *c)
{
    for (uint16_t box : BOX_CONTROLS)
        outb(0, c->bus_master + box);
    uint32_t control = inl(c->bus_master + GLOB_CNT) & GLOB_CNT_KEEP;
    outl(control, c->bus_master + GLOB_CNT);
    krn_sound_pause(RESET_HOLD);
    outl(control | GLOB_CNT_LINK_ON, c->bus_master + GLOB_CNT);
    if (!krn_sound_wait([&] { return inl(c->bus_master + GLOB_STA) & GLOB_STA_CODEC_READY; },
                        CODEC_TIMEOUT))
        return "no codec";
    outw(0, c->mixer + MIXER_RESET);
    if (!krn_sound_wait([&] { return (inw(c->mixer + MIXER_POWER) & POWER_READY) == POWER_READY; },
                        CODEC_TIMEOUT))
        return "the codec is not ready";
    return nullptr;
}

void halt_output(krn_sound_loop *loop)
{
    outb(0, owner_of(loop)->bus_master + PO_CR);
}

// The entry and the samples left in it are read again should the entry
// have moved on between the two reads.
uint32_t output_position(krn_sound_loop *loop)
{
    krn_ac97_controller *c = owner_of(loop);
    uint32_t entry = inb(c->bus_master + PO_CIV) & ENTRY_MASK;
    uint32_t left = inw(c->bus_master + PO_PICB);
    uint32_t again = inb(c->bus_master + PO_CIV) & ENTRY_MASK;
    if (again != entry) {
        entry = again;
        left = inw(c->bus_master + PO_PICB);
    }
    uint32_t half = loop->rate / 2;
    left /= SAMPLES_PER_FRAME;
    if (left > half)
        left = half;
    return (entry % 2 * half + half - left) % loop->rate;
}

// Whether the output has taken samples since it started: on to a later
// entry, or some of the first one's taken (none are before it is fetched).
bool has_played(const krn_ac97_controller *c)
{
    uint32_t left = inw(c->bus_master + PO_PICB);
    return (inb(c->bus_master + PO_CIV) & ENTRY_MASK) != 0 ||
           (left != 0 && left < KRN_AC97_RATE / 2 * SAMPLES_PER_FRAME);
}

bool start_output(krn_sound_loop *loop)
{
    krn_ac97_controller *c = owner_of(loop);
    outb(0, c->bus_master + PO_CR);
    outb(CR_RESET, c->bus_master + PO_CR);
    if (!krn_sound_wait([&] { return !(inb(c->bus_master + PO_CR) & CR_RESET); }, DMA_TIMEOUT))
        return false;
    outl(address_of(c->bdl), c->bus_master + PO_BDBAR);
    outb(ENTRY_MASK, c->bus_master + PO_LVI);
    outw(SR_CLEAR, c->bus_master + PO_SR);
    outb(CR_RUN, c->bus_master + PO_CR);
    return inb(c->bus_master + PO_CR) & CR_RUN;
}

// The last valid entry just behind the one playing: 31 entries ahead. Had
// the output still run dry (ticks held off for a quarter of a minute), it
// goes on from where it stopped.
void keep_going(krn_sound_loop *loop)
{
    krn_ac97_controller *c = owner_of(loop);
    uint32_t entry = inb(c->bus_master + PO_CIV) & ENTRY_MASK;
    outb(static_cast<uint8_t>((entry - 1) & ENTRY_MASK), c->bus_master + PO_LVI);
    if (inw(c->bus_master + PO_SR) & SR_HALTED)
        outb(CR_RUN, c->bus_master + PO_CR);
}

} // namespace

bool krn_ac97_is_ours(krn_pci_function f)
{
    uint32_t id = krn_pci_read(f, KRN_PCI_ID);
    for (const krn_pci_id &known : CONTROLLERS)
        if ((id & 0xFFFF) == known.vendor && id >> 16 == known.device)
            return true;
    return false;
}

void krn_ac97_probe(krn_ac97_controller *c, krn_pci_function f)
{
    memset(c, 0, sizeof *c);
    c->pci = f;
    uint32_t mixer = krn_pci_read(f, KRN_PCI_BAR0), bus_master = krn_pci_read(f, PCI_BAR1);
    if (!(mixer & KRN_PCI_BAR_IO) || !(bus_master & KRN_PCI_BAR_IO) || !(mixer & BAR_IO_ADDRESS) ||
        !(bus_master & BAR_IO_ADDRESS)) {
        c->problem = "no I/O registers";
        return;
    }
    c->mixer = static_cast<uint16_t>(mixer & BAR_IO_ADDRESS);
    c->bus_master = static_cast<uint16_t>(bus_master & BAR_IO_ADDRESS);
    krn_pci_enable(f, KRN_PCI_COMMAND_IO | KRN_PCI_COMMAND_BUS_MASTER);
    if (inl(c->bus_master + GLOB_STA) == NOTHING_THERE) {
        c->problem = "does not answer";
        return;
    }
    c->problem = reset(c);
}

bool krn_ac97_start(krn_ac97_controller *c, krn_sound_loop *loop, uint32_t *frames)
{
    outw(VOLUME_0DB, c->mixer + MIXER_MASTER);
    outw(VOLUME_0DB, c->mixer + MIXER_HEADPHONES);
    outw(PCM_0DB, c->mixer + MIXER_PCM_OUT);
    outw(inw(c->mixer + MIXER_EXTENDED) & ~EXTENDED_VARIABLE_RATE, c->mixer + MIXER_EXTENDED);

    uint32_t half = KRN_AC97_RATE / 2;
    memset(frames, 0, KRN_AC97_RATE * sizeof *frames);
    // Written before the output starts, and never again.
    for (int i = 0; i < KRN_AC97_BDL_ENTRIES; i++)
        c->bdl[i] = {address_of(frames + i % 2 * half),
                  static_cast<uint16_t>(half * SAMPLES_PER_FRAME), BDL_ZEROS_AFTER};
    krn_sound_loop_init(loop, frames, KRN_AC97_RATE,
                        {start_output, halt_output, output_position, keep_going}, c);
    // Once, in silence, to see the frames taken.
    bool started = start_output(loop);
    bool runs = started && krn_sound_wait([&] { return has_played(c); }, RUN_TIMEOUT);
    halt_output(loop);
    if (!runs)
        c->problem = started ? "the output does not run" : "the output does not start";
    return runs;
}
