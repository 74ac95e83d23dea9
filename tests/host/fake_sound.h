// Fake sound devices for the host tests of kernel/sound: a PCI bus whose
// configuration spaces take writes, an HD Audio controller (registers on
// the MMIO seam, command rings and immediate commands worked in memory as
// the hardware does, one output stream that plays from the buffer list),
// HD Audio codecs built from tables of widgets that answer verbs and keep
// what they were told, and an AC'97 controller and codec on I/O ports.
#pragma once

#include <stdint.h>

#include <array>
#include <map>
#include <vector>

struct fake_sound_pci {
    struct function {
        std::array<uint32_t, 64> space = {};
        // Of the BARs, 0 for none; UPPER_HALF for the upper half of a 64-bit one.
        std::array<uint32_t, 6> sizes = {};
        bool sizing[6] = {};                // all ones written: the size reads back
    };
    static constexpr uint32_t UPPER_HALF = 1;
    std::map<uint32_t, function> functions; // by bus << 16 | device << 11 | function << 8
    uint32_t address = 0;

    // A function of header type 0 of the class (class << 16 | subclass << 8 |
    // interface), on bus 0.
    function &add(int device, uint16_t vendor, uint16_t device_id, uint32_t class_code,
                  std::array<uint32_t, 6> bars, std::array<uint32_t, 6> sizes = {0x4000, 0x100});
    uint32_t command(int device) { return functions[place(device)].space[1] & 0xFFFF; }
    static uint32_t place(int device) { return uint32_t(device) << 11; }
};

// A widget of a fake codec, as its parameters describe it, and what it was set to.
struct fake_widget {
    uint32_t caps = 0;
    uint32_t pin_caps = 0, config = 0;
    std::vector<uint16_t> connections; // as the list reports them
    bool long_form = false;            // the list in 16-bit entries
    uint32_t pcm = 0, in_amp = 0, out_amp = 0;

    uint8_t power = 3; // D3
    uint8_t pin_control = 0, eapd = 0, select = 0, stream = 0, digital = 0;
    uint16_t format = 0;
    // Gain and mute by direction, input index and side: [out][index][right].
    std::map<int, uint8_t> amp; // key: output << 16 | index << 8 | right

    uint8_t amp_value(bool output, int index, bool right) const;
    bool open(bool output, int index) const; // unmuted on both sides, at a gain above 0 if any
};

enum : uint32_t {
    FAKE_WIDGET_OUTPUT = 0x0, FAKE_WIDGET_INPUT = 0x1, FAKE_WIDGET_MIXER = 0x2,
    FAKE_WIDGET_SELECTOR = 0x3, FAKE_WIDGET_PIN = 0x4,
};

// Capabilities of common widgets: a stereo converter, mixer and selector
// with amplifiers and a connection list, and pins.
uint32_t fake_caps(uint32_t type, bool in_amp, bool out_amp, bool power = true,
                   bool digital = false);
constexpr uint32_t FAKE_AMP = 0x80000000u | 0x05u << 16 | 0x4Au << 8 | 0x40u; // 0 dB at 64 of 74
constexpr uint32_t FAKE_PCM = 1u << 17 | 1u << 6 | 1u << 5; // 16 bits, 48 and 44.1 kHz
// Pin capabilities and default configurations.
constexpr uint32_t FAKE_PIN_OUT = 1u << 4, FAKE_PIN_IN = 1u << 5, FAKE_PIN_HP = 1u << 3,
                   FAKE_PIN_EAPD = 1u << 16, FAKE_PIN_HDMI = 1u << 7, FAKE_PIN_DP = 1u << 24;
uint32_t fake_config(uint32_t port, uint32_t device); // port 0 jack, 1 none, 2 fixed
enum : uint32_t {
    FAKE_LINE_OUT = 0x0, FAKE_SPEAKER = 0x1, FAKE_HP_OUT = 0x2, FAKE_SPDIF_OUT = 0x4,
    FAKE_DIGITAL_OUT = 0x5, FAKE_LINE_IN = 0x8, FAKE_MIC_IN = 0xA,
};

struct fake_hda_codec {
    uint8_t function = 1; // the audio function group's node
    uint32_t function_type = 1;
    uint32_t function_pcm = FAKE_PCM, function_in_amp = FAKE_AMP, function_out_amp = FAKE_AMP;
    std::map<int, fake_widget> widgets; // from function + 1 on, in order
    bool answers = true;
    std::vector<uint32_t> verbs; // every verb it was sent

