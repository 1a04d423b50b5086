// The main menu's sorts on the virtual PC: their feedback on row 22, the
// direction question, and the order the condensed list then shows.
#include <gtest/gtest.h>

#include "tests/scenario/zark_entries.h"
#include "tests/support/fixtures.h"
#include "tests/support/scenario.h"

namespace {

using scenario::Result;
using scenario::Scenario;

std::string entries(std::initializer_list<fixture::Entry> list) {
    std::string bytes;
    for (const fixture::Entry& e : list) bytes += fixture::zark_record(e);
    return bytes;
}

fixture::Entry entry(const char* first, const char* last, const char* date, const char* phone) {
    fixture::Entry e;
    e.first = first;
    e.last = last;
    e.date = date;
    e.data_phone = phone;
    return e;
}

// The condensed list's rows, by name, top to bottom.
std::vector<std::string> names_in_list(const scenario::Screen& s) {
    std::vector<std::string> names;
    for (int row = 1; row <= 23; row++) {
        std::string text = s.row(row);
        if (text.size() < 28 || text[3] != ' ' || text[2] < '0' || text[2] > '9') continue;
        std::string name = text.substr(6, 22);
        name.erase(name.find_last_not_of(' ') + 1);
        names.push_back(name);
    }
    return names;
}

const std::string DOES_AND_ADAMS = entries({
    entry("JOHN", "DOE", "08/22/91", "555-555-3333"),
    entry("JANE", "DOE", "12/01/91", "N/A"),
    entry("ANN", "ADAMS", "01/15/92", "212-555-1111"),
});

// Sorting by name, then quitting: the list shows the sorted order, zark.dat
// keeps its own, the bulletins take the date order.
TEST(SortByName, FeedbackOrderAndNoSave) {
    Scenario s;
    fixture::local_session(s);
    s.file("zark.dat", DOES_AND_ADAMS);
    s.script(R"(
        await "any key"
        key Enter
        await 22 22 "Zark List Command? > "
        key 5
        snap feedback
        wait 900ms
        snap still
        await 22 22 "Zark List Command? > "
        snap back
        key 2
        await "> to continue..."
        snap list
        key Enter
        await 22 22 "Zark List Command? > "
        key Q
        await 22 22 "Quit to BBS? (Y/n) > "
        key Enter
    )");
    Result r = s.run_zark({"ZARK.CFG"});
    ASSERT_EQ(r.ended, scenario::Ended::Exit) << r.dump();
    const scenario::Screen& f = r.snap("feedback");
    EXPECT_TRUE(f.shows(22, 22, " Sorting By Name .....   ")) << f.dump();
    EXPECT_EQ(f.attr_at(22, 23), 0x0C);
    EXPECT_TRUE(f.shows(10, 11, "<1> View All 'Zarks'"));  // the menu stays
    EXPECT_TRUE(r.snap("still").shows(22, 22, " Sorting By Name"));
    EXPECT_FALSE(r.snap("back").shows("Sorting")) << r.snap("back").dump();
    EXPECT_EQ(names_in_list(r.snap("list")),
              (std::vector<std::string>{"ADAMS, ANN", "DOE, JANE", "DOE, JOHN"}))
        << r.snap("list").dump();

    EXPECT_EQ(r.file("zark.dat"), DOES_AND_ADAMS);
    std::string blt = r.file("BLT");
    size_t john = blt.find("DOE, JOHN"), jane = blt.find("DOE, JANE"), ann = blt.find("ADAMS, ANN");
    ASSERT_NE(ann, std::string::npos) << blt;
    EXPECT_LT(john, jane);  // 08/22/91 before 12/01/91
    EXPECT_LT(ann, john);   // 01/15/92: the date text sorts by month first
}

TEST(SortByPhone, FeedbackThenPause) {
    Scenario s;
    fixture::local_session(s);
    s.file("zark.dat", DOES_AND_ADAMS);
    s.script(R"(
        await "any key"
        key Enter
        await 22 22 "Zark List Command? > "
        key 6
        wait 900ms
        snap still
        await 22 22 "Zark List Command? > "
        key 2
        await "> to continue..."
        snap list
        stop
    )");
    Result r = s.run_zark({"ZARK.CFG"});
    ASSERT_EQ(r.ended, scenario::Ended::Stopped) << r.dump();
    EXPECT_TRUE(r.snap("still").shows(22, 22, " Sorting By Data Phone No. ....."))
        << r.snap("still").dump();
    EXPECT_EQ(names_in_list(r.snap("list")),
              (std::vector<std::string>{"ADAMS, ANN", "DOE, JOHN", "DOE, JANE"}))
        << r.snap("list").dump();
}

// Only A or a sorts ascending; every other key, Enter included, descending.
TEST(SortByDate, DirectionQuestion) {
    struct Case {
        const char* key;
        std::vector<std::string> order;
    };
    // Dates 08/22/91, 12/01/91, 01/15/92: ascending text is 01/15, 08/22, 12/01.
    const std::vector<std::string> up{"ADAMS, ANN", "DOE, JOHN", "DOE, JANE"};
    const std::vector<std::string> down{"DOE, JANE", "DOE, JOHN", "ADAMS, ANN"};
    const Case cases[] = {{"a", up}, {"A", up}, {"d", down}, {"Enter", down}, {"x", down}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Scenario s;
        fixture::local_session(s);
        s.file("zark.dat", DOES_AND_ADAMS);
        s.await("any key").key("Enter").await(22, 22, "Zark List Command? > ").key("7");
        // The question's own wording: "<D>scending".
        s.await(22, 22, "<A>scending or <D>scending? > ").snap("question").key(c.key);
        s.wait_ms(10).snap("feedback").await(22, 22, "Zark List Command? > ").key("2");
        s.await("> to continue...").snap("list").stop();
        Result r = s.run_zark({"ZARK.CFG"});
        ASSERT_EQ(r.ended, scenario::Ended::Stopped) << r.dump();
        const scenario::Screen& q = r.snap("question");
        EXPECT_EQ(q.attr_at(22, 22), 0x0F);
        EXPECT_EQ(q.attr_at(22, 23), 0x0C);  // A
        EXPECT_EQ(q.attr_at(22, 24), 0x0F);
        EXPECT_EQ(q.attr_at(22, 38), 0x0C);  // D
        EXPECT_EQ(q.cursor_col, 52);         // the key is not echoed
        EXPECT_TRUE(r.snap("feedback").shows(22, 22, " Sorting By Date......       "))
            << r.snap("feedback").dump();
        EXPECT_EQ(names_in_list(r.snap("list")), c.order) << r.snap("list").dump();
    }
}

}  // namespace
