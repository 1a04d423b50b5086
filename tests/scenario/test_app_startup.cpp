// The program's start-up failures and the exit status of each way a
// session ends, run as the BBS runs the door.
#include <gtest/gtest.h>

#include "tests/support/fixtures.h"
#include "tests/support/scenario.h"

namespace {

using scenario::Result;
using scenario::Scenario;

// Start-up failures are plain text on standard output, without a line end,
// status 1, and nothing reaches the screen.
TEST(Startup, FailuresReportOnStandardOutput) {
    struct Case {
        const char* name;
        const char* drop_path;  // in the configuration
        bool drop_file_present;
        std::string port_line, speed;  // DOOR.SYS lines 1 and 2
        std::initializer_list<std::string> args;
        std::string expected;
    };
    const Case cases[] = {
        {"drop file missing",
         "door.sys",
         false,
         "COM0:",
         "0",
         {"ZARK.CFG"},
         "Error opening system file - DOOR.SYS"},
        {"unknown drop-file kind",
         "CALLER.TXT",
         true,
         "COM0:",
         "0",
         {"ZARK.CFG"},
         "Unknown system file type - CALLER.TXT"},
        {"malformed port specification",
         "DOOR.SYS",
         true,
         "COM1:",
         "2400",
         {"ZARK.CFG", "PORT:2F8"},
         "Port syntax error: - "},
        {"no FOSSIL driver",
         "DOOR.SYS",
         true,
         "COM1:",
         "2400",
         {"ZARK.CFG", "PORT:F:1"},
         "Fossil driver not installed"},
    };
    for (const Case& c : cases) {
        Scenario s;
        fixture::Config cfg;
        cfg.drop_path = c.drop_path;
        s.file("ZARK.CFG", fixture::config_record(cfg));
        fixture::DoorSys d;
        d.port_line = c.port_line;
        d.speed = c.speed;
        if (c.drop_file_present) s.file(c.drop_path, fixture::door_sys(d));
        Result r = s.run_zark(c.args);
        ASSERT_EQ(r.ended, scenario::Ended::Exit) << c.name << "\n" << r.dump();
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.out, c.expected) << c.name;
        EXPECT_FALSE(r.screen.shows("D I V O D")) << c.name;
    }
}

TEST(Startup, NoArgumentsOrNoConfigurationEndSilently) {
    Scenario none;
    Result r = none.run_zark({});
    ASSERT_EQ(r.ended, scenario::Ended::Exit) << r.dump();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");

    Scenario missing;
    r = missing.run_zark({"NOWHERE.CFG"});
    ASSERT_EQ(r.ended, scenario::Ended::Exit) << r.dump();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
}

// The port specification buffer holds 13 characters: a fourteenth one never
// reaches door_init. "XXXXXXXXXXPORT" cut to 13 no longer names a port, so
// the session follows the drop file instead of failing with a syntax error;
// and with three arguments no port argument is passed at all.
TEST(Startup, PortSpecificationOnlyAsSecondOfTwoAndCutTo13) {
    struct Case {
        std::initializer_list<std::string> args;
        int status;
    };
    const Case cases[] = {
        {{"ZARK.CFG", "XXXXXXXXXPORT"}, 1},     // 13: a port specification, malformed
        {{"ZARK.CFG", "XXXXXXXXXXPORT"}, 0},    // 14: cut, not one
        {{"ZARK.CFG", "PORT:2F8", "more"}, 0},  // three arguments: ignored
    };
    for (const Case& c : cases) {
        Scenario s;
        fixture::DoorSys d;
        d.port_line = "COM1:";  // no line behind it: the session ends at once
        d.speed = "2400";
        fixture::local_session(s, {}, d);
        Result r = s.run_zark(c.args);
        ASSERT_EQ(r.ended, scenario::Ended::Exit) << r.dump();
        EXPECT_EQ(r.status, c.status) << *(c.args.begin() + 1) << "\n" << r.out;
    }
}

// The session ends while the menu waits for a key: status 1, and the exit
// message of the application's table, once.
TEST(Ending, KeyboardTimeoutAtTheMenuPromptEndsWithStatusOne) {
    Scenario s;
    fixture::local_session(s);
    s.script(R"(
        await "any key"
        key Enter
        await 22 22 "Zark List Command? > "
    )");
    Result r = s.run_zark({"ZARK.CFG"});
    ASSERT_EQ(r.ended, scenario::Ended::Exit) << r.dump();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(fixture::count_on_screen(r.screen, "Keyboard Timeout msg"), 1) << r.dump();
    EXPECT_GE(r.virtual_ms(), 3u * 60 * 1000);
}

// The session ends at the title screen: the menu screen is drawn on entry,
// the loop finds the flag at its top before any prompt, and the program ends
// with status 0; the exit hook says the farewell once.
TEST(Ending, SessionEndingBeforeTheMenuEndsWithStatusZero) {
    Scenario s;
    fixture::local_session(s);
    Result r = s.run_zark({"ZARK.CFG"});
    ASSERT_EQ(r.ended, scenario::Ended::Exit) << r.dump();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(fixture::count_on_screen(r.screen, "Keyboard Timeout msg"), 1) << r.dump();
    EXPECT_TRUE(r.screen.shows("M a i n   M e n u")) << r.dump();
    EXPECT_FALSE(r.screen.shows("Zark List Command?"));
}

}  // namespace
