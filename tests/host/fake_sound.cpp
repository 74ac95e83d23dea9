/*
 * Keeps each sound device as plain state that moves on during register accesses and play(), with
 * no clock of its own. attach_sound() hangs lambdas on the shared `machine`, and these route port
 * and MMIO accesses to the read() and write() of the device that owns the address. On the HD Audio
 * side, writes to the ring registers start run_rings(), which fetches verbs from memory, passes
 * them through send() to a codec's answer() and stores the responses. The behaviour flags that
 * install() looks at have to be set before attach_sound(), because it derives starting register
 * values from them.
 */
#include "tests/host/fake_sound.h"

#include <string.h>

#include "tests/host/fake_cpu.h"

namespace {

uint32_t &memory32(uint32_t address)
{
    // The 32-bit address is used as a host pointer as it stands, so rings, buffer lists and sample
    // buffers must be mapped in the low 4 GiB of the test process.
    return *reinterpret_cast<uint32_t *>(uintptr_t{address});
}

uint32_t ones(int width)
{
    return width == 4 ? 0xFFFFFFFF : width == 2 ? 0xFFFF : 0xFF;
}

int ring_entries(uint8_t size)
{
    // Only the low two bits select a size. The starting value 0x42 has 2 there and so means 256
    // entries; its upper four bits stay as they are when the register is written.
    switch (size & 3) {
    case 2: return 256;
    case 1: return 16;
    default: return 2;
    }
}

} // namespace

// --- PCI -------------------------------------------------------------------------

fake_sound_pci::function &fake_sound_pci::add(int device, uint16_t vendor, uint16_t device_id,
                                              uint32_t class_code, std::array<uint32_t, 6> bars,
                                              std::array<uint32_t, 6> sizes)
{
    // Adding a device number a second time replaces the first function, and clears its sizing
    // state too. The reference returned stays good while others are added, since a std::map does
    // not move its elements.
    function &f = functions[place(device)];
    f = {};
    f.sizes = sizes;
    f.space[0] = uint32_t(device_id) << 16 | vendor;
    f.space[2] = class_code << 8 | 0x01; // revision 1
    for (int i = 0; i < 6; i++)
        f.space[4 + i] = bars[i];
    return f;
}

// --- Codecs ----------------------------------------------------------------------

uint8_t fake_widget::amp_value(bool output, int index, bool right) const
{
    // The key packs direction, index and side: the right side of input 1 is 0x00101, the left side
    // of the output amplifier is 0x10000.
    auto found = amp.find(int(output) << 16 | index << 8 | int(right));
    return found == amp.end() ? 0x80 : found->second; // muted after a reset
}

bool fake_widget::open(bool output, int index) const
{
    // Bit 7 is the mute bit. A side that was never written reads as 0x80, so a path counts as open
    // only after both sides were set.
    return !(amp_value(output, index, false) & 0x80) && !(amp_value(output, index, true) & 0x80);
}

uint32_t fake_caps(uint32_t type, bool in_amp, bool out_amp, bool power, bool digital)
{
    // A pin with an output amplifier and power control but nothing digital comes to 0x400505: type
    // 4 in bits 20 and up, then bits 10, 8, 2 and 0.
    uint32_t caps = type << 20 | 1; // stereo
    if (in_amp)
        caps |= 1u << 1;
    if (out_amp)
        caps |= 1u << 2;
    if (type != FAKE_WIDGET_OUTPUT)
        caps |= 1u << 8; // a connection list
    if (power)
        caps |= 1u << 10;
    if (digital)
        caps |= 1u << 9;
    return caps;
}

uint32_t fake_config(uint32_t port, uint32_t device)
{
    // A fixed speaker, port 2 and device 1, gives 0x80100010: the port in the top two bits, the
    // device from bit 20.
    return port << 30 | device << 20 | 0x10; // association 1
}

