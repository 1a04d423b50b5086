#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "door/console/input.h"
#include "door/console/output.h"
#include "door/core/runtime_flags.h"
#include "tests/support/door_start.h"
#include "tests/support/scenario.h"

namespace {

// Reads one line at row 5 and shows what was kept on row 7; the exit status
// is the kept length.
int read_line_at_row_five(uint16_t max_len) {
    door_test::start_door_runtime(true);
    door_goto_xy(5, 1);
    door_puts("> ");
    char buf[128];
    door_input_line(buf, max_len);
    door_goto_xy(7, 1);
    door_puts("[");
    door_puts(buf);
    door_puts("]");
    return int(strlen(buf));
}

TEST(LineEditor, LengthLimitRingsAndDropsTheSurplus) {
    scenario::Scenario s;
    s.script(R"(
        type "abcde"
        key Enter
    )");
    scenario::Result r = s.run([] { return read_line_at_row_five(3); });
    ASSERT_EQ(r.ended, scenario::Ended::Exit) << r.dump();
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.bells, 2u);
    EXPECT_EQ(r.screen.row(5), "> abc") << r.dump();
    EXPECT_EQ(r.screen.row(7), "[abc]");
}

TEST(LineEditor, BackspaceErasesTheLastCharacterOnly) {
    scenario::Scenario s;
    s.script(R"(
        key Backspace
        type "xy"
        key Backspace
        type "z"
        snap typed
        key Enter
    )");
    scenario::Result r = s.run([] { return read_line_at_row_five(10); });
    ASSERT_EQ(r.ended, scenario::Ended::Exit) << r.dump();
    EXPECT_EQ(r.snap("typed").row(5), "> xz") << r.dump();
    EXPECT_EQ(r.screen.row(7), "[xz]");
    EXPECT_EQ(r.bells, 0u);
}

TEST(LineEditor, MaskedEchoShowsDots) {
    scenario::Scenario s;
    s.script(R"(
        type "secret"
        key Enter
    )");
    scenario::Result r = s.run([] {
        door_test::start_door_runtime(true);
        door_input_mask = 1;
        door_goto_xy(5, 1);
        door_input_upper();
        door_input_mask = 0;
        return strcmp(door_input_buffer, "SECRET") == 0 ? 0 : 1;
    });
    ASSERT_EQ(r.ended, scenario::Ended::Exit) << r.dump();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.screen.row(5), "......") << r.dump();
    EXPECT_EQ(r.screen.find_row("secret"), 0);
}

TEST(LineEditor, LocalFunctionKeyEndsTheLine) {
    scenario::Scenario s;
    s.script(R"(
        type "hi"
        key F1
    )");
    scenario::Result r = s.run([] {
        door_test::start_door_runtime(true);
        door_input_upper();
        return strcmp(door_input_buffer, "HI") == 0 && local_ext_key ? 0 : 1;
    });
    ASSERT_EQ(r.ended, scenario::Ended::Exit) << r.dump();
    EXPECT_EQ(r.status, 0);
}

TEST(LineEditor, InactivityEndsAWaitingLineWithReasonTwo) {
    scenario::Scenario s;
    s.script(R"(
        type "ab"
    )");
    scenario::Result r = s.run([] {
        door_test::start_door_runtime(true);
        door_set_inactivity(1, 3);
        door_input_upper();
        if (strcmp(door_input_buffer, "AB") != 0) return 100;
        return int(exit_reason);
    });
    ASSERT_EQ(r.ended, scenario::Ended::Exit) << r.dump();
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.bells, 3u);
    // Three handler minutes of 1121 ticks, about 185 seconds.
    EXPECT_GT(r.virtual_ms(), 180000u);
    EXPECT_LT(r.virtual_ms(), 190000u);
}

}  // namespace
