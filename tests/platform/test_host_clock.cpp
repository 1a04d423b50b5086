// The host clock's wait (the door's only sleep) and the break signals.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <string>
#include <thread>

#include "door/platform/host/host.h"
#include "door/platform/host/signals.h"

namespace {

using namespace pc::host;
using pc::Nanos;
using pc::NS_PER_MS;
using pc::NS_PER_SEC;
using Wall = std::chrono::steady_clock;

long wall_ms_since(Wall::time_point t0) {
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(Wall::now() - t0).count());
}

struct Pipe {
    int fd[2] = {-1, -1};
    Pipe() { EXPECT_EQ(pipe(fd), 0); }
    ~Pipe() {
        for (int f : fd)
            if (f >= 0) close(f);
    }
};

struct Reader {
    int fd;
    int calls = 0;
    char last = 0;
    static void on_ready(void* ctx) {
        Reader* r = static_cast<Reader*>(ctx);
        ++r->calls;
        if (read(r->fd, &r->last, 1) <= 0) unwatch_fd(r->fd);
    }
};

TEST(HostClock, WaitEndsAtTheDeadlineWhenNothingArrives) {
    for (double scale : {1.0, 0.0, -3.0}) {  // a scale that is not positive counts as 1
        pc::Clock* c = host_clock(scale);
        Nanos deadline = c->now_ns() + 20 * NS_PER_MS;
        c->wait_until(deadline);
        EXPECT_GE(c->now_ns(), deadline) << scale;
    }
    // A deadline already past returns at once.
    pc::Clock* c = host_clock(1);
    auto t0 = Wall::now();
    c->wait_until(0);
    EXPECT_LT(wall_ms_since(t0), 500);
}

TEST(HostClock, ScaleShortensRealWaits) {
    pc::Clock* c = host_clock(100);
    Nanos deadline = c->now_ns() + NS_PER_SEC;
    auto t0 = Wall::now();
    c->wait_until(deadline);
    EXPECT_GE(c->now_ns(), deadline);
    EXPECT_LT(wall_ms_since(t0), 500);  // ~10 ms
}

// Hurried, the clock goes on from where it stood (no jump, never back) and
// a wait of the door's takes a fiftieth of its length, except while a child
// program runs or another process's lock is waited for; it stays so until
// the clock is started again.
TEST(HostClock, HurriedItRunsOnFiftyTimesFasterWithoutAJump) {
    pc::Clock* c = host_clock(2);
    c->wait_until(c->now_ns() + 40 * NS_PER_MS);
    Nanos before = c->now_ns();
    EXPECT_FALSE(clock_hurried());
    clock_hurry();
    EXPECT_TRUE(clock_hurried());
    Nanos after = c->now_ns();
    EXPECT_GE(after, before);
    EXPECT_LT(after - before, 200 * NS_PER_MS) << "no jump at the switch";
    auto t0 = Wall::now();
    c->wait_until(after + 5 * NS_PER_SEC);  // 5 s / (2 x 50) = 50 ms
    EXPECT_GE(c->now_ns(), after + 5 * NS_PER_SEC);
    EXPECT_GE(wall_ms_since(t0), 40);
    EXPECT_LT(wall_ms_since(t0), 1000);
    // A child program's time is real even so; after it, hurried again.
    clock_keep_real_pace(true);
    t0 = Wall::now();
    Nanos from = c->now_ns();
    c->wait_until(from + 200 * NS_PER_MS);  // 100 ms at scale 2
    EXPECT_GE(wall_ms_since(t0), 90);
    clock_keep_real_pace(false);
    EXPECT_LT(c->now_ns() - from, 400 * NS_PER_MS) << "no jump at either switch";
    t0 = Wall::now();
    c->wait_until(c->now_ns() + 5 * NS_PER_SEC);
    EXPECT_LT(wall_ms_since(t0), 1000);
    // So is a wait for another process's lock, for the real time given; the
    // wait that runs past that end hurries from there.
    clock_real_pace_for(150 * NS_PER_MS);
    t0 = Wall::now();
    from = c->now_ns();
    c->wait_until(from + 200 * NS_PER_MS);  // 100 ms at scale 2
    EXPECT_GE(wall_ms_since(t0), 90);
    c->wait_until(c->now_ns() + 5 * NS_PER_SEC);  // 50 ms real, then 4.9 s hurried
    EXPECT_LT(wall_ms_since(t0), 1000);
    EXPECT_LT(c->now_ns() - from, 5300 * NS_PER_MS) << "no jump at the end of the hold";
    host_clock(1);
    EXPECT_FALSE(clock_hurried()) << "a new start is not hurried";
}