uint32_t fake_hda_codec::answer(uint32_t verb)
{
    // Logged before anything is decoded, so verbs to nodes that do not exist are in the list as
    // well.
    verbs.push_back(verb);
    int node = verb >> 20 & 0xFF;
    uint32_t high = verb >> 16 & 0xF;
    // Verbs come in two shapes. With 7 or F in bits 19 to 16 the command has 12 bits and the
    // payload 8: 0x014F0009 is command 0xF00 with payload 9 for node 0x14. Otherwise the command
    // has 4 bits and the payload 16, as in 0x00220011, which is command 2 with payload 0x0011 for
    // node 2.
    bool twelve = high == 0x7 || high == 0xF;
    uint32_t command = twelve ? verb >> 8 & 0xFFF : high;
    uint32_t payload = twelve ? verb & 0xFF : verb & 0xFFFF;
    auto found = widgets.find(node);
    fake_widget *w = found == widgets.end() ? nullptr : &found->second;

    if (command == 0xF00) {
        if (node == 0)
            return payload == 0x04 ? uint32_t(function) << 16 | 1 : payload == 0 ? 0x1AF40022 : 0;
        if (node == function) {
            int first = widgets.empty() ? 0 : widgets.begin()->first;
            // The count spans first to last node, gaps included. The laptop codec has nodes 2 to
            // 0x1B and so reports 26, although fewer exist; parameters of a node in a gap read as
            // 0.
            int count = widgets.empty() ? 0 : widgets.rbegin()->first - first + 1;
            switch (payload) {
            case 0x04: return uint32_t(first) << 16 | count;
            case 0x05: return function_type;
            case 0x0A: return function_pcm;
            case 0x0D: return function_in_amp;
            case 0x12: return function_out_amp;
            default: return 0;
            }
        }
        if (!w)
            return 0;
        switch (payload) {
        case 0x09: return w->caps;
        case 0x0A: return w->pcm;
        case 0x0C: return w->pin_caps;
        case 0x0D: return w->in_amp;
        case 0x12: return w->out_amp;
        case 0x0E: return uint32_t(w->connections.size()) | (w->long_form ? 0x80 : 0);
        default: return 0;
        }
    }
    // The function group takes settings such as power but is no entry of `widgets`. Being static,
    // this one widget serves all codecs and keeps its values from one codec to the next.
    static fake_widget function_widget;
    if (node == function)
        w = &function_widget;
    if (!w)
        return 0;
    switch (command) {
    case 0xF02: {
        uint32_t result = 0;
        // The payload is the index of the first entry wanted, and one answer carries four short or
        // two long entries. The list {2, 0x0D} read from 0 gives 0x00000D02; places past the end
        // stay 0.
        int per = w->long_form ? 2 : 4, bits = w->long_form ? 16 : 8;
        for (int i = 0; i < per; i++)
            if (payload + i < w->connections.size())
                result |= uint32_t(w->connections[payload + i]) << (i * bits);
        return result;
    }
    case 0xF1C: return w->config;
    case 0x705: w->power = uint8_t(payload); return 0;
    // The same state is reported as the one set and the one reached, so a change of power is
    // complete at once: D3 reads as 0x33, D0 as 0.
    case 0xF05: return uint32_t(w->power) << 4 | w->power;
    case 0x706: w->stream = uint8_t(payload); return 0;
    case 0x707: w->pin_control = uint8_t(payload); return 0;
    case 0xF07: return w->pin_control;
    case 0x70C: w->eapd = uint8_t(payload); return 0;
    case 0xF0C: return w->eapd;
    case 0x701: w->select = uint8_t(payload); return 0;
    case 0xF01: return w->select;
    case 0x70D: w->digital = uint8_t(payload); return 0;
    case 0x2: w->format = uint16_t(payload); return 0;
    case 0x3:
        // One verb can set several amplifiers: bits 15 and 14 choose output and input, bits 13 and
        // 12 left and right. Payload 0xB040 stores gain 0x40, unmuted, under the keys 0x10000 and
        // 0x10001.
        for (int output = 0; output < 2; output++)
            for (int right = 0; right < 2; right++)
                if (payload & (output ? 0x8000 : 0x4000) && payload & (right ? 0x1000 : 0x2000))
                    w->amp[output << 16 | int(payload >> 8 & 0xF) << 8 | right] =
                        uint8_t(payload & 0xFF);
        return 0;
    default: return 0;
    }
}

