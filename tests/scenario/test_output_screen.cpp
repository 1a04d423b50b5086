#include <gtest/gtest.h>

#include <string>

#include "door/console/input.h"
#include "door/console/output.h"
#include "door/core/runtime_flags.h"
#include "tests/support/door_start.h"
#include "tests/support/scenario.h"

namespace {

// Rows 2 and 24/25 carry marks, so that a scroll of the wrong rows shows.
void mark_rows() {
    local_goto(1, 1);
    local_puts("first row");
    local_goto(2, 1);
    local_puts("second row");
    local_window_open();
    local_goto(24, 1);
    local_puts("status 24");
    local_goto(25, 1);
    local_puts("status 25");
    local_window_close();
}

TEST(OutputScreen, EightyFirstCharacterScrollsRowsOneToTwentyThree) {
    scenario::Scenario s;
    scenario::Result r = s.run([] {
        door_test::start_door_runtime(true);
        mark_rows();
        local_goto(23, 1);
        door_puts((std::string(80, 'x') + "y").c_str());
        return 0;
    });
    ASSERT_EQ(r.ended, scenario::Ended::Exit) << r.dump();
    EXPECT_EQ(r.screen.row(1), "second row") << r.dump();
    EXPECT_EQ(r.screen.row(22), std::string(80, 'x'));
    EXPECT_EQ(r.screen.row(23), "y");
    EXPECT_EQ(r.screen.row(24), "status 24");
    EXPECT_EQ(r.screen.row(25), "status 25");
    EXPECT_EQ(r.screen.cursor_row, 23);
    EXPECT_EQ(r.screen.cursor_col, 2);
}

TEST(OutputScreen, CursorRequestForRowTwentyFiveScrollsOnce) {
    scenario::Scenario s;
    scenario::Result r = s.run([] {
        door_test::start_door_runtime(true);
        mark_rows();
        door_goto_xy(25, 1);
        door_puts("A");
        door_goto_xy(25, 3);
        door_puts("B");
        return 0;
    });
    ASSERT_EQ(r.ended, scenario::Ended::Exit) << r.dump();
    EXPECT_EQ(r.screen.row(1), "second row") << r.dump();  // one scroll only
    EXPECT_EQ(r.screen.row(23), "A B");
    EXPECT_EQ(r.screen.row(24), "status 24");
    EXPECT_EQ(r.screen.row(25), "status 25");
}

TEST(OutputScreen, AnsiClearAndLineFeedsKeepTheStatusRows) {
    scenario::Scenario s;
    scenario::Result r = s.run([] {
        door_test::start_door_runtime(true);
        mark_rows();
        door_set_color(14);
        door_clear_screen();
        door_goto_xy(23, 1);
        door_puts_ansi("ansi\r\n\r\nend");
        return 0;
    });
    ASSERT_EQ(r.ended, scenario::Ended::Exit) << r.dump();
    EXPECT_EQ(r.screen.row(1), "") << r.dump();
    EXPECT_EQ(r.screen.row(21), "ansi");
    EXPECT_EQ(r.screen.row(23), "end");
    EXPECT_EQ(r.screen.row(24), "status 24");
    EXPECT_EQ(r.screen.row(25), "status 25");
}

TEST(OutputScreen, ScreenDisplayOffLeavesTheLocalScreenAlone) {
    scenario::Scenario s;
    s.script("snap before\n");
    scenario::Result r = s.run([] {
        door_test::start_door_runtime(true);
        mark_rows();
        door_idle_wait();  // the snapshot is taken here
        door_session.screen_display = 0;
        door_set_color(12);
        door_clear_screen();
        door_goto_xy(25, 80);
        door_puts("hidden text\r\n\r\n");
        door_puts_ansi("\x1b[2Jhidden ansi");
        door_putc('z');
        door_erase_chars(3);
        return 0;
    });
    ASSERT_EQ(r.ended, scenario::Ended::Exit) << r.dump();
    const scenario::Screen& before = r.snap("before");
    for (int row = 1; row <= scenario::ROWS; ++row)
        EXPECT_EQ(r.screen.row(row), before.row(row)) << "row " << row << "\n" << r.dump();
    EXPECT_EQ(r.screen.cursor_row, before.cursor_row);
    EXPECT_EQ(r.screen.cursor_col, before.cursor_col);
}

}  // namespace
