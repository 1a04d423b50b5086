#include "door/platform/cpu/ports.h"

#include <cstddef>
#include <vector>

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

constexpr PortHandler UNMAPPED{unmapped_read, unmapped_write, nullptr};

// A mapping without a read or a write side leaves that side unmapped.
PortHandler complete(PortHandler h) {
    if (!h.read) h.read = unmapped_read;
    if (!h.write) h.write = unmapped_write;
    return h;
}

constexpr DecodedPorts all_unmapped() {
    DecodedPorts d{};
    for (PortHandler& h : d.port) h = UNMAPPED;
    return d;
}

const PortHandler& lookup(uint16_t port) {
    const std::vector<Range>& r = ranges();
    for (std::size_t i = r.size(); i-- > 0;)
        if (in_range(r[i], port)) return r[i].handler;
    return UNMAPPED;
}

void redecode() {
    for (uint16_t port = 0; port < DECODED_PORTS; ++port) decoded_ports.port[port] = lookup(port);
}

}  // namespace

uint8_t unmapped_read(void*, uint16_t) { return 0xFF; }
void unmapped_write(void*, uint16_t, uint8_t) {}

// All unmapped until the machine maps its chips (constant: no load-time work).
constinit DecodedPorts decoded_ports = all_unmapped();

const PortHandler& search_ports(uint16_t port) { return lookup(port); }

void map_ports(uint16_t first, uint16_t count, PortHandler h) {
    std::vector<Range>& r = ranges();
    for (auto it = r.begin(); it != r.end(); ++it)
        if (it->first == first && it->count == count) {
            r.erase(it);
            break;
        }
    r.push_back(Range{first, count, complete(h)});
    // The newest range wins where it lies, and nothing changes elsewhere
    // (a removed range of the same extent lay under this one).
    uint32_t end = uint32_t(first) + count;
    for (uint32_t port = first; port < end && port < DECODED_PORTS; ++port)
        decoded_ports.port[port] = r.back().handler;
}

void unmap_ports(uint16_t first, uint16_t count) { map_ports(first, count, PortHandler{}); }

void ports_reset() {
    ranges().clear();
    redecode();
}

}  // namespace pc
