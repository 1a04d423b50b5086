// The sysop's status rows and hot keys in whole sessions: rows 24 and 25
// checked cell by cell, the pages Alt-H steps through, the sysop-next
// letter, the display toggle, the keys that end the session or reach the
// application, and the shell.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/startup.h"
#include "door/console/input.h"
#include "door/session/door_init.h"
#include "tests/support/fixtures.h"
#include "tests/support/scenario.h"

namespace {

using scenario::Result;
using scenario::Scenario;
using scenario::Screen;

constexpr uint8_t NODE = 0x0B;
constexpr uint8_t BAR = 0x70;

struct Run {
    int from, to;  // columns, 1-based, inclusive
    uint8_t attr;
};

std::string padded(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

// One status row: all 80 characters and the attribute of every cell.
void expect_row(const Screen& s, int row, const std::string& text, const std::vector<Run>& attrs) {
    ASSERT_EQ(text.size(), 80u);
    EXPECT_EQ(s.text(row, 1, 80), text) << "row " << row << "\n" << s.dump();
    for (const Run& r : attrs)
        for (int c = r.from; c <= r.to; ++c)
            EXPECT_EQ(s.attr_at(row, c), r.attr) << "row " << row << ", column " << c;
}

// The caller's name and the time fields around the padding: the current
// time at 69, the logon time at 75.
std::string caller_row_24(const std::string& node_field, const std::string& who) {
    std::string row = node_field + who;
    row += std::string(68 - row.size(), ' ');
    return row + "14:00 14:00 ";
}

std::string caller_row_25(const std::string& start) {
    std::string row = start;
    row += std::string(45 - row.size(), ' ') + "ALT-H=Help";
    row += std::string(61 - row.size(), ' ') + "The Zark List Door";
    return row + " ";
}

const char MENU_PROMPT[] = "Zark List Command? > ";

std::string to_menu() {
    return R"(
        await "any key"
        key Enter
        await 22 22 "Zark List Command? > "
    )";
}

// A remote DOOR.SYS caller on node "  " at 2400 without error correction.
TEST(StatusLine, CallerPageOfARemoteDoorSysCaller) {
    fixture::DoorSys d;
    d.port_line = "COM1:";
    d.speed = "2400";
    std::string drop = fixture::door_sys(d);
    drop.replace(drop.find("8\r\n1\r\n2400"), 10, "8\r\n  \r\n2400");
    Scenario s;
    s.file("ZARK.CFG", fixture::config_record({}));
    s.file("DOOR.SYS", drop);
    s.caller_on();  // someone on COM1, or the session ends at once
    s.script(to_menu() + "snap menu\nstop");
    Result r = s.run_zark({"ZARK.CFG"});
    ASSERT_EQ(r.ended, scenario::Ended::Stopped) << r.dump();
    const Screen& m = r.snap("menu");
    expect_row(m, 24, caller_row_24("   ", "(2400) JANE CALLER - TESTVILLE"),
               {{1, 3, NODE}, {4, 80, BAR}});
    expect_row(m, 25, caller_row_25("08/22/91  Sec=20          "), {{1, 80, BAR}});
    EXPECT_EQ(m.find_row(MENU_PROMPT), 22);
}

// A local PCBOARD.SYS session that says error-corrected: no "E", and the
// communications page has no UART to name. Alt-H steps through help,
// communications and back to the caller page.
TEST(StatusLine, AltHStepsThroughTheThreePagesOfALocalSession) {
    fixture::PcboardSys p;
    std::string drop = fixture::pcboard_sys(p);
    drop.replace(9, 2, "-1");
    fixture::Config c;
    c.drop_path = "PCBOARD.SYS";
    Scenario s;
    s.file("ZARK.CFG", fixture::config_record(c));
    s.file("PCBOARD.SYS", drop);
    s.script(to_menu() + R"(
        snap caller
        key Alt-H
        snap help
        key Alt-H
        snap comm
        key Alt-H
        snap again
        stop
    )");
    Result r = s.run_zark({"ZARK.CFG"});
    ASSERT_EQ(r.ended, scenario::Ended::Stopped) << r.dump();

    // No security level: the users record was not read.
    const std::string row24 = caller_row_24("1 ", "(Local) JANE CALLER");
    const std::string row25 = caller_row_25("08/22/91          ");
    expect_row(r.snap("caller"), 24, row24, {{1, 2, NODE}, {3, 80, BAR}});
    expect_row(r.snap("caller"), 25, row25, {{1, 80, BAR}});

    expect_row(r.snap("help"), 24, padded("1  Alt ->  N=Next X=DOS H=Com port status"),
               {{1, 2, NODE}, {3, 80, BAR}});
    expect_row(r.snap("help"), 25,
               padded("   F3=Print F4=Page F5=Shell F7=CallAlarm F8=Exit Door F9=Screen F10=Chat"),
               {{1, 80, BAR}});

    std::string comm24 = padded("1  DTE Baud: 2400");
    comm24.replace(19, 13, " ErrCorr: Yes");
    comm24.replace(49, 14, " CTS: 1 DCD: 0");
    std::string comm25 = padded("   Carrier : Local");
    comm25.replace(19, 13, " Uart   : N/A");
    comm25.replace(49, 14, " DSR: 0 DTR: 0");
    expect_row(r.snap("comm"), 24, comm24, {{1, 2, NODE}, {3, 80, BAR}});
    expect_row(r.snap("comm"), 25, comm25, {{1, 80, BAR}});

    expect_row(r.snap("again"), 24, row24, {{1, 2, NODE}, {3, 80, BAR}});
    expect_row(r.snap("again"), 25, row25, {{1, 80, BAR}});
    EXPECT_EQ(r.snap("again").find_row(MENU_PROMPT), 22);
}

// The letter blinks at row 24, column 74 and goes into byte 8 of the
// PCBOARD.SYS image the BBS reads back.
TEST(StatusLine, AltNTogglesTheSysopNextLetterAndARefreshKeepsIt) {
    fixture::Config c;
    c.drop_path = "PCBOARD.SYS";
    Scenario s;
    s.file("ZARK.CFG", fixture::config_record(c));
    s.file("PCBOARD.SYS", fixture::pcboard_sys({}));
    s.script(to_menu() + R"(
        key Alt-N
        snap on
        key Alt-N
        snap off
        wait 65s
        snap refreshed
        key Alt-X
        snap x
        key Q
        await 22 22 "Quit to BBS? (Y/n) > "
        key Enter
    )");
    Result r = s.run_zark({"ZARK.CFG"});
    ASSERT_EQ(r.ended, scenario::Ended::Exit) << r.dump();
    EXPECT_EQ(r.snap("on").char_at(24, 74), 'N') << r.snap("on").dump();
    EXPECT_EQ(r.snap("on").attr_at(24, 74), 0xF0);
    EXPECT_EQ(r.snap("on").text(24, 69, 11), "14:00N14:00");
    EXPECT_EQ(r.snap("off").char_at(24, 74), ' ');
    EXPECT_EQ(r.snap("off").attr_at(24, 74), BAR);
    const Screen& later = r.snap("refreshed");
    EXPECT_EQ(later.text(24, 69, 11), "14:01 14:00") << later.dump();
    EXPECT_EQ(later.attr_at(24, 74), BAR);
    EXPECT_EQ(r.snap("x").char_at(24, 74), 'X');
    EXPECT_EQ(r.snap("x").attr_at(24, 74), 0xF0);
    EXPECT_EQ(r.file("PCBOARD.SYS")[8], 'X');
}

TEST(StatusLine, F9BlanksTheScreenAndBringsItBackWithFreshStatusRows) {
    Scenario s;
    fixture::local_session(s);
    s.script(to_menu() + R"(
        snap before
        key F9
        snap off
        key F9
        snap on
        stop
    )");
    Result r = s.run_zark({"ZARK.CFG"});
    ASSERT_EQ(r.ended, scenario::Ended::Stopped) << r.dump();
    for (int row = 1; row <= 25; ++row)
        EXPECT_EQ(r.snap("off").row(row), "") << r.snap("off").dump();
    const Screen& on = r.snap("on");
    EXPECT_EQ(on.text(1, 1, 19), "<Screen Display On>") << on.dump();
    for (int row = 24; row <= 25; ++row)
        EXPECT_EQ(on.text(row, 1, 80), r.snap("before").text(row, 1, 80)) << on.dump();
    EXPECT_EQ(on.attr_at(24, 1), NODE);
    EXPECT_EQ(on.attr_at(25, 80), BAR);
}

TEST(StatusLine, F8SendsTheCallerBackWithTheApplicationsFarewell) {
    Scenario s;
    fixture::local_session(s);
    s.script(to_menu() + "key F8");
    Result r = s.run_zark({"ZARK.CFG"});
    ASSERT_EQ(r.ended, scenario::Ended::Exit) << r.dump();
    EXPECT_EQ(r.status, 1);  // ended right after a key read
    EXPECT_EQ(fixture::count_on_screen(r.screen, "Sysop return request msg"), 1) << r.dump();
}

// With a DOOR.SYS the flag keys are no hot keys: F3 reaches the program.
TEST(StatusLine, F3ReachesTheApplicationWithADoorSys) {
    Scenario s;
    s.file("DOOR.SYS", fixture::door_sys({}));
    s.script("key F3");
    Result r = s.run([] {
        static char path[] = "DOOR.SYS";
        if (door_init(path, "", nullptr) != 0) return 10;
        std::printf("%04X", door_get_key());
        return 0;
    });
    ASSERT_EQ(r.ended, scenario::Ended::Exit) << r.dump();
    EXPECT_EQ(r.out, "3D00");
}

// COMSPEC names the shell; this one leaves a file and ends. The session
// goes on at the same prompt with the status rows drawn again.
TEST(DosShell, RunsComspecAndDrawsTheStatusRowsAgain) {
    Scenario s;
    fixture::local_session(s);
    s.file("SHELL.SH", "#!/bin/sh\necho ran > SHELLRAN.TXT\n");
    s.env("COMSPEC", "SHELL.SH");
    s.script(to_menu() + R"(
        snap before
        key F5
        await "Sysop has returned. Thanks for waiting. "
        snap after
        stop
    )");
    Result r = s.run([] {
        chmod("SHELL.SH", 0700);
        static char cfg[] = "ZARK.CFG";
        static char name[] = "ZARKDOOR";
        static char* argv[] = {name, cfg, nullptr};
        return zark_main(2, argv);
    });
    ASSERT_EQ(r.ended, scenario::Ended::Stopped) << r.dump();
    EXPECT_EQ(r.file("SHELLRAN.TXT"), "ran\n");
    const Screen& after = r.snap("after");
    EXPECT_TRUE(after.shows("Sysop has exited to DOS, please standby ...")) << after.dump();
    EXPECT_LT(after.find_row("Sysop has exited to DOS"), after.find_row("Sysop has returned."));
    for (int row = 24; row <= 25; ++row)
        EXPECT_EQ(after.text(row, 1, 80), r.snap("before").text(row, 1, 80)) << after.dump();
    EXPECT_LE(after.cursor_row, 23);
}

}  // namespace