namespace {

fake_widget converter(bool digital = false)
{
    fake_widget w;
    // Bits 4 and 3 say that the widget has its own format and amplifier parameters, so the ones
    // set below count instead of the function group's.
    w.caps = fake_caps(FAKE_WIDGET_OUTPUT, false, true, true, digital) | 1u << 4 | 1u << 3;
    w.pcm = FAKE_PCM;
    w.out_amp = FAKE_AMP;
    return w;
}

fake_widget pin(uint32_t pin_caps, uint32_t config, std::vector<uint16_t> connections,
                bool out_amp = false)
{
    fake_widget w;
    w.caps = fake_caps(FAKE_WIDGET_PIN, false, out_amp) | (out_amp ? 1u << 3 : 0);
    w.pin_caps = pin_caps;
    w.config = config;
    w.connections = std::move(connections);
    w.out_amp = out_amp ? FAKE_AMP : 0;
    return w;
}

} // namespace

fake_hda_codec fake_line_out_codec()
{
    fake_hda_codec c;
    c[2] = converter();
    c[3] = pin(FAKE_PIN_OUT, fake_config(0, FAKE_LINE_OUT), {2}, true);
    return c;
}

fake_hda_codec fake_laptop_codec()
{
    fake_hda_codec c;
    c[2] = converter();
    c[3] = converter();
    fake_widget mixer;
    mixer.caps = fake_caps(FAKE_WIDGET_MIXER, true, false);
    mixer.connections = {2, 0x0D}; // the DAC, and the loopback mixer
    c[0x0C] = mixer;
    fake_widget loopback;
    loopback.caps = fake_caps(FAKE_WIDGET_MIXER, true, false);
    loopback.connections = {0x18, 0x1A};
    c[0x0D] = loopback;
    // Copied for its capabilities; the connections are then replaced, so that this mixer takes DAC
    // 3 where 0x0C takes DAC 2. Both share the loopback mixer.
    c[0x0E] = mixer;
    c[0x0E].connections = {3, 0x0D};
    c[0x14] = pin(FAKE_PIN_OUT | FAKE_PIN_EAPD, fake_config(2, FAKE_SPEAKER), {0x0C, 0x0E}, true);
    c[0x15] = pin(FAKE_PIN_OUT | FAKE_PIN_HP | FAKE_PIN_EAPD, fake_config(0, FAKE_HP_OUT),
                  {0x0C, 0x0E}, true);
    c[0x18] = pin(FAKE_PIN_IN, fake_config(0, FAKE_MIC_IN), {});
    c[0x1A] = pin(FAKE_PIN_IN | FAKE_PIN_OUT, fake_config(1, FAKE_LINE_IN), {});
    c[0x1B] = pin(FAKE_PIN_OUT, fake_config(1, FAKE_LINE_OUT), {0x0C}, true);
    return c;
}

fake_hda_codec fake_unconnected_codec()
{
    fake_hda_codec c;
    c[2] = converter();
    // The output pins do have a path to the converter. What rules them out is port 1 in their
    // configuration, so a driver has to look at that and not only at the connections.
    c[3] = pin(FAKE_PIN_OUT, fake_config(1, FAKE_LINE_OUT), {2});
    c[4] = pin(FAKE_PIN_OUT | FAKE_PIN_HP, fake_config(1, FAKE_HP_OUT), {2});
    c[5] = pin(FAKE_PIN_IN, fake_config(0, FAKE_MIC_IN), {});
    return c;
}

fake_hda_codec fake_hdmi_codec()
{
    fake_hda_codec c;
    c[2] = converter(true);
    c[3] = converter(true);
    c[4] = pin(FAKE_PIN_OUT | FAKE_PIN_HDMI, fake_config(0, FAKE_DIGITAL_OUT), {2, 3});
    c[5] = pin(FAKE_PIN_OUT | FAKE_PIN_HDMI | FAKE_PIN_DP, fake_config(0, FAKE_DIGITAL_OUT), {2, 3});
    return c;
}

// --- The HD Audio controller -----------------------------------------------------

uint32_t fake_hda::send(uint32_t verb, bool *answered)
{
    // No codec at the address and a codec that keeps silent look the same to the caller. It must
    // test `answered`, because 0 is also a valid response.
    fake_hda_codec *codec = codecs[verb >> 28 & 0xF];
    *answered = codec && codec->answers;
    return *answered ? codec->answer(verb) : 0;
}

