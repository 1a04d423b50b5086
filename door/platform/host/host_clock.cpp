// The binary's clock: CLOCK_MONOTONIC sped up by the configured factor. Its
// wait is the one place the door sleeps: a poll on the host descriptors
// bounded by the deadline, so an idle door costs nothing and a byte from the
// terminal or the caller's connection wakes it at once.
#include <cerrno>
#include <cmath>
#include <ctime>
#include <poll.h>
#include <vector>

#include "host.h"

namespace pc::host {
namespace {

// A wait never blocks longer than this in one poll: the caller simply waits
// again, and a deadline far in the future cannot overflow the conversion.
constexpr Nanos MAX_REAL_WAIT_NS = 3600 * NS_PER_SEC;

struct Watch {
    int fd;
    void (*on_ready)(void* ctx);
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

bool still_watched(const Watch& w) {
    for (const Watch& x : watches())
        if (x.fd == w.fd && x.on_ready == w.on_ready && x.ctx == w.ctx) return true;
    return false;
}

struct HostClock final : Clock {
    Nanos start = 0;     // monotonic reading at now_ns() == 0
    double scale = 1.0;
    DateTime start_time;

    Nanos now_ns() override {
        Nanos real = real_now_ns() - start;
        if (scale == 1.0) return real;
        return Nanos(double(real) * scale);
    }

    void wait_until(Nanos deadline) override {
        Nanos now = now_ns();
        Nanos virt = deadline > now ? deadline - now : 0;
        Nanos real = virt;
        if (scale != 1.0) {
            double r = std::ceil(double(virt) / scale);
            real = r >= double(MAX_REAL_WAIT_NS) ? MAX_REAL_WAIT_NS : Nanos(r);
        }
        if (real > MAX_REAL_WAIT_NS) real = MAX_REAL_WAIT_NS;
        pump(real);
    }

    DateTime epoch() override { return start_time; }

    // Blocks up to `real_ns` for a watched descriptor, then runs the
    // callbacks of those that are readable. A signal ends the wait early.
    void pump(Nanos real_ns) {
        std::vector<Watch> list = watches();
        std::vector<pollfd> fds;
        fds.reserve(list.size());
        for (const Watch& w : list) fds.push_back(pollfd{w.fd, POLLIN, 0});
        timespec timeout{time_t(real_ns / NS_PER_SEC), long(real_ns % NS_PER_SEC)};
        int n = ppoll(fds.data(), fds.size(), &timeout, nullptr);
        if (n <= 0) return;   // deadline, or EINTR: the caller looks at its flags
        for (size_t i = 0; i < fds.size(); ++i) {
            short ev = fds[i].revents;
            if (!ev) continue;
            if (ev & POLLNVAL) {
                // Closed behind our back: dropping it keeps the next wait
                // from returning at once forever.
                unwatch_fd(fds[i].fd);
                continue;
            }
            // POLLHUP and POLLERR count as readable: the owner's read sees
            // the end of the stream and unwatches.
            if (still_watched(list[i])) list[i].on_ready(list[i].ctx);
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
    return &c;
}

void watch_fd(int fd, void (*on_ready)(void* ctx), void* ctx) {
    if (fd < 0 || !on_ready) return;
    for (Watch& w : watches())
        if (w.fd == fd) {
            w.on_ready = on_ready;
            w.ctx = ctx;
            return;
        }
    watches().push_back(Watch{fd, on_ready, ctx});
}

void unwatch_fd(int fd) {
    auto& w = watches();
    for (auto it = w.begin(); it != w.end(); ++it)
        if (it->fd == fd) {
            w.erase(it);
            return;
        }
}

}  // namespace pc::host
