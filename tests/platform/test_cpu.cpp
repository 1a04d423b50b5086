// Interrupt delivery on the virtual CPU through the 8259: where interrupts
// may be taken, the flag inside handlers, priority and nesting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/platform/cpu/clock.h"
#include "door/platform/cpu/cpu.h"
#include "door/platform/cpu/ports.h"
#include "door/platform/dev/pic.h"
#include "tests/support/chip_fixture.h"

namespace {

std::vector<std::string> trace;
bool flag_inside = true;
int raise_inside = -1;  // IRQ a handler raises after its own sti

void chips_reset() {
    chips::power_on_unmasked();
    trace.clear();
    flag_inside = true;
    raise_inside = -1;
}

template <int IRQ>
void handler(pc::Regs&) {
    flag_inside = pc::interrupts_enabled();
    trace.push_back("enter " + std::to_string(IRQ));
    if (raise_inside >= 0) {
        int irq = raise_inside;
        raise_inside = -1;
        pc::sti();
        pc::pic_raise(irq);
        pc::inb(0x21);  // an entry point inside the handler
        pc::cli();
    }
    trace.push_back("leave " + std::to_string(IRQ));
    pc::outb(0x20, 0x20);
    pc::pic_lower(IRQ);
}

void install_handlers() {
    pc::set_vector(0x08, handler<0>);
    pc::set_vector(0x09, handler<1>);
    pc::set_vector(0x0B, handler<3>);
    pc::set_vector(0x0C, handler<4>);
    pc::set_vector(0x0D, handler<5>);
}

TEST(CpuInterrupts, DeliveredOnlyAtEntryPointsWithTheFlagSet) {
    chips_reset();
    install_handlers();

    pc::pic_raise(4);  // flag clear since reset
    pc::inb(0x21);
    pc::delay_ms(1);
    EXPECT_TRUE(trace.empty()) << "taken with the interrupt flag clear";

    pc::sti();  // sti is an entry point itself
    EXPECT_EQ(trace, (std::vector<std::string>{"enter 4", "leave 4"}));
    EXPECT_FALSE(flag_inside) << "a handler must start with the flag clear";
    EXPECT_TRUE(pc::interrupts_enabled()) << "IRET restores the flag";

    trace.clear();
    pc::pic_raise(3);  // no entry point yet
    EXPECT_TRUE(trace.empty()) << "taken between entry points";
    pc::Regs r;
    pc::int86(0x60, r);  // a software interrupt is one
    EXPECT_EQ(trace, (std::vector<std::string>{"enter 3", "leave 3"}));
}

// A handler that re-enables interrupts is entered by a higher priority only.
TEST(CpuInterrupts, NestingFollowsPriority) {
    struct Row {
        int outer, inner;
        std::vector<std::string> want;
    };
    const Row rows[] = {
        {4, 0, {"enter 4", "enter 0", "leave 0", "leave 4"}},
        {4, 3, {"enter 4", "enter 3", "leave 3", "leave 4"}},
        {4, 5, {"enter 4", "leave 4", "enter 5", "leave 5"}},
        {3, 4, {"enter 3", "leave 3", "enter 4", "leave 4"}},
        {1, 1, {"enter 1", "leave 1"}},  // same line again: one edge only while high
    };
    for (const Row& row : rows) {
        chips_reset();
        install_handlers();
        raise_inside = row.inner;
        pc::pic_raise(row.outer);
        pc::sti();
        EXPECT_EQ(trace, row.want) << "outer IRQ " << row.outer << ", inner IRQ " << row.inner;
        EXPECT_EQ(pc::pic.isr, 0) << "outer IRQ " << row.outer << ": in-service bits left";
    }
}

TEST(CpuInterrupts, PendingRequestsRunHighestFirst) {
    chips_reset();
    install_handlers();
    pc::pic_raise(5);
    pc::pic_raise(3);
    pc::pic_raise(0);
    pc::sti();
    EXPECT_EQ(trace, (std::vector<std::string>{"enter 0", "leave 0", "enter 3", "leave 3",
                                               "enter 5", "leave 5"}));
}

// Two timer ticks that fell due while the clock jumped are two interrupts.
TEST(CpuInterrupts, EventsFallingDueTogetherAreDeliveredOneByOne) {
    chips_reset();
    install_handlers();
    auto tick = [](void*) {
        pc::pic_lower(0);
        pc::pic_raise(0);
    };
    pc::schedule_at(10, tick, nullptr);
    pc::schedule_at(20, tick, nullptr);
    pc::sti();
    chips::test_clock().advance(30);
    pc::inb(0x21);
    EXPECT_EQ(trace, (std::vector<std::string>{"enter 0", "leave 0", "enter 0", "leave 0"}));
}

// On a clock that runs by itself (the host's) a port access looks at the
// event queue only now and then, and at the controller only when a request
// is latched and unmasked. Whatever makes a request deliverable between two
// accesses (a device raising it, the mask opened, the flag set) is still
// taken before the next access reads anything; an access that raises a
// request or schedules work due at once has it done before it returns.
struct RunningClock final : pc::Clock {
    pc::Nanos t = 0;
    pc::Nanos now_ns() override { return t; }
    void wait_until(pc::Nanos deadline) override {
        if (deadline > t) t = deadline;
    }
    pc::DateTime epoch() override { return {}; }
    bool passes_by_itself() const override { return true; }
};

constexpr uint16_t PROBE_PORT = 0x300;

uint8_t probe_read(void*, uint16_t) {
    trace.push_back("read");
    return 0;
}

void probe_write(void*, uint16_t, uint8_t v) {
    trace.push_back("write");
    if (v == 1) pc::pic_raise(4);
    if (v == 2)
        pc::schedule_at(
            pc::now(), [](void*) { trace.push_back("event"); }, nullptr);
}

TEST(CpuInterrupts, OnARunningClockWhatBecameDeliverableIsTakenAtTheNextAccess) {
    struct Case {
        const char* what;
        void (*between)();  // what happens between two accesses
        void (*access)();
        std::vector<std::string> want;
    } cases[] = {
        {"a device raises its line",
         [] { pc::pic_raise(4); },
         [] { pc::inb(PROBE_PORT); },
         {"enter 4", "leave 4", "read"}},
        {"the mask opens over a latched request",
         [] {
             pc::pic.imr = 0x10;
             pc::pic_raise(4);
             pc::inb(PROBE_PORT);
             pc::outb(pc::PIC_DATA_PORT, 0x00);
         },
         [] { pc::inb(PROBE_PORT); },
         {"read", "enter 4", "leave 4", "read"}},
        {"the flag is set over a latched request",
         [] {
             pc::cli();
             pc::pic_raise(4);
             pc::inb(PROBE_PORT);
         },
         [] { pc::sti(); },
         {"read", "enter 4", "leave 4"}},
        {"the access raises a request itself",
         [] {},
         [] { pc::outb(PROBE_PORT, 1); },
         {"write", "enter 4", "leave 4"}},
        {"the access schedules work due at once",
         [] {},
         [] { pc::outb(PROBE_PORT, 2); },
         {"write", "event"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        chips_reset();
        install_handlers();
        RunningClock running;
        pc::set_clock(&running);
        pc::map_ports(PROBE_PORT, 1, pc::PortHandler{probe_read, probe_write, nullptr});
        pc::sti();
        // A stretch of accesses with nothing due: the event queue is not
        // looked at on each, and that must not hide anything below.
        for (int i = 0; i < 5; ++i) pc::inb(pc::PIC_DATA_PORT);
        c.between();
        c.access();
        EXPECT_EQ(trace, c.want);
        pc::cli();
        pc::set_clock(&chips::test_clock());
    }
}

}  // namespace
