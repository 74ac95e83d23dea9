// The xHCI controller's transfer request blocks and the rings made of them:
// the controller's command and event rings and each device's transfer
// rings. Rings, like everything handed to the controller, are static, and
// the kernel maps memory one to one, so their addresses are what the
// controller is given.
#pragma once

#include <stddef.h>
#include <stdint.h>

// 16 bytes: a parameter (an address, or the data itself), a status word and
// a control word, which holds the cycle bit that hands the place over.
struct usb_trb {
    volatile uint32_t parameter_low, parameter_high, status, control;
};
static_assert(sizeof(usb_trb) == 16);

// The control word.
constexpr uint32_t USB_TRB_CYCLE = 1u << 0;
constexpr uint32_t USB_TRB_TOGGLE = 1u << 1;          // link: the cycle flips here
constexpr uint32_t USB_TRB_SHORT_INTERRUPT = 1u << 2; // an event for a short packet too
constexpr uint32_t USB_TRB_IOC = 1u << 5;             // an event when done
constexpr uint32_t USB_TRB_IMMEDIATE = 1u << 6;       // the parameter is the data
constexpr uint32_t USB_TRB_TYPE_SHIFT = 10, USB_TRB_TYPE_MASK = 0x3F;
constexpr uint32_t USB_TRB_DIRECTION_IN = 1u << 16; // data and status stages
constexpr uint32_t USB_TRB_SETUP_IN = 3u << 16;     // setup stage: an IN data stage follows
constexpr uint32_t USB_TRB_ENDPOINT_SHIFT = 16, USB_TRB_ENDPOINT_MASK = 0x1F; // by context index
constexpr uint32_t USB_TRB_SLOT_SHIFT = 24;

// Types: transfers, commands, then the events the controller writes.
constexpr uint32_t USB_TRB_NORMAL = 1, USB_TRB_SETUP = 2, USB_TRB_DATA = 3, USB_TRB_STATUS = 4,
                   USB_TRB_LINK = 6;
constexpr uint32_t USB_TRB_ENABLE_SLOT = 9, USB_TRB_DISABLE_SLOT = 10,
                   USB_TRB_ADDRESS_DEVICE = 11, USB_TRB_CONFIGURE_ENDPOINT = 12,
                   USB_TRB_EVALUATE_CONTEXT = 13, USB_TRB_RESET_ENDPOINT = 14,
                   USB_TRB_STOP_ENDPOINT = 15, USB_TRB_SET_DEQUEUE = 16;
constexpr uint32_t USB_TRB_EVENT_TRANSFER = 32, USB_TRB_EVENT_COMMAND = 33,
                   USB_TRB_EVENT_PORT = 34;

// An event's status word: the completion code, and for a transfer the
// bytes it did not move.
constexpr uint32_t USB_TRB_COMPLETION_SHIFT = 24;
constexpr uint32_t USB_TRB_RESIDUAL = 0xFFFFFF;
constexpr uint8_t USB_TRB_SUCCESS = 1, USB_TRB_BABBLE = 3, USB_TRB_TRANSACTION_ERROR = 4,
                  USB_TRB_STALL = 6, USB_TRB_SHORT_PACKET = 13, USB_TRB_SPLIT_ERROR = 18,
                  USB_TRB_MISSED_SERVICE = 23, USB_TRB_STOPPED = 26,
                  USB_TRB_STOPPED_LENGTH_INVALID = 27, USB_TRB_STOPPED_SHORT = 28;
// A port event's parameter: the port, from 1.
constexpr uint32_t USB_TRB_PORT_SHIFT = 24;

constexpr uint32_t usb_trb_type(uint32_t control)
{
    return control >> USB_TRB_TYPE_SHIFT & USB_TRB_TYPE_MASK;
}

inline uint8_t usb_trb_completion(const usb_trb &event)
{
    return static_cast<uint8_t>(event.status >> USB_TRB_COMPLETION_SHIFT);
}

inline uint8_t usb_trb_slot(const usb_trb &event)
{
    return static_cast<uint8_t>(event.control >> USB_TRB_SLOT_SHIFT);
}

// A ring: the last place holds a link back to the first, which flips the
// cycle bit that tells the controller which places are new.
struct usb_trb_ring {
    usb_trb *trbs;
    uint16_t size; // places, the link included
    uint16_t enqueue;
    uint32_t cycle;
};

// Where a place in our memory is for the controller: the kernel maps memory
// one to one.
inline uint32_t usb_trb_address(const volatile void *p)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}
void usb_trb_ring_init(usb_trb_ring *ring, usb_trb *trbs, uint16_t size);
// Fills the next place, the control word last; returns the place.
const usb_trb *usb_trb_ring_push(usb_trb_ring *ring, uint32_t low, uint32_t high, uint32_t status,
                                 uint32_t control);