void fake_hda::run_rings()
{
    int entries = ring_entries(corb_size);
    while (rings_work && corb_ctl & 2 && rirb_ctl & 2 && corb_rp != corb_wp) {
        // A count of 0 means 256. With rintcnt 2, the response interrupt on and three commands
        // queued, the second answer raises the flag and the third command waits in the ring until
        // the driver clears it.
        if (stalls_after_rintcnt && answers_since_flag >= (rintcnt ? rintcnt : 256))
            return;
        // The pointers name the last entry handled, so they are moved on before the entry is used,
        // and entry 0 comes first only after a wrap.
        corb_rp = uint16_t((corb_rp + 1) % entries);
        uint32_t verb = memory32(corb_lbase + 4 * corb_rp);
        ring_commands++;
        bool answered;
        uint32_t response = send(verb, &answered);
        // The command is used up but no response is written, so the driver sees the read pointer
        // advance and the response pointer stand still.
        if (!answered)
            continue;
        rirb_wp = uint16_t((rirb_wp + 1) % ring_entries(rirb_size));
        memory32(rirb_lbase + 8 * rirb_wp) = response;
        memory32(rirb_lbase + 8 * rirb_wp + 4) = verb >> 28;
        if (++answers_since_flag == rintcnt && rirb_ctl & 1)
            rirb_sts |= 1;
    }
}

uint32_t fake_hda::read(uint32_t offset, int width)
{
    if (!present)
        return ones(width);
    // For offsets below the output stream this wraps to a huge number, which matches none of the
    // stream's cases further down.
    uint32_t stream = offset - OUTPUT_STREAM;
    if (offset >= 0x80 && offset < OUTPUT_STREAM && offset % 0x20 == 0)
        return offset == 0x80 ? input_ctl : 0; // the input streams
    switch (offset) {
    case 0x00: return 0x4401;
    case 0x08: return gctl;
    case 0x0E: return statests;
    case 0x20: return intctl;
    case 0x40: return corb_lbase;
    case 0x48: return corb_wp;
    case 0x4A: return corb_rp;
    case 0x4C: return corb_ctl;
    case 0x4E: return corb_size;
    case 0x50: return rirb_lbase;
    case 0x58: return rirb_wp;
    case 0x5A: return rintcnt;
    case 0x5C: return rirb_ctl;
    case 0x5D: return rirb_sts;
    case 0x5E: return rirb_size;
    case 0x60: return icoi;
    case 0x64: return icii;
    case 0x68: return icis;
    }
    switch (stream) {
    case 0x00: return sd_ctl;
    case 0x04: return sd_lpib;
    case 0x08: return sd_cbl;
    case 0x0C: return sd_lvi;
    case 0x12: return sd_fmt;
    case 0x18: return sd_bdpl;
    }
    return 0;
}

