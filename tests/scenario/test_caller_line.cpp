// Whole sessions with a caller on COM1: the real driver on the UART model,
// the caller's screen a terminal emulator fed what the door sent.
#include <gtest/gtest.h>

#include "tests/support/fixtures.h"
#include "tests/support/scenario.h"

namespace {

using scenario::Result;
using scenario::Scenario;

void remote_session(Scenario& s) { fixture::remote_session(s); }

const std::string RULE_37(37, '\xC4');

TEST(CallerLine, CallerSeesTheTitleAndDrivesTheMenu) {
    Scenario s;
    remote_session(s);
    s.script(R"(
        await caller "any key"
        snap title
        caller "x"
        await caller "Zark List Command? > "
        snap menu
        caller "q"
        await caller "Quit to BBS? (Y/n) > "
        caller "\r"
    )");
    Result r = s.run_zark({"ZARK.CFG"});
    ASSERT_EQ(r.ended, scenario::Ended::Exit) << r.dump();
    EXPECT_EQ(r.status, 0);

    const scenario::Screen& title = r.caller_snap("title");
    EXPECT_TRUE(title.shows("Presents")) << title.dump();
    EXPECT_TRUE(title.shows("VERSION  1.2")) << title.dump();
    int rule = title.find_row(RULE_37);
    ASSERT_NE(rule, 0) << "the line of code page 437 C4h characters\n" << title.dump();
    EXPECT_EQ(title.find_col(rule, RULE_37), 20);
    EXPECT_TRUE(title.shows("The Test Board"));
    // The banner's letters are yellow on red on the caller's terminal too.
    int banner = title.find_row("D I V O D");
    ASSERT_NE(banner, 0);
    EXPECT_EQ(title.attr_at(banner, title.find_col(banner, "D I V O D")), 0x4E);

    const scenario::Screen& menu = r.caller_snap("menu");
    EXPECT_TRUE(menu.shows("M a i n   M e n u")) << menu.dump();
    EXPECT_TRUE(menu.shows("> Quit to BBS"));
    EXPECT_EQ(menu.find_col(menu.find_row("> Sort By Name"), "<5"), 44);
    // The local screen shows the same session, and the caller's keys never
    // reached the sysop's keyboard (the hot keys stay the sysop's).
    EXPECT_TRUE(r.snap("menu").shows("Zark List Command? > "));
    EXPECT_EQ(r.caller_sent.find("\x13"), std::string::npos);  // no flow control was needed
}

TEST(CallerLine, CarrierLostAtTheMenuEndsWithTheFarewellLocallyAndAHangup) {
    Scenario s;
    remote_session(s);
    s.script(R"(
        await caller "any key"
        caller " "
        await caller "Zark List Command? > "
        carrier off
    )");
    Result r = s.run_zark({"ZARK.CFG"});
    ASSERT_EQ(r.ended, scenario::Ended::Exit) << r.dump();
    EXPECT_EQ(fixture::count_on_screen(r.screen, "CARRIER DROPPED! msg"), 1) << r.dump();
    EXPECT_EQ(r.caller_sent.find("CARRIER"), std::string::npos);
    // The modem is told to hang up and stay off-hook, after DTR was down.
    ASSERT_GE(r.caller_sent.size(), 5u) << r.dump();
    EXPECT_EQ(r.caller_sent.substr(r.caller_sent.size() - 5), "ATH1\r")
        << r.dump() << r.virtual_ms();
    // Ten carrier checks of 9 ticks, then 2 s down and 1 s up for the hang-up.
    EXPECT_GE(r.virtual_ms(), 4900u + 3000u);
}

TEST(CallerLine, CtsHeldOffThenCarrierLostDiscardsTheHeldOutput) {
    Scenario s;
    remote_session(s);
    s.script(R"(
        await caller "any key"
        caller " "
        await caller "Zark List Command? > "
        cts off
        caller "7"
        wait 2s
        carrier off
    )");
    Result r = s.run_zark({"ZARK.CFG"});
    ASSERT_EQ(r.ended, scenario::Ended::Exit) << r.dump();
    EXPECT_EQ(fixture::count_on_screen(r.screen, "CARRIER DROPPED! msg"), 1) << r.dump();
    // What CTS held back never leaves; the modem still gets its command,
    // and nothing waits on the dead line.
    size_t prompt = r.caller_sent.rfind("Zark List Command? > ");
    ASSERT_NE(prompt, std::string::npos);
    std::string after = r.caller_sent.substr(prompt);
    ASSERT_GE(after.size(), 5u);
    EXPECT_EQ(after.substr(after.size() - 5), "ATH1\r");
    EXPECT_LT(after.size(), 40u) << "only the prompt's colour and the hang-up";
    EXPECT_LT(r.virtual_ms(), 30000u);
}

}  // namespace
