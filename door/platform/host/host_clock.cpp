// The binary's clock: CLOCK_MONOTONIC sped up by the configured factor. Its
// wait is the one place the door sleeps: a poll on the host descriptors
// bounded by the deadline, so an idle door costs nothing and a byte from the
// terminal or the caller's connection wakes it at once.
#include <poll.h>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <ctime>
#include <vector>

#include "door/platform/host/host.h"
#include "door/platform/host/signals.h"

namespace pc::host {
namespace {

// A wait never blocks longer than this in one poll: the caller simply waits
// again, and a deadline far in the future cannot overflow the conversion.
constexpr Nanos MAX_REAL_WAIT_NS = 3600 * NS_PER_SEC;

// Reading the host clock for every ask would cost more than the work
// between some of them (an event scheduled, a look at the queue). The time
// is read at every wake-up and after this many asks in between, so it never
// stands still for long in a stretch of work without a wait: port accesses
// ask only at every ACCESSES_PER_LOOK-th of them, so a few asks are already
// a few hundred accesses.
constexpr unsigned NOW_ASKS_PER_READ = 8;

// One descriptor's interest: readable, writable, hung up (the peer gone
// while its input is not being read), or several of them.
struct Watch {
    int fd;
    void (*on_ready)(void* ctx);
    void* ctx;
    void (*on_writable)(void* ctx);
    void* write_ctx;
    void (*on_hangup)(void* ctx) = nullptr;
    void* hangup_ctx = nullptr;
};

struct WaitHook {
    bool (*fn)(void* ctx);
    void* ctx;
};

// Never destroyed: exit hooks (the console's among them) still unwatch and
// read the clock after static destructors have begun to run.
std::vector<Watch>& watches() {
    static std::vector<Watch>* w = new std::vector<Watch>;
    return *w;
}

Nanos real_now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return Nanos(ts.tv_sec) * NS_PER_SEC + Nanos(ts.tv_nsec);
}

std::vector<WaitHook>& wait_hooks() {
    static std::vector<WaitHook>* h = new std::vector<WaitHook>;
    return *h;
}

Watch* find_watch(int fd) {
    for (Watch& w : watches())
        if (w.fd == fd) return &w;
    return nullptr;
}

void drop_if_unused(int fd) {
    auto& w = watches();
    for (auto it = w.begin(); it != w.end(); ++it)
        if (it->fd == fd) {
            if (!it->on_ready && !it->on_writable && !it->on_hangup) w.erase(it);
            return;
        }
}

// A callback may unwatch or rewatch descriptors: each runs only if the
// interest it was polled for still stands.
bool still_reading(const Watch& w) {
    const Watch* x = find_watch(w.fd);
    return x && x->on_ready == w.on_ready && x->ctx == w.ctx && w.on_ready;
}

bool still_writing(const Watch& w) {
    const Watch* x = find_watch(w.fd);
    return x && x->on_writable == w.on_writable && x->write_ctx == w.write_ctx && w.on_writable;
}

bool still_watching_hangup(const Watch& w) {
    const Watch* x = find_watch(w.fd);
    return x && x->on_hangup == w.on_hangup && x->hangup_ctx == w.hangup_ctx && w.on_hangup;
}

bool run_wait_hooks() {
    std::vector<WaitHook> hooks = wait_hooks();
    bool moved = false;
    for (const WaitHook& h : hooks) moved |= h.fn(h.ctx);
    return moved;
}

// The signals that end the door, held back from just before the poll and
// let in by the poll itself: one that arrived between the program's last
// look at its flags and the poll would otherwise be slept through to the
// deadline, and an idle wait may be a second long.
sigset_t termination_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
    return set;
}

// Polls with the termination signals let in only for the poll's duration.
// A signal caught since the previous wait returned (the program may not have
// looked yet) makes this one only look.
int poll_for_input(std::vector<pollfd>& fds, Nanos real_ns) {
    static unsigned seen = signals_caught();
    sigset_t block = termination_signals(), open;
    sigprocmask(SIG_BLOCK, &block, &open);
    if (signals_caught() != seen) real_ns = 0;
    timespec timeout{time_t(real_ns / NS_PER_SEC), long(real_ns % NS_PER_SEC)};
    int n = ppoll(fds.data(), fds.size(), &timeout, &open);
    seen = signals_caught();
    sigprocmask(SIG_SETMASK, &open, nullptr);
    return n;
}