void fake_hda::write(uint32_t offset, uint32_t value, int width)
{
    if (!present)
        return;
    (void)width;
    uint32_t stream = offset - OUTPUT_STREAM;
    if (offset == 0x80) {
        input_ctl = value & 0xFFFFFF;
        return;
    }
    switch (offset) {
    case 0x08:
        if (!resets)
            return;
        if (!(value & 1)) {
            if (gctl & 1)
                resets_seen++;
            // This has to be tested before the lines below clear the control registers, or running
            // DMA could no longer be seen.
            if (corb_ctl & 2 || rirb_ctl & 2 || sd_ctl & 2 || input_ctl & 2)
                dma_at_reset = true;
            input_ctl = 0;
            gctl = 0;
            statests = 0;
            corb_ctl = rirb_ctl = 0;
            corb_wp = corb_rp = rirb_wp = 0;
            sd_ctl = sd_lpib = 0;
        } else if (!(gctl & 1)) {
            // Codecs report themselves on the way out of reset, one bit for each address in use. A
            // codec that does not answer verbs is reported too.
            gctl = 1;
            for (int i = 0; i < 15; i++)
                if (codecs[i])
                    statests |= uint16_t(1u << i);
        }
        return;
    case 0x0E: statests &= uint16_t(~value); return;
    case 0x20: intctl = value; return;
    case 0x40: corb_lbase = value; return;
    case 0x48: corb_wp = uint16_t(value & 0xFF); run_rings(); return;
    case 0x4A:
        // QEMU's clears the pointer at once; real parts show the bit until it is written 0.
        if (value & 0x8000)
            corb_rp = read_pointer_shows_reset ? 0x8000 : 0;
        else
            corb_rp &= 0x7FFF;
        return;
    case 0x4C: corb_ctl = uint8_t(value); run_rings(); return;
    case 0x4E: corb_size = uint8_t((corb_size & 0xF0) | (value & 3)); return;
    case 0x50: rirb_lbase = value; return;
    case 0x58:
        if (value & 0x8000)
            rirb_wp = 0;
        return;
    case 0x5A: rintcnt = uint16_t(value); return;
    case 0x5C: rirb_ctl = uint8_t(value); run_rings(); return;
    case 0x5D:
        // The count starts again only when a raised flag is cleared. run_rings() below then
        // carries on with commands that were held back.
        if (rirb_sts & value & 1)
            answers_since_flag = 0;
        rirb_sts &= uint8_t(~value);
        run_rings();
        return;
    case 0x5E: rirb_size = uint8_t((rirb_size & 0xF0) | (value & 3)); return;
    case 0x60: icoi = value; return;
    case 0x64: return;
    case 0x68:
        if (value & 2)
            icis &= uint16_t(~2);
        if (value & 1) {
            icis |= 1;
            immediate_commands++;
            bool answered = false;
            // Immediate commands work only while the command ring is stopped. Without an answer
            // bit 0 stays set and bit 1 clear, which a polling driver sees as a command that never
            // ends.
            if (immediate_works && !(corb_ctl & 2))
                icii = send(icoi, &answered);
            if (answered)
                icis = uint16_t((icis & ~1) | 2);
        }
        return;
    }
    switch (stream) {
    case 0x00:
        sd_ctl = value & 0xFFFFFF;
        if (sd_ctl & 1)
            sd_lpib = 0;
        return;
    case 0x08: sd_cbl = value; return;
    case 0x0C: sd_lvi = uint16_t(value); return;
    case 0x12: sd_fmt = uint16_t(value); return;
    case 0x18: sd_bdpl = value; return;
    }
}

void fake_hda::play(uint32_t frames)
{
    for (; frames && running() && stream_runs && sd_cbl; frames--) {
        uint32_t at = sd_lpib;
        uint32_t address = 0;
        // The position is turned into an address by walking the list; sd_lvi is the last valid
        // index, hence `<=`. With entries of 4096 bytes, position 5000 is byte 904 of the second
        // entry. A position past all entries leaves the address 0 and plays a frame of silence.
        for (uint32_t i = 0; i <= sd_lvi; i++) {
            uint32_t length = memory32(sd_bdpl + 16 * i + 8);
            if (at < length) {
                address = memory32(sd_bdpl + 16 * i) + at;
                break;
            }
            at -= length;
        }
        played.push_back(address ? memory32(address) : 0);
        // A frame is 4 bytes, two 16-bit samples, and the position wraps at the cyclic buffer
        // length. The loop ends on a length of 0, which could not be divided by.
        sd_lpib = (sd_lpib + 4) % sd_cbl;
    }
}

void fake_hda::install()
{
    if (firmware_running) {
        gctl = 1;
        corb_ctl = 2;
        rirb_ctl = 2;
        sd_ctl = 2;
        input_ctl = 2;
    }
}

// --- AC'97 -----------------------------------------------------------------------

fake_ac97::fake_ac97()
{
    glob_cnt = 2;
    mixer = {{0x00, 0x0000}, {0x02, 0x8000}, {0x04, 0x8000}, {0x18, 0x8808},
             {0x26, 0x000F}, {0x28, 0x0001}, {0x2A, 0x0001}, {0x2C, 0xAC44}};
}

void fake_ac97::install()
{
    glob_sta = codec_ready ? 0x100 : 0;
    if (!codec_ready || !analog_ready)
        mixer[0x26] = 0;
}

