#include "door/platform/cpu/clock.h"

#include <ctime>
#include <vector>

#include "door/platform/cpu/cpu.h"

namespace pc {
namespace {

struct Event {
    Nanos when;
    EventId id;
    EventFn fn;
    void* ctx;
    Nanos idle_slack;
    Nanos park_slack;
    bool guest_timer;
};

struct Hook {
    IdleHook fn;
    void* ctx;
};

struct ClockState {
    Clock* clock = nullptr;
    std::vector<Event> queue;  // sorted by (when, id): equal times run in order
    EventId next_id = 1;
    std::vector<Hook> hooks;
    int running = 0;  // run_due_events nesting guard
    Nanos idle_deadline = UINT64_MAX;
    uint32_t idle_calls = 0;
    Nanos hooks_run_at = 0;  // when a park last ran the idle hooks
    GuestDueHook guest_due = nullptr;
    void* guest_due_ctx = nullptr;
    bool line_checks_due = false;
    Nanos guest_wait_until = 0;
};

// A plain global (constant-initialised, so usable from any static
// constructor): a port access that looks at the queue asks it whether an
// event is due.
ClockState clock_state;

ClockState& st() { return clock_state; }

VirtualClock& fallback_clock() {
    static VirtualClock c{DateTime{}};
    return c;
}

bool run_hooks() {
    st().hooks_run_at = now();
    bool input = false;
    // A hook may remove itself: walk a copy.
    std::vector<Hook> hooks = st().hooks;
    for (const Hook& h : hooks) input |= h.fn(h.ctx);
    return input;
}

// A wait (or input a hook made available) may have changed anything, and
// the time has moved: the next access looks at the queue.
void moved_on() {
    ++event_gate.progress;
    event_gate.looks_left = 1;
}

Nanos idle_wake_before(Nanos limit) {
    Nanos wake = next_idle_wake_time();
    return wake < limit ? wake : limit;
}

// However long the guest says nothing is due, ticks wait no longer than
// this: a guest whose word never comes due still has its time counted now
// and then, and a clock that jumps (the virtual one) never jumps to the end.
constexpr Nanos GUEST_WAIT_LIMIT = 600 * NS_PER_SEC;

// When guest_timer work must run: the guest's next act; false when the
// guest gives no word.
bool guest_due_moment(Nanos* until) {
    ClockState& s = st();
    *until = UINT64_MAX;
    return s.guest_due && s.guest_due(s.guest_due_ctx, until);
}

// The wake-up of an idle wait: the earliest `when + idle_slack`, where
// `for_guest` lets guest_timer work wait for the guest's moment instead.
// The guest's moment, like the idle deadline, cuts every slack short, never
// the wait for the first event. Sets *waited when guest_timer work was let
// wait for the guest.
Nanos idle_wake(bool for_guest, bool* waited) {
    Nanos until = UINT64_MAX;
    bool word = guest_due_moment(&until);
    bool extend = word && for_guest && !st().line_checks_due;
    Nanos wake = UINT64_MAX;
    for (const Event& e : st().queue) {
        if (e.when >= wake) break;  // sorted: nothing later can wake sooner
        Nanos latest = e.when + e.idle_slack;
        if (extend && e.guest_timer) {
            Nanos limit = e.when + GUEST_WAIT_LIMIT;
            latest = until > e.when ? (until < limit ? until : limit) : e.when;
        }
        if (latest < wake) wake = latest;
    }
    // The deadline cuts the slack short, never the wait for the first event:
    // without slack (the virtual clock) nothing changes, and a deadline
    // between two ticks is met by the first tick after it.
    Nanos deadline = st().idle_deadline;
    if (word && until < deadline) deadline = until;
    if (deadline < wake && deadline > now()) {
        Nanos next = next_event_time();
        wake = deadline > next ? deadline : next;
    }
    if (waited) *waited = extend;
    return wake;
}

}  // namespace

EventGate event_gate;

void set_clock(Clock* c) {
    st().clock = c;
    event_gate.clock_runs = c && c->passes_by_itself();
    event_gate.look_every = event_gate.clock_runs ? ACCESSES_PER_LOOK : 1;
    event_gate.looks_left = 1;
}

Clock& clock() { return st().clock ? *st().clock : fallback_clock(); }

Nanos now() { return clock().now_ns(); }

DateTime local_time() {
    DateTime e = clock().epoch();
    std::tm tm{};
    tm.tm_year = e.year - 1900;
    tm.tm_mon = e.month - 1;
    tm.tm_mday = e.day;
    tm.tm_hour = e.hour;
    tm.tm_min = e.minute;
    tm.tm_sec = e.second;
    Nanos elapsed = now() + Nanos(e.hundredths) * 10 * NS_PER_MS;
    std::time_t t = timegm(&tm) + std::time_t(elapsed / NS_PER_SEC);
    std::tm out{};
    gmtime_r(&t, &out);
    return date_time_from_tm(out, int((elapsed % NS_PER_SEC) / (10 * NS_PER_MS)));
}

EventId schedule_at(Nanos when, EventFn fn, void* ctx, Nanos idle_slack, Nanos park_slack,
                    bool guest_timer) {
    ClockState& s = st();
    EventId id = s.next_id++;
    ++event_gate.scheduled;
    auto it = s.queue.begin();
    while (it != s.queue.end() && it->when <= when) ++it;
    s.queue.insert(it, Event{when, id, fn, ctx, idle_slack, park_slack, guest_timer});
    return id;
}

Nanos next_idle_wake_time() { return idle_wake(false, nullptr); }

void set_idle_deadline(Nanos when) { st().idle_deadline = when; }

void set_guest_due_hook(GuestDueHook hook, void* ctx) {
    st().guest_due = hook;
    st().guest_due_ctx = hook ? ctx : nullptr;
}

void set_line_checks_due(bool due) { st().line_checks_due = due; }

Nanos guest_wait_until() { return st().guest_wait_until; }

namespace {

Nanos next_park_wake_time() {
    Nanos wake = UINT64_MAX;
    for (const Event& e : st().queue) {
        if (e.when >= wake) break;
        Nanos latest = e.when + e.park_slack;
        if (latest < wake) wake = latest;
    }
    return wake;
}

}  // namespace

void cancel_event(EventId id) {
    auto& q = st().queue;
    for (auto it = q.begin(); it != q.end(); ++it)
        if (it->id == id) {
            q.erase(it);
            return;
        }
}

Nanos next_event_time() {
    const auto& q = st().queue;
    return q.empty() ? UINT64_MAX : q.front().when;
}

bool run_one_due_event() {
    ClockState& s = st();
    if (s.running) return false;  // an event's own port access must not recurse
    if (s.queue.empty() || s.queue.front().when > now()) return false;
    ++s.running;
    Event e = s.queue.front();
    s.queue.erase(s.queue.begin());
    ++event_gate.progress;
    e.fn(e.ctx);
    --s.running;
    return true;
}

void run_due_events() {
    while (run_one_due_event()) {
    }
}

void wait_next_event() {
    ClockState& s = st();
    Nanos t = now();
    if (t < s.hooks_run_at || t - s.hooks_run_at >= PARK_HOOK_INTERVAL) {
        if (run_hooks()) {
            moved_on();
            return;
        }
    }
    Nanos next = next_park_wake_time();
    if (next == UINT64_MAX) return;
    // On the host an access looks at the queue only now and then: work
    // already due is what the guest waits for, and it needs no sleep, only
    // the next access to look.
    if (event_gate.clock_runs && next_event_time() <= now()) {
        moved_on();
        return;
    }
    clock().wait_until(next);
    moved_on();
}

uint32_t guest_idle_count() { return st().idle_calls; }

void add_idle_hook(IdleHook hook, void* ctx) { st().hooks.push_back(Hook{hook, ctx}); }

void remove_idle_hook(IdleHook hook, void* ctx) {
    auto& h = st().hooks;
    for (auto it = h.begin(); it != h.end(); ++it)
        if (it->fn == hook && it->ctx == ctx) {
            h.erase(it);
            return;
        }
}

void idle() {
    ++st().idle_calls;
    service_interrupts();
    if (run_hooks()) {
        service_interrupts();
        return;
    }
    // With nothing queued at all, let a tick's worth of time pass so that a
    // machine without a timer still moves.
    bool waited = false;
    Nanos wake = idle_wake(interrupts_enabled(), &waited);
    if (wake == UINT64_MAX) wake = now() + 55 * NS_PER_MS;
    // Set before the wait: input that ends it early runs the ticks owed so
    // far from inside it (catch_up).
    st().guest_wait_until = waited ? wake : 0;
    clock().wait_until(wake);
    if (waited && now() < wake) st().guest_wait_until = now();
    moved_on();
    service_interrupts();
}

void delay_ms(uint32_t ms) {
    Nanos end = now() + Nanos(ms) * NS_PER_MS;
    service_interrupts();
    while (now() < end) {
        run_hooks();
        clock().wait_until(idle_wake_before(end));
        moved_on();
        service_interrupts();
    }
}

void catch_up() { service_interrupts(); }

void clock_reset() {
    ClockState& s = st();
    s.queue.clear();
    s.hooks.clear();
    s.running = 0;
    s.idle_deadline = UINT64_MAX;
    s.hooks_run_at = 0;
    s.guest_due = nullptr;
    s.guest_due_ctx = nullptr;
    s.guest_wait_until = 0;
}

}  // namespace pc