struct HostClock final : Clock {
    Nanos start = 0;  // monotonic reading at now_ns() == 0
    double scale = 1.0;
    DateTime start_time;
    Nanos last = 0;  // the time as last read
    unsigned asks = 0;
    // Hurried (clock_hurry): the time runs on from hurry_virt, where it
    // stood at real time hurry_real, at speed(); each change of speed starts
    // a new stretch where the time then stood, so it never jumps. While
    // something outside the machine is waited for (a child program, another
    // node's lock), the pace is the real one.
    bool hurried = false;
    bool child_runs = false;  // clock_keep_real_pace
    Nanos others_until = 0;   // clock_real_pace_for: real time the pace stays real to
    Nanos hurry_real = 0, hurry_virt = 0;

    Nanos real_elapsed() const { return real_now_ns() - start; }
    bool real_pace(Nanos real) const { return child_runs || real < others_until; }
    double speed(Nanos real) const {
        return hurried && !real_pace(real) ? scale * double(HOST_HURRY_SCALE) : scale;
    }

    Nanos read_now() {
        asks = 0;
        if (!hurried && told_to_end_now()) hurry();
        Nanos real = real_elapsed();
        Nanos t;
        if (hurried) {
            // The wait for another process ended within this stretch: the
            // stretch was real-paced up to that end, and hurried from there.
            if (!child_runs && hurry_real < others_until && others_until <= real) {
                hurry_virt += Nanos(double(others_until - hurry_real) * scale);
                hurry_real = others_until;
            }
            t = hurry_virt + Nanos(double(real - hurry_real) * speed(real));
        } else {
            t = scale == 1.0 ? real : Nanos(double(real) * scale);
        }
        if (t > last) last = t;
        return last;
    }

    void hurry() {
        if (hurried) return;
        hurry_real = real_elapsed();
        hurry_virt = scale == 1.0 ? hurry_real : Nanos(double(hurry_real) * scale);
        if (hurry_virt < last) hurry_virt = last;
        hurried = true;
    }

    // A new stretch from now, before the speed changes.
    void restretch() {
        if (!hurried) return;
        read_now();
        hurry_real = real_elapsed();
        hurry_virt = last;
    }

    void keep_real_pace(bool on) {
        if (on == child_runs) return;
        restretch();
        child_runs = on;
    }

    void real_pace_for(Nanos real_ns) {
        Nanos until = real_elapsed() + real_ns;
        if (until <= others_until) return;
        restretch();
        others_until = until;
    }

    Nanos now_ns() override {
        if (++asks >= NOW_ASKS_PER_READ) return read_now();
        return last;
    }

    void wait_until(Nanos deadline) override {
        Nanos now = read_now();
        Nanos virt = deadline > now ? deadline - now : 0;
        Nanos real = virt;
        Nanos at = real_elapsed();
        double pace = speed(at);
        if (pace != 1.0) {
            double r = std::ceil(double(virt) / pace);
            real = r >= double(MAX_REAL_WAIT_NS) ? MAX_REAL_WAIT_NS : Nanos(r);
        }
        if (real > MAX_REAL_WAIT_NS) real = MAX_REAL_WAIT_NS;
        // Where the pace hurries again, the rest of the wait is shorter.
        if (hurried && !child_runs && at < others_until && others_until - at < real)
            real = others_until - at;
        pump(real);
        read_now();
    }

    DateTime epoch() override { return start_time; }
    bool passes_by_itself() const override { return true; }

