// The integer clock: event order, idle and delay on the virtual clock, and
// the calendar across midnight and the year end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/platform/cpu/clock.h"
#include "door/platform/cpu/cpu.h"

namespace {

pc::VirtualClock vclock{pc::DateTime{}};
std::string order;

void clock_fresh(pc::DateTime start = {}) {
    pc::cpu_reset();
    pc::clock_reset();
    vclock = pc::VirtualClock{start};
    pc::set_clock(&vclock);
    order.clear();
}

void mark(void* ctx) { order += *static_cast<const char*>(ctx); }

TEST(Clock, EventsRunInTimeThenSchedulingOrder) {
    clock_fresh();
    static const char a = 'a', b = 'b', c = 'c', d = 'd';
    pc::schedule_at(20, mark, (void*)&c);
    pc::schedule_at(10, mark, (void*)&a);
    pc::EventId gone = pc::schedule_at(10, mark, (void*)&d);
    pc::schedule_at(10, mark, (void*)&b);
    pc::cancel_event(gone);
    pc::schedule_at(
        10,
        [](void*) {  // work scheduled by work, already due
            static const char e = 'e';
            pc::schedule_at(pc::now(), mark, (void*)&e);
        },
        nullptr);
    vclock.advance(15);
    pc::run_due_events();
    EXPECT_EQ(order, "abe");
    EXPECT_EQ(pc::next_event_time(), 20u);
}

TEST(Clock, IdleAndDelayMoveOnlyAsFarAsNeeded) {
    clock_fresh();
    pc::idle();
    EXPECT_EQ(pc::now(), 55 * pc::NS_PER_MS) << "an empty queue still lets a tick pass";
    pc::schedule_at(pc::now() + 7, mark, (void*)"x");
    pc::idle();
    EXPECT_EQ(pc::now(), 55 * pc::NS_PER_MS + 7);
    EXPECT_EQ(order, "x");

    static bool input = false;
    pc::add_idle_hook([](void*) { return input = true; }, nullptr);
    pc::Nanos t = pc::now();
    pc::idle();
    EXPECT_TRUE(input);
    EXPECT_EQ(pc::now(), t) << "input from a hook must end the wait at once";

    clock_fresh();
    pc::schedule_at(3 * pc::NS_PER_MS, mark, (void*)"y");
    pc::delay_ms(10);
    EXPECT_EQ(pc::now(), 10 * pc::NS_PER_MS);
    EXPECT_EQ(order, "y");

    pc::wait_next_event();
    EXPECT_EQ(pc::now(), 10 * pc::NS_PER_MS) << "nothing queued: time stays";
}

// Work that may run late (timer ticks on an idle host) shares wake-ups; the
// idle deadline cuts that short, but never below the first event, so a
// clock without slack waits as before, and a deadline already past bounds
// nothing. A device busy-wait that parks keeps every event's time but for
// the park slack an event asks for (timer ticks ask for none).
TEST(Clock, IdleDeadlineCutsTheSlackShortButNeverTheFirstEvent) {
    constexpr pc::Nanos MS = pc::NS_PER_MS;
    struct Case {
        const char* what;
        pc::Nanos slack, deadline;
        pc::Nanos wake;  // the event is due at 10 ms
    } cases[] = {
        {"no deadline", 500 * MS, UINT64_MAX, 510 * MS},
        {"deadline inside the slack", 500 * MS, 200 * MS, 200 * MS},
        {"deadline before the event", 500 * MS, 5 * MS, 10 * MS},
        {"deadline past the slack", 500 * MS, 900 * MS, 510 * MS},
        {"no slack", 0, 5 * MS, 10 * MS},
    };
    for (const Case& c : cases) {
        clock_fresh();
        pc::schedule_at(10 * MS, mark, (void*)"t", c.slack);
        pc::set_idle_deadline(c.deadline);
        pc::idle();
        pc::run_due_events();
        EXPECT_EQ(pc::now(), c.wake) << c.what;
        EXPECT_EQ(order, "t") << c.what;
    }
    for (pc::Nanos park_slack : {pc::Nanos(0), 3 * MS}) {
        clock_fresh();
        pc::schedule_at(10 * MS, mark, (void*)"p", 500 * MS, park_slack);
        pc::wait_next_event();
        EXPECT_EQ(pc::now(), 10 * MS + park_slack) << "a park takes its own slack only";
    }

    // Once passed, a deadline no longer holds the slack back.
    clock_fresh();
    pc::set_idle_deadline(1 * MS);
    vclock.advance(2 * MS);
    pc::schedule_at(10 * MS, mark, (void*)"t", 500 * MS);
    pc::idle();
    EXPECT_EQ(pc::now(), 510 * MS);
}

TEST(Clock, PauseLetsSlackWorkShareItsWakeUps) {
    constexpr pc::Nanos MS = pc::NS_PER_MS;
    clock_fresh();
    static std::vector<pc::Nanos> ran;
    ran.clear();
    static pc::EventFn again = [](void*) {
        ran.push_back(pc::now());
        pc::schedule_at(pc::now() + 55 * MS, again, nullptr, 200 * MS);
    };
    pc::schedule_at(55 * MS, again, nullptr, 200 * MS);
    pc::delay_ms(1000);
    EXPECT_EQ(pc::now(), 1000 * MS) << "the pause keeps its length";
    ASSERT_FALSE(ran.empty());
    EXPECT_EQ(ran.front(), 255 * MS) << "the first waited out its slack";
}

TEST(Clock, LocalTimeCrossesMidnightAndTheYear) {
    const pc::DateTime start{1991, 12, 31, 23, 59, 59, 50};  // year, month, day, h:m:s.hundredths
    clock_fresh(start);
    pc::delay_ms(600);
    pc::DateTime t = pc::local_time();
    EXPECT_EQ(t.year, 1992);
    EXPECT_EQ(t.month, 1);
    EXPECT_EQ(t.day, 1);
    EXPECT_EQ(t.hour, 0);
    EXPECT_EQ(t.minute, 0);
    EXPECT_EQ(t.second, 0);
    EXPECT_EQ(t.hundredths, 10);
    EXPECT_EQ(t.weekday, 3);  // 1 January 1992 was a Wednesday
}

}  // namespace
