// Port I/O bus. Device models register plain read/write handlers for their
// port ranges; unmapped reads give FFh and unmapped writes are dropped. Every
// access is a platform entry point (due events, then pending interrupts).
//
// The accesses are compiled into the guest's code: when nothing is due and
// nothing requested, an access is a look at two gates, the decoded table
// and the device's own handler, and nothing else.
#pragma once
#include <cstdint>

#include "door/platform/cpu/clock.h"
#include "door/platform/cpu/cpu.h"

namespace pc {

struct PortHandler {
    uint8_t (*read)(void* dev, uint16_t port);
    void (*write)(void* dev, uint16_t port, uint8_t value);
    void* dev;
};

// Maps [first, first + count) to the handler; a later mapping replaces.
void map_ports(uint16_t first, uint16_t count, PortHandler h);
void unmap_ports(uint16_t first, uint16_t count);

// The ISA bus decodes ten address bits, and every chip of the machine sits
// below 400h: there each port has its handler in a table, so that the several accesses a driver
// makes for each character cost no search. A card placed higher is searched for.
constexpr uint16_t DECODED_PORTS = 0x400;
struct DecodedPorts {
    PortHandler port[DECODED_PORTS];
};
extern DecodedPorts decoded_ports;
// What an address no chip answers gives: a handler like any other, so that
// an access never asks whether there is one.
uint8_t unmapped_read(void* dev, uint16_t port);
void unmapped_write(void* dev, uint16_t port, uint8_t value);
const PortHandler& search_ports(uint16_t port);

inline const PortHandler& port_handler(uint16_t port) {
    return port < DECODED_PORTS ? decoded_ports.port[port] : search_ports(port);
}

// Before an access: what fell due runs, and what was requested is taken.
[[gnu::always_inline]] inline void before_access() {
    if (interrupt_could_be_taken() || event_could_be_due()) service_interrupts();
}

// After it: what it raised is delivered; the event queue is looked at again
// only if the access scheduled something (it may be due at once), since the
// time has not moved meanwhile.
[[gnu::always_inline]] inline void after_access(uint32_t scheduled_before) {
    if (events_scheduled() != scheduled_before)
        service_interrupts();
    else if (interrupt_could_be_taken())
        deliver_interrupts();
}

// Always compiled in where the guest calls them: each call site then has an
// indirect call of its own, which the host predicts far better than one
// shared by every register.
[[gnu::always_inline]] inline uint8_t inb(uint16_t port) {
    before_access();
    uint32_t scheduled = events_scheduled();
    const PortHandler& h = port_handler(port);
    uint8_t v = h.read(h.dev, port);
    after_access(scheduled);
    return v;
}

[[gnu::always_inline]] inline void outb(uint16_t port, uint8_t value) {
    before_access();
    uint32_t scheduled = events_scheduled();
    const PortHandler& h = port_handler(port);
    h.write(h.dev, port, value);
    after_access(scheduled);
}

void ports_reset();

}  // namespace pc
