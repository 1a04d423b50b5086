// The list views on the virtual PC: the full view and its pager, the
// condensed list and its More prompts, the single-entry view, the empty list.
#include <gtest/gtest.h>

#include <cstdio>

#include "app/list_views.h"
#include "tests/scenario/zark_entries.h"
#include "tests/support/door_start.h"
#include "tests/support/fixtures.h"
#include "tests/support/scenario.h"

namespace {

using scenario::Result;
using scenario::Scenario;

const std::string TITLE = "                    T h e   Z a r k   L i s t   D o o r";
const std::string HEADING =
    " NO.  NAME                  DATE      DATA PHONE    HOME PHONE     BBS ID";

// A local session on the given zark.dat, at the main menu's prompt.
void at_main_menu(Scenario& s, const std::string& zark_dat) {
    fixture::local_session(s);
    s.file("zark.dat", zark_dat);
    s.await("any key").key("Enter").await(22, 22, "Zark List Command? > ");
}

TEST(CondensedList, MorePromptOnlyBeforeTheFifteenthRow) {
    for (int count : {14, 15}) {
        SCOPED_TRACE(count);
        Scenario s;
        at_main_menu(s, fixture::numbered_records(count));
        s.key("2");
        if (count == 15) {
            s.await(23, 1, "More: ").snap("prompt").key("Enter");
        }
        s.await("> to continue...").snap("end").key("Enter");
        s.await(22, 22, "Zark List Command? > ").snap("menu").stop();
        Result r = s.run_zark({"ZARK.CFG"});
        ASSERT_EQ(r.ended, scenario::Ended::Stopped) << r.dump();

        if (count == 15) {
            // The first page: the heading and 14 rows, then the prompt.
            const scenario::Screen& p = r.snap("prompt");
            EXPECT_EQ(p.row(4), TITLE) << p.dump();
            EXPECT_EQ(p.row(7), HEADING);
            EXPECT_EQ(p.attr_at(7, 2), 0x0A);
            EXPECT_EQ(p.row(8), std::string(76, '\xC4'));
            EXPECT_EQ(p.row(9),
                      "  1   LAST01, JOHN          08/22/91  555-555-1212 N/A          N/A");
            EXPECT_EQ(p.row(22),
                      " 14   LAST14, JOHN          08/22/91  555-555-1212 N/A          N/A");
            EXPECT_FALSE(p.shows("LAST15"));
            // Each part of a row in its own colour.
            const int cols[6] = {3, 7, 29, 39, 52, 65};
            const uint8_t attrs[6] = {0x06, 0x0D, 0x04, 0x02, 0x03, 0x09};
            for (int i = 0; i < 6; i++) EXPECT_EQ(p.attr_at(9, cols[i]), attrs[i]) << "part " << i;
        }
        const scenario::Screen& e = r.snap("end");
        EXPECT_FALSE(e.shows("More:")) << e.dump();
        EXPECT_EQ(fixture::count_on_screen(e, "LAST14, JOHN"), 1);
        EXPECT_EQ(fixture::count_on_screen(e, "LAST15, JOHN"), count == 15 ? 1 : 0) << e.dump();
        EXPECT_TRUE(e.shows(23, 26, "Press <any key> to continue...")) << e.dump();
        EXPECT_NE(e.attr_at(23, 33) & 0x80, 0);  // "any key" blinks
        // After the key the main menu is drawn again.
        EXPECT_TRUE(r.snap("menu").shows(10, 11, "<1> View All 'Zarks'"));
    }
}

// Stopping at a More prompt leaves the list at once, without its key wait,
// and tells the caller so (the maintenance menu then leaves too).
TEST(CondensedList, StopAtMorePromptReturnsFalse) {
    struct Case {
        const char* answer;
        bool finished;
    };
    const Case cases[] = {{"N\r", false}, {"\r", true}, {"NS\r", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        Scenario s;
        s.file("zark.dat", fixture::numbered_records(40));
        s.await(23, 1, "More: ").type(c.answer);
        // Enter goes on to the next page, which asks again before row 37.
        if (std::string(c.answer) == "\r")
            s.await("LAST36, JOHN").await(23, 1, "More: ").key("Enter");
        if (c.finished) s.await("> to continue...").snap("end").key("Enter");
        Result r = s.run([] {
            door_test::start_door_runtime(true);
            zark_list_load();
            std::printf("%d", view_condensed() ? 1 : 0);
            return 0;
        });
        ASSERT_EQ(r.ended, scenario::Ended::Exit) << r.dump();
        EXPECT_EQ(r.out, c.finished ? "1" : "0");
        EXPECT_LT(r.virtual_ms(), 60000u) << "waited for a key the script never sent";
        if (!c.finished) {
            EXPECT_FALSE(r.screen.shows("to continue")) << r.dump();
            EXPECT_FALSE(r.screen.shows("LAST15"));
        } else if (std::string(c.answer) == "NS\r") {
            // Non-stop: no prompt before row 37, all 40 rows drawn.
            EXPECT_TRUE(r.snap("end").shows("LAST40, JOHN")) << r.snap("end").dump();
            EXPECT_FALSE(r.snap("end").shows("More:"));
        } else {
            EXPECT_TRUE(r.snap("end").shows("LAST40, JOHN")) << r.snap("end").dump();
        }
    }
}

TEST(CondensedList, LongNamePushesTheRestOfItsRow) {
    fixture::Entry e;
    e.first = "ABCDEFGHIJK";
    e.last = "LMNOPQRSTUV";
    e.data_phone = "N/A";
    e.bbs_id = "NODE1";
    Scenario s;
    at_main_menu(s, fixture::zark_record(e));
    s.key("2").await("> to continue...").snap("list").stop();
    Result r = s.run_zark({"ZARK.CFG"});
    const scenario::Screen& l = r.snap("list");
    int row = l.find_row("LMNOPQRSTUV, ABCDEFGHIJK");
    ASSERT_NE(row, 0) << l.dump();
    EXPECT_EQ(l.row(row),
              "  1   LMNOPQRSTUV, ABCDEFGHIJK08/22/91  N/A          N/A          NODE1");
    EXPECT_EQ(l.attr_at(row, 30), 0x0D);  // the name's last character
    EXPECT_EQ(l.attr_at(row, 31), 0x04);  // the date right behind it
}

TEST(FullView, NonStopAtTheFirstPromptDrawsTheRestAndReturns) {
    Scenario s;
    std::string three;
    for (const char* last : {"ALPHA", "BRAVO", "CHARLIE"}) {
        fixture::Entry e;
        e.last = last;
        e.bbs_id = "NODE7";
        three += fixture::zark_record(e);
    }
    at_main_menu(s, three);
    s.key("1").await(22, 1, "More: ").snap("first").type("NS\r");
    // A second prompt would wait for a key the script never sends.
    s.await(22, 22, "Zark List Command? > ").snap("menu").stop();
    Result r = s.run_zark({"ZARK.CFG"});
    ASSERT_EQ(r.ended, scenario::Ended::Stopped) << r.dump();

    const scenario::Screen& f = r.snap("first");
    EXPECT_EQ(f.row(4), TITLE) << f.dump();
    EXPECT_EQ(f.row(5), std::string(20, ' ') + std::string(35, '\xC4'));
    EXPECT_EQ(f.text(8, 3, 18), "Record No.  1 of 3");
    EXPECT_EQ(f.attr_at(8, 3), 0x0A);
    EXPECT_EQ(f.attr_at(8, 15), 0x0F);
    EXPECT_EQ(f.attr_at(8, 16), 0x0A);  // " of "
    EXPECT_TRUE(f.shows(8, 40, "Entry Date: 08/22/91"));
    EXPECT_TRUE(f.shows(10, 3, "User Name:  JOHN ALPHA"));
    EXPECT_TRUE(f.shows(10, 40, "Alias Name: THE ZARK"));
    EXPECT_TRUE(f.shows(11, 3, "Data Phone: 555-555-1212"));
    EXPECT_TRUE(f.shows(11, 40, "Home Phone: N/A"));
    EXPECT_TRUE(f.shows(12, 3, "D/L Number: 12345"));
    EXPECT_TRUE(f.shows(12, 40, "Entered By: JANE CALLER"));
    EXPECT_EQ(f.attr_at(12, 52), 0x0F);
    EXPECT_TRUE(f.shows(14, 3, "Comments"));
    EXPECT_EQ(f.row(15), "  " + std::string(69, '\xC4'));
    EXPECT_EQ(f.row(16), "  UPLOADS JUNK");
    EXPECT_EQ(f.attr_at(16, 3), 0x0E);
    EXPECT_EQ(f.row(17), "  CALLS AT 3 AM");
    EXPECT_EQ(f.row(18), "");
    EXPECT_EQ(f.row(19), "  LAST LINE");
    EXPECT_EQ(f.row(20), "  " + std::string(69, '\xC4'));
    EXPECT_FALSE(f.shows("NODE7")) << "bbs_id is not on the entry screen";

    EXPECT_TRUE(r.snap("menu").shows(10, 11, "<1> View All 'Zarks'")) << r.snap("menu").dump();
}

// The pager's other answers: N stops at once, Enter goes on to the next
// entry with its own prompt, which also follows the last one.
TEST(FullView, StopAndContinue) {
    Scenario s;
    at_main_menu(s, fixture::numbered_records(2));
    s.key("1").await(22, 1, "More: ").key("Enter");
    s.await(8, 3, "Record No.  2 of 2").await(22, 1, "More: ").snap("last").key("Enter");
    s.await(22, 22, "Zark List Command? > ").key("1").await(22, 1, "More: ").type("n\r");
    s.await(22, 22, "Zark List Command? > ").snap("stopped").stop();
    Result r = s.run_zark({"ZARK.CFG"});
    ASSERT_EQ(r.ended, scenario::Ended::Stopped) << r.dump();
    EXPECT_TRUE(r.snap("last").shows(10, 3, "User Name:  JOHN LAST02"));
    EXPECT_TRUE(r.snap("stopped").shows(10, 11, "<1> View All 'Zarks'"));
}

TEST(SingleEntryView, ShowsTheNumberWithoutTotalAndWaitsForAKey) {
    Scenario s;
    at_main_menu(s, fixture::numbered_records(3));
    s.key("3").await(22, 22, "Enter Record Number > ").type("2\r");
    s.await("> to continue...").wait_ms(10000).snap("entry").key("x");
    s.await(22, 22, "Zark List Command? > ").snap("menu").stop();
    Result r = s.run_zark({"ZARK.CFG"});
    ASSERT_EQ(r.ended, scenario::Ended::Stopped) << r.dump();
    const scenario::Screen& e = r.snap("entry");
    EXPECT_EQ(e.row(8), "  Record No.  2                        Entry Date: 08/22/91") << e.dump();
    EXPECT_TRUE(e.shows(10, 3, "User Name:  JOHN LAST02"));
    EXPECT_TRUE(e.shows(22, 26, "Press <any key> to continue..."));
    EXPECT_EQ(e.attr_at(22, 26), 0x0B);
    EXPECT_EQ(e.attr_at(22, 33), 0x8C);
    EXPECT_TRUE(r.snap("menu").shows(10, 11, "<1> View All 'Zarks'"));
}

TEST(EmptyList, FullViewMessageAndCondensedHeadingOnly) {
    Scenario s;
    at_main_menu(s, "");
    s.key("1").await("Empty List.").snap("empty").wait_ms(1100).snap("still");
    s.wait_ms(200).snap("back");
    s.key("2").await("> to continue...").snap("condensed").stop();
    Result r = s.run_zark({"ZARK.CFG"});
    ASSERT_EQ(r.ended, scenario::Ended::Stopped) << r.dump();
    const scenario::Screen& e = r.snap("empty");
    EXPECT_EQ(e.row(4), TITLE) << e.dump();
    EXPECT_EQ(e.row(7), "Empty List.");
    EXPECT_TRUE(r.snap("still").shows("Empty List."));
    EXPECT_TRUE(r.snap("back").shows(22, 22, "Zark List Command? > ")) << r.snap("back").dump();

    const scenario::Screen& c = r.snap("condensed");
    EXPECT_EQ(c.row(7), HEADING) << c.dump();
    EXPECT_EQ(c.row(8), std::string(76, '\xC4'));
    EXPECT_EQ(c.row(9), "");
    EXPECT_TRUE(c.shows(23, 26, "Press <any key> to continue..."));
}

// A record read from disk may fill a field to its width with no NUL: the
// views show that field alone, never the field behind it.
TEST(ListViews, FieldWithoutItsNulShowsAlone) {
    fixture::Entry e;
    e.first = "ABCDEFGHIJKL";  // 12: the whole width
    e.last = "MNOPQRSTUVWX";
    e.date = "12/31/99";
    Scenario s;
    at_main_menu(s, fixture::zark_record(e));
    s.key("3").await(22, 22, "Enter Record Number > ").type("1\r");
    s.await("> to continue...").snap("entry").key("x");
    s.await(22, 22, "Zark List Command? > ").key("2").await("> to continue...").snap("list").stop();
    Result r = s.run_zark({"ZARK.CFG"});
    ASSERT_EQ(r.ended, scenario::Ended::Stopped) << r.dump();
    EXPECT_EQ(r.snap("entry").row(10),
              "  User Name:  ABCDEFGHIJKL MNOPQRSTUVWXAlias Name: THE ZARK")
        << r.snap("entry").dump();
    EXPECT_TRUE(r.snap("list").shows("MNOPQRSTUVWX, ABCDEFGHIJKL12/31/99"))
        << r.snap("list").dump();
}

}  // namespace

namespace {

// The session ending while the condensed list waits for its key: the list
// gives up its wait, the menu finds the flag at the top of its loop, and the
// door ends with status 0 and one farewell.
TEST(CondensedList, SessionEndingDuringTheKeyWait) {
    Scenario s;
    at_main_menu(s, fixture::numbered_records(3));
    s.key("2").await("> to continue...").brk();
    Result r = s.run_zark({"ZARK.CFG"});
    ASSERT_EQ(r.ended, scenario::Ended::Exit) << r.dump();
    EXPECT_EQ(r.status, 0) << r.dump();
    EXPECT_FALSE(r.screen.shows("Zark List Command?")) << r.dump();
}

}  // namespace
