#include "door/platform/dev/pit.h"

#include "door/platform/cpu/notice.h"
#include "door/platform/cpu/ports.h"
#include "door/platform/dev/pic.h"

namespace pc {

Pit pit;

namespace {

// A host clock that was stopped (a suspended process, a long blocking call)
// must not replay thousands of ticks in one burst: past this lag the missed
// ticks are dropped, as a PC with interrupts off would lose them. The grid of
// tick times stays the same, so nothing drifts.
constexpr uint64_t MAX_LAG_TICKS = 18;

// Ticks an idle host lets wait on purpose come on top: they are late by
// design, not lost time.
uint64_t lag_bound() { return MAX_LAG_TICKS + pit.slack_ticks; }

void tick(void*);

// With a slack at all (the host clock), a tick may also wait for the
// moment the guest's handler next acts: only that handler sees it.
void schedule_next() {
    pit.event = schedule_at(pit.start + pit_tick_offset(pit.ticks + 1), tick, nullptr,
                            pit.idle_slack, 0, pit.idle_slack > 0);
}

// The ticks due by `elapsed` after the start.
uint64_t ticks_due_by(Nanos elapsed) {
    uint64_t due = uint64_t((unsigned __int128)elapsed * PIT_INPUT_HZ / (PIT_DIVISOR * NS_PER_SEC));
    while (pit_tick_offset(due) > elapsed) --due;
    return due;
}

// Mode 3 output: a rising edge every period.
void raise_irq0() {
    pic_lower(0);
    pic_raise(0);
}

// Ticks that fell due while the previous request still waited in the 8259
// (after a long idle wait, or inside a slow handler) are owed, not merged:
// each is raised when the CPU takes the one before it.
void irq0_taken() {
    if (pit.owed == 0) return;
    --pit.owed;
    count_machine_progress();
    raise_irq0();
}

// Ticks an idle wait let wait for the guest's next act (guest_wait_until),
// the one due at that moment among them, since it comes behind the rest,
// were held on purpose: however many, each is owed and none is lost, so the
// handler's counts and the BIOS time come out as if every tick had run on
// time. Only lateness past that moment is the host's.
void tick(void*) {
    ++pit.ticks;
    Nanos held_until = guest_wait_until();
    bool held = pit.start + pit_tick_offset(pit.ticks) <= held_until;
    if (!(pic.irr & 1))
        raise_irq0();
    else if (held || pit.owed < lag_bound())
        ++pit.owed;
    else
        ++pit.lost;
    Nanos t = now();
    if (t > pit.start + pit_tick_offset(pit.ticks + lag_bound()) && t > held_until &&
        t - held_until > pit_tick_offset(lag_bound())) {
        // Jump to the last tick that is already due; those held on purpose
        // are still owed.
        uint64_t due = ticks_due_by(t - pit.start);
        uint64_t held_due = held_until > pit.start ? ticks_due_by(held_until - pit.start) : 0;
        if (held_due > due) held_due = due;
        uint64_t kept = held_due > pit.ticks ? held_due - pit.ticks : 0;
        pit.owed += kept;
        pit.lost += due - pit.ticks - kept;
        pit.ticks = due;
    }
    schedule_next();
}

// Counter value now: counts down from 65536 at the input rate. In mode 3 the
// real counter steps by two through each half period; reading the plain
// down-count is close enough for anything that reads it for timing.
uint16_t current_count() {
    Nanos elapsed = now() - pit.start;
    uint64_t input = uint64_t((unsigned __int128)elapsed * PIT_INPUT_HZ / NS_PER_SEC);
    return uint16_t(PIT_DIVISOR - input % PIT_DIVISOR);
}

uint8_t pit_read(void*, uint16_t port) {
    if (port != PIT_CH0_PORT) {
        notice_once("8253: read of channel 1, 2 or the mode register not modelled");
        return 0xFF;
    }
    uint16_t v = pit.latched ? pit.latch : current_count();
    uint8_t out = pit.high_next ? uint8_t(v >> 8) : uint8_t(v);
    if (pit.high_next) pit.latched = false;
    pit.high_next = !pit.high_next;
    return out;
}

void pit_write(void*, uint16_t port, uint8_t v) {
    if (port == PIT_MODE_PORT && (v & 0xF0) == 0x00) {  // latch channel 0
        if (!pit.latched) {
            pit.latched = true;
            pit.latch = current_count();
            pit.high_next = false;
        }
        return;
    }
    notice_once("8253: reprogramming the timer is not modelled");
}

}  // namespace

Nanos pit_tick_offset(uint64_t k) {
    return Nanos((unsigned __int128)k * PIT_DIVISOR * NS_PER_SEC / PIT_INPUT_HZ);
}

void pit_reset() {
    if (pit.event) cancel_event(pit.event);
    pit = Pit{};
    pit.start = now();
    map_ports(PIT_CH0_PORT, 4, PortHandler{pit_read, pit_write, nullptr});
    pic_on_acknowledge(0, irq0_taken);
    schedule_next();
}

uint64_t pit_ticks() { return pit.ticks; }

Nanos pit_interrupt_due(uint64_t ahead) {
    // Requests already raised or owed reach the handler before any new tick.
    uint64_t waiting = pit.owed + ((pic.irr & 1) ? 1 : 0);
    if (ahead <= waiting) return now();
    return pit.start + pit_tick_offset(pit.ticks + ahead - waiting);
}

void pit_set_idle_slack(Nanos slack) {
    pit.idle_slack = slack;
    Nanos period = pit_tick_offset(1);
    pit.slack_ticks = (slack + period - 1) / period;
    cancel_event(pit.event);
    schedule_next();
}

}  // namespace pc
