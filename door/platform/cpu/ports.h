// Port I/O bus. Device models register plain read/write handlers for their
// port ranges; unmapped reads give FFh and unmapped writes are dropped. Every
// access is a platform entry point (due events, then pending interrupts).
#pragma once
#include <cstdint>

namespace pc {

struct PortHandler {
    uint8_t (*read)(void* dev, uint16_t port);
    void (*write)(void* dev, uint16_t port, uint8_t value);
    void* dev;
};

// Maps [first, first + count) to the handler; a later mapping replaces.
void map_ports(uint16_t first, uint16_t count, PortHandler h);
void unmap_ports(uint16_t first, uint16_t count);

uint8_t inb(uint16_t port);
void outb(uint16_t port, uint8_t value);

void ports_reset();

}  // namespace pc
