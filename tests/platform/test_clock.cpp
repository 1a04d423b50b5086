// The integer clock: event order, idle and delay on the virtual clock, and
// the calendar across midnight and the year end.
#include <gtest/gtest.h>

#include <string>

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
    pc::schedule_at(10, [](void*) {      // work scheduled by work, already due
        static const char e = 'e';
        pc::schedule_at(pc::now(), mark, (void*)&e);
    }, nullptr);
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

TEST(Clock, LocalTimeCrossesMidnightAndTheYear) {
    const pc::DateTime start{1991, 12, 31, 23, 59, 59, 50};   // year, month, day, h:m:s.hundredths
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
    EXPECT_EQ(t.weekday, 3);   // 1 January 1992 was a Wednesday
}

}  // namespace
