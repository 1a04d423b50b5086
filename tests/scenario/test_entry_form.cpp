// The entry form's field input: the limits, the warning and how it is
// wiped on each screen, and the form on a screen without cursor control.
#include <gtest/gtest.h>

#include <cstdio>

#include "app/entry_form.h"
#include "door/console/input.h"
#include "tests/scenario/maintenance_fixture.h"
#include "tests/support/door_start.h"

namespace {

using scenario::Result;
using scenario::Scenario;

// BBS ID takes 8 and warns at 9, again at 10; a comment line takes 70 and
// warns at 71, the warning over the rejected text.
TEST(EntryForm, LimitsOfBbsIdAndCommentLineOnTheAddScreen) {
    Scenario s;
    maint::to_maintenance(s, "");
    s.key("1").await(7, 29, "Add A New Zark User");
    for (int i = 0; i < 6; ++i) s.key("Enter");
    s.type("123456789\r").snap("bbs warned").wait_ms(3500).snap("bbs cleared");
    s.type("1234567890\r").wait_ms(3500).type("12345678\r");
    s.type(std::string(71, 'x') + "\r").snap("comment warned").wait_ms(3500).snap("comment wiped");
    s.type(std::string(70, 'y') + "\r");
    for (int i = 0; i < 3; ++i) s.key("Enter");
    s.await(23, 1, "Save Record? (Y/n) >  ")
        .key("Enter")
        .await(22, 22, "Add/Edit Command? > ")
        .stop();
    Result r = s.run_zark({"ZARK.CFG"});
    ASSERT_EQ(r.ended, scenario::Ended::Stopped) << r.dump();

    const scenario::Screen& b = r.snap("bbs warned");
    EXPECT_EQ(b.row(16), "Enter BBS ID:         [123456789  DO NOT EXCEED RED BRACKETS !!!")
        << b.dump();
    EXPECT_EQ(b.attr_at(16, 35), 0x0C);
    EXPECT_EQ(r.snap("bbs cleared").row(16), "Enter BBS ID:         [        ]");

    const scenario::Screen& c = r.snap("comment warned");
    EXPECT_EQ(c.row(18), "Comment1[DO NOT EXCEED RED BRACKETS !!!") << c.dump();
    EXPECT_EQ(c.attr_at(18, 10), 0x0C);
    EXPECT_EQ(c.row(19), "Comment2[" + std::string(70, ' ') + "]");
    const scenario::Screen& w = r.snap("comment wiped");
    EXPECT_EQ(w.row(18), "Comment1[" + std::string(70, ' ') + "]") << w.dump();
    EXPECT_EQ(w.attr_at(18, 80), 0x0C);
    EXPECT_EQ(r.bells, 3u);

    ZarkEntry e;
    std::string data = r.file("zark.dat");
    ASSERT_EQ(data.size(), sizeof e);
    std::memcpy(&e, data.data(), sizeof e);
    EXPECT_STREQ(e.bbs_id, "12345678");
    EXPECT_EQ(std::string(e.comments[0]), std::string(70, 'Y'));
}

// On the edit screen the first comment line keeps its warning until the
// new typing covers it; the second is wiped.
TEST(EntryForm, CommentWarningWipedOrKeptOnTheEditScreen) {
    Scenario s;
    maint::to_maintenance(s, maint::record(maint::Fields{}));
    s.key("2").await(23, 1, "Enter Record to Edit (Q to Quit): >  ").type("1\r");
    s.await(23, 1, "Enter Line to Edit (Q to Quit) >  ").key("1");
    s.type(std::string(71, 'x') + "\r").wait_ms(3500).snap("first");
    s.type("ok\r").await(23, 1, "Enter Line to Edit (Q to Quit) >  ").key("2");
    s.type(std::string(71, 'x') + "\r").wait_ms(3500).snap("second").stop();
    Result r = s.run_zark({"ZARK.CFG"});
    ASSERT_EQ(r.ended, scenario::Ended::Stopped) << r.dump();
    const std::string warning = "DO NOT EXCEED RED BRACKETS !!! ";
    EXPECT_EQ(r.snap("first").row(18), "<1> Cmt1[" + warning + std::string(70 - 31, ' ') + "]")
        << r.snap("first").dump();
    EXPECT_EQ(r.snap("second").row(19), "<2> Cmt2[" + std::string(70, ' ') + "]")
        << r.snap("second").dump();
    // The accepted short text replaced the warning entirely.
    EXPECT_EQ(r.snap("second").row(18), "<1> Cmt1[OK" + std::string(68, ' ') + "]");
}

// Without cursor control the brackets, the typed text and the warning
// follow one another; a wiped warning is backspaced away before the "]".
TEST(EntryForm, WithoutAnsiScreenControlTheInputAndLimitStillWork) {
    struct Case {
        const char* what;
        EntryFormIndex field;
        FormScreen screen;
        std::string too_long;
        bool wiped;
    };
    const Case cases[] = {
        {"first name on the add screen", FORM_FIRST_NAME, FORM_ADD_SCREEN, "abcdefghijkl", false},
        {"alias on the add screen", FORM_ALIAS, FORM_ADD_SCREEN, std::string(24, 'a'), true},
        {"home phone on the add screen", FORM_HOME_PHONE, FORM_ADD_SCREEN, "1234567890123", true},
        {"home phone on the edit screen", FORM_HOME_PHONE, FORM_EDIT_SCREEN, "1234567890123",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        static const Case* current;
        current = &c;
        Scenario s;
        s.type(c.too_long + "\r").wait_ms(3600).type("abc\r");
        Result r = s.run([] {
            door_test::start_door_runtime(true);
            door_session.ansi_screen = 0;
            const EntryFormField& field = entry_form[current->field];
            form_draw_brackets(field);
            bool ok = form_input_field(field, current->screen);
            std::printf("%d[%s]", ok, door_input_buffer);
            return 0;
        });
        ASSERT_EQ(r.ended, scenario::Ended::Exit) << r.dump();
        EXPECT_EQ(r.out, "1[ABC]");
        std::string line = c.wiped ? "[]" + c.too_long + "]abc"
                                   : "[]" + c.too_long + "DO NOT EXCEED RED BRACKETS !!! ]abc";
        EXPECT_NE(r.screen.find_row(line), 0) << line << "\n" << r.screen.dump();
        EXPECT_EQ(r.bells, 1u);
    }
}

}  // namespace
