// Platform time: one integer clock in nanoseconds since boot, one sorted
// queue of timed work, and the waiting primitives. A test machine runs on a
// virtual clock that moves only while the program waits (an idle wait jumps
// straight to the next event); the binary runs on the host clock.
#pragma once
#include <cstdint>
#include <ctime>

namespace pc {

using Nanos = uint64_t;
constexpr Nanos NS_PER_MS = 1000000ull;
constexpr Nanos NS_PER_SEC = 1000000000ull;

struct DateTime {
    int year = 1991, month = 8, day = 22;  // calendar date
    int hour = 0, minute = 0, second = 0;  // time of day
    int hundredths = 0;
    int weekday = 0;  // 0 = Sunday (DOS 2Ah AL)
};

// The C library's broken-down time with the hundredths it does not keep.
inline DateTime date_time_from_tm(const std::tm& tm, int hundredths) {
    DateTime d;
    d.year = tm.tm_year + 1900;
    d.month = tm.tm_mon + 1;
    d.day = tm.tm_mday;
    d.hour = tm.tm_hour;
    d.minute = tm.tm_min;
    d.second = tm.tm_sec;
    d.hundredths = hundredths;
    d.weekday = tm.tm_wday;
    return d;
}

// The clock back end. The virtual one lives here; the host one in host/.
struct Clock {
    virtual ~Clock() = default;
    virtual Nanos now_ns() = 0;
    // Wait until the deadline, or less when host input arrived (the host
    // clock pumps its descriptors meanwhile). Never waits past the deadline.
    virtual void wait_until(Nanos deadline) = 0;
    // Date and time of day at now_ns() == 0.
    virtual DateTime epoch() = 0;
    // True when time passes by itself (the host's), so that a wait for
    // something outside the machine (a child program) may keep the machine
    // running meanwhile; a virtual clock stands still while nothing waits.
    virtual bool passes_by_itself() const { return false; }
};

// Clock that moves only through wait_until. Starts at the given date/time.
struct VirtualClock final : Clock {
    explicit VirtualClock(DateTime start) : start_(start) {}
    Nanos now_ns() override { return now_; }
    void wait_until(Nanos deadline) override {
        if (deadline > now_) now_ = deadline;
    }
    DateTime epoch() override { return start_; }
    void advance(Nanos d) { now_ += d; }

private:
    DateTime start_;
    Nanos now_ = 0;
};

void set_clock(Clock* c);  // the machine installs one; not owned
Clock& clock();
Nanos now();

// What a port access looks at before it asks the clock anything, kept
// where the access is compiled in (it is a few loads, the clock a call).
struct EventGate {
    uint32_t scheduled = 0;   // schedule_at calls so far
    uint32_t progress = 0;    // see machine_progress
    bool clock_runs = false;  // the host's: time passes between two accesses
    uint32_t looks_left = 1;  // accesses until the queue is looked at again
    uint32_t look_every = 1;  // ACCESSES_PER_LOOK where the clock runs, else 1
};
extern EventGate event_gate;
// On a clock that runs by itself, the queue is looked at every this many
// accesses between waits: reading the time each access would cost more than
// the access's own work, and a tick a few microseconds of work late is
// still on time for anything that counts ticks. A virtual clock moves only
// in waits, so there every access looks, as every access always did.
constexpr uint32_t ACCESSES_PER_LOOK = 64;
// Whether an entry point must look at the queue now.
[[gnu::always_inline]] inline bool event_could_be_due() {
    EventGate& g = event_gate;
    if (--g.looks_left == 0) {
        g.looks_left = g.look_every;
        return true;
    }
    return false;
}

// Date and time of day now (epoch + elapsed, across midnight and month ends).
DateTime local_time();

// Timed work. Callbacks run from platform entry points once due, before
// hardware interrupts are delivered; they may schedule more work.
using EventFn = void (*)(void* ctx);
using EventId = uint32_t;
// idle_slack: how much later than `when` an idle wait may let the event run
// (work that several events share one wake-up for); other waits keep `when`.
// park_slack: the same for a busy-wait that parks (wait_next_event): work
// that a waiting guest cannot tell apart from on time (a few paced
// characters in one write). Timer ticks have none there: a guest that
// busy-waits, in an interrupt handler above all, expects its ticks on time.
// guest_timer: work only the guest's timer handler sees (a timer tick):
// while the guest has said when its handler next acts (set_guest_due_hook),
// an idle wait lets it wait for that moment instead of its idle_slack.
EventId schedule_at(Nanos when, EventFn fn, void* ctx, Nanos idle_slack = 0, Nanos park_slack = 0,
                    bool guest_timer = false);
// When an idle wait must end: the earliest `when + idle_slack`, but not past
// the idle deadline (nor before the next event); UINT64_MAX when empty.
Nanos next_idle_wake_time();
// The guest knows when it will next act on a timer tick (show a bell, end
// the session, draw the time): events that may run late are not left
// waiting past `when`, so that moment is on time while the ticks between
// still share wake-ups. One moment is kept, the last one given; a moment
// already past bounds nothing, and UINT64_MAX clears it.
void set_idle_deadline(Nanos when);

// The guest's word on its timer handler, asked by every idle wait: the
// moment it next does something a person notices or that ends the session
// (a status refresh, a bell, the time limit, the carrier check that ends
// the call); UINT64_MAX when nothing is within reach. False: no word (its
// handler is not in), and guest_timer work keeps its idle_slack. With a
// word, and interrupts enabled, an idle wait lets that work wait for the
// moment, a descriptor, a key or a signal: ticks that change nothing
// visible share one host wake-up however many there are, and each still
// runs, in order, before the guest sees anything. A moment already past is
// due now. One hook; a second call replaces it, nullptr removes it.
using GuestDueHook = bool (*)(void* ctx, Nanos* act);
void set_guest_due_hook(GuestDueHook hook, void* ctx);
// The guest samples the carrier on its ticks, and a sample is only worth
// its time if taken on time when the carrier may change without the host
// hearing it (a serial device's lines, read by polling) or has dropped (the
// samples that end the call follow). Meanwhile guest_timer work keeps its
// idle_slack. The lines set this; a caller's hang-up on a socket or a pty
// is heard through its descriptor, and until then nothing needs sampling.
void set_line_checks_due(bool due);
// Where the last idle wait let guest_timer work wait on purpose: work due
// by this moment is late by design, not by a host that fell behind
// (the timer counts none of it as lost). 0 when the last idle wait did not.
Nanos guest_wait_until();

void cancel_event(EventId id);
// Counts schedule_at calls: a port access that scheduled nothing cannot
// have made an event due, so it need not look at the queue again.
inline uint32_t events_scheduled() { return event_gate.scheduled; }
Nanos next_event_time();  // UINT64_MAX when the queue is empty
void run_due_events();
// Runs the earliest due event alone; false when none is due (or when called
// from inside an event). Interrupt delivery runs between events with this,
// so a clock that jumped over several ticks still raises each one.
bool run_one_due_event();

// A busy-wait on a device register saw nothing change: let time move on to
// the next event (the virtual clock jumps; the host clock sleeps until it,
// or until host input, a key or a signal comes first; events share the
// wake-up only as far as their park_slack lets them). The idle hooks run first, at most every
// PARK_HOOK_INTERVAL of clock time, so a guest parked in a long output
// still has its screen drawn and its held keys fed; input they made
// available ends the park at once. Nothing waits when the queue is empty.
void wait_next_event();
constexpr Nanos PARK_HOOK_INTERVAL = 20 * NS_PER_MS;

// Counts everything that can change what a device shows: each event run
// and each wait. A status register read twice with this count, the
// device's own state and the value all unchanged is a busy-wait; reads with
// time or work between them are not (a timer handler that looks at the
// carrier every half second).
inline uint32_t machine_progress() { return event_gate.progress; }
// Counts a change that ran without an event of its own: an owed timer tick
// raised when the one before it was taken. A handler that reads a status
// register once a tick is then no busy-wait in a burst of owed ticks.
inline void count_machine_progress() { ++event_gate.progress; }

// How often the program has gone idle (idle(), its "nothing to do, waiting
// for input"). A connection paces what it hands the guest by this: a
// program that reaches its idle wait has read all it was given.
uint32_t guest_idle_count();

// Something that may supply input when the program goes idle: the host
// console drawing the screen and reading keys, a test script typing. Returns
// true when it made input available (the idle wait then returns at once).
using IdleHook = bool (*)(void* ctx);
void add_idle_hook(IdleHook hook, void* ctx);
void remove_idle_hook(IdleHook hook, void* ctx);

// The program has nothing to do (a key poll found nothing): let time pass up
// to the next event or host input, then deliver what became due. This is the
// DOS idle call (interrupt 28h) of a well-behaved program.
void idle();

// Busy pause of the C library's delay(): events and interrupts keep running.
void delay_ms(uint32_t ms);

// Input has arrived during a wait (the host clock calls this before handing
// it on): the events that fell due meanwhile run first, each followed by
// its interrupts, so the guest meets the input after every timer tick owed
// up to that moment.
void catch_up();

void clock_reset();  // empty queue, hooks, the guest's word and idle deadline; the clock stays

}  // namespace pc
