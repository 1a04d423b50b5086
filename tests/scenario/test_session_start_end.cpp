// Start and end of whole sessions: door_init's intake and prompts, the
// endings (time-out, DOS break, quit) and what door_exit leaves behind.
#include <gtest/gtest.h>

#include <cstdio>

#include "door/core/door_session.h"
#include "door/core/runtime_flags.h"
#include "door/serial/com.h"
#include "door/session/door_init.h"
#include "tests/support/fixtures.h"
#include "tests/support/scenario.h"

namespace {

using scenario::Result;
using scenario::Scenario;

// door_init on a drop file of the working directory; prints its result.
int start_only(const char* drop, const char* second) {
    static char path[64];
    std::snprintf(path, sizeof path, "%s", drop);
    int rc = door_init(path, second, nullptr);
    std::printf("%d", rc);
    return rc;
}

TEST(SessionEnd, InactivityEndsAfterThreeHandlerMinutesWithOneFarewell) {
    Scenario s;
    fixture::local_session(s);
    s.await("any key");  // and no key at all
    Result r = s.run_zark({"ZARK.CFG"});
    ASSERT_EQ(r.ended, scenario::Ended::Exit) << r.dump();
    EXPECT_EQ(r.status, 0);  // noticed at the top of the menu loop
    EXPECT_EQ(fixture::count_on_screen(r.screen, "Keyboard Timeout msg"), 1) << r.dump();
    // 3 x 1121 ticks of 65536/1193182 s, up to 18 ticks earlier.
    EXPECT_GE(r.virtual_ms(), 183600u);
    EXPECT_LE(r.virtual_ms(), 185500u);
    EXPECT_EQ(r.bells, 3u);  // two warnings and the time-out
}

TEST(SessionEnd, DosBreakDuringMenuEndsOnceWithNormalFarewell) {
    Scenario s;
    fixture::local_session(s);
    s.script(R"(
        await "any key"
        key Enter
        await 22 22 "Zark List Command? > "
        break
    )");
    Result r = s.run_zark({"ZARK.CFG"});
    ASSERT_EQ(r.ended, scenario::Ended::Exit) << r.dump();
    EXPECT_EQ(r.status, 1);  // the session ended right after a key read
    // One new line and the single-blank farewell: the prompt row has not
    // scrolled and the cursor stands behind one blank on the next row.
    EXPECT_EQ(r.screen.find_row("Zark List Command? > "), 22) << r.dump();
    EXPECT_EQ(r.screen.cursor_row, 23) << r.dump();
    EXPECT_EQ(r.screen.cursor_col, 2) << r.dump();
}

TEST(SessionEnd, PcboardSysKeepsCreditAndMinutesLeftCurrent) {
    Scenario s;
    fixture::PcboardSys p;
    p.credit = 5;
    p.minutes_left = 60;
    const std::string original = fixture::pcboard_sys(p);
    fixture::Config c;
    c.drop_path = "PCBOARD.SYS";
    s.file("ZARK.CFG", fixture::config_record(c));
    s.file("PCBOARD.SYS", original);
    s.script(R"(
        await "any key"
        key Enter
        await 22 22 "Zark List Command? > "
        wait 70s
        key Q
        await 22 22 "Quit to BBS? (Y/n) > "
        key Enter
    )");
    Result r = s.run_zark({"ZARK.CFG"});
    ASSERT_EQ(r.ended, scenario::Ended::Exit) << r.dump();
    EXPECT_EQ(r.status, 0);
    const std::string after = r.file("PCBOARD.SYS");
    ASSERT_EQ(after.size(), original.size());
    EXPECT_EQ(fixture::le16(after, 78), 5);
    EXPECT_EQ(fixture::le16(after, 109), 59);
    for (size_t i = 0; i < after.size(); ++i) {
        if (i == 109 || i == 110) continue;
        EXPECT_EQ(after[i], original[i]) << "byte " << i;
    }
}

TEST(SessionEnd, PcboardSysWriteBack) {
    fixture::PcboardSys p;
    p.credit = 5;
    const std::string original = fixture::pcboard_sys(p);

    // Ten credit minutes gained in the door on top of the five at start.
    {
        Scenario s;
        s.file("PCBOARD.SYS", original);
        Result r = s.run([] {
            if (start_only("pcboard.sys", "") != 0) return 10;
            door_session.time_credit = int16_t(door_session.time_credit + 10);
            door_exit();
            return 0;
        });
        EXPECT_EQ(r.status, 0) << r.dump();
        EXPECT_EQ(fixture::le16(r.file("PCBOARD.SYS"), 78), 15);
        EXPECT_TRUE(r.screen.shows("Returning to system, Please wait...")) << r.dump();
    }

    // Goodbye and hang up: no caller left in the file, so the next start
    // on it is refused.
    std::string blanked;
    {
        Scenario s;
        s.file("PCBOARD.SYS", original);
        Result r = s.run([] {
            if (start_only("pcboard.sys", "") != 0) return 10;
            exit_reason = 5;
            door_exit();
            return 0;
        });
        EXPECT_EQ(r.status, 0) << r.dump();
        blanked = r.file("PCBOARD.SYS");
        ASSERT_EQ(blanked.size(), original.size());
        EXPECT_EQ(blanked.substr(0, 9), original.substr(0, 9));
        EXPECT_EQ(blanked.substr(9, 119), std::string(119, ' '));
        EXPECT_EQ(blanked.substr(128), original.substr(128));
        EXPECT_TRUE(r.screen.shows("Thanks for calling ...")) << r.dump();
    }
    {
        Scenario s;
        s.file("PCBOARD.SYS", blanked);
        Result r = s.run([] { return start_only("pcboard.sys", ""); });
        EXPECT_EQ(r.out, "2");
    }
}

// A BBS event at 14:30 with the door started at 14:00: door_init takes the
// start texts, shortens the time to the event with the warning in colour 12
// and moves the credit aside; door_exit puts the credit back, says farewell
// in exit_color and leaves the ending flag as it found it.
TEST(SessionStart, PcboardSysEventShortensTheTimeAndFarewellTakesExitColor) {
    fixture::PcboardSys p;
    p.credit = 5;
    p.minutes_left = 45;
    std::string drop = fixture::pcboard_sys(p);
    drop.replace(112, 5, "14:30");
    drop.replace(117, 2, "-1");  // event active, no slide
    Scenario s;
    s.start_at(1991, 8, 22, 14, 0, 0);
    s.file("PCBOARD.SYS", drop);
    Result r = s.run([] {
        if (start_only("pcboard.sys", "") != 0) return 10;
        const DoorSession& d = door_session;
        std::printf("|%s|%s|%d|%d|%d", d.start_date_text, d.start_time_text, d.minutes_left,
                    d.time_credit, d.time_credit_start);
        door_ending = 1;
        door_exit();
        std::printf("|%d", door_ending);
        return 0;
    });
    ASSERT_EQ(r.ended, scenario::Ended::Exit) << r.dump();
    EXPECT_EQ(r.out, "0|08/22/91|14:00:00|30|0|5|1");
    int warning = r.screen.find_row("Warning, Time adjusted due to upcoming event!");
    ASSERT_NE(warning, 0) << r.dump();
    EXPECT_EQ(r.screen.attr_at(warning, 1), 12);
    int farewell = r.screen.find_row("Returning to system, Please wait...");
    ASSERT_GT(farewell, warning) << r.dump();
    EXPECT_EQ(r.screen.attr_at(farewell, 1), 13);
    EXPECT_EQ(fixture::le16(r.file("PCBOARD.SYS"), 78), 5);
}

TEST(SessionStart, GenericSysAsksTheNameAndErasesPromptAndAnswer) {
    Scenario s;
    s.file("GENERIC.SYS", fixture::generic_sys("JOHN SYSOP", "COM0:", 30));
    s.script(R"(
        await "Please enter first and last name (MAX 25) -> "
        snap prompt
        type "bartholomew fitzgerald-windsor"
        snap typed
        key Enter
    )");
    Result r = s.run([] {
        if (start_only("generic.sys", "") != 0) return 10;
        std::printf("|%s|%s|%s", door_session.caller_full_name, door_session.caller_first_name,
                    door_session.user.user_name);
        return 0;
    });
    ASSERT_EQ(r.ended, scenario::Ended::Exit) << r.dump();
    EXPECT_EQ(r.out, "0|BARTHOLOMEW FITZGERALD-WI|BARTHOLOMEW|BARTHOLOMEW FITZGERALD-WI");
    int row = r.snap("prompt").find_row("Please enter first and last name (MAX 25) -> ");
    ASSERT_NE(row, 0);
    EXPECT_EQ(r.snap("prompt").find_col(row, "Please enter"), 1);
    // Echoed as typed; the stored name is upper-cased.
    EXPECT_TRUE(r.snap("typed").shows(row, 46, "bartholomew fitzgerald-windsor"))
        << r.snap("typed").dump();
    EXPECT_EQ(r.screen.row(row), "") << r.dump();
}

TEST(SessionStart, LocalConnectSpeedIgnoresThePortSpecification) {
    struct Case {
        const char* what;
        const char* port_line;
        const char* speed;
        const char* expected;  // door_init's result and local_mode
    };
    const Case cases[] = {
        {"COM0 gives Local", "COM0:", "0", "0 local 1"},
        {"a line is parsed", "COM1:", "2400", "7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scenario s;
        fixture::DoorSys d;
        d.port_line = c.port_line;
        d.speed = c.speed;
        s.file("DOOR.SYS", fixture::door_sys(d));
        Result r = s.run([] {
            int rc = start_only("door.sys", "PORT:3F8");  // malformed: one colon
            if (rc == 0) std::printf(" local %d", door_session.local_mode);
            return 0;
        });
        EXPECT_EQ(r.out, c.expected) << r.dump();
    }
}

TEST(SessionStart, UsersRecordReadWhenAskedFromTheSecondArgument) {
    struct Case {
        const char* what;
        bool users_file;
        const char* expected;
    };
    const Case cases[] = {
        {"record there", true, "0 open 1"},
        {"file missing", false, "4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scenario s;
        s.file("DOOR.SYS", fixture::door_sys({}));  // users record 2
        if (c.users_file) s.file("USERS", std::string(2 * 400, ' '));
        Result r = s.run([] {
            door_session.read_users_file = 1;
            int rc = start_only("door.sys", "users");
            if (rc == 0) std::printf(" open %d", door_session.users_open);
            return 0;
        });
        EXPECT_EQ(r.out, c.expected) << r.dump();
    }
}

// After a carrier loss the farewell stays on the local screen; the reason
// becomes "carrier lost" unless the transmitter was stalled, and then the
// local display is forced on as well.
// The caller hangs up 3 s before the first inactivity warning: the bell
// finds the carrier gone before the carrier watch's tenth check (about
// 5 s) does, and that is a lost carrier too, in the farewell and the log.
TEST(SessionEnd, AHangUpFoundByTheWarningBellIsALostCarrier) {
    Scenario s;
    fixture::remote_session(s);
    s.await("any key").key("Enter").await(22, 22, "Zark List Command? > ");
    s.wait_ms(57000).carrier(false);
    Result r = s.log("zark.log").run_zark({"ZARK.CFG"});
    ASSERT_EQ(r.ended, scenario::Ended::Exit) << r.dump();
    EXPECT_TRUE(r.screen.shows("CARRIER DROPPED! msg")) << r.dump();
    EXPECT_LT(r.virtual_ms(), 70000u);
    std::string log = r.file("zark.log");
    EXPECT_NE(log.find("end: the carrier was lost, exit status 1"), std::string::npos) << log;
}

TEST(SessionEnd, CarrierLostFarewellIsLocalAndNamesTheLoss) {
    struct Case {
        const char* what;
        int16_t tx_stalled, screen_display;
        const char* shown;  // farewell text on the local screen, or null
        const char* hidden;
    };
    const Case cases[] = {
        {"reason becomes 1", 0, 1, "CARRIER LOST!!", "Keyboard Timeout"},
        {"display forced on", 0, 0, "CARRIER LOST!!", nullptr},
        {"stalled keeps the reason", 1, 1, "Automatic disconnect, Keyboard Timeout!", "CARRIER"},
        {"stalled, display off", 1, 0, nullptr, "Keyboard Timeout"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scenario s;
        s.file("DOOR.SYS", fixture::door_sys({}));
        static Case current;
        current = c;
        Result r = s.run([] {
            if (start_only("door.sys", "") != 0) return 10;
            exit_reason = 2;
            carrier_lost = 1;
            tx_stalled = current.tx_stalled;
            door_session.screen_display = current.screen_display;
            door_exit();
            std::printf(" reason %d", exit_reason);
            return 0;
        });
        EXPECT_EQ(r.out, std::string("0 reason ") + (c.tx_stalled ? "2" : "1"));
        if (c.shown) {
            EXPECT_TRUE(r.screen.shows(c.shown)) << r.dump();
        }
        if (c.hidden) {
            EXPECT_FALSE(r.screen.shows(c.hidden)) << r.dump();
        }
    }
}

TEST(ScenarioKeys, NamesGiveTheBiosKeyWords) {
    const std::pair<const char*, uint16_t> table[] = {
        {"Enter", 0x1C0D},  {"Backspace", 0x0E08}, {"Esc", 0x011B},   {"F1", 0x3B00},
        {"F8", 0x4200},     {"F10", 0x4400},       {"Alt-H", 0x2300}, {"Alt-N", 0x3100},
        {"Alt-X", 0x2D00},  {"a", 0x1E61},         {"Q", 0x1051},     {"4", 0x0534},
        {"Ctrl-K", 0x250B}, {"0x1234", 0x1234},    {"Bogus", 0},
    };
    for (const auto& [name, word] : table) EXPECT_EQ(scenario::key_word(name), word) << name;
}

}  // namespace
