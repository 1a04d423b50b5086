#include "ports.h"

#include "cpu.h"

namespace pc {
namespace {

PortHandler& slot(uint16_t port) {
    static PortHandler table[65536];
    return table[port];
}

}  // namespace

void map_ports(uint16_t first, uint16_t count, PortHandler h) {
    for (uint32_t p = first; p < uint32_t(first) + count && p < 65536; ++p) slot(uint16_t(p)) = h;
}

void unmap_ports(uint16_t first, uint16_t count) { map_ports(first, count, PortHandler{}); }

uint8_t inb(uint16_t port) {
    service_interrupts();
    const PortHandler& h = slot(port);
    uint8_t v = h.read ? h.read(h.dev, port) : 0xFF;
    service_interrupts();
    return v;
}

void outb(uint16_t port, uint8_t value) {
    service_interrupts();
    const PortHandler& h = slot(port);
    if (h.write) h.write(h.dev, port, value);
    service_interrupts();
}

void ports_reset() {
    for (uint32_t p = 0; p < 65536; ++p) slot(uint16_t(p)) = PortHandler{};
}

}  // namespace pc
