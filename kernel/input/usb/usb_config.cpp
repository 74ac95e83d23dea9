// The configuration descriptor and the descriptors that follow it, each
// starting with its length and its type: an interface, its class
// descriptor (for HID, the length of the report descriptor), its endpoints.
// Of each HID interface (its first setting) the first interrupt IN endpoint
// counts; of a hub, its interface and the setting that gives each port a
// translator of its own. A length that runs past what the descriptor says
// it holds, an endpoint 0 or a packet larger than USB allows make the whole
// descriptor untrustworthy.
#include "kernel/input/usb/usb_config.h"

namespace {

constexpr uint8_t DESCRIPTOR_CONFIG = 2, DESCRIPTOR_INTERFACE = 4, DESCRIPTOR_ENDPOINT = 5,
                  DESCRIPTOR_HID = 0x21, DESCRIPTOR_REPORT = 0x22;
constexpr uint8_t CLASS_HID = 3, SUBCLASS_BOOT = 1, PROTOCOL_KEYBOARD = 1, PROTOCOL_MOUSE = 2;
constexpr uint8_t CLASS_HUB = 9, HUB_PROTOCOL_MULTI_TT = 2;
constexpr uint8_t ENDPOINT_IN = 0x80, ENDPOINT_NUMBER = 0x0F;
constexpr uint8_t ENDPOINT_TYPE = 0x03, ENDPOINT_INTERRUPT = 3;
constexpr uint16_t ENDPOINT_PACKET = 0x7FF; // the packet size; above it, more per microframe
constexpr uint16_t ENDPOINT_BURSTS_SHIFT = 11, ENDPOINT_BURSTS = 0x3;
constexpr uint16_t MAX_PACKET = 1024; // the most an interrupt endpoint may move at once
constexpr uint8_t MAX_BURSTS = 2;

// Where the fields lie.
constexpr int DESCRIPTOR_LENGTH = 0, DESCRIPTOR_TYPE = 1, DESCRIPTOR_SHORTEST = 2;
constexpr int CONFIG_TOTAL_LENGTH = 2, CONFIG_VALUE = 5, CONFIG_LENGTH = 9;
constexpr int INTERFACE_NUMBER = 2, INTERFACE_ALTERNATE = 3, INTERFACE_CLASS = 5,
              INTERFACE_SUBCLASS = 6, INTERFACE_PROTOCOL = 7, INTERFACE_LENGTH = 9;
constexpr int HID_FIRST_CLASS_DESCRIPTOR = 6, HID_CLASS_DESCRIPTOR_BYTES = 3, HID_LENGTH = 9;
constexpr int ENDPOINT_ADDRESS = 2, ENDPOINT_ATTRIBUTES = 3, ENDPOINT_MAX_PACKET = 4,
              ENDPOINT_INTERVAL = 6, ENDPOINT_LENGTH = 7;

// Interfaces looked at, whether served or not: a device with more is cut short.
constexpr int MAX_CANDIDATES = 8;

// Descriptors hold their 16-bit fields low byte first.
uint16_t le16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

struct reader {
    usb_config_interface found[MAX_CANDIDATES];
    int count = 0;
    usb_config_interface *current = nullptr; // the interface whose endpoint we look for
    bool current_has_endpoint = false;
    int hub = -1;                            // the hub's interface among `found`
    uint8_t multi_tt_setting = 0;
    bool malformed = false;
};

bool known(const reader &r, uint8_t number)
{
    for (int i = 0; i < r.count; i++)
        if (r.found[i].number == number)
            return true;
    return false;
}

void read_interface(reader &r, const uint8_t *desc)
{
    uint8_t number = desc[INTERFACE_NUMBER], alternate = desc[INTERFACE_ALTERNATE];
    uint8_t interface_class = desc[INTERFACE_CLASS], protocol = desc[INTERFACE_PROTOCOL];
    r.current = nullptr;
    if (interface_class == CLASS_HUB && alternate && protocol == HUB_PROTOCOL_MULTI_TT)
        r.multi_tt_setting = alternate;
    bool served = interface_class == CLASS_HID || (interface_class == CLASS_HUB && r.hub < 0);
    if (!served || alternate != 0 || known(r, number) || r.count == MAX_CANDIDATES)
        return;
    usb_config_interface &i = r.found[r.count];
    i = {};
    i.number = number;
    i.hub = interface_class == CLASS_HUB;
    if (interface_class == CLASS_HID && desc[INTERFACE_SUBCLASS] == SUBCLASS_BOOT)
        i.boot_kind = protocol == PROTOCOL_KEYBOARD ? USB_HID_KEYBOARD
                      : protocol == PROTOCOL_MOUSE  ? USB_HID_MOUSE
                                                    : USB_HID_NONE;
    r.current = &i;
    r.current_has_endpoint = false;
}

// The HID descriptor lists the class descriptors by type and length.
void read_hid(reader &r, const uint8_t *desc, uint8_t size)
{
    if (!r.current || r.current->hub)
        return;
    for (int at = HID_FIRST_CLASS_DESCRIPTOR; at + HID_CLASS_DESCRIPTOR_BYTES <= size;
         at += HID_CLASS_DESCRIPTOR_BYTES)
        if (desc[at] == DESCRIPTOR_REPORT) {
            r.current->report_length = le16(desc + at + 1);
            return;
        }
}

bool endpoint_taken(const reader &r, uint8_t endpoint)
{
    for (int i = 0; i < r.count; i++)
        if (r.found[i].endpoint == endpoint)
            return true;
    return false;
}

void read_endpoint(reader &r, const uint8_t *desc)
{
    if (!r.current || r.current_has_endpoint || !(desc[ENDPOINT_ADDRESS] & ENDPOINT_IN) ||
        (desc[ENDPOINT_ATTRIBUTES] & ENDPOINT_TYPE) != ENDPOINT_INTERRUPT)
        return;
    uint8_t endpoint = desc[ENDPOINT_ADDRESS] & ENDPOINT_NUMBER;
    uint16_t max_packet = le16(desc + ENDPOINT_MAX_PACKET);
    uint16_t packet = max_packet & ENDPOINT_PACKET;
    uint16_t bursts = max_packet >> ENDPOINT_BURSTS_SHIFT & ENDPOINT_BURSTS;
    // Endpoint 0 is the control endpoint; the rest cannot be.
    if (endpoint == 0 || packet > MAX_PACKET || bursts > MAX_BURSTS) {
        r.malformed = true;
        return;
    }
    r.current_has_endpoint = true;
    if (endpoint_taken(r, endpoint))
        return; // a second interface on the same endpoint: the first keeps it
    usb_config_interface &i = *r.current;
    i.endpoint = endpoint;
    i.packet = packet ? packet : USB_CONFIG_DEFAULT_PACKET;
    i.bursts = static_cast<uint8_t>(bursts);
    i.interval = desc[ENDPOINT_INTERVAL];
    if (i.hub)
        r.hub = r.count;
    r.count++;
    r.current = nullptr;
}

int rank(const usb_config_interface &i)
{
    return i.boot_kind == USB_HID_KEYBOARD ? 0 : i.boot_kind == USB_HID_MOUSE ? 1 : 2;
}

} // namespace

