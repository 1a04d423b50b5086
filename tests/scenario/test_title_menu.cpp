// Whole local sessions through the title screen and the main menu.
#include <gtest/gtest.h>

#include "tests/support/fixtures.h"
#include "tests/support/scenario.h"

namespace {

using scenario::Result;
using scenario::Scenario;

const std::string RULE_35(35, '\xC4');
const std::string RULE_17(17, '\xC4');

TEST(TitleScreen, CentresBbsAndSysopLinesAndWaitsForAKey) {
    Scenario s;
    fixture::Config c;
    c.bbs_name = "ABCDEFGHIJKLMNOPQRST";  // 20 characters: column 39 - 10
    c.sysop_name = "JOHNNY SYSOP";        // "SysOp: " + 12 = 19: column 39 - 9
    fixture::local_session(s, c);
    s.script(R"(
        await 22 27 "Press <any key> to continue"
        wait 5s
        snap title
        key Enter
        await 22 22 "Zark List Command? > "
        stop
    )");
    Result r = s.run_zark({"ZARK.CFG"});
    ASSERT_EQ(r.ended, scenario::Ended::Stopped) << r.dump();

    const scenario::Screen& t = r.snap("title");
    EXPECT_EQ(t.find_col(18, "ABCDEFGHIJKLMNOPQRST"), 29) << t.dump();
    EXPECT_EQ(t.find_col(19, "SysOp: JOHNNY SYSOP"), 30) << t.dump();
    EXPECT_EQ(t.attr_at(18, 29), 0x0C);
    EXPECT_EQ(t.attr_at(19, 30), 0x09);
    EXPECT_EQ(t.row(2), "                        D I V O D    S O F T W A R E");
    EXPECT_EQ(t.row(4), "                                 Presents");
    EXPECT_EQ(t.row(7), "                   T h e   Z a r k   L i s t   D o o r");
    EXPECT_EQ(t.row(8), std::string(19, ' ') + std::string(37, '\xC4'));
    EXPECT_EQ(t.row(10), "                                VERSION  1.2");
    EXPECT_EQ(t.row(11), "                                < 08/22/91 >");
    // The title letters each in their own colour: T 15, h 5, e 10.
    EXPECT_EQ(t.attr_at(7, 20), 0x0F);
    EXPECT_EQ(t.attr_at(7, 22), 0x05);
    EXPECT_EQ(t.attr_at(7, 24), 0x0A);
    // "any key" blinks.
    EXPECT_NE(t.attr_at(22, 34) & 0x80, 0);
}

TEST(MainMenu, ScreenItemsAndTimeLine) {
    Scenario s;
    s.start_at(1991, 8, 22, 14, 0, 0);
    fixture::local_session(s);
    s.script(R"(
        await "any key"
        key Enter
        await 22 22 "Zark List Command? > "
        snap menu
        wait 125s
        key x
        await 22 22 "Zark List Command? > "
        wait 1300ms
        snap later
        stop
    )");
    Result r = s.run_zark({"ZARK.CFG"});
    ASSERT_EQ(r.ended, scenario::Ended::Stopped) << r.dump();

    const scenario::Screen& m = r.snap("menu");
    EXPECT_EQ(m.row(4), "                    T h e   Z a r k   L i s t   D o o r") << m.dump();
    EXPECT_EQ(m.row(5), std::string(20, ' ') + RULE_35);
    EXPECT_EQ(m.row(7), "                             M a i n   M e n u");
    EXPECT_EQ(m.row(8), std::string(29, ' ') + RULE_17);
    const char* items[4][2] = {
        {"<1> View All 'Zarks'", "<5> Sort By Name"},
        {"<2> View Condensed List", "<6> Sort By Phone No."},
        {"<3> View Single Record", "<7> Sort By Date Entered"},
        {"<4> Add/Edit Record(s)", "<Q> Quit to BBS"},
    };
    for (int i = 0; i < 4; ++i) {
        int row = 10 + 2 * i;
        EXPECT_TRUE(m.shows(row, 11, items[i][0])) << row << "\n" << m.dump();
        EXPECT_TRUE(m.shows(row, 44, items[i][1])) << row << "\n" << m.dump();
        EXPECT_EQ(m.attr_at(row, 11), 0x0A);  // "<" light green
        EXPECT_EQ(m.attr_at(row, 12), 0x0C);  // key light red
        EXPECT_EQ(m.attr_at(row, 45), 0x0C);
    }
    EXPECT_EQ(m.row(22), "  ( 0 used, 60 left) Zark List Command? >");
    EXPECT_EQ(m.attr_at(22, 3), 0x0A);
    EXPECT_EQ(m.attr_at(22, 5), 0x0F);
    EXPECT_EQ(m.attr_at(22, 22), 0x0E);

    // Two minutes and five seconds later the next pass shows the time spent.
    EXPECT_EQ(r.snap("later").row(22), "  ( 2 used, 58 left) Zark List Command? >")
        << r.snap("later").dump();
}

TEST(MainMenu, InvalidKeyMessageRightAfterPromptGoneAfter1200ms) {
    Scenario s;
    fixture::local_session(s);
    s.script(R"(
        await "any key"
        key Enter
        await 22 22 "Zark List Command? > "
        key x
        snap shown
        wait 1100ms
        snap still
        wait 200ms
        snap gone
        stop
    )");
    Result r = s.run_zark({"ZARK.CFG"});
    ASSERT_EQ(r.ended, scenario::Ended::Stopped) << r.dump();
    const std::string prompt_line = "  ( 0 used, 60 left) Zark List Command? >";
    EXPECT_EQ(r.snap("shown").row(22), prompt_line + "  Enter only from above list !!")
        << r.snap("shown").dump();
    EXPECT_EQ(r.snap("shown").attr_at(22, 44), 0x0C);
    EXPECT_TRUE(r.snap("still").shows(22, 43, " Enter only from above list !! "));
    EXPECT_EQ(r.snap("gone").row(22), prompt_line) << r.snap("gone").dump();
    // The menu itself stays on screen.
    EXPECT_TRUE(r.snap("gone").shows(10, 11, "<1> View All 'Zarks'"));
}

TEST(MainMenu, AccessCheckByName) {
    struct Case {
        const char* what;
        std::string caller, sysop, editor1, editor2;
        bool reaches_password;
    };
    const Case cases[] = {
        {"stranger", "JANE CALLER", "JOHN SYSOP", "ED ONE", "ED TWO", false},
        {"named like editor2", "ED TWO", "JOHN SYSOP", "ED ONE", "ED TWO", true},
        {"named like the sysop", "JOHN SYSOP", "JOHN SYSOP", "", "", true},
        {"editor1 is ALL", "JANE CALLER", "JOHN SYSOP", "ALL", "", true},
        {"case differs", "ed two", "JOHN SYSOP", "ED ONE", "ED TWO", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scenario s;
        fixture::Config cfg;
        cfg.sysop_name = c.sysop;
        cfg.editor1 = c.editor1;
        cfg.editor2 = c.editor2;
        fixture::DoorSys d;
        d.caller = c.caller;
        fixture::local_session(s, cfg, d);
        s.script(R"(
            await "any key"
            key Enter
            await 22 22 "Zark List Command? > "
            key 4
            wait 100ms
            snap answer
            wait 1800ms
            snap late
            wait 200ms
            snap after
            stop
        )");
        Result r = s.run_zark({"ZARK.CFG"});
        const scenario::Screen& a = r.snap("answer");
        if (c.reaches_password) {
            EXPECT_EQ(a.row(12), "                         Enter Password: **********") << a.dump();
            EXPECT_EQ(a.cursor_row, 12);
            EXPECT_EQ(a.cursor_col, 42);
        } else {
            EXPECT_TRUE(a.shows(22, 22, " Sorry, insufficient security!     ")) << a.dump();
            EXPECT_EQ(a.attr_at(22, 23), 0x8C);  // blinking light red
            EXPECT_FALSE(a.shows("Enter Password"));
            // Shown for 2000 ms, then the menu's prompt line is clean again.
            EXPECT_TRUE(r.snap("late").shows(22, 22, " Sorry, insufficient security!     "));
            EXPECT_FALSE(r.snap("after").shows("Sorry")) << r.snap("after").dump();
            EXPECT_TRUE(r.snap("after").shows(22, 22, "Zark List Command? > "));
        }
    }
}

TEST(MainMenu, PasswordIsMaskedAndCheckedUpperCased) {
    struct Case {
        const char* what;
        std::string configured, typed;
        bool wrong;
    };
    const Case cases[] = {
        {"right in lower case", "SECRET", "secret", false},
        {"wrong", "SECRET", "guess", true},
        {"configured in lower case never matches", "secret", "secret", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scenario s;
        fixture::Config cfg;
        cfg.editor1 = "ALL";
        cfg.password = c.configured;
        fixture::local_session(s, cfg);
        s.await("any key").key("Enter").await(22, 22, "Zark List Command? > ").key("4");
        s.await(12, 26, "Enter Password: **********").type(c.typed).snap("typing").key("Enter");
        s.wait_ms(100).snap("after").wait_ms(1300).snap("late").wait_ms(200).snap("back").stop();
        Result r = s.run_zark({"ZARK.CFG"});

        std::string dots(c.typed.size(), '.');
        EXPECT_EQ(r.snap("typing").text(12, 42, 10), dots + std::string(10 - dots.size(), '*'))
            << r.snap("typing").dump();
        EXPECT_FALSE(r.snap("typing").shows(c.typed));
        if (c.wrong) {
            EXPECT_TRUE(r.snap("after").shows(15, 27, "SORRY, WRONG PASSWORD !!"))
                << r.snap("after").dump();
            EXPECT_EQ(r.snap("after").attr_at(15, 27), 0x0C);
            EXPECT_TRUE(r.snap("late").shows(15, 27, "SORRY, WRONG PASSWORD !!"));  // 1500 ms
            EXPECT_TRUE(r.snap("back").shows(22, 22, "Zark List Command? > "))
                << r.snap("back").dump();
        } else {
            EXPECT_FALSE(r.snap("after").shows("SORRY")) << r.snap("after").dump();
        }
    }
}

TEST(MainMenu, QuitDeclinedThenEmptyAnswerEndsWithOneFarewell) {
    Scenario s;
    fixture::Config cfg;
    cfg.bbs_name = "Night Owl BBS";
    fixture::local_session(s, cfg);
    s.script(R"(
        await "any key"
        key Enter
        await 22 22 "Zark List Command? > "
        key Q
        await 22 22 "Quit to BBS? (Y/n) > "
        type "n\r"
        await 22 22 "Zark List Command? > "
        snap declined
        key q
        await 22 22 "Quit to BBS? (Y/n) > "
        key Enter
    )");
    Result r = s.run_zark({"ZARK.CFG"});
    ASSERT_EQ(r.ended, scenario::Ended::Exit) << r.dump();
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.snap("declined").shows(10, 11, "<1> View All 'Zarks'"));  // no closing screen
    EXPECT_FALSE(r.snap("declined").shows("Thank You"));

    int row = r.screen.find_row("...... returning to Night Owl BBS");
    ASSERT_NE(row, 0) << r.dump();
    EXPECT_EQ(r.screen.find_col(row, "......"), 20);
    EXPECT_TRUE(r.screen.shows("Thank You for using The Zark List Door")) << r.dump();
    // The farewell is a single blank after one new line: one farewell puts
    // the cursor in column 2 two rows below the last line, a second one
    // would move it further.
    EXPECT_EQ(r.screen.cursor_row, row + 2) << r.dump();
    EXPECT_EQ(r.screen.cursor_col, 2) << r.dump();
    EXPECT_GE(r.virtual_ms(), 1500u);
}

// A DORINFO1.DEF brings its own BBS name: the title and the closing screen
// name that board, not the configured one.
TEST(ClosingScreen, NamesTheBoardTheDropFileNames) {
    Scenario s;
    fixture::Config cfg;
    cfg.bbs_name = "Configured Board";
    cfg.drop_path = "DORINFO1.DEF";
    s.file("ZARK.CFG", fixture::config_record(cfg));
    s.file("DORINFO1.DEF",
           "Drop File Board\r\nJOHN\r\nSYSOP\r\nCOM0\r\n0\r\n0\r\n"
           "JANE\r\nCALLER\r\nTESTVILLE\r\n3\r\n20\r\n60\r\n");
    s.script(R"(
        await "any key"
        snap title
        key Enter
        await 22 22 "Zark List Command? > "
        key Q
        await 22 22 "Quit to BBS? (Y/n) > "
        type "Y\r"
    )");
    Result r = s.run_zark({"ZARK.CFG"});
    ASSERT_EQ(r.ended, scenario::Ended::Exit) << r.dump();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.snap("title").row(18), std::string(31, ' ') + "Drop File Board")
        << r.snap("title").dump();
    EXPECT_TRUE(r.screen.shows("...... returning to Drop File Board")) << r.dump();
    EXPECT_FALSE(r.screen.shows("Configured Board"));
}

}  // namespace
