#include "door/platform/cpu/ports.h"

#include <cstddef>
#include <vector>

#include "door/platform/cpu/clock.h"
#include "door/platform/cpu/cpu.h"

namespace pc {
namespace {

// A PC has a handful of decoded port ranges: a short list, in which the
// newest mapping wins where two overlap (a card placed over a standard
// port's addresses).
struct Range {
    uint16_t first;
    uint16_t count;
    PortHandler handler;
};

std::vector<Range> port_ranges;  // constant-initialised, no guard at each access

std::vector<Range>& ranges() { return port_ranges; }

bool in_range(const Range& r, uint16_t port) {
    return port >= r.first && uint32_t(port) < uint32_t(r.first) + r.count;
}

// The ISA bus decodes ten address bits, and every chip of the machine sits
// below 400h: a byte per port there names its range (0: none), so that the
// several accesses a driver makes for each character cost no search. A card
// placed higher is searched for.
constexpr uint16_t DECODED_PORTS = 0x400;
uint8_t decoded[DECODED_PORTS];

const PortHandler* search(uint16_t port) {
    const std::vector<Range>& r = ranges();
    for (std::size_t i = r.size(); i-- > 0;)
        if (in_range(r[i], port)) return &r[i].handler;
    return nullptr;
}

void redecode() {
    const std::vector<Range>& r = ranges();
    for (uint16_t port = 0; port < DECODED_PORTS; ++port) {
        decoded[port] = 0;
        for (std::size_t i = r.size(); i-- > 0;)
            if (in_range(r[i], port)) {
                decoded[port] = uint8_t(i + 1);
                break;
            }
    }
}

const PortHandler* find(uint16_t port) {
    if (port < DECODED_PORTS && ranges().size() < 256) {
        uint8_t i = decoded[port];
        return i ? &ranges()[i - 1].handler : nullptr;
    }
    return search(port);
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
    redecode();
}

void unmap_ports(uint16_t first, uint16_t count) { map_ports(first, count, PortHandler{}); }

// After an access: what it raised is delivered; the event queue is looked
// at again only if the access scheduled something (it may be due at once),
// since the time has not moved meanwhile.
void after_access(uint32_t scheduled_before) {
    if (events_scheduled() != scheduled_before)
        service_interrupts();
    else
        deliver_interrupts();
}

uint8_t inb(uint16_t port) {
    service_interrupts();
    uint32_t scheduled = events_scheduled();
    const PortHandler* h = find(port);
    uint8_t v = h && h->read ? h->read(h->dev, port) : 0xFF;
    after_access(scheduled);
    return v;
}

void outb(uint16_t port, uint8_t value) {
    service_interrupts();
    uint32_t scheduled = events_scheduled();
    const PortHandler* h = find(port);
    if (h && h->write) h->write(h->dev, port, value);
    after_access(scheduled);
}

void ports_reset() {
    ranges().clear();
    redecode();
}

}  // namespace pc
