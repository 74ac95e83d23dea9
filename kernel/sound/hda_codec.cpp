// The codec's side of High Definition Audio. Its widgets are read once into
// a table (capabilities, a pin's default configuration, connection lists);
// the path to each output pin is then searched backwards from the pin,
// shortest first, through mixers and selectors to an output converter.
// Whatever the codec answers is bounded: nodes beyond the table, lists
// longer than we keep, loops in the graph, paths longer than we keep.
#include "kernel/sound/hda_codec.h"

namespace {

// A verb: codec address, node, then a 12-bit command with an 8-bit payload
// or a 4-bit one with a 16-bit payload.
constexpr uint32_t CODEC_SHIFT = 28, NODE_SHIFT = 20, COMMAND12_SHIFT = 8, COMMAND4_SHIFT = 16;
constexpr uint32_t GET_PARAMETER = 0xF00;
constexpr uint32_t GET_CONNECTION_ENTRY = 0xF02; // four short or two long entries from the index
constexpr uint32_t SET_CONNECTION_SELECT = 0x701;
constexpr uint32_t SET_POWER_STATE = 0x705;
constexpr uint32_t GET_POWER_STATE = 0xF05;
constexpr uint32_t SET_STREAM_CHANNEL = 0x706; // stream tag in bits 4-7, first channel 0-3
constexpr uint32_t SET_PIN_CONTROL = 0x707;
constexpr uint32_t GET_EAPD = 0xF0C;
constexpr uint32_t SET_EAPD = 0x70C;
constexpr uint32_t SET_DIGITAL_CONVERTER = 0x70D;
constexpr uint32_t GET_CONFIG_DEFAULT = 0xF1C;
constexpr uint32_t SET_FORMAT = 0x2;   // 4-bit: the stream's format
constexpr uint32_t SET_AMP = 0x3;      // 4-bit: gain and mute

// Parameters.
constexpr uint8_t PARAM_SUBORDINATES = 0x04; // first node in bits 16-23, count in 0-7
constexpr uint8_t PARAM_FUNCTION_TYPE = 0x05;
constexpr uint8_t PARAM_WIDGET_CAPS = 0x09;
constexpr uint8_t PARAM_PCM = 0x0A; // rates in bits 0-11, sizes in 16-20
constexpr uint8_t PARAM_PIN_CAPS = 0x0C;
constexpr uint8_t PARAM_IN_AMP = 0x0D;
constexpr uint8_t PARAM_CONNECTIONS = 0x0E;
constexpr uint8_t PARAM_OUT_AMP = 0x12;
constexpr uint32_t SUBORDINATE_START_SHIFT = 16, SUBORDINATE_MASK = 0xFF;
constexpr uint32_t FUNCTION_TYPE_MASK = 0xFF, FUNCTION_AUDIO = 0x01;
constexpr int ROOT = 0;

// Widget capabilities.
constexpr uint32_t CAPS_TYPE_SHIFT = 20, CAPS_TYPE_MASK = 0xF;
constexpr uint32_t TYPE_OUTPUT = 0x0, TYPE_MIXER = 0x2, TYPE_SELECTOR = 0x3, TYPE_PIN = 0x4;
constexpr uint32_t CAPS_IN_AMP = 1u << 1;
constexpr uint32_t CAPS_OUT_AMP = 1u << 2;
constexpr uint32_t CAPS_AMP_OVERRIDE = 1u << 3;    // amplifier parameters of its own
constexpr uint32_t CAPS_FORMAT_OVERRIDE = 1u << 4; // rates and sizes of its own
constexpr uint32_t CAPS_CONNECTIONS = 1u << 8;
constexpr uint32_t CAPS_DIGITAL = 1u << 9;
constexpr uint32_t CAPS_POWER = 1u << 10;

// Connection lists.
constexpr uint32_t CONNECTIONS_LONG = 1u << 7, CONNECTIONS_COUNT = 0x7F;
constexpr uint32_t SHORT_ENTRY_BITS = 8, SHORT_RANGE = 0x80, SHORT_NODE = 0x7F;
constexpr uint32_t LONG_ENTRY_BITS = 16, LONG_RANGE = 0x8000, LONG_NODE = 0x7FFF;

// Pins: capabilities and default configuration.
constexpr uint32_t PIN_HEADPHONE_DRIVE = 1u << 3;
constexpr uint32_t PIN_OUTPUT = 1u << 4;
constexpr uint32_t PIN_HDMI = 1u << 7;
constexpr uint32_t PIN_EAPD = 1u << 16;
constexpr uint32_t PIN_DISPLAYPORT = 1u << 24;
constexpr uint32_t CONFIG_PORT_SHIFT = 30, CONFIG_PORT_NONE = 1; // nothing connected
constexpr uint32_t CONFIG_DEVICE_SHIFT = 20, CONFIG_DEVICE_MASK = 0xF;
constexpr uint32_t DEVICE_LINE_OUT = 0x0, DEVICE_SPEAKER = 0x1, DEVICE_HEADPHONES = 0x2,
                   DEVICE_SPDIF_OUT = 0x4, DEVICE_DIGITAL_OUT = 0x5;
constexpr uint32_t PIN_CONTROL_OUT = 0x40, PIN_CONTROL_HEADPHONES = 0x80;
constexpr uint32_t EAPD_ON = 0x02;
constexpr uint32_t DIGITAL_ENABLE = 0x01;

// Amplifiers: 0 dB is the step `offset`, of `steps`.
constexpr uint32_t AMP_OFFSET = 0x7F, AMP_STEPS_SHIFT = 8, AMP_STEPS = 0x7F;
constexpr uint32_t AMP_SET_OUTPUT = 1u << 15, AMP_SET_INPUT = 1u << 14;
constexpr uint32_t AMP_SET_BOTH = 3u << 12; // left and right
constexpr uint32_t AMP_SET_INDEX_SHIFT = 8, AMP_MUTE = 1u << 7;

constexpr uint32_t POWER_D0 = 0x00;
constexpr uint32_t POWER_ACTUAL_SHIFT = 4, POWER_STATE_MASK = 0xF;
constexpr int POWER_POLLS = 100; // the function's power-up, answer by answer

// One slot for each value of the 8-bit node field, so a node number held in a uint8_t indexes the
// table and the search's arrays without a bounds check.
constexpr int NODES = 256; // a verb's node field
constexpr int CONNECTIONS_KEPT = 16;

// Nodes in `connections` stand in list order. The position counts as much as the node: find_path
// records it, and it is later sent as the input to select or open.
struct widget {
    uint32_t caps, pin_caps, config;
    uint8_t connection_count;
    uint8_t connections[CONNECTIONS_KEPT];
};

// The codec being read; one at a time.
widget widgets[NODES];
// The half-open range of nodes read for the current codec. Entries of `widgets` outside it may
// still hold an earlier codec's data, so nothing may look them up without in_table.
int first_node, end_node;

// Wraps the link for one codec and remembers failure. Callers may send a run of commands and test
// `answered` once at the end, but a 0 read in between may mean no answer, so it must be tested
// before a 0 is believed.
struct codec_link {
    krn_hda_link *link;
    uint8_t codec;
    bool answered = true; // every command so far

