#include "door/platform/bios/timer.h"

#include "door/platform/cpu/clock.h"
#include "door/platform/cpu/ports.h"

namespace pc {

namespace {

// Ticks in a day as the BIOS counts them (the count wraps here and the
// midnight flag at 0040:0070h is set).
constexpr uint32_t TICKS_PER_DAY = 0x1800B0;

struct BiosTimer {
    uint32_t ticks = 0;    // 0040:006Ch
    uint8_t midnight = 0;  // 0040:0070h
};

BiosTimer timer;

}  // namespace

void bios_timer_service(Regs&) {
    if (++timer.ticks >= TICKS_PER_DAY) {
        timer.ticks = 0;
        timer.midnight = 1;
    }
    Regs r;
    int86(0x1C, r);    // the user timer hook, an IRET unless someone took it
    outb(0x20, 0x20);  // non-specific end-of-interrupt
}

uint32_t bios_tick_count() { return timer.ticks; }

void bios_timer_reset() {
    // The count starts at the time of day, as POST sets it from the clock.
    DateTime t = local_time();
    uint64_t seconds = uint64_t(t.hour) * 3600 + uint64_t(t.minute) * 60 + uint64_t(t.second);
    uint64_t hundredths = seconds * 100 + uint64_t(t.hundredths);
    timer = BiosTimer{};
    timer.ticks = uint32_t(hundredths * 1193182 / (65536 * 100));
}

}  // namespace pc