    fake_widget &operator[](int node) { return widgets[node]; }
    uint32_t answer(uint32_t verb);
};

// The codecs of QEMU's hda-output, and of a laptop, as tables.
fake_hda_codec fake_line_out_codec();
// DAC 2 and 3 into mixer 0x0C; mixer 0x0D of the mic and the line in (a
// loopback); speaker pin 0x14 and headphone pin 0x15 each from both mixers,
// with EAPD; a mic pin 0x18 and an unconnected line out 0x1B.
fake_hda_codec fake_laptop_codec();
// Only pins with nothing connected and an input.
fake_hda_codec fake_unconnected_codec();
// A graphics card's: converters 2 and 3, HDMI pins 4 and 5.
fake_hda_codec fake_hdmi_codec();

struct fake_hda {
    static constexpr uint32_t BASE = 0xFEBF0000;
    static constexpr uint32_t OUTPUT_STREAM = 0x80 + 4 * 0x20; // after 4 input streams

    // How the controller behaves.
    bool present = true;       // answers at its BAR
    bool resets = true;        // the reset bit follows what is written
    bool rings_work = true;    // the command rings carry commands
    bool immediate_works = true;
    bool read_pointer_shows_reset = false; // real parts: CORBRP bit 15 reads back set
    bool stalls_after_rintcnt = true;      // QEMU's: no more commands till the flag is cleared
    bool stream_runs = true;
    uint32_t bar = BASE;
    // Where its BAR is read from, if it may move: else it stays at `bar`.
    const fake_sound_pci::function *pci_function = nullptr;
    fake_hda_codec *codecs[15] = {};
    uint32_t base() const { return pci_function ? pci_function->space[4] & ~0xFu : bar; }

    // What the driver did.
    uint32_t gctl = 0, intctl = 0xFFFFFFFF;
    uint16_t statests = 0;
    int resets_seen = 0;
    int ring_commands = 0, immediate_commands = 0;
    uint32_t corb_lbase = 0, rirb_lbase = 0;
    uint16_t corb_wp = 0, corb_rp = 0, rirb_wp = 0, rintcnt = 0;
    uint8_t corb_ctl = 0, rirb_ctl = 0, rirb_sts = 0, corb_size = 0x42, rirb_size = 0x42;
    uint32_t icoi = 0, icii = 0;
    uint16_t icis = 0;
    int answers_since_flag = 0;
    uint32_t sd_ctl = 0, sd_lpib = 0, sd_cbl = 0, sd_bdpl = 0;
    uint32_t input_ctl = 0;    // the first input stream's
    bool dma_at_reset = false; // some DMA still ran when the reset began
    uint16_t sd_lvi = 0, sd_fmt = 0;
    std::vector<uint32_t> played; // the frames the stream sent to the codecs
    bool firmware_running = true; // the firmware left the rings and the stream running

    // Hooks the MMIO seam of the fake machine.
    void install();
    // Plays `frames` frames from the buffer list while the stream runs.
    void play(uint32_t frames);
    bool running() const { return sd_ctl & 2; }
    uint8_t stream_tag() const { return sd_ctl >> 20 & 0xF; }

    uint32_t read(uint32_t offset, int width);
    void write(uint32_t offset, uint32_t value, int width);

private:
    void run_rings();
    uint32_t send(uint32_t verb, bool *answered);
};

struct fake_ac97 {
    static constexpr uint16_t MIXER = 0xC000, BUS_MASTER = 0xC100;

    bool codec_ready = true;  // the link's codec-ready bit comes after a cold reset
    bool analog_ready = true; // and the codec's DAC, mixer and reference
    std::map<uint16_t, uint16_t> mixer; // the codec's registers
    uint32_t glob_cnt = 0, glob_sta = 0;
    uint32_t bdbar = 0;
    uint8_t civ = 0, lvi = 0, piv = 0, cr = 0;
    uint16_t sr = 1, picb = 0; // halted
    int cold_resets = 0, codec_resets = 0;
    std::vector<uint32_t> played;

    fake_ac97();
    void install();
    void play(uint32_t frames);
    bool running() const { return cr & 1; }

    uint32_t read(uint16_t port, int width);
    void write(uint16_t port, uint32_t value, int width);

private:
    void fetch();
};

// Puts the bus and the devices given on the fake machine's ports and MMIO.
void attach_sound(fake_sound_pci *pci, fake_hda *hda, fake_ac97 *ac97, fake_hda *second = nullptr);
