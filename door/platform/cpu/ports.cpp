#include "door/platform/cpu/ports.h"

#include <vector>

#include "door/platform/cpu/cpu.h"

namespace pc {
namespace {

// A PC has a handful of decoded port ranges, so a short list searched from
// the newest mapping back is both the cheapest lookup and the smallest
// footprint (a full 64K table would cost more memory than the rest of the
// machine).
struct Range {
    uint16_t first;
    uint16_t count;
    PortHandler handler;
};

std::vector<Range>& ranges() {
    static std::vector<Range> r;
    return r;
}

const PortHandler* find(uint16_t port) {
    const std::vector<Range>& r = ranges();
    for (auto it = r.rbegin(); it != r.rend(); ++it)
        if (port >= it->first && uint32_t(port) < uint32_t(it->first) + it->count)
            return &it->handler;
    return nullptr;
}

}  // namespace

void map_ports(uint16_t first, uint16_t count, PortHandler h) {
    std::vector<Range>& r = ranges();
    for (auto it = r.begin(); it != r.end(); ++it)
        if (it->first == first && it->count == count) {
            r.erase(it);
            break;
        }
    r.push_back(Range{first, count, h});
}

void unmap_ports(uint16_t first, uint16_t count) { map_ports(first, count, PortHandler{}); }

uint8_t inb(uint16_t port) {
    service_interrupts();
    const PortHandler* h = find(port);
    uint8_t v = h && h->read ? h->read(h->dev, port) : 0xFF;
    service_interrupts();
    return v;
}

void outb(uint16_t port, uint8_t value) {
    service_interrupts();
    const PortHandler* h = find(port);
    if (h && h->write) h->write(h->dev, port, value);
    service_interrupts();
}

void ports_reset() { ranges().clear(); }

}  // namespace pc