    // Once the codec has failed to answer, it is asked nothing more.
    uint32_t send(uint32_t node, uint32_t command, uint32_t payload, uint32_t shift)
    {
        if (!answered)
            return 0;
        // Codec 2, node 0x14, GET_PARAMETER with payload 0x09 gives 0x20000000 | 0x01400000 |
        // 0x000F0000 | 0x09 = 0x214F0009. The payload is not masked here: the 8-bit and 16-bit
        // parameter types of verb() and set() keep it out of the command's bits.
        uint32_t verb = uint32_t{codec} << CODEC_SHIFT | node << NODE_SHIFT | command << shift |
                        payload;
        uint32_t response = 0;
        if (!link->command(link, verb, &response))
            answered = false;
        return response;
    }
    uint32_t verb(uint32_t node, uint32_t command, uint8_t payload = 0)
    {
        return send(node, command, payload, COMMAND12_SHIFT);
    }
    uint32_t parameter(uint32_t node, uint8_t which)
    {
        return verb(node, GET_PARAMETER, which);
    }
    void set(uint32_t node, uint32_t command, uint16_t payload)
    {
        send(node, command, payload, COMMAND4_SHIFT);
    }
};

uint32_t type_of(uint32_t caps)
{
    return caps >> CAPS_TYPE_SHIFT & CAPS_TYPE_MASK;
}

bool in_table(uint32_t node)
{
    // A connection list may name any node number, so this is tested before a listed node's table
    // entry is used.
    return static_cast<int>(node) >= first_node && static_cast<int>(node) < end_node;
}

void add_connection(widget &w, uint32_t node)
{
    // A long entry can name a node up to 0x7FFF. The test against NODES comes before the cast,
    // which would otherwise turn it into some other node's number.
    if (w.connection_count < CONNECTIONS_KEPT && node < NODES)
        w.connections[w.connection_count++] = static_cast<uint8_t>(node);
}

// The list, ranges spelt out, as far as we keep it.
void read_connections(codec_link &c, uint32_t node, widget &w)
{
    uint32_t length = c.parameter(node, PARAM_CONNECTIONS);
    bool wide = length & CONNECTIONS_LONG;
    uint32_t count = length & CONNECTIONS_COUNT;
    uint32_t bits = wide ? LONG_ENTRY_BITS : SHORT_ENTRY_BITS;
    uint32_t range = wide ? LONG_RANGE : SHORT_RANGE, mask = wide ? LONG_NODE : SHORT_NODE;
    // Four short entries or two long ones come in each 32-bit answer. `previous` keeps the last
    // target, since a range entry gives only its end and starts just after the entry before it.
    uint32_t per_answer = 32 / bits, previous = 0, answer = 0;
    for (uint32_t i = 0; i < count && c.answered && w.connection_count < CONNECTIONS_KEPT; i++) {
        if (i % per_answer == 0)
            answer = c.verb(node, GET_CONNECTION_ENTRY, static_cast<uint8_t>(i));
        // With short entries, a count of 2 and the answer 0x00008F0C, entry 0 is 0x0C and entry 1
        // is 0x8F. The second has the range bit and target 0x0F, so the list becomes 0x0C, 0x0D,
        // 0x0E, 0x0F.
        uint32_t entry = answer >> (i % per_answer * bits) & ((1u << bits) - 1);
        uint32_t target = entry & mask;
        // A range needs an entry before it and must run upwards; otherwise its target is taken as
        // a single node.
        if (entry & range && i > 0 && previous < target)
            for (uint32_t n = previous + 1;
                 n <= target && n < NODES && w.connection_count < CONNECTIONS_KEPT; n++)
                add_connection(w, n);
        else
            add_connection(w, target);
        previous = target;
    }
}

void read_widget(codec_link &c, uint32_t node)
{
    widget &w = widgets[node];
    // Cleared first, because the slot may hold another codec's widget: add_connection appends from
    // connection_count, and a widget that is no pin must show 0 in its pin fields.
    w = {};
    w.caps = c.parameter(node, PARAM_WIDGET_CAPS);
    if (type_of(w.caps) == TYPE_PIN) {
        w.pin_caps = c.parameter(node, PARAM_PIN_CAPS);
        w.config = c.verb(node, GET_CONFIG_DEFAULT);
    }
    if (w.caps & CAPS_CONNECTIONS)
        read_connections(c, node, w);
}

bool pin_kind(const widget &w, krn_hda_pin_kind *kind)
{
    // The port field is the top two bits: a configuration of 0x411111F0 shifts down to 1, nothing
    // connected, and the pin is skipped. With 0x01014010 the port is 0 and the device 0, a line
    // out.
    if (type_of(w.caps) != TYPE_PIN || !(w.pin_caps & PIN_OUTPUT) ||
        w.config >> CONFIG_PORT_SHIFT == CONFIG_PORT_NONE)
        return false;
    switch (w.config >> CONFIG_DEVICE_SHIFT & CONFIG_DEVICE_MASK) {
    case DEVICE_LINE_OUT: *kind = KRN_HDA_LINE_OUT; return true;
    case DEVICE_SPEAKER: *kind = KRN_HDA_SPEAKER; return true;
    case DEVICE_HEADPHONES: *kind = KRN_HDA_HEADPHONES; return true;
    case DEVICE_SPDIF_OUT:
    case DEVICE_DIGITAL_OUT:
        // A plain S/PDIF jack needs a receiver of its own: only a display's.
        if (w.pin_caps & PIN_HDMI)
            *kind = KRN_HDA_HDMI;
        else if (w.pin_caps & PIN_DISPLAYPORT)
            *kind = KRN_HDA_DISPLAYPORT;
        else
            return false;
        return true;
    default: return false;
    }
}

// Breadth first from the pin, each widget once, through mixers and
// selectors only: the first converter reached is the nearest.
bool find_path(uint8_t pin, krn_hda_path *path)
{
    // Static, so only one search can run at a time. Only `seen` needs clearing, as the other
    // arrays are written for a node before they are read. The queue cannot overflow: a node is
    // marked seen when it is queued, so it enters once at most.
    static uint8_t queue[NODES], parent[NODES], via[NODES], depth[NODES];
    static bool seen[NODES];
    for (bool &s : seen)
        s = false;
    int head = 0, tail = 0;
    queue[tail++] = pin;
    seen[pin] = true;
    depth[pin] = 0;
    while (head < tail) {
        uint8_t node = queue[head++];
        uint32_t type = type_of(widgets[node].caps);
        if (node != pin && type == TYPE_OUTPUT) {
            // The path is stored pin first, converter last, by walking the parents back. For pin
            // 0x14, whose input 0 is mixer 0x0C, whose input 1 is converter 0x02, the depth is 2,
            // the length 3, the nodes 0x14, 0x0C, 0x02 and the inputs 0, 1: inputs[i] leads from
            // nodes[i] to nodes[i + 1].
            path->length = static_cast<uint8_t>(depth[node] + 1);
            for (int i = depth[node]; i > 0; i--) {
                path->nodes[i] = node;
                path->inputs[i - 1] = via[node];
                node = parent[node];
            }
            path->nodes[0] = pin;
            return true;
        }
        // Other pins and other widget types are dead ends. The depth test stops a node whose
        // children would make the path longer than KRN_HDA_PATH_NODES nodes.
        if ((node != pin && type != TYPE_MIXER && type != TYPE_SELECTOR) ||
            depth[node] + 1 >= KRN_HDA_PATH_NODES)
            continue;
        const widget &w = widgets[node];
        for (int i = 0; i < w.connection_count; i++) {
            uint8_t next = w.connections[i];
            if (!in_table(next) || seen[next])
                continue;
            seen[next] = true;
            parent[next] = node;
            via[next] = static_cast<uint8_t>(i);
            depth[next] = static_cast<uint8_t>(depth[node] + 1);
            queue[tail++] = next;
        }
    }
    return false;
}

// Gives the first audio function under the root, or 0. Node 0 is the root itself, so 0 can stand
// for none; it also comes back when the codec stops answering, which the caller must tell apart
// through `answered`.
uint8_t audio_function(codec_link &c)
{
    uint32_t root = c.parameter(ROOT, PARAM_SUBORDINATES);
    uint32_t first = root >> SUBORDINATE_START_SHIFT & SUBORDINATE_MASK;
    uint32_t count = root & SUBORDINATE_MASK;
    for (uint32_t node = first; node < first + count && node < NODES && c.answered; node++)
        if ((c.parameter(node, PARAM_FUNCTION_TYPE) & FUNCTION_TYPE_MASK) == FUNCTION_AUDIO)
            return static_cast<uint8_t>(node);
    return 0;
}

uint32_t amp_caps(codec_link &c, uint8_t function, uint8_t node, uint32_t caps, uint8_t which)
{
    // Without the override bit the widget's own amplifier parameters do not count, and the
    // function's defaults apply.
    return c.parameter(caps & CAPS_AMP_OVERRIDE ? node : function, which);
}

// The 0 dB step: moderate, whatever the amplifier's range.
uint16_t level(uint32_t amp)
{
    // For 0x5B57 the offset is 0x57 and the steps 0x5B, so the gain is 0x57. An offset beyond the
    // steps is cut to the last step. The result fits in seven bits and so never reaches the mute
    // bit.
    uint32_t offset = amp & AMP_OFFSET, steps = amp >> AMP_STEPS_SHIFT & AMP_STEPS;
    return static_cast<uint16_t>(offset < steps ? offset : steps);
}

void set_input_amp(codec_link &c, uint8_t node, uint32_t index, uint32_t amp, bool open)
{
    uint32_t gain = open ? level(amp) : AMP_MUTE;
    // Input 2 opened at gain 0x57 gives 0x4000 | 0x3000 | 0x200 | 0x57 = 0x7257; input 1 closed
    // gives 0x7180, mute with gain 0.
    c.set(node, SET_AMP,
          static_cast<uint16_t>(AMP_SET_INPUT | AMP_SET_BOTH | index << AMP_SET_INDEX_SHIFT | gain));
}

// Whether some path goes from mixer `node` into its input `index`.
bool used_input(const krn_hda_path *paths, int count, uint8_t node, uint32_t index)
{
    // All the codec's paths are looked at, not just the one being started, because pins may share
    // a mixer: starting the second path must not mute the input that the first one plays through.
    // The pin and the converter at the ends are left out.
    for (int p = 0; p < count; p++)
        for (int i = 1; i + 1 < paths[p].length; i++)
            if (paths[p].nodes[i] == node && paths[p].inputs[i] == index)
                return true;
    return false;
}

void start_node(codec_link &c, const krn_hda_path *paths, int count, const krn_hda_path &path,
                int i)
{
    uint8_t node = path.nodes[i];
    // Asked of the codec again rather than taken from `widgets`, which holds only the codec
    // searched last, and that may be another one.
    uint32_t caps = c.parameter(node, PARAM_WIDGET_CAPS);
    uint32_t type = type_of(caps);
    if (caps & CAPS_POWER)
        c.verb(node, SET_POWER_STATE, POWER_D0);
    bool last = i + 1 == path.length;
    // Only widgets between the pin and the converter have their input amplifier set; inputs[] has
    // no meaning for the converter, which ends the path.
    if (caps & CAPS_IN_AMP && i > 0 && !last) {
        uint32_t amp = amp_caps(c, path.function, node, caps, PARAM_IN_AMP);
        if (type == TYPE_MIXER) {
            uint32_t inputs = c.parameter(node, PARAM_CONNECTIONS) & CONNECTIONS_COUNT;
            for (uint32_t input = 0; input < inputs; input++)
                set_input_amp(c, node, input, amp, used_input(paths, count, node, input));
        } else {
            set_input_amp(c, node, path.inputs[i], amp, true);
        }
    }
    if (caps & CAPS_OUT_AMP) {
        uint32_t amp = amp_caps(c, path.function, node, caps, PARAM_OUT_AMP);
        c.set(node, SET_AMP, static_cast<uint16_t>(AMP_SET_OUTPUT | AMP_SET_BOTH | level(amp)));
    }
    // A mixer takes its inputs together and has nothing to select, and a list of one leaves no
    // choice. The pin itself may have several connections, so it is included.
    if (!last && type != TYPE_MIXER &&
        (c.parameter(node, PARAM_CONNECTIONS) & CONNECTIONS_COUNT) > 1)
        c.verb(node, SET_CONNECTION_SELECT, path.inputs[i]);
}

} // namespace

