#include <cstring>
#include <string>
#include <vector>

#include "door/platform/dev/pit.h"
#include "tests/console/door_fixture.h"

using namespace door_test;

namespace {

constexpr uint32_t MINUTE_MS = 60 * 1000;
const char EVENT_WARNING[] = "\r\n\x1b[1;31;40mWarning, Time adjusted due to upcoming event!";

TEST(TimeText, MinutesSinceMidnight) {
    struct Case {
        const char* text;
        int16_t minutes;
    } cases[] = {
        {"00:00", 0}, {"23:59", 1439}, {"10:01:30", 601}, {"14:30", 870}, {"12", 720}, {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(time_text_minutes(c.text), c.minutes) << c.text;
}

struct ClockCase {
    int hour, minute, second;
    int16_t minutes_left;
    uint32_t wait_ms;
    int16_t used, left;
};

TEST(TimeUsed, CountsChangesOfTheMinuteAcrossMidnight) {
    const ClockCase cases[] = {
        {23, 58, 0, 10, 5 * MINUTE_MS, 5, 5},  // 23:58 to 00:03
        {10, 0, 59, 10, 1000, 1, 9},           // 10:00:59 to 10:01:00
        {14, 0, 0, 3, 59 * 1000, 0, 3},
        {14, 0, 0, 3, 5 * MINUTE_MS, 5, -2},  // can go below 0
    };
    for (const ClockCase& c : cases) {
        boot_door(c.hour, c.minute, c.second);
        door_set_inactivity(200, 250);
        door_session.minutes_left = c.minutes_left;
        door_delay(c.wait_ms);
        EXPECT_EQ(door_time_used(), c.used) << c.hour << ":" << c.minute << " + " << c.wait_ms;
        EXPECT_EQ(door_time_left(), c.left) << c.hour << ":" << c.minute << " + " << c.wait_ms;
        shutdown_door();
    }
}

TEST_F(DoorTest, StartTimeTexts) {
    shutdown_door();
    boot_door(9, 5, 7);
    EXPECT_STREQ(door_session.start_date_text, "08/22/91");
    EXPECT_STREQ(door_session.start_time_text, "09:05:07");
    door_delay(61 * 1000);
    door_read_now();
    EXPECT_STREQ(door_session.now_time_text, "09:06:08");
}

TEST_F(DoorTest, NoMinutesLeftEndsAtTheNextMinute) {
    door_session.minutes_left = 0;
    door_delay(59 * 1000);
    door_time_check();
    EXPECT_EQ(door_ending, 0);
    door_delay(1000);
    door_time_check();
    EXPECT_EQ(door_ending, 1);
    EXPECT_EQ(exit_reason, 4);
}

TEST_F(DoorTest, TimeCreditKeepsTheSessionGoingWhileTheSumIsZero) {
    door_session.minutes_left = 0;
    door_session.time_credit = 1;
    door_delay(MINUTE_MS);
    door_time_check();
    EXPECT_EQ(door_ending, 0);
    door_delay(MINUTE_MS);
    door_time_check();
    EXPECT_EQ(door_ending, 1);
}

TEST_F(DoorTest, TimeCheckKeepsTheDropImageCurrent) {
    uint8_t image[160];
    struct Case {
        int16_t closed, old_layout;
        uint16_t size;
        bool written;
    } cases[] = {{0, 0, 160, true}, {1, 0, 160, false}, {0, 1, 160, false}, {0, 0, 100, false}};
    door_session.minutes_left = 0;
    door_delay(2 * MINUTE_MS);  // left is -2
    for (const Case& c : cases) {
        memset(image, 0xAA, sizeof image);
        door_session.drop_image = image;
        door_session.drop_image_size = c.size;
        door_session.drop_closed = c.closed;
        door_session.pcb_old_layout = c.old_layout;
        door_time_check();
        if (c.written) {
            EXPECT_EQ(image[109], 0xFE);
            EXPECT_EQ(image[110], 0xFF);
        } else {
            EXPECT_EQ(image[109], 0xAA) << c.closed << c.old_layout << c.size;
            EXPECT_EQ(image[110], 0xAA);
        }
        EXPECT_EQ(image[108], 0xAA);
        EXPECT_EQ(image[111], 0xAA);
    }
    door_session.drop_image = nullptr;
}

TEST_F(DoorTest, EventAdjustShortensTheTimeBeforeAnEvent) {
    struct Case {
        const char* event;
        int16_t active, slide, old_layout, closed, minutes_left;
        int16_t after;
        bool warned;
    } cases[] = {
        {"14:30", 1, 0, 0, 0, 45, 30, true},
        {"14:30", 1, 0, 0, 0, 20, 20, false},
        {"14:30", 1, 0, 0, 0, 30, 30, false},
        {"14:30", 1, 1, 0, 0, 45, 45, false},
        {"14:30", 0, 0, 0, 0, 45, 45, false},
        {"14:30", 1, 0, 1, 0, 45, 45, false},
        {"14:30", 1, 0, 0, 1, 45, 45, false},
        {"13:50", 1, 0, 0, 0, 2000, 1430, true},  // tomorrow's event
    };
    for (const Case& c : cases) {
        DoorSession& s = door_session;
        strcpy(s.event_time, c.event);
        s.event_active = c.active;
        s.event_slide = c.slide;
        s.pcb_old_layout = c.old_layout;
        s.drop_closed = c.closed;
        s.minutes_left = c.minutes_left;
        s.time_credit = 7;
        s.time_credit_start = 0;
        sent.clear();
        door_event_adjust();
        EXPECT_EQ(s.minutes_left, c.after) << c.event << " left " << c.minutes_left;
        EXPECT_EQ(sent, c.warned ? EVENT_WARNING : "") << c.event << " left " << c.minutes_left;
        EXPECT_EQ(s.time_credit_start, 7);
        EXPECT_EQ(s.time_credit, 0);
    }
}

TEST_F(DoorTest, OlderLayoutMinutesCountFromLogon) {
    door_session.time_allowed = 60;
    strcpy(door_session.logon_time_text, "13:50");
    door_old_layout_minutes();
    EXPECT_EQ(door_session.minutes_left, 50);
    strcpy(door_session.logon_time_text, "14:10");  // logged on yesterday
    door_old_layout_minutes();
    EXPECT_EQ(door_session.minutes_left, 60 - 1430);
}

// Runs the door's wait loop with no key until the session ends, recording
// the timer tick (counted from now) of every local bell. A key may be
// pressed at one tick.
struct IdleRun {
    std::vector<uint32_t> bells;
    uint32_t end_tick = 0;
    uint32_t waits = 0;  // idle waits, one wake-up each
};

IdleRun idle_until_end(uint32_t key_at_tick = 0, uint32_t limit_ticks = 10000) {
    IdleRun run;
    uint32_t start = pc::bios_tick_count();
    uint32_t bells = pc::video_bell_count();
    bool key_pressed = false;
    while (!door_ending && pc::bios_tick_count() - start < limit_ticks) {
        uint32_t tick = pc::bios_tick_count() - start;
        if (key_at_tick && !key_pressed && tick >= key_at_tick) {
            pc::keyboard_push('k');
            key_pressed = true;
        }
        door_poll_key();
        door_idle_wait();
        ++run.waits;
        tick = pc::bios_tick_count() - start;
        while (pc::video_bell_count() > bells) {
            ++bells;
            run.bells.push_back(tick);
        }
    }
    run.end_tick = pc::bios_tick_count() - start;
    return run;
}

TEST_F(LocalDoorTest, InactivityBellsAndTimeOut) {
    door_set_inactivity(1, 3);
    IdleRun run = idle_until_end();
    // Two warnings and the bell at the time-out, one handler minute apart.
    EXPECT_EQ(run.bells, (std::vector<uint32_t>{1121, 2242, 3363}));
    EXPECT_EQ(run.end_tick, 3363u);
    EXPECT_EQ(door_ending, 1);
    EXPECT_EQ(exit_reason, 2);
    EXPECT_EQ(inactivity_timeout, 1);
}

TEST_F(DoorTest, RemoteCallerHearsTheWarningsButNotTheTimeOutBell) {
    door_set_inactivity(1, 3);
    IdleRun run = idle_until_end();
    EXPECT_EQ(run.bells.size(), 3u);
    EXPECT_EQ(sent, "\x07\x07");
    EXPECT_EQ(exit_reason, 2);
}

TEST_F(LocalDoorTest, KeyRestartsTheInactivityMinute) {
    door_set_inactivity(1, 3);
    IdleRun run = idle_until_end(500);
    ASSERT_EQ(run.bells.size(), 3u);
    // tick_count is not reset by a key: each up to 18 ticks earlier.
    EXPECT_LE(run.bells[0], 500u + 1121);
    EXPECT_GE(run.bells[0], 500u + 1121 - 18);
    EXPECT_EQ(run.bells[1] - run.bells[0], 1121u);
    EXPECT_EQ(run.end_tick, run.bells[2]);
}

TEST_F(DoorTest, StatusRefreshIsAskedOnceAHandlerMinute) {
    door_set_inactivity(200, 250);
    uint32_t start = pc::bios_tick_count();
    while (pc::bios_tick_count() - start < 1120) door_idle_wait();
    EXPECT_EQ(status_refresh, 0);
    while (pc::bios_tick_count() - start < 1121) door_idle_wait();
    EXPECT_EQ(status_refresh, 1);
}

// The caller's carrier switched halfway between timer ticks k and k + 1
// (counted from boot, when the door's handler started).
void carrier_at_tick(uint64_t k, bool on) {
    struct Switch {
        static void run(void* on) { caller.set_carrier(on != nullptr); }
    };
    pc::Nanos at = pc::pit_tick_offset(k) + pc::pit_tick_offset(1) / 2;
    pc::schedule_at(at, Switch::run, on ? &caller : nullptr);
}

TEST_F(DoorTest, TenthCheckWithoutCarrierEndsTheCall) {
    door_set_inactivity(200, 250);
    // Checks at ticks 10, 19, 28 ...: five without carrier early, carrier
    // for an hour of checks, five more without.
    caller.set_carrier(false);
    carrier_at_tick(50, true);                 // after the check at 46
    carrier_at_tick(10 + 9 * 404 + 4, false);  // after the 405th check
    IdleRun run = idle_until_end(0, 20000);
    EXPECT_EQ(run.end_tick, 10u + 9 * 409);  // the 410th check
    EXPECT_EQ(carrier_lost, 1);
    EXPECT_EQ(exit_reason, 1);
    EXPECT_EQ(no_carrier_count, 10);
    // Once the carrier is lost the handler counts nothing more.
    uint8_t seconds = idle_seconds;
    uint16_t countdown = carrier_countdown;
    door_delay(10 * 1000);
    EXPECT_EQ(idle_seconds, seconds);
    EXPECT_EQ(carrier_countdown, countdown);
}

// Ticks that fell due while interrupts were off arrive back to back, each
// its own interrupt: every one must be counted, across a handler second and
// a carrier check, and leave the handler free for the next.
TEST_F(DoorTest, TicksDeliveredBackToBackAreEachCounted) {
    door_set_inactivity(200, 250);
    caller.set_carrier(false);  // so each check is counted
    uint32_t start = pc::bios_tick_count();
    while (pc::bios_tick_count() - start < 9) door_idle_wait();
    pc::cli();
    door_delay(900);  // 16 ticks due, none taken yet
    EXPECT_EQ(pc::bios_tick_count() - start, 9u);
    pc::sti();
    ASSERT_EQ(pc::bios_tick_count() - start, 25u);
    EXPECT_EQ(tick_count, 25 - 19);
    EXPECT_EQ(idle_seconds, 1);
    EXPECT_EQ(refresh_seconds, 1);
    EXPECT_EQ(no_carrier_count, 2);  // at ticks 10 and 19
    EXPECT_EQ(carrier_countdown, 9 - 6);
    EXPECT_EQ(timer_busy, 0);
}

TEST_F(LocalDoorTest, LocalSessionSkipsTheCarrierWatch) {
    door_delay(30 * 1000);
    EXPECT_EQ(carrier_countdown, 10);
    EXPECT_EQ(no_carrier_count, 0);
    EXPECT_EQ(carrier_lost, 0);
}

TEST_F(DoorTest, SuspendedTimerWorkCountsNothingButStillChains) {
    carrier_watch_off();
    uint32_t start = pc::bios_tick_count();
    door_delay(5 * 1000);
    EXPECT_GT(pc::bios_tick_count() - start, 80u);
    EXPECT_EQ(tick_count, 0);
    EXPECT_EQ(carrier_countdown, 10);
    EXPECT_EQ(carrier_watch, 0);
    carrier_watch_on();
    door_delay(1000);
    EXPECT_NE(carrier_countdown, 10);
    EXPECT_EQ(carrier_watch, 1);
}

// The host lets up to 18 ticks wait for one wake-up while the door waits;
// the door names the tick it will next act on, so whatever shows comes on
// that tick and not at the end of a batch.
void batch_ticks() { pc::pit_set_idle_slack(18 * pc::pit_tick_offset(1)); }

TEST_F(LocalDoorTest, BatchedTicksStillBringEachBellAndTheTimeOutOnTheirTick) {
    batch_ticks();
    door_set_inactivity(1, 3);
    IdleRun run = idle_until_end();
    EXPECT_EQ(run.bells, (std::vector<uint32_t>{1121, 2242, 3363}));
    EXPECT_EQ(run.end_tick, 3363u);
    EXPECT_EQ(exit_reason, 2);
    EXPECT_LT(run.waits, 3363u / 15) << "the ticks between still share wake-ups";
}

// The door's wait loop until `tick` (counted from `start`) has passed;
// returns the tick reached, at the end of a batch.
uint32_t wait_past_tick(uint32_t start, uint32_t tick) {
    while (pc::bios_tick_count() - start < tick) {
        door_poll_key();
        door_idle_wait();
    }
    return pc::bios_tick_count() - start;
}

// The first carrier check after `tick`: they come at ticks 10, 19, 28 ...
uint32_t check_after(uint32_t tick) {
    uint32_t check = 10;
    while (check <= tick) check += 9;
    return check;
}

TEST_F(DoorTest, BatchedTicksStillEndTheCallOnTheTenthCheckWithoutCarrier) {
    // The carrier changes between two waits, where a hang-up on the host
    // reaches the door (its descriptor wakes the wait at once).
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, bool>> switches;  // carrier from about tick k
        uint32_t checks_left;  // checks without carrier after the last switch that end it
    } cases[] = {
        {"hang-up", {{50, false}}, 10},
        {"ninth already", {{0, false}, {90, true}, {300, false}}, 1},
    };
    for (const Case& c : cases) {
        shutdown_door();
        boot_door();
        batch_ticks();
        door_set_inactivity(200, 250);
        uint32_t start = pc::bios_tick_count(), at = 0;
        for (const auto& [tick, on] : c.switches) {
            at = wait_past_tick(start, tick);
            caller.set_carrier(on);
        }
        IdleRun run = idle_until_end(0, 2000);
        EXPECT_EQ(at + run.end_tick, check_after(at) + 9 * (c.checks_left - 1)) << c.what;
        EXPECT_EQ(exit_reason, 1) << c.what;
    }
}

TEST_F(DoorTest, BatchedTicksStillAskTheStatusRefreshOnItsTick) {
    batch_ticks();
    door_set_inactivity(200, 250);
    uint32_t start = pc::bios_tick_count();
    while (!status_refresh) {
        door_poll_key();
        door_idle_wait();
    }
    EXPECT_EQ(pc::bios_tick_count() - start, 1121u);
}

// What the timer handler and the BIOS have counted since `start`.
struct TickCounts {
    uint32_t bios;
    uint16_t tick, countdown, no_carrier;
    uint8_t refresh, idle_s, idle_m;
    int16_t status;
    bool operator==(const TickCounts&) const = default;
};

TickCounts tick_counts(uint32_t start) {
    return {pc::bios_tick_count() - start,
            tick_count,
            carrier_countdown,
            no_carrier_count,
            refresh_seconds,
            idle_seconds,
            idle_minutes,
            status_refresh};
}

// The ticks of a whole minute, held for the door's next act, run in one
// burst at that wake-up and leave every count where ticks on time leave it.
TEST_F(DoorTest, HeldTicksLeaveEveryCountWhereTicksOnTimeWould) {
    batch_ticks();
    door_set_inactivity(200, 250);
    uint32_t start = pc::bios_tick_count();
    int waits = 0;
    while (!status_refresh) {
        door_poll_key();
        door_idle_wait();
        ++waits;
    }
    TickCounts held = tick_counts(start);
    EXPECT_LE(waits, 2) << "the minute's ticks wait for the refresh";
    EXPECT_EQ(pc::pit.lost, 0u);

    shutdown_door();
    boot_door();
    door_set_inactivity(200, 250);
    start = pc::bios_tick_count();
    while (pc::bios_tick_count() - start < held.bios) {
        door_poll_key();
        door_idle_wait();
    }
    EXPECT_TRUE(tick_counts(start) == held) << "ticks on time counted differently";
}

TEST_F(DoorTest, BatchedTicksStillEndTheTimeAtTheFirstTickOfTheMinute) {
    batch_ticks();
    door_set_inactivity(200, 250);
    door_session.minutes_left = 0;  // started at 14:00:00: ends at 14:01
    for (;;) {
        door_poll_key();
        if (door_ending) break;
        door_idle_wait();
    }
    EXPECT_EQ(exit_reason, 4);
    EXPECT_GE(pc::now(), 60 * pc::NS_PER_SEC);
    EXPECT_LE(pc::now(), 60 * pc::NS_PER_SEC + pc::pit_tick_offset(1));
}

}  // namespace
