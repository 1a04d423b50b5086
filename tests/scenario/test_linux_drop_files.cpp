// Whole local sessions started the way a BBS on Linux starts the door: a
// DOOR.SYS written with LF line ends, and a DOOR32.SYS for a local caller,
// through the title, the main menu and the quit.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/fixtures.h"
#include "tests/support/scenario.h"

namespace {

using scenario::Result;
using scenario::Scenario;

std::string lf_only(const std::string& crlf_text) {
    std::string out;
    for (char c : crlf_text)
        if (c != '\r') out += c;
    return out;
}

// Comm type 0 (local), no handle, the rest as a Linux BBS writes it.
const char DOOR32_LOCAL_CALLER[] = "0\n0\n38400\nTest BBS 1.0\n5\nJane Caller\nJC\n20\n60\n1\n1\n";

TEST(LinuxDropFiles, LocalSessionFromTitleThroughMenuToQuit) {
    struct Case {
        const char* what;
        const char* name;
        std::string contents;
        std::string row24;  // the caller page's start on the status rows
    };
    const Case cases[] = {
        {"DOOR.SYS with LF line ends", "DOOR.SYS", lf_only(fixture::door_sys({})),
         "1 (Local) JANE CALLER - TESTVILLE"},
        {"DOOR32.SYS, local", "DOOR32.SYS", DOOR32_LOCAL_CALLER, "1 (Local) Jane Caller"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scenario s;
        fixture::Config cfg;
        cfg.drop_path = c.name;
        s.file("ZARK.CFG", fixture::config_record(cfg));
        s.file(c.name, c.contents);
        s.script(R"(
            await 22 27 "Press <any key> to continue"
            snap title
            key Enter
            await 22 22 "Zark List Command? > "
            snap menu
            key Q
            await 22 22 "Quit to BBS? (Y/n) > "
            key Enter
        )");
        Result r = s.run_zark({"ZARK.CFG"});
        ASSERT_EQ(r.ended, scenario::Ended::Exit) << r.dump();
        EXPECT_EQ(r.status, 0);

        const scenario::Screen& title = r.snap("title");
        EXPECT_EQ(title.row(7), "                   T h e   Z a r k   L i s t   D o o r")
            << title.dump();
        EXPECT_EQ(title.text(24, 1, int(c.row24.size())), c.row24) << title.dump();
        EXPECT_TRUE(title.shows(25, 9, "  Sec=20")) << title.dump();

        const scenario::Screen& menu = r.snap("menu");
        EXPECT_TRUE(menu.shows(10, 11, "<1> View All 'Zarks'")) << menu.dump();
        EXPECT_EQ(menu.row(22), "  ( 0 used, 60 left) Zark List Command? >") << menu.dump();

        EXPECT_TRUE(r.screen.shows("...... returning to The Test Board")) << r.dump();
        EXPECT_EQ(r.file(c.name), c.contents) << "a text drop file is never written";
    }
}

}  // namespace
