// PIT channel 0 and the BIOS timer handler on the virtual clock.
#include <gtest/gtest.h>

#include "door/platform/bios/timer.h"
#include "door/platform/cpu/clock.h"
#include "door/platform/cpu/cpu.h"
#include "door/platform/cpu/notice.h"
#include "door/platform/cpu/ports.h"
#include "door/platform/dev/pic.h"
#include "door/platform/dev/pit.h"
#include "tests/support/chip_fixture.h"

namespace {

void timer_fresh(pc::DateTime start = {}) {
    chips::power_on(start);
    pc::pit_reset();
    pc::bios_timer_reset();
    pc::set_vector(0x08, pc::bios_timer_service);
    pc::sti();
}

TEST(Pit, TickTimesAreExactAndDoNotDrift) {
    EXPECT_EQ(pc::pit_tick_offset(1), 54925401u);  // 65536e9 / 1193182, rounded down
    EXPECT_EQ(pc::pit_tick_offset(1193182), 65536ull * pc::NS_PER_SEC);
    // An hour of ticks ends within one tick of the hour: no accumulated error.
    uint64_t k = 3600ull * 1193182 / 65536;
    EXPECT_LE(pc::pit_tick_offset(k), 3600 * pc::NS_PER_SEC);
    EXPECT_GT(pc::pit_tick_offset(k + 1), 3600 * pc::NS_PER_SEC);
}

TEST(Pit, BiosHandlerCountsEveryTickAndSendsEoi) {
    timer_fresh();
    uint32_t before = pc::bios_tick_count();
    pc::delay_ms(60000);
    EXPECT_EQ(pc::bios_tick_count() - before, 1092u);
    EXPECT_EQ(pc::pit_ticks(), 1092u);
    EXPECT_EQ(pc::pic.isr, 0) << "the BIOS handler must end the interrupt";

    pc::delay_ms(3540000);  // to the hour
    EXPECT_EQ(pc::bios_tick_count() - before, 65543u);
    EXPECT_EQ(pc::now(), 3600 * pc::NS_PER_SEC);
}

// An idle wait may let ticks share one wake-up; each still reaches the
// handler as its own interrupt, and a pause is not stretched by it.
TEST(Pit, IdleSlackBatchesTicksWithoutLosingAny) {
    timer_fresh();
    static int handled;
    handled = 0;
    pc::set_vector(0x08, [](pc::Regs& r) {
        ++handled;
        pc::bios_timer_service(r);
    });
    pc::pit_set_idle_slack(3 * pc::pit_tick_offset(1));
    pc::idle();
    EXPECT_EQ(pc::now(), pc::pit_tick_offset(4)) << "one wake-up for four ticks";
    EXPECT_EQ(handled, 4);
    EXPECT_EQ(pc::pic.isr, 0);

    pc::Nanos before = pc::now();
    pc::delay_ms(10);
    EXPECT_EQ(pc::now() - before, 10 * pc::NS_PER_MS) << "a pause keeps its length";
    EXPECT_EQ(handled, 4);
}

// A wake-up that comes a little after a full batch of 18 late ticks (the
// host's own latency) is no lag: every tick still reaches the handler.
TEST(Pit, AFullBatchWokenLateLosesNoTick) {
    pc::VirtualClock& clock = chips::test_clock();
    timer_fresh();
    static int handled;
    handled = 0;
    pc::set_vector(0x08, [](pc::Regs& r) {
        ++handled;
        pc::bios_timer_service(r);
    });
    pc::pit_set_idle_slack(18 * pc::pit_tick_offset(1));
    for (int batch = 0; batch < 50; ++batch) {
        clock.wait_until(pc::next_idle_wake_time() + pc::NS_PER_MS);
        pc::service_interrupts();
    }
    EXPECT_EQ(pc::pit.lost, 0u);
    EXPECT_EQ(uint64_t(handled), pc::pit_ticks());
    EXPECT_GE(handled, 50 * 19);
}

// Ticks due by `t` after the start.
uint64_t ticks_due_by(pc::Nanos t) {
    uint64_t k = 0;
    while (pc::pit_tick_offset(k + 1) <= t) ++k;
    return k;
}

// A handler that enables interrupts as the door's does, so that a burst of
// late ticks piles up as owed requests behind the one in service.
int handled_ticks;
void counting_timer(pc::Regs& r) {
    ++handled_ticks;
    pc::sti();
    pc::bios_timer_service(r);
}

pc::Nanos guest_act;
bool guest_word(void*, pc::Nanos* act) {
    *act = guest_act;
    return true;
}

// While the guest says when its handler next acts, an idle wait lets the
// ticks before that moment wait for it: one wake-up, then every tick
// through the handler, so the BIOS count is where ticks on time would have
// left it. Without the word, with interrupts off or while a carrier needs
// sampling on time, the ticks keep their batch (cut short at the moment).
TEST(Pit, IdleWaitHoldsTicksUntilTheGuestActsAndRunsEachOne) {
    const pc::Nanos TICK = pc::pit_tick_offset(1), SEC = pc::NS_PER_SEC;
    const pc::Nanos BATCH_END = TICK + 18 * TICK;
    struct Case {
        const char* what;
        bool word, interrupts, line_checks;
        pc::Nanos act, wake;
    } cases[] = {
        {"the guest's moment", true, true, false, 60 * SEC, 60 * SEC},
        {"a moment already past is due now", true, true, false, 0, TICK},
        {"nothing within reach: ten minutes at most", true, true, false, UINT64_MAX,
         TICK + 600 * SEC},
        {"no word: the batch", false, true, false, 60 * SEC, BATCH_END},
        {"line checks due: the batch, cut at the moment", true, true, true, SEC / 2, SEC / 2},
        {"line checks due, moment past the batch", true, true, true, 60 * SEC, BATCH_END},
        {"interrupts off: the batch", true, false, false, 60 * SEC, BATCH_END},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        timer_fresh();
        pc::set_vector(0x08, counting_timer);
        handled_ticks = 0;
        uint32_t before = pc::bios_tick_count();
        pc::pit_set_idle_slack(18 * TICK);
        guest_act = c.act;
        if (c.word) pc::set_guest_due_hook(guest_word, nullptr);
        pc::set_line_checks_due(c.line_checks);
        if (!c.interrupts) pc::cli();
        pc::idle();
        EXPECT_EQ(pc::now(), c.wake);
        pc::sti();
        EXPECT_EQ(uint64_t(handled_ticks), ticks_due_by(c.wake));
        EXPECT_EQ(pc::bios_tick_count() - before, ticks_due_by(c.wake));
        EXPECT_EQ(pc::pit.lost, 0u);
        EXPECT_EQ(pc::pit.owed, 0u);
        EXPECT_EQ(pc::pic.isr, 0);
    }
    pc::set_line_checks_due(false);
}

// A host that wakes late from a held wait (a stopped process) loses the
// ticks past the guest's moment, as any lag, and never those it held.
struct LateClock final : pc::Clock {
    pc::Nanos t = 0, late = 0;
    pc::Nanos now_ns() override { return t; }
    void wait_until(pc::Nanos deadline) override {
        if (deadline > t) t = deadline + late;
        late = 0;
    }
    pc::DateTime epoch() override { return {}; }
};

TEST(Pit, AHostLateFromAHeldWaitLosesOnlyTheTicksPastTheMoment) {
    const pc::Nanos SEC = pc::NS_PER_SEC;
    static LateClock late_clock;
    late_clock = LateClock{};
    timer_fresh();
    pc::set_clock(&late_clock);
    pc::set_vector(0x08, counting_timer);
    handled_ticks = 0;
    pc::pit_set_idle_slack(18 * pc::pit_tick_offset(1));
    guest_act = 60 * SEC;
    pc::set_guest_due_hook(guest_word, nullptr);
    late_clock.late = 10 * SEC;
    pc::idle();
    EXPECT_EQ(pc::now(), 70 * SEC);
    EXPECT_EQ(uint64_t(handled_ticks), ticks_due_by(60 * SEC));
    EXPECT_EQ(pc::pit.lost, ticks_due_by(70 * SEC) - ticks_due_by(60 * SEC));
    EXPECT_EQ(pc::pit.owed, 0u);
    pc::set_clock(&chips::test_clock());
}

// The tick a guest will act on, told to the idle wait: requests already
// raised or owed come first.
TEST(Pit, InterruptDueCountsRaisedAndOwedRequestsFirst) {
    timer_fresh();
    EXPECT_EQ(pc::pit_interrupt_due(1), pc::pit_tick_offset(1));
    EXPECT_EQ(pc::pit_interrupt_due(19), pc::pit_tick_offset(19));
    pc::cli();
    pc::delay_ms(3 * 55);  // ticks 1 to 3: one requested, two owed
    EXPECT_EQ(pc::pit_interrupt_due(3), pc::now());
    EXPECT_EQ(pc::pit_interrupt_due(4), pc::pit_tick_offset(4));
    pc::sti();
    EXPECT_EQ(pc::pit_interrupt_due(1), pc::pit_tick_offset(4));
}

// Ticks that fall due while IRQ 0 is still requested are owed, each raised
// when the CPU takes the one before: with interrupts off for five ticks all
// five arrive after sti; masked for a minute, the owed ones stop at the lag
// bound and the rest are lost, not replayed.
TEST(Pit, TicksDueWhileRequestedAreOwedUpToTheLagBound) {
    timer_fresh();
    pc::cli();
    pc::delay_ms(5 * 55);
    EXPECT_EQ(pc::pit_ticks(), 5u);
    EXPECT_EQ(pc::bios_tick_count(), 0u);
    pc::sti();
    EXPECT_EQ(pc::bios_tick_count(), 5u);
    EXPECT_EQ(pc::pit.owed, 0u);
    EXPECT_EQ(pc::pic.isr, 0);

    pc::outb(0x21, uint8_t(pc::inb(0x21) | 0x01));
    pc::delay_ms(60000);
    uint64_t during = pc::pit_ticks() - 5;
    EXPECT_EQ(pc::bios_tick_count(), 5u);
    pc::outb(0x21, uint8_t(pc::inb(0x21) & ~0x01));
    EXPECT_EQ(pc::bios_tick_count(), 5u + 1 + 18) << "the latched request and 18 owed";
    EXPECT_EQ(pc::pit.lost, during - 19);
}

TEST(Pit, TickCountStartsAtTimeOfDayAndWrapsAtMidnight) {
    pc::DateTime late;
    late.hour = 23;
    late.minute = 59;
    late.second = 59;
    timer_fresh(late);
    EXPECT_EQ(pc::bios_tick_count(), 86399ull * 1193182 / 65536);
    pc::delay_ms(2000);
    EXPECT_LT(pc::bios_tick_count(), 30u) << "the count must wrap at midnight";
}

TEST(Pit, LatchedCounterCountsDown) {
    timer_fresh();
    pc::clock().wait_until(pc::pit_tick_offset(1) / 4);
    pc::outb(0x43, 0x00);
    uint16_t first = uint16_t(pc::inb(0x40) | pc::inb(0x40) << 8);
    pc::clock().wait_until(pc::pit_tick_offset(1) / 2);
    pc::outb(0x43, 0x00);
    uint16_t second = uint16_t(pc::inb(0x40) | pc::inb(0x40) << 8);
    EXPECT_NEAR(first, 65536 * 3 / 4, 2);
    EXPECT_NEAR(second, 65536 / 2, 2);
    EXPECT_EQ(pc::notice_count(), 0);
    pc::outb(0x43, 0x36);  // reprogramming
    EXPECT_EQ(pc::notice_count(), 1);
}

// A host clock that stood still for minutes must not replay every tick.
TEST(Pit, LongStallDropsMissedTicksOnTheSameGrid) {
    timer_fresh();
    chips::test_clock().advance(600 * pc::NS_PER_SEC);
    pc::inb(0x21);
    EXPECT_LT(pc::bios_tick_count(), 40u);
    EXPECT_EQ(pc::pit_ticks(), 600ull * 1193182 / 65536);
    EXPECT_GT(pc::pit.lost, 10000u);
    pc::Nanos next = pc::next_event_time();
    EXPECT_EQ(next, pc::pit_tick_offset(pc::pit_ticks() + 1));
}

}  // namespace
