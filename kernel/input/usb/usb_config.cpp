// The configuration descriptor and the descriptors that follow it, each
// starting with its length and its type: an interface, its class
// descriptor (for HID, the length of the report descriptor), its endpoints.
// The first interrupt IN endpoint of each HID interface counts; the best
// interface wins: a boot keyboard, then a mouse, then any other HID.
#include "kernel/input/usb/usb_config.h"

namespace {

constexpr uint8_t DESCRIPTOR_INTERFACE = 4, DESCRIPTOR_ENDPOINT = 5, DESCRIPTOR_HID = 0x21;
constexpr uint8_t CLASS_HID = 3, SUBCLASS_BOOT = 1, PROTOCOL_KEYBOARD = 1, PROTOCOL_MOUSE = 2;
constexpr uint8_t ENDPOINT_IN = 0x80, ENDPOINT_NUMBER = 0x0F;
constexpr uint8_t ENDPOINT_TYPE = 0x03, ENDPOINT_INTERRUPT = 3;
constexpr uint16_t ENDPOINT_PACKET = 0x7FF; // the packet size; above it, more per frame

// Where the fields lie.
constexpr int DESCRIPTOR_LENGTH = 0, DESCRIPTOR_TYPE = 1, DESCRIPTOR_SHORTEST = 2;
constexpr int CONFIG_VALUE = 5;
constexpr int INTERFACE_NUMBER = 2, INTERFACE_CLASS = 5, INTERFACE_SUBCLASS = 6,
              INTERFACE_PROTOCOL = 7, INTERFACE_LENGTH = 9;
constexpr int HID_REPORT_LENGTH = 7, HID_LENGTH = 9;
constexpr int ENDPOINT_ADDRESS = 2, ENDPOINT_ATTRIBUTES = 3, ENDPOINT_MAX_PACKET = 4,
              ENDPOINT_INTERVAL = 6, ENDPOINT_LENGTH = 7;

// Descriptors hold their 16-bit fields low byte first.
uint16_t le16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

} // namespace

bool usb_config_choose(const uint8_t *descriptor, size_t length, usb_config_choice *out)
{
    const uint8_t *p = descriptor;
    *out = {};
    if (length > CONFIG_VALUE)
        out->value = p[CONFIG_VALUE];
    int best = 0; // 3 keyboard, 2 mouse, 1 other HID
    bool in_hid = false;
    uint8_t interface = 0, subclass = 0, protocol = 0;
    uint16_t report_length = 0;
    for (size_t i = 0; i + DESCRIPTOR_SHORTEST <= length && p[i] >= DESCRIPTOR_SHORTEST;
         i += p[i]) {
        const uint8_t *desc = p + i;
        uint8_t size = desc[DESCRIPTOR_LENGTH], type = desc[DESCRIPTOR_TYPE];
        if (i + size > length)
            break;
        if (type == DESCRIPTOR_INTERFACE && size >= INTERFACE_LENGTH) {
            in_hid = desc[INTERFACE_CLASS] == CLASS_HID;
            interface = desc[INTERFACE_NUMBER];
            subclass = desc[INTERFACE_SUBCLASS];
            protocol = desc[INTERFACE_PROTOCOL];
            report_length = 0;
        } else if (type == DESCRIPTOR_HID && size >= HID_LENGTH && in_hid) {
            report_length = le16(desc + HID_REPORT_LENGTH);
        } else if (type == DESCRIPTOR_ENDPOINT && size >= ENDPOINT_LENGTH && in_hid &&
                   desc[ENDPOINT_ADDRESS] & ENDPOINT_IN &&
                   (desc[ENDPOINT_ATTRIBUTES] & ENDPOINT_TYPE) == ENDPOINT_INTERRUPT) {
            bool boot = subclass == SUBCLASS_BOOT;
            int rank = boot && protocol == PROTOCOL_KEYBOARD ? 3
                       : protocol == PROTOCOL_MOUSE          ? 2
                                                             : 1;
            if (rank > best) {
                best = rank;
                out->interface = interface;
                out->boot_kind = !boot                          ? USB_HID_NONE
                                 : protocol == PROTOCOL_KEYBOARD ? USB_HID_KEYBOARD
                                 : protocol == PROTOCOL_MOUSE    ? USB_HID_MOUSE
                                                                 : USB_HID_NONE;
                out->endpoint = desc[ENDPOINT_ADDRESS] & ENDPOINT_NUMBER;
                out->packet = le16(desc + ENDPOINT_MAX_PACKET) & ENDPOINT_PACKET;
                out->interval = desc[ENDPOINT_INTERVAL];
                out->report_length = report_length;
            }
            in_hid = false; // one endpoint per interface is enough
        }
    }
    return best > 0;
}