// SIGTERM (the program is to be gone) hurries the clock by itself, so the
// waits the door still makes on its way out (a modem's hang-up on a serial
// line) take a fiftieth of their length. In a child: the signal's mark
// stays for the rest of the process.
TEST(HostClock, TerminationHurriesTheClock) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        install_signal_handlers();
        pc::Clock* c = host_clock(1);
        raise(SIGTERM);
        c->wait_until(c->now_ns() + NS_PER_MS);  // the signal ends this wait
        auto t0 = Wall::now();
        Nanos deadline = c->now_ns() + 5 * NS_PER_SEC;
        c->wait_until(deadline);
        if (!clock_hurried() || c->now_ns() < deadline) _exit(1);
        _exit(wall_ms_since(t0) < 1000 ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not hurried, 2: the wait took its real length";
}

TEST(HostClock, WatchedDescriptorEndsTheWaitAndRunsItsCallback) {
    pc::Clock* c = host_clock(1);
    Pipe p;
    Reader r{p.fd[0]};
    watch_fd(p.fd[0], Reader::on_ready, &r);
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(write(p.fd[1], "k", 1), 1);
    });
    auto t0 = Wall::now();
    c->wait_until(c->now_ns() + 10 * NS_PER_SEC);
    writer.join();
    EXPECT_LT(wall_ms_since(t0), 3000);
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.last, 'k');

    // Unwatched, the same descriptor no longer wakes the wait.
    unwatch_fd(p.fd[0]);
    ASSERT_EQ(write(p.fd[1], "x", 1), 1);
    Nanos deadline = c->now_ns() + 20 * NS_PER_MS;
    c->wait_until(deadline);
    EXPECT_EQ(r.calls, 1);
    EXPECT_GE(c->now_ns(), deadline);
}

TEST(HostClock, ClosedDescriptorIsDroppedInsteadOfWakingEveryWait) {
    pc::Clock* c = host_clock(1);
    int fd[2];
    ASSERT_EQ(pipe(fd), 0);
    Reader r{fd[0]};
    watch_fd(fd[0], Reader::on_ready, &r);
    close(fd[0]);
    close(fd[1]);
    c->wait_until(c->now_ns() + 20 * NS_PER_MS);
    Nanos deadline = c->now_ns() + 20 * NS_PER_MS;
    c->wait_until(deadline);
    EXPECT_GE(c->now_ns(), deadline);
    EXPECT_EQ(r.calls, 0);
}

// Input wakes a wait that timer ticks were sharing: the ticks that fell due
// before it reach the machine first, then the input's callback.
TEST(HostClock, WorkThatFellDueRunsBeforeTheInputThatWokeTheWait) {
    pc::Clock* c = host_clock(1);
    pc::clock_reset();
    pc::set_clock(c);
    static std::string order;
    order.clear();
    pc::schedule_at(
        c->now_ns() + 5 * NS_PER_MS, [](void*) { order += 't'; }, nullptr, 10 * NS_PER_SEC);
    Pipe p;
    struct Input {
        static void on_ready(void* ctx) {
            char b;
            if (read(*static_cast<int*>(ctx), &b, 1) == 1) order += b;
        }
    };
    watch_fd(p.fd[0], Input::on_ready, &p.fd[0]);
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        EXPECT_EQ(write(p.fd[1], "k", 1), 1);
    });
    auto t0 = Wall::now();
    c->wait_until(pc::next_idle_wake_time());
    writer.join();
    EXPECT_LT(wall_ms_since(t0), 3000);
    EXPECT_EQ(order, "tk");
    unwatch_fd(p.fd[0]);
    pc::clock_reset();
    pc::set_clock(nullptr);
}