uint32_t fake_ac97::read(uint16_t port, int width)
{
    // Mixer registers answer 16-bit accesses only; other widths fall through to all ones. The
    // count() test keeps a read of an unknown register from adding it to the map.
    if (port >= MIXER && port < MIXER + 0x80 && width == 2)
        return mixer.count(port - MIXER) ? mixer[port - MIXER] : 0;
    switch (port - BUS_MASTER) {
    case 0x10: return bdbar;
    case 0x14: return civ;
    case 0x15: return lvi;
    case 0x16: return sr;
    case 0x18: return picb;
    case 0x1A: return piv;
    case 0x1B: return cr;
    case 0x2C: return glob_cnt;
    case 0x30: return glob_sta;
    }
    return ones(width);
}

void fake_ac97::fetch()
{
    // The prefetched index becomes the current one, modulo 32. After a reset both are 0, so the
    // first fetch plays entry 0 and leaves piv at 1; from entry 31 it goes on to 0.
    civ = piv;
    piv = (piv + 1) % 32;
    picb = uint16_t(memory32(bdbar + 8 * civ + 4));
}

void fake_ac97::write(uint16_t port, uint32_t value, int width)
{
    if (port >= MIXER && port < MIXER + 0x80 && width == 2) {
        uint16_t r = port - MIXER;
        if (r == 0x00) {
            codec_resets++;
            // A new object serves as the table of power-on values. The ready bits do not come from
            // it, since they depend on what this codec is set to.
            fake_ac97 fresh;
            for (uint16_t reg : {0x02, 0x04, 0x18, 0x2A})
                mixer[reg] = fresh.mixer[reg];
            mixer[0x26] = codec_ready && analog_ready ? 0x000F : 0;
        } else if (r == 0x26 || r == 0x28) {
            // read only
        } else {
            mixer[r] = uint16_t(value);
        }
        return;
    }
    switch (port - BUS_MASTER) {
    case 0x10: bdbar = value; return;
    case 0x15: lvi = uint8_t(value & 31); return;
    case 0x16: sr &= uint16_t(~(value & 0x1C)); return;
    case 0x1B:
        if (value & 2) {
            // Resetting the channel clears its indexes and leaves it halted, but the buffer list
            // address stays.
            civ = lvi = piv = 0;
            picb = 0;
            sr = 1;
            cr = 0;
            return;
        }
        cr = uint8_t(value);
        // As QEMU's: every write that keeps the output running moves on to
        // the next entry.
        if (cr & 1) {
            fetch();
            sr &= uint16_t(~1);
        } else {
            sr |= 1;
        }
        return;
    case 0x2C:
        // A cold reset counts only when bit 1 goes from 0 to 1. It starts out set, so a driver
        // must first write it 0, which also drops the codec-ready bit.
        if (!(glob_cnt & 2) && value & 2) {
            cold_resets++;
            glob_sta = codec_ready ? 0x100 : 0;
        }
        if (!(value & 2))
            glob_sta = 0;
        glob_cnt = value;
        return;
    }
}

void fake_ac97::play(uint32_t frames)
{
    for (; frames && running() && !(sr & 1); frames--) {
        // The next entry is fetched only when this one is used up. Once halted, a higher lvi alone
        // does not resume the output: bit 0 of sr goes away on a write to cr that has its run bit
        // set.
        if (picb == 0) {
            if (civ == lvi) {
                sr |= 1 | 4; // halted: the last valid entry is done
                return;
            }
            fetch();
        }
        // picb counts the samples left, two for each frame. With a length of 8 and 6 left, the
        // offset is (8 - 6) * 2 = 4 bytes, the second frame.
        uint32_t length = memory32(bdbar + 8 * civ + 4) & 0xFFFF;
        uint32_t address = memory32(bdbar + 8 * civ) + (length - picb) * 2;
        played.push_back(memory32(address));
        picb = uint16_t(picb - 2);
    }
}

// --- The machine ------------------------------------------------------------------