// Appends this codec's paths from paths[*count] on, so the caller sets `*count` to 0 once and
// passes it on from codec to codec; `capacity` is the total for all. Null means that this codec
// added at least one path; otherwise the text says what went wrong.
const char *krn_hda_codec_find_paths(krn_hda_link *link, uint8_t codec, krn_hda_path *paths,
                                     int capacity, int *count)
{
    codec_link c = {link, codec};
    uint8_t function = audio_function(c);
    // Tested before the function number, since a silent codec gives 0 as well and would be
    // reported as having no audio function.
    if (!c.answered)
        return "does not answer";
    if (function == 0)
        return "has no audio function";
    uint32_t nodes = c.parameter(function, PARAM_SUBORDINATES);
    // An answer of 0x00020023 means nodes 0x02 up to, not including, 0x25. A start of 0xF0 with a
    // count of 0x20 would end at 272 and is cut to 256, the table's size.
    first_node = static_cast<int>(nodes >> SUBORDINATE_START_SHIFT & SUBORDINATE_MASK);
    end_node = first_node + static_cast<int>(nodes & SUBORDINATE_MASK);
    if (end_node > NODES)
        end_node = NODES;
    uint32_t function_pcm = c.parameter(function, PARAM_PCM);
    // The whole table is read before any search, because a pin's path may lead through nodes
    // numbered above it.
    for (int node = first_node; node < end_node && c.answered; node++)
        read_widget(c, static_cast<uint32_t>(node));
    if (!c.answered)
        return "stopped answering";

    int found = 0;
    for (int node = first_node; node < end_node && *count < capacity; node++) {
        // The next free slot serves as working space. It counts only once `*count` moves past it,
        // so a pin that is turned down leaves its slot to be cleared and used by the next.
        krn_hda_path &path = paths[*count];
        path = {};
        if (!pin_kind(widgets[node], &path.kind) || !find_path(static_cast<uint8_t>(node), &path))
            continue;
        path.codec = codec;
        path.function = function;
        uint8_t converter = path.nodes[path.length - 1];
        // The rates are those of the converter at the path's end, and krn_hda_start picks the
        // common rate from them.
        path.rates = widgets[converter].caps & CAPS_FORMAT_OVERRIDE
                         ? c.parameter(converter, PARAM_PCM)
                         : function_pcm;
        ++*count;
        found++;
    }
    if (!c.answered)
        return "stopped answering";
    return found ? nullptr : "has no connected output";
}