// A termination signal that arrives while the program is busy, after it
// last looked at its flags, must not be slept through by the next wait
// (which may be a second long); the wait after that sleeps again.
TEST(HostClock, SignalCaughtBetweenWaitsEndsTheNextWaitAtOnce) {
    install_signal_handlers();
    pc::Clock* c = host_clock(1);
    c->wait_until(c->now_ns() + NS_PER_MS);
    raise(SIGTERM);
    auto t0 = Wall::now();
    c->wait_until(c->now_ns() + 10 * NS_PER_SEC);
    EXPECT_LT(wall_ms_since(t0), 3000);
    EXPECT_TRUE(take_break_request());
    Nanos deadline = c->now_ns() + 20 * NS_PER_MS;
    c->wait_until(deadline);
    EXPECT_GE(c->now_ns(), deadline);
}

TEST(HostClock, EpochIsTheLocalTimeAtStart) {
    pc::Clock* c = host_clock(1);
    pc::DateTime e = c->epoch();
    std::tm tm{};
    tm.tm_year = e.year - 1900;
    tm.tm_mon = e.month - 1;
    tm.tm_mday = e.day;
    tm.tm_hour = e.hour;
    tm.tm_min = e.minute;
    tm.tm_sec = e.second;
    tm.tm_isdst = -1;
    time_t t = mktime(&tm);
    EXPECT_LE(std::abs(double(time(nullptr) - t)), 2.0);
    EXPECT_EQ(e.weekday, tm.tm_wday);
    EXPECT_LT(c->now_ns(), NS_PER_SEC);  // started again from zero
}

TEST(HostSignals, TerminationSignalsBecomeOneBreakRequest) {
    install_signal_handlers();
    EXPECT_FALSE(take_break_request());
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        raise(sig);
        EXPECT_TRUE(take_break_request()) << sig;
        EXPECT_FALSE(take_break_request()) << sig;
    }
    // During a shell only the terminal's own interrupt key is the child's: a
    // signal sent by a process still asks the door to stop.
    set_terminal_interrupts_for_child(true);
    raise(SIGINT);
    set_terminal_interrupts_for_child(false);
    EXPECT_TRUE(take_break_request());
}

TEST(HostSignals, InterruptKeyTypedInTheShellIsNotABreak) {
    // The terminal's own ^C needs a terminal that is the process's
    // controlling one: a child in a new session on a fresh pty.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const char* name = ptsname(master);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setsid();
        int slave = open(name, O_RDWR);  // becomes the controlling terminal
        if (slave < 0) _exit(10);
        install_signal_handlers();
        set_terminal_interrupts_for_child(true);
        if (write(master, "\x03", 1) != 1) _exit(11);
        usleep(50000);
        if (take_break_request()) _exit(1);  // the shell's key ended the door
        set_terminal_interrupts_for_child(false);
        if (write(master, "\x03", 1) != 1) _exit(11);
        for (int i = 0; i < 100; ++i) {
            if (take_break_request()) _exit(0);
            usleep(2000);
        }
        _exit(2);  // outside the shell the key must still count
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(master);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(HostSignals, BreakSignalEndsTheWaitEarly) {
    install_signal_handlers();
    pc::Clock* c = host_clock(1);
    pthread_t waiter = pthread_self();
    std::thread sender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pthread_kill(waiter, SIGTERM);
    });
    auto t0 = Wall::now();
    c->wait_until(c->now_ns() + 10 * NS_PER_SEC);
    sender.join();
    EXPECT_LT(wall_ms_since(t0), 3000);
    EXPECT_TRUE(take_break_request());
}

TEST(HostSignals, WritingToAHungUpPipeFailsInsteadOfKilling) {
    install_signal_handlers();
    int fd[2];
    ASSERT_EQ(pipe(fd), 0);
    close(fd[0]);
    errno = 0;
    EXPECT_EQ(write(fd[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    close(fd[1]);
}

}  // namespace