void attach_sound(fake_sound_pci *pci, fake_hda *hda, fake_ac97 *ac97, fake_hda *second)
{
    if (hda)
        hda->install();
    if (second)
        second->install();
    if (ac97)
        ac97->install();
    // The hooks keep the bare pointers, so the devices must live as long as the hooks are in use.
    // Setting them replaces whatever hooks were there.
    machine.on_write = [pci, ac97](uint16_t port, uint32_t value, int width) {
        if (pci && port == 0xCF8 && width == 4) {
            pci->address = value;
        } else if (pci && port == 0xCFC && width == 4) {
            // The mask leaves bus, device and function, the key of the map. Address 0x80002010
            // selects device 4 and register 4, the first BAR.
            auto found = pci->functions.find(pci->address & 0x00FFFF00);
            uint32_t reg = (pci->address & 0xFC) / 4;
            if (found == pci->functions.end())
                return;
            fake_sound_pci::function &f = found->second;
            if (reg == 1)
                f.space[1] = value;
            // A BAR takes an address aligned to its size, and all ones asks its size.
            if (reg >= 4 && reg < 10 && f.sizes[reg - 4] == fake_sound_pci::UPPER_HALF) {
                f.space[reg] = value;
            } else if (reg >= 4 && reg < 10 && f.sizes[reg - 4]) {
                // An I/O BAR has two flag bits, a memory BAR four, and a write does not change
                // them. With a size of 0x4000, writing 0xFEBF1234 stores 0xFEBF0000 plus the
                // flags.
                uint32_t flags = f.space[reg] & (f.space[reg] & 1 ? 0x3 : 0xF);
                f.sizing[reg - 4] = value == 0xFFFFFFFF;
                if (!f.sizing[reg - 4])
                    f.space[reg] = (value & ~(f.sizes[reg - 4] - 1)) | flags;
            }
        } else if (ac97 && port >= fake_ac97::MIXER && port < fake_ac97::BUS_MASTER + 0x40) {
            ac97->write(port, value, width);
        }
    };
    machine.on_read_wide = [pci, ac97](uint16_t port, int width) -> uint32_t {
        if (pci && port == 0xCFC && width == 4) {
            if (!(pci->address & 0x80000000u))
                return 0xFFFFFFFF;
            auto found = pci->functions.find(pci->address & 0x00FFFF00);
            if (found == pci->functions.end())
                return 0xFFFFFFFF;
            const fake_sound_pci::function &f = found->second;
            uint32_t reg = (pci->address & 0xFC) / 4;
            // While sizing, the size is read back as a mask: 0x4000 with flags 4 gives 0xFFFFC004.
            // The stored address is untouched meanwhile.
            if (reg >= 4 && reg < 10 && f.sizing[reg - 4] &&
                f.sizes[reg - 4] != fake_sound_pci::UPPER_HALF)
                return ~(f.sizes[reg - 4] - 1) | (f.space[reg] & (f.space[reg] & 1 ? 0x3 : 0xF));
            return f.space[reg];
        }
        if (ac97 && port >= fake_ac97::MIXER && port < fake_ac97::BUS_MASTER + 0x40)
            return ac97->read(port, width);
        return ones(width);
    };
    machine.on_read = [ac97](uint16_t port) -> uint8_t {
        if (ac97 && port >= fake_ac97::MIXER && port < fake_ac97::BUS_MASTER + 0x40)
            return uint8_t(ac97->read(port, 1));
        return 0xFF;
    };
    // base() is asked on every access, so a controller whose BAR the driver moves is found at its
    // new place. If two windows overlap, `hda` wins.
    auto device = [hda, second](uint32_t address) -> fake_hda * {
        for (fake_hda *h : {hda, second})
            if (h && address >= h->base() && address < h->base() + 0x4000)
                return h;
        return nullptr;
    };
    machine.on_mmio_read = [device](uint32_t address) {
        fake_hda *h = device(address);
        return h ? h->read(address - h->base(), 4) : 0xFFFFFFFF;
    };
    machine.on_mmio_read_narrow = [device](uint32_t address, int width) {
        fake_hda *h = device(address);
        return h ? h->read(address - h->base(), width) : ones(width);
    };
    machine.on_mmio_write = [device](uint32_t address, uint32_t value) {
        if (fake_hda *h = device(address))
            h->write(address - h->base(), value, 4);
    };
    machine.on_mmio_write_narrow = [device](uint32_t address, uint32_t value, int width) {
        if (fake_hda *h = device(address))
            h->write(address - h->base(), value, width);
    };
}