    // Blocks up to `real_ns` for a watched descriptor, then runs the
    // callbacks of those that are ready. A signal ends the wait early.
    void pump(Nanos real_ns) {
        // A hook that moved something (output left, a line changed) may
        // have raised an interrupt: look at the descriptors, then return.
        if (run_wait_hooks()) real_ns = 0;
        std::vector<Watch> list = watches();
        std::vector<pollfd> fds;
        fds.reserve(list.size());
        for (const Watch& w : list) {
            short events = short((w.on_ready ? POLLIN : 0) | (w.on_writable ? POLLOUT : 0) |
                                 (w.on_hangup ? POLLRDHUP : 0));
            fds.push_back(pollfd{w.fd, events, 0});
        }
        int n = poll_for_input(fds, real_ns);
        read_now();
        if (n <= 0) return;  // deadline, or EINTR: the caller looks at its flags
        // Timer ticks that waited for this wake-up come before the input
        // (a caller's byte resets the inactivity clock; a key may read the
        // time). What they ran may have read a descriptor: look again.
        catch_up();
        for (pollfd& p : fds) p.revents = 0;
        timespec none{0, 0};
        if (ppoll(fds.data(), fds.size(), &none, nullptr) <= 0) return;
        for (size_t i = 0; i < fds.size(); ++i) {
            short ev = fds[i].revents;
            if (!ev) continue;
            if (ev & POLLNVAL) {
                // Closed behind our back: dropping it keeps the next wait
                // from returning at once forever.
                unwatch_fd(fds[i].fd);
                unwatch_fd_writable(fds[i].fd);
                continue;
            }
            // POLLHUP and POLLERR count as readable: the owner's read sees
            // the end of the stream and unwatches. A descriptor watched for
            // writing alone hears of them as writable (its write fails).
            bool broken = ev & (POLLHUP | POLLERR);
            if ((ev & POLLIN || broken) && still_reading(list[i])) list[i].on_ready(list[i].ctx);
            if ((ev & POLLOUT || (broken && !list[i].on_ready)) && still_writing(list[i]))
                list[i].on_writable(list[i].write_ctx);
            if ((ev & POLLRDHUP || broken) && !list[i].on_ready && still_watching_hangup(list[i]))
                list[i].on_hangup(list[i].hangup_ctx);
        }
    }
};

HostClock& host() {
    static HostClock* c = new HostClock;
    return *c;
}

DateTime local_now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    time_t t = ts.tv_sec;
    localtime_r(&t, &tm);
    return date_time_from_tm(tm, int(ts.tv_nsec / 10000000));
}

}  // namespace

Clock* host_clock(double scale) {
    HostClock& c = host();
    c.scale = (scale > 0 && std::isfinite(scale)) ? scale : 1.0;
    c.start_time = local_now();
    c.start = real_now_ns();
    c.last = 0;
    c.asks = 0;
    c.hurried = false;
    c.child_runs = false;
    c.others_until = 0;
    return &c;
}

void clock_hurry() { host().hurry(); }

void clock_keep_real_pace(bool on) { host().keep_real_pace(on); }

void clock_real_pace_for(Nanos real_ns) { host().real_pace_for(real_ns); }

bool clock_hurried() { return host().hurried; }

void watch_fd(int fd, void (*on_ready)(void* ctx), void* ctx) {
    if (fd < 0 || !on_ready) return;
    if (Watch* w = find_watch(fd)) {
        w->on_ready = on_ready;
        w->ctx = ctx;
        w->on_hangup = nullptr;
        w->hangup_ctx = nullptr;
        return;
    }
    watches().push_back(Watch{fd, on_ready, ctx, nullptr, nullptr});
}

void unwatch_fd(int fd) {
    if (Watch* w = find_watch(fd)) {
        w->on_ready = nullptr;
        w->ctx = nullptr;
        w->on_hangup = nullptr;
        w->hangup_ctx = nullptr;
    }
    drop_if_unused(fd);
}

void watch_fd_hangup(int fd, void (*on_hangup)(void* ctx), void* ctx) {
    if (fd < 0 || !on_hangup) return;
    Watch* w = find_watch(fd);
    if (!w) {
        watches().push_back(Watch{fd, nullptr, nullptr, nullptr, nullptr});
        w = &watches().back();
    }
    w->on_ready = nullptr;
    w->ctx = nullptr;
    w->on_hangup = on_hangup;
    w->hangup_ctx = ctx;
}

void watch_fd_writable(int fd, void (*on_writable)(void* ctx), void* ctx) {
    if (fd < 0 || !on_writable) return;
    if (Watch* w = find_watch(fd)) {
        w->on_writable = on_writable;
        w->write_ctx = ctx;
        return;
    }
    watches().push_back(Watch{fd, nullptr, nullptr, on_writable, ctx});
}

void unwatch_fd_writable(int fd) {
    if (Watch* w = find_watch(fd)) {
        w->on_writable = nullptr;
        w->write_ctx = nullptr;
    }
    drop_if_unused(fd);
}

void add_wait_hook(bool (*fn)(void* ctx), void* ctx) {
    if (fn) wait_hooks().push_back(WaitHook{fn, ctx});
}

void remove_wait_hook(bool (*fn)(void* ctx), void* ctx) {
    auto& h = wait_hooks();
    for (auto it = h.begin(); it != h.end(); ++it)
        if (it->fn == fn && it->ctx == ctx) {
            h.erase(it);
            return;
        }
}

}  // namespace pc::host
