// The caller on a terminal of the xterm kind (the emulator here is one): a
// clear leaves its cursor where it was unless the door homes it, and its
// Backspace key sends DEL.
#include <gtest/gtest.h>

#include <cstring>

#include "app/zark_list.h"
#include "tests/support/fixtures.h"
#include "tests/support/scenario.h"

namespace {

using scenario::Result;
using scenario::Scenario;

TEST(CallerTerminal, EachClearHomesTheCallersCursorAndDelTakesACharacterBack) {
    Scenario s;
    fixture::Config c;
    c.editor1 = "ALL";
    fixture::remote_session(s, c);
    s.script(R"(
        await caller "any key"
        snap title
        caller "x"
        await caller "Zark List Command? > "
        snap menu
        caller "4"
        await caller "Enter Password: "
        caller "SECRET\r"
        await caller "Add/Edit Command? > "
        caller "1"
        await caller "Add A New Zark User"
        caller "smiht\x7f\x7fth\r\r\r\r\r\r\r\r\r\r\r"
        await caller "Save Record? (Y/n) >"
        snap form
        caller "\r"
        await caller "Add/Edit Command? > "
        stop
    )");
    Result r = s.run_zark({"ZARK.CFG"});
    ASSERT_EQ(r.ended, scenario::Ended::Stopped) << r.dump();

    // The title left the caller's cursor at its prompt, far from home.
    EXPECT_GT(r.caller_snap("title").cursor_row, 1);
    const scenario::Screen& menu = r.caller_snap("menu");
    EXPECT_EQ(menu.find_row("M a i n   M e n u"), r.snap("menu").find_row("M a i n   M e n u"))
        << menu.dump();
    EXPECT_TRUE(menu.shows(22, 22, "Zark List Command? > ")) << menu.dump();
    const scenario::Screen& form = r.caller_snap("form");
    EXPECT_EQ(form.find_row("Add A New Zark User"), 7) << form.dump();
    EXPECT_EQ(form.find_row("FIRST name:"), 10) << form.dump();
    EXPECT_NE(form.row(10).find("[smith      ]"), std::string::npos) << form.dump();

    const std::string clear = "\x1b[2J";
    int clears = 0;
    for (size_t at = r.caller_sent.find(clear); at != std::string::npos;
         at = r.caller_sent.find(clear, at + 1), ++clears)
        EXPECT_EQ(r.caller_sent.substr(at + clear.size(), 3), "\x1b[H") << "clear " << clears;
    EXPECT_GE(clears, 3);
    // The local screen is the PC's own, unchanged.
    EXPECT_EQ(r.snap("menu").row(22).substr(21), "Zark List Command? >");

    std::string data = r.file("zark.dat");
    ASSERT_EQ(data.size(), sizeof(ZarkEntry));
    ZarkEntry e;
    std::memcpy(&e, data.data(), sizeof e);
    EXPECT_STREQ(e.first_name, "SMITH");
}

}  // namespace