// All the paths passed must belong to one codec, since the link and the function are taken from
// the first; krn_hda_start passes them in such groups. They must also be the full set to be
// played, as used_input decides from them which mixer inputs stay open.
void krn_hda_codec_start(krn_hda_link *link, const krn_hda_path *paths, int count, uint8_t tag,
                         uint16_t format)
{
    if (count == 0)
        return;
    codec_link c = {link, paths[0].codec};
    uint8_t function = paths[0].function;
    c.verb(function, SET_POWER_STATE, POWER_D0);
    // Bits 4-7 hold the state reached: 0x30 is still in state 3, while 0x00 has arrived. After the
    // last poll the start goes on regardless.
    for (int i = 0; i < POWER_POLLS && c.answered; i++)
        if ((c.verb(function, GET_POWER_STATE) >> POWER_ACTUAL_SHIFT & POWER_STATE_MASK) == POWER_D0)
            break;
    for (int p = 0; p < count; p++) {
        const krn_hda_path &path = paths[p];
        // From the converter towards the pin, whose output is enabled further down, once the
        // widgets feeding it are set.
        for (int i = path.length - 1; i >= 0; i--)
            start_node(c, paths, count, path, i);
        uint8_t converter = path.nodes[path.length - 1];
        // Tag 1 gives 0x10: stream 1, first channel 0. Each converter gets the same tag, so they
        // all play the one output stream.
        c.verb(converter, SET_STREAM_CHANNEL, static_cast<uint8_t>(tag << 4));
        // Must equal the format in the stream descriptor; krn_hda_start hands the same value to
        // both.
        c.set(converter, SET_FORMAT, format);
        if (c.parameter(converter, PARAM_WIDGET_CAPS) & CAPS_DIGITAL)
            c.verb(converter, SET_DIGITAL_CONVERTER, DIGITAL_ENABLE);
        uint8_t pin = path.nodes[0];
        uint32_t pin_caps = c.parameter(pin, PARAM_PIN_CAPS);
        bool headphones = path.kind == KRN_HDA_HEADPHONES && pin_caps & PIN_HEADPHONE_DRIVE;
        c.verb(pin, SET_PIN_CONTROL,
               static_cast<uint8_t>(PIN_CONTROL_OUT | (headphones ? PIN_CONTROL_HEADPHONES : 0)));
        // The inner read runs first and its bits are kept, so only EAPD_ON is added. If that read
        // fails, the write is not sent.
        if (pin_caps & PIN_EAPD)
            c.verb(pin, SET_EAPD, static_cast<uint8_t>(c.verb(pin, GET_EAPD) | EAPD_ON));
    }
}
