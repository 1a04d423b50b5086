// Channel 0 of the 8253/8254 timer as the BIOS programs it: mode 3, divisor
// 65536, so IRQ 0 rises 1193182/65536 (about 18.2) times a second. Tick k is
// due at exactly floor(k * 65536 * 1e9 / 1193182) ns after the start, so the
// rate never drifts. Ports 40h-43h: the counter can be latched and read;
// reprogramming is reported as a notice (the door never does it).
#pragma once
#include <cstdint>

#include "door/platform/cpu/clock.h"

namespace pc {

constexpr uint64_t PIT_INPUT_HZ = 1193182;
constexpr uint64_t PIT_DIVISOR = 65536;
constexpr uint16_t PIT_CH0_PORT = 0x40;
constexpr uint16_t PIT_MODE_PORT = 0x43;

struct Pit {
    Nanos start = 0;     // clock time of tick 0
    uint64_t ticks = 0;  // ticks raised so far
    uint64_t lost = 0;   // ticks skipped when the host clock fell far behind
    uint64_t owed = 0;   // ticks due while the last request still waited
    EventId event = 0;
    bool latched = false;  // 43h counter-latch command taken
    uint16_t latch = 0;
    bool high_next = false;    // lobyte/hibyte read order
    Nanos idle_slack = 0;      // how late an idle host may deliver a tick
    uint64_t slack_ticks = 0;  // the same in whole ticks, rounded up
};

extern Pit pit;

// Time of tick k after the start, in nanoseconds.
Nanos pit_tick_offset(uint64_t k);

// Starts channel 0 at the current clock time and maps ports 40h-43h; the
// 8259 must be reset first.
void pit_reset();
uint64_t pit_ticks();

// On the host clock an idle door need not wake for every tick: ticks may
// then arrive up to `slack` late, back to back, each still its own IRQ 0, so
// every count the door keeps stays exact and only their spacing changes.
// With any slack, an idle wait also lets them wait for the moment the
// guest's handler next acts (set_guest_due_hook), however far off; 0 keeps
// every tick on time.
void pit_set_idle_slack(Nanos slack);

// When the timer handler will see its `ahead`-th interrupt from now (1: the
// next), counting requests already raised or owed first; now() when one of
// those is it. A guest that knows which tick it will act on gives this to
// set_idle_deadline.
Nanos pit_interrupt_due(uint64_t ahead);

}  // namespace pc