usb_config_result usb_config_choose(const uint8_t *descriptor, size_t length, usb_config_choice *out)
{
    const uint8_t *p = descriptor;
    *out = {};
    if (length < CONFIG_LENGTH || p[DESCRIPTOR_LENGTH] < CONFIG_LENGTH ||
        p[DESCRIPTOR_TYPE] != DESCRIPTOR_CONFIG)
        return USB_CONFIG_MALFORMED;
    size_t total = le16(p + CONFIG_TOTAL_LENGTH);
    if (total < p[DESCRIPTOR_LENGTH])
        return USB_CONFIG_MALFORMED;
    // What we have of it; where that is less than it says, the end is cut off,
    // not wrong.
    size_t end = total < length ? total : length;
    out->value = p[CONFIG_VALUE];
    reader r;
    for (size_t i = p[DESCRIPTOR_LENGTH]; i + DESCRIPTOR_SHORTEST <= end && !r.malformed;) {
        const uint8_t *desc = p + i;
        uint8_t size = desc[DESCRIPTOR_LENGTH], type = desc[DESCRIPTOR_TYPE];
        if (size < DESCRIPTOR_SHORTEST)
            return USB_CONFIG_MALFORMED;
        if (i + size > end) {
            if (end == total)
                return USB_CONFIG_MALFORMED;
            break;
        }
        if (type == DESCRIPTOR_INTERFACE && size >= INTERFACE_LENGTH)
            read_interface(r, desc);
        else if (type == DESCRIPTOR_HID && size >= HID_LENGTH)
            read_hid(r, desc, size);
        else if (type == DESCRIPTOR_ENDPOINT && size >= ENDPOINT_LENGTH)
            read_endpoint(r, desc);
        i += size;
    }
    if (r.malformed)
        return USB_CONFIG_MALFORMED;
    if (r.hub >= 0) {
        out->count = 1;
        out->interfaces[0] = r.found[r.hub];
        out->interfaces[0].multi_tt_setting = r.multi_tt_setting;
        return USB_CONFIG_FOUND;
    }
    // Boot keyboards, then boot mice, then the rest, each in the device's order.
    for (int wanted = 0; wanted < 3; wanted++)
        for (int i = 0; i < r.count && out->count < USB_CONFIG_INTERFACES; i++)
            if (rank(r.found[i]) == wanted)
                out->interfaces[out->count++] = r.found[i];
    return out->count ? USB_CONFIG_FOUND : USB_CONFIG_NOTHING;
}
