// Rings of transfer request blocks: a place is handed to the controller by
// its cycle bit, so it is written last; at the end of the ring the link
// takes the controller back to the first place, and the cycle bit that
// marks new places flips.
#include "kernel/input/usb/trb.h"

#include "lib/string.h"

void usb_trb_ring_init(usb_trb_ring *ring, usb_trb *trbs, uint16_t size)
{
    memset(const_cast<void *>(static_cast<volatile void *>(trbs)), 0, size * sizeof(usb_trb));
    *ring = {trbs, size, 0, USB_TRB_CYCLE};
    usb_trb &link = trbs[size - 1];
    link.parameter_low = usb_trb_address(trbs);
    link.control = USB_TRB_LINK << USB_TRB_TYPE_SHIFT | USB_TRB_TOGGLE;
}

const usb_trb *usb_trb_ring_push(usb_trb_ring *ring, uint32_t low, uint32_t high, uint32_t status,
                                 uint32_t control)
{
    usb_trb &t = ring->trbs[ring->enqueue];
    t.parameter_low = low;
    t.parameter_high = high;
    t.status = status;
    t.control = control | ring->cycle;
    if (++ring->enqueue == ring->size - 1) {
        usb_trb &link = ring->trbs[ring->size - 1];
        link.control = (link.control & ~USB_TRB_CYCLE) | ring->cycle;
        ring->enqueue = 0;
        ring->cycle ^= USB_TRB_CYCLE;
    }
    return &t;
}
