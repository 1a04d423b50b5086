// The maintenance menu and adding, editing and deleting entries, as whole
// local sessions: the screens, and zark.dat byte for byte.
#include <gtest/gtest.h>

#include "tests/scenario/maintenance_fixture.h"

namespace {

using maint::Fields;
using scenario::Result;
using scenario::Scenario;

// As wide as the titles they underline: "T h e   Z a r k   L i s t   D o o r" takes 35 columns,
// while "Add/Edit Zark Users" and "Add A New Zark User" both take 19. The edit screen's title is
// 20 wide and so builds its own rule.
const std::string RULE_35(35, '\xC4');
const std::string RULE_19(19, '\xC4');

// The entry the add screen makes when every field is left empty.
ZarkEntry empty_add(const std::string& by = "JANE CALLER") {
    // What is not set below, such as comments 1 to 3, keeps the defaults of maint::Fields, so a
    // change to those defaults also changes the record expected here.
    Fields f;
    f.first = f.last = "";
    // The names and the comment stay empty, but these five fields are stored as N/A when nothing
    // is typed.
    f.alias = f.data_phone = f.home_phone = f.dl_number = f.bbs_id = "N/A";
    f.comments[0] = "";
    f.by = by;
    // The result is compared with zark.dat byte for byte, so this has to equal the date the door
    // stores for an added entry.
    f.date = "08/22/91";
    return maint::entry(f);
}

// The add form takes eleven answers, seven fields and four comment lines, and then asks the save
// question. So 11 presses stop at that question, 12 also accept it, and 9 finish the form once
// both names have been typed.
void enter_times(Scenario& s, int n) {
    for (int i = 0; i < n; ++i) s.key("Enter");
}

// The calls on Scenario line up keys, waits and snapshots; run_zark then plays them, and the
// snapshots are looked up by name in the Result. An expectation can therefore only look at a
// moment that was given a snap in the script.
TEST(MaintenanceMenu, ScreenKeysNotEchoedAndQuitToMainMenu) {
    Scenario s;
    maint::to_maintenance(s, "");
    s.snap("menu");
    // Keys without a command redraw the menu and say nothing.
    s.key("5").key("9").key("Enter").key("Esc").key("x").wait_ms(100).snap("others");
    s.key("Q").await(22, 22, "Zark List Command? > ").snap("main").stop();
    Result r = s.run_zark({"ZARK.CFG"});
    // Has to come before the snapshots are read: a session that ended in another way may not have
    // reached them, and the dump tells more than the failures that would follow.
    ASSERT_EQ(r.ended, scenario::Ended::Stopped) << r.dump();

    const scenario::Screen& m = r.snap("menu");
    EXPECT_EQ(m.row(4), "                    T h e   Z a r k   L i s t   D o o r") << m.dump();
    EXPECT_EQ(m.attr_at(4, 21), 0x0C);
    EXPECT_EQ(m.row(5), std::string(20, ' ') + RULE_35);
    EXPECT_EQ(m.row(7), std::string(28, ' ') + "Add/Edit Zark Users");
    EXPECT_EQ(m.attr_at(7, 29), 0x09);
    EXPECT_EQ(m.row(8), std::string(28, ' ') + RULE_19);
    EXPECT_EQ(m.attr_at(8, 29), 0x0F);
    const char* items[] = {"<1> Add New Record", "<2> Edit Record", "<3> Delete Record",
                           "<4> List Users", "<Q> Quit to Main Menu"};
    for (int i = 0; i < 5; ++i) {
        // The items stand on every second row, 10, 12, 14, 16 and 18, which is why the odd rows
        // between them are in the list of empty rows further down.
        int row = 10 + 2 * i;
        EXPECT_EQ(m.row(row), std::string(28, ' ') + items[i]) << row << "\n" << m.dump();
        EXPECT_EQ(m.attr_at(row, 29), 0x0C);
        EXPECT_EQ(m.attr_at(row, 32), 0x0C);  // the blank behind ">"
        EXPECT_EQ(m.attr_at(row, 33), 0x0A);
    }
    EXPECT_EQ(m.row(22), maint::MENU_PROMPT_ROW);
    EXPECT_EQ(m.attr_at(22, 3), 0x0A);
    EXPECT_EQ(m.attr_at(22, 5), 0x0F);
    EXPECT_EQ(m.attr_at(22, 22), 0x0A);
    EXPECT_EQ(m.cursor_row, 22);
    // The prompt "Add/Edit Command? > " is 20 characters long and starts at column 22, so typing
    // begins at 22 + 20 = 42. Messages that follow the prompt start in this column too.
    EXPECT_EQ(m.cursor_col, 42);
    // The rows of the menu that carry no text. row() gives a line without its trailing blanks, so
    // an unused row compares equal to an empty string.
    for (int row : {1, 2, 3, 6, 9, 11, 13, 15, 17, 19, 20, 21, 23})
        EXPECT_EQ(m.row(row), "") << row << "\n" << m.dump();

    const scenario::Screen& o = r.snap("others");
    EXPECT_EQ(o.row(22), maint::MENU_PROMPT_ROW) << o.dump();
    EXPECT_EQ(o.cursor_col, 42);
    EXPECT_TRUE(o.shows(18, 29, "<Q> Quit to Main Menu"));
    EXPECT_TRUE(r.snap("main").shows(10, 11, "<1> View All 'Zarks'")) << r.snap("main").dump();
}

// 100 entries: every add key gives the message for 1500 ms and never the
// form; one entry fewer, the add goes through and becomes number 100.
TEST(MaintenanceMenu, HundredEntriesRefuseTheAddForm) {
    std::string full = maint::joined(maint::numbered(100));
    Scenario s;
    maint::to_maintenance(s, full);
    // The digit and both cases of the letter are the same command, so all three have to be refused
    // alike.
    for (const char* k : {"1", "A", "a"}) {
        // The snapshots bracket the 1500 ms: at about 1400 the message must still be there, at
        // about 1600 it must be gone. The last wait also lets the menu prompt come back before the
        // next key is sent.
        s.key(k).snap(std::string("shown ") + k).wait_ms(1400).snap(std::string("late ") + k);
        s.wait_ms(200).snap(std::string("gone ") + k);
    }
    s.stop();
    Result r = s.run_zark({"ZARK.CFG"});
    ASSERT_EQ(r.ended, scenario::Ended::Stopped) << r.dump();
    for (const char* k : {"1", "A", "a"}) {
        SCOPED_TRACE(k);
        const scenario::Screen& shown = r.snap(std::string("shown ") + k);
        // Two blanks stand before the text: the prompt's own last one in column 41, which
        // MENU_PROMPT_ROW lacks, and the message's first one in column 42. That puts the first
        // letter in column 43, where the colour is checked.
        EXPECT_EQ(shown.row(22),
                  std::string(maint::MENU_PROMPT_ROW) + "  You've reached 100 Zarks.")
            << shown.dump();
        EXPECT_EQ(shown.attr_at(22, 43), 0x0C);
        EXPECT_TRUE(r.snap(std::string("late ") + k).shows(22, 42, " You've reached 100 Zarks.  "));
        EXPECT_EQ(r.snap(std::string("gone ") + k).row(22), maint::MENU_PROMPT_ROW);
        for (const char* name : {"shown ", "late ", "gone "})
            EXPECT_FALSE(r.snap(name + std::string(k)).shows("Add A New Zark User"));
    }
    EXPECT_EQ(r.file("zark.dat"), full);

    std::vector<std::string> ninety_nine = maint::numbered(99);
    Scenario s99;
    maint::to_maintenance(s99, maint::joined(ninety_nine));
    s99.key("a").await(7, 29, "Add A New Zark User");
    // Eleven for the form and a twelfth that accepts the save question with its default, yes.
    enter_times(s99, 12);
    // The same session tries to add again, which shows that the limit counts the entry just added
    // and not just those read at the start: 99 + 1 = 100 is refused.
    s99.await(22, 22, "Add/Edit Command? > ").key("1").snap("hundred").stop();
    Result r99 = s99.run_zark({"ZARK.CFG"});
    ASSERT_EQ(r99.ended, scenario::Ended::Stopped) << r99.dump();
    EXPECT_EQ(r99.file("zark.dat"), maint::joined(ninety_nine) + maint::bytes(empty_add()));
    EXPECT_TRUE(r99.snap("hundred").shows(22, 42, " You've reached 100 Zarks.  "))
        << r99.snap("hundred").dump();
}

// Walks through the whole form with Enter alone. Three moments are kept: the form before any
// input, the filled form at the save question, and the menu after saving. The file must then hold
// the old record unchanged with the new one behind it.
TEST(AddEntry, EnterOnEveryFieldSavesEmptyNamesAndNotAvailable) {
    std::string old = maint::record(Fields{});
    Scenario s;
    maint::to_maintenance(s, old);
    s.key("1").await(7, 29, "Add A New Zark User").snap("form");
    enter_times(s, 11);
    s.await(23, 1, "Save Record? (Y/n) >  ").snap("typed").key("Enter");
    s.await(22, 22, "Add/Edit Command? > ").snap("menu").stop();
    Result r = s.run_zark({"ZARK.CFG"});
    ASSERT_EQ(r.ended, scenario::Ended::Stopped) << r.dump();

    // Drawn before the first field: the labels, the first name's brackets
    // and the comment lines' brackets; the cursor in the first name.
    const scenario::Screen& f = r.snap("form");
    EXPECT_EQ(f.row(4), "                    T h e   Z a r k   L i s t   D o o r") << f.dump();
    EXPECT_EQ(f.attr_at(4, 21), 0x0A);
    EXPECT_EQ(f.row(5), std::string(20, ' ') + RULE_35);
    EXPECT_EQ(f.row(7), std::string(28, ' ') + "Add A New Zark User");
    EXPECT_EQ(f.attr_at(7, 29), 0x0C);
    EXPECT_EQ(f.row(8), std::string(28, ' ') + RULE_19);
    EXPECT_EQ(f.row(10), "Enter FIRST name:     [           ]");
    EXPECT_EQ(f.row(11), "Enter LAST name:");
    // The label and its padding take 22 columns, the opening bracket is in column 23, and input
    // starts in column 24. The other six fields line up on the same columns.
    EXPECT_EQ(f.cursor_row, 10);
    EXPECT_EQ(f.cursor_col, 24);

    const scenario::Screen& t = r.snap("typed");
    // The fields still look empty here although five of them are saved as N/A: the replacement
    // goes into the record and is not drawn on the form. The bracket pairs show how much room a
    // field has, 11 characters for a name.
    const std::string rows[] = {
        "Enter FIRST name:     [           ]",
        "Enter LAST name:      [           ]",
        "Enter Known Alias:    [                       ]",
        "Enter Data Phone:     [            ]",
        "Enter Home Phone:     [            ]",
        "Enter D/L  Number:    [                 ]",
        "Enter BBS ID:         [        ]",
    };
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(t.row(10 + i), rows[i]) << t.dump();
        EXPECT_EQ(t.attr_at(10 + i, 1), 0x0A);
        EXPECT_EQ(t.attr_at(10 + i, 23), 0x0C);
    }
    EXPECT_EQ(t.row(17), "");
    for (int i = 0; i < 4; ++i) {
        // This line fills the row exactly: "Comment1[" takes 9 columns, the text 70, from column
        // 10 to 79, and the closing bracket stands in column 80.
        EXPECT_EQ(t.row(18 + i),
                  "Comment" + std::to_string(i + 1) + "[" + std::string(70, ' ') + "]");
        EXPECT_EQ(t.attr_at(18 + i, 1), 0x0A);
        EXPECT_EQ(t.attr_at(18 + i, 9), 0x0C);
        EXPECT_EQ(t.attr_at(18 + i, 80), 0x0C);
    }
    EXPECT_EQ(t.attr_at(23, 1), 0x0E);

    EXPECT_EQ(r.file("zark.dat"), old + maint::bytes(empty_add()));
    EXPECT_EQ(r.snap("menu").row(22), maint::MENU_PROMPT_ROW);
}

// Twelve characters are refused with the bell and the warning for 3.5 s;
// eleven typed in lower case are taken upper-cased.
TEST(AddEntry, FirstNameOfTwelveRefusedThenElevenAccepted) {
    Scenario s;
    maint::to_maintenance(s, "");
    s.key("1").await(7, 29, "Add A New Zark User");
    // The text goes in as a whole and is refused after Enter. The snapshots at about 3400 and 3600
    // ms lie on either side of the 3.5 seconds; the second attempt is typed after that, when the
    // field has been cleared.
    s.type("abcdefghijkl\r")
        .snap("warned")
        .wait_ms(3400)
        .snap("still")
        .wait_ms(200)
        .snap("cleared");
    s.type("abcdefghijk\r").type("Smith\r").snap("next");
    // Two of the eleven answers are given by now, the first and the last name, so nine are left
    // before the save question.
    enter_times(s, 9);
    s.await(23, 1, "Save Record? (Y/n) >  ")
        .type("y\r")
        .await(22, 22, "Add/Edit Command? > ")
        .stop();
    Result r = s.run_zark({"ZARK.CFG"});
    ASSERT_EQ(r.ended, scenario::Ended::Stopped) << r.dump();

    const scenario::Screen& w = r.snap("warned");
    // Echoed as typed; the text is upper-cased when it is taken.
    EXPECT_EQ(w.row(10), "Enter FIRST name:     [abcdefghijkl  DO NOT EXCEED RED BRACKETS !!!")
        << w.dump();
    EXPECT_EQ(w.attr_at(10, 38), 0x0C);
    EXPECT_EQ(w.attr_at(10, 24), 0x0F);
    EXPECT_GE(r.bells, 1u);
    EXPECT_TRUE(r.snap("still").shows(10, 38, "DO NOT EXCEED RED BRACKETS !!! "));
    const scenario::Screen& c = r.snap("cleared");
    EXPECT_EQ(c.row(10), "Enter FIRST name:     [           ]") << c.dump();
    // The closing bracket must be drawn again in its own colour, because the twelfth character had
    // overwritten it. Eleven characters fill columns 24 to 34, right up to it.
    EXPECT_EQ(c.attr_at(10, 35), 0x0C);
    EXPECT_EQ(c.cursor_col, 24);
    EXPECT_EQ(r.snap("next").row(11), "Enter LAST name:      [Smith      ]")
        << r.snap("next").dump();

    ZarkEntry want = empty_add();
    // The lengths include the terminating zero: 11 letters + 1 = 12, and 5 + 1 = 6 for the last
    // name. The bytes behind it stay as empty_add() left them, and they count in the comparison of
    // the file.
    std::memcpy(want.first_name, "ABCDEFGHIJK", 12);
    std::memcpy(want.last_name, "SMITH", 6);
    EXPECT_EQ(r.file("zark.dat"), maint::bytes(want));
}

// The save question, then the duplicate question once for every entry of
// the same first and last name; any no abandons the entry.
TEST(AddEntry, SaveAndDuplicateAnswers) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> existing;  // first, last
        // Typed with Enter behind it, so an empty string stands for Enter alone.
        std::string save;
        // One answer for each duplicate question expected, in order; empty when the question must
        // not come up.
        std::vector<std::string> duplicate_answers;
        bool saved;
    };
    // Two entries match and JANE SMITH between them does not, so an added JOHN SMITH must bring up
    // two questions, not three and not one.
    const std::vector<std::pair<std::string, std::string>> smith = {{"JOHN", "SMITH"}};
    const std::vector<std::pair<std::string, std::string>> two = {
        {"JOHN", "SMITH"}, {"JANE", "SMITH"}, {"JOHN", "SMITH"}};
    // The two questions treat unclear answers in opposite ways. For saving, an empty answer or a
    // yes goes on, and "X" or " Y" abandons. For a duplicate, an empty answer or a no abandons,
    // and "X" adds. The capital letter in (Y/n) and (y/N) marks what Enter alone means.
    const Case cases[] = {
        {"empty save answer saves", {}, "", {}, true},
        {"YES saves", {}, "YES", {}, true},
        {"N abandons", {}, "N", {}, false},
        {"NO abandons", {}, "no", {}, false},
        {"X abandons", {}, "X", {}, false},
        {"a leading blank abandons", {}, " Y", {}, false},
        {"same first name, other last name: no question", {{"JOHN", "JONES"}}, "", {}, true},
        {"duplicate, empty answer abandons", smith, "", {""}, false},
        {"duplicate, N abandons", smith, "Y", {"n"}, false},
        {"duplicate, Y adds", smith, "", {"Y"}, true},
        {"duplicate, YES adds", smith, "", {"yes"}, true},
        {"duplicate, X adds", smith, "", {"X"}, true},
        {"two duplicates, Y then N abandons", two, "", {"Y", "N"}, false},
        {"two duplicates, Y and Y adds", two, "", {"Y", "Y"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string old;
        for (const auto& name : c.existing) {
            Fields f;
            f.first = name.first;
            f.last = name.second;
            old += maint::record(f);
        }
        Scenario s;
        maint::to_maintenance(s, old);
        // Typed in lower case while the stored names are in upper case: the question can come up
        // only if the names are compared after they have been upper-cased.
        s.key("1").await(7, 29, "Add A New Zark User").type("john\r").type("smith\r");
        enter_times(s, 9);
        s.await(23, 1, "Save Record? (Y/n) >  ").type(c.save + "\r");
        for (const std::string& answer : c.duplicate_answers) {
            s.await(23, 1, "Name Duplicates an Existing Record... Add Record? (y/N) > ")
                .snap("duplicate");
            s.type(answer + "\r");
        }
        // This also checks the number of questions: with one more than the case lists, the door
        // would still be waiting for an answer and the menu prompt would not appear.
        s.await(22, 22, "Add/Edit Command? > ").stop();
        Result r = s.run_zark({"ZARK.CFG"});
        ASSERT_EQ(r.ended, scenario::Ended::Stopped) << r.dump();
        if (!c.duplicate_answers.empty()) {
            EXPECT_EQ(r.snap("duplicate").attr_at(23, 1), 0x0C);
        }
        ZarkEntry added = empty_add();
        std::memcpy(added.first_name, "JOHN", 5);
        std::memcpy(added.last_name, "SMITH", 6);
        // An abandoned entry must leave the file as it was; a saved one is put behind the existing
        // entries, even when it duplicates one of them.
        EXPECT_EQ(r.file("zark.dat"), c.saved ? old + maint::bytes(added) : old);
    }
}

// A session ending during any wait of the maintenance screens stores and
// saves nothing, and the door ends with status 1 right after the read.
TEST(Maintenance, SessionEndingDuringAWaitEndsTheDoorAndSavesNothing) {
    struct Case {
        const char* wait;
        std::string keys;  // typed after the menu's prompt, then the break
        std::string await_text;
    };
    // The keys lead from the menu to the wait being tested. "1john\rsmith\r" and nine more Enters
    // reach the save question; one Enter more accepts it, and as JOHN DOE is already in the file,
    // the duplicate question follows. In the edit cases, "21\r" is the command 2 followed by entry
    // number 1.
    const Case cases[] = {
        {"menu command", "", "Add/Edit Command? > "},
        {"add: a field", "1john\r", "Enter LAST name:"},
        {"add: save question", "1john\rsmith\r\r\r\r\r\r\r\r\r\r", "Save Record? (Y/n) >  "},
        {"add: duplicate question", "1john\rdoe\r\r\r\r\r\r\r\r\r\r\r", "Name Duplicates"},
        {"edit: entry number", "2", "Enter Record to Edit (Q to Quit): >  "},
        {"edit: command key", "21\r", "Enter Line to Edit (Q to Quit) >  "},
        {"edit: a field", "21\rFnew", "Enter Line to Edit (Q to Quit) >  "},
        {"edit: save question", "21\rFnew\rQ", "Save Record? (Y/n) >  "},
        {"delete: entry number", "3", "Enter Record # To Delete > "},
    };
    // Has to carry the name typed in the duplicate case, or the door would save the entry without
    // asking and there would be no such wait to break.
    Fields doe;
    doe.first = "JOHN";
    doe.last = "DOE";
    std::string old = maint::record(doe);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wait);
        Scenario s;
        maint::to_maintenance(s, old);
        // The awaited text does not prove by itself that the wait has been reached: in "edit: a
        // field" the line prompt is already on the screen before F is pressed. The extra 100 ms
        // give the door time to take the remaining keys before the break.
        s.type(c.keys).await(c.await_text).wait_ms(100).brk();
        Result r = s.run_zark({"ZARK.CFG"});
        ASSERT_EQ(r.ended, scenario::Ended::Exit) << r.dump();
        EXPECT_EQ(r.status, 1);
        // In the case "edit: save question" the first name has already been changed in memory, and
        // even that must not reach the file.
        EXPECT_EQ(r.file("zark.dat"), old);
    }
}

// Who may open an entry on the edit screen and delete it: "SYSOP " and the
// configured sysop name ("JOHN SYSOP") any, everybody else only the entries
// he entered, all compared exactly.
TEST(Maintenance, OwnershipForEditAndDelete) {
    struct Case {
        std::string caller, owner;
        bool allowed;
    };
    // Besides the plain cases, these pairs differ by a trailing blank or by upper and lower case
    // alone. "SYSOP " with its blank may open anything and "SYSOP" may not; for "JOHN SYSOP" it is
    // the other way round, the added blank takes the right away.
    const Case cases[] = {
        {"JANE CALLER", "JANE CALLER", true},   {"SYSOP ", "OTHER GUY", true},
        {"JANE CALLER", "OTHER GUY", false},    {"JANE CALLER", "jane caller", false},
        {"JANE CALLER", "JANE CALLER ", false}, {"SYSOP", "OTHER GUY", false},
        {"JOHN SYSOP", "OTHER GUY", true},      {"JOHN SYSOP ", "OTHER GUY", false},
        {"john sysop", "OTHER GUY", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("caller [" + c.caller + "] owner [" + c.owner + "]");
        Fields mine;
        mine.by = c.owner;
        mine.first = "OWNED";
        // The entry in question is number 2, behind one with the default fields, so that taking
        // the wrong entry would show up on the screen and in the file.
        std::string data = maint::record(Fields{}) + maint::record(mine);

        Scenario edit;
        maint::to_maintenance(edit, data, c.caller);
        edit.key("2").await(23, 1, "Enter Record to Edit (Q to Quit): >  ").type("2\r");
        // The waits add up: 100 + 1800 = 1900 ms, when the refusal must still be shown, and 200
        // more make 2100 ms, when it must be gone. This message stays longer than the one for a
        // missing record.
        edit.wait_ms(100)
            .snap("answer")
            .wait_ms(1800)
            .snap("late")
            .wait_ms(200)
            .snap("after")
            .stop();
        Result re = edit.run_zark({"ZARK.CFG"});
        ASSERT_EQ(re.ended, scenario::Ended::Stopped) << re.dump();
        const scenario::Screen& a = re.snap("answer");
        if (c.allowed) {
            EXPECT_TRUE(a.shows(10, 24, "OWNED")) << a.dump();
            EXPECT_TRUE(a.shows(23, 1, "Enter Line to Edit (Q to Quit) >  "));
        } else {
            // The prompt is 37 characters long, so the answer "2" was typed in column 38. The
            // refusal starts in that same column and covers it, which is why no 2 is expected in
            // the row.
            EXPECT_EQ(a.row(23), "Enter Record to Edit (Q to Quit): >  Edit only YOUR records !!")
                << a.dump();
            EXPECT_EQ(a.attr_at(23, 38), 0x0C);
            EXPECT_FALSE(a.shows("OWNED"));
            EXPECT_TRUE(re.snap("late").shows(23, 38, "Edit only YOUR records !! "));
            EXPECT_EQ(re.snap("after").row(23), "Enter Record to Edit (Q to Quit): >")
                << re.snap("after").dump();
        }

        // Deleting gets a session of its own that starts from the same data, so that nothing done
        // on the edit screen can influence it.
        Scenario del;
        maint::to_maintenance(del, data, c.caller);
        del.key("3").await(22, 22, "Enter Record # To Delete > ").type("2\r");
        del.wait_ms(100).snap("answer").wait_ms(2100).snap("after").stop();
        Result rd = del.run_zark({"ZARK.CFG"});
        ASSERT_EQ(rd.ended, scenario::Ended::Stopped) << rd.dump();
        const scenario::Screen& d = rd.snap("answer");
        if (c.allowed) {
            EXPECT_EQ(rd.file("zark.dat"), maint::record(Fields{}));
        } else {
            // 55 columns are 27 for the prompt and 28 for the message with its trailing blank. The
            // message starts at 22 + 27 = 49, over the typed number.
            EXPECT_EQ(d.text(22, 22, 55), "Enter Record # To Delete > Delete only YOUR records !! ")
                << d.dump();
            EXPECT_EQ(d.attr_at(22, 49), 0x0C);
            EXPECT_EQ(rd.file("zark.dat"), data);
            // A refused delete goes back to the maintenance menu, whereas a refused edit asks for
            // another entry number.
            EXPECT_EQ(rd.snap("after").row(22), maint::MENU_PROMPT_ROW) << rd.snap("after").dump();
        }
    }
}

// Sends answers that select no entry, then two that do, all to the same prompt in one session.
// After a missing number the screen asks again, so the loop needs no new menu command. Every save
// question is answered with no, and the file must come out unchanged.
TEST(EditEntry, RecordNumberAnswers) {
    std::vector<std::string> three = maint::numbered(3);
    Scenario s;
    maint::to_maintenance(s, maint::joined(three));
    s.key("2").await(23, 1, "Enter Record to Edit (Q to Quit): >  ").snap("screen");
    // With three entries, 4 is the first number past the end. "QUIT" is looked up as a record
    // number like the rest; it is the single letter q, used further down, that leaves the screen.
    const char* missing[] = {"0", "", "-1", "4", "QUIT", "+"};
    for (const char* answer : missing) {
        s.type(std::string(answer) + "\r").snap(std::string("missing ") + answer);
        // The message has to be gone before the next answer is typed: 1400 ms is still within its
        // time, and 1600 ms is past it.
        s.wait_ms(1400).snap(std::string("late ") + answer).wait_ms(200);
    }
    // A blank before the number, and letters behind it, still select entry 3.
    for (const char* answer : {" 3", "3x"}) {
        s.await(23, 1, "Enter Record to Edit (Q to Quit): >  ").type(std::string(answer) + "\r");
        s.await(23, 1, "Enter Line to Edit (Q to Quit) >  ").snap(std::string("opened ") + answer);
        s.key("q").await(23, 1, "Save Record? (Y/n) >  ").type("n\r");
    }
    s.await(23, 1, "Enter Record to Edit (Q to Quit): >  ").type("q\r");
    s.await(22, 22, "Add/Edit Command? > ").snap("menu").stop();
    Result r = s.run_zark({"ZARK.CFG"});
    ASSERT_EQ(r.ended, scenario::Ended::Stopped) << r.dump();

    // Taken before an entry has been chosen: the seven fields show just their labels, while the
    // comment lines already have their brackets.
    const scenario::Screen& e = r.snap("screen");
    EXPECT_EQ(e.row(4), "                    T h e   Z a r k   L i s t   D o o r") << e.dump();
    EXPECT_EQ(e.attr_at(4, 21), 0x0C);
    EXPECT_EQ(e.row(7), std::string(27, ' ') + "Edit A New Zark User");
    EXPECT_EQ(e.attr_at(7, 28), 0x09);
    EXPECT_EQ(e.row(8), std::string(27, ' ') + std::string(20, '\xC4'));
    const char* labels[] = {
        "<F>  FIRST name:", "<L>  LAST name:",   "<A>  Known Alias:", "<D>  Data Phone:",
        "<H>  Home Phone:", "<N>  D/L  Number:", "<B>  BBS ID:"};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(e.row(10 + i), labels[i]) << e.dump();
        EXPECT_EQ(e.attr_at(10 + i, 1), 0x0A);
        EXPECT_EQ(e.attr_at(10 + i, 2), 0x0C);
        EXPECT_EQ(e.attr_at(10 + i, 3), 0x0A);
    }
    for (int i = 0; i < 4; ++i) {
        std::string n = std::to_string(i + 1);
        // "<1> Cmt1[" is 9 characters long, just like "Comment1[" on the add form, so the comment
        // text starts in column 10 on both screens.
        EXPECT_EQ(e.row(18 + i), "<" + n + "> Cmt" + n + "[" + std::string(70, ' ') + "]")
            << e.dump();
        EXPECT_EQ(e.attr_at(18 + i, 2), 0x0C);
        EXPECT_EQ(e.attr_at(18 + i, 9), 0x0C);
    }
    EXPECT_EQ(e.attr_at(23, 1), 0x02);

    for (const char* answer : missing) {
        SCOPED_TRACE(answer);
        const scenario::Screen& m = r.snap(std::string("missing ") + answer);
        // The width is 37 for the prompt, the length of the answer, and 28 for the message. Unlike
        // the ownership refusal, this message is put behind the answer and leaves it readable.
        EXPECT_EQ(m.text(23, 1, 37 + std::strlen(answer) + 28),
                  std::string("Enter Record to Edit (Q to Quit): >  ") + answer +
                      "  Record doesn't exist...   ")
            << m.dump();
        // Skips the two blanks that open the message: for "QUIT" the first letter stands in column
        // 38 + 4 + 2 = 44.
        EXPECT_EQ(m.attr_at(23, 38 + std::strlen(answer) + 2), 0x0C);
        EXPECT_TRUE(r.snap(std::string("late ") + answer).shows("Record doesn't exist"));
    }
    for (const char* answer : {" 3", "3x"}) {
        const scenario::Screen& o = r.snap(std::string("opened ") + answer);
        EXPECT_TRUE(o.shows(10, 24, "A3")) << o.dump();
    }
    EXPECT_EQ(r.snap("menu").row(22), maint::MENU_PROMPT_ROW);
    EXPECT_EQ(r.file("zark.dat"), maint::joined(three));
}

// The line screen: values in the form, an invalid command key, retyping
// fields; a no to the save question keeps the change in memory only, a
// later yes writes it, with the entry in its place and its owner and date.
TEST(EditEntry, LineScreenRetypesAndSaves) {
    Fields second;
    second.first = "ABCDEFGHIJK";
    second.last = "SECOND";
    second.alias = "OLD ALIAS";
    second.comments[0] = "LONG COMMENT ONE";
    second.comments[3] = "COMMENT FOUR";
    // The edited entry stands between two others, so the final comparison also shows that neither
    // neighbour was touched or moved.
    std::vector<std::string> list = {maint::record(Fields{}), maint::record(second),
                                     maint::record(Fields{})};
    Scenario s;
    maint::to_maintenance(s, maint::joined(list));
    s.key("e").await(23, 1, "Enter Record to Edit (Q to Quit): >  ").type("2\r");
    s.await(23, 1, "Enter Line to Edit (Q to Quit) >  ").snap("lines");
    s.key("x").snap("invalid").wait_ms(1400).snap("invalid late").wait_ms(200).snap("invalid gone");
    // The comment lines go from 1 to 4, so 5 is the first digit that must be refused. The wait
    // outlasts the message, so that it does not get in the way of the next command.
    s.key("5").snap("five").wait_ms(1600);
    // Three fields are retyped: the first name gets shorter, the alias is emptied by Enter alone,
    // and the first comment gets shorter. Enter on an empty field therefore clears the old value
    // and does not keep it.
    s.key("f").type("ann\r").key("A").key("Enter").key("1").type("short\r");
    s.await(23, 1, "Enter Line to Edit (Q to Quit) >  ").snap("retyped");
    // The no leaves the changes in the list in memory. Entry 2 is then opened again and saved
    // without any retyping, so what reaches the file can come only from the first visit.
    s.key("Q").await(23, 1, "Save Record? (Y/n) >  ").snap("save").type("N\r");
    s.await(23, 1, "Enter Record to Edit (Q to Quit): >  ").type("2\r");
    s.await(23, 1, "Enter Line to Edit (Q to Quit) >  ").snap("reopened");
    s.key("q").await(23, 1, "Save Record? (Y/n) >  ").key("Enter");
    s.await(23, 1, "Enter Record to Edit (Q to Quit): >  ").snap("saved").stop();
    Result r = s.run_zark({"ZARK.CFG"});
    ASSERT_EQ(r.ended, scenario::Ended::Stopped) << r.dump();

    const scenario::Screen& l = r.snap("lines");
    EXPECT_EQ(l.row(10), "<F>  FIRST name:      [ABCDEFGHIJK]") << l.dump();
    EXPECT_EQ(l.row(11), "<L>  LAST name:       [SECOND     ]");
    EXPECT_EQ(l.row(12), "<A>  Known Alias:     [OLD ALIAS              ]");
    EXPECT_EQ(l.row(13), "<D>  Data Phone:      [555-111-2222]");
    EXPECT_EQ(l.row(16), "<B>  BBS ID:          [NODE1   ]");
    EXPECT_EQ(l.attr_at(10, 24), 0x0F);
    EXPECT_EQ(l.attr_at(10, 35), 0x0C);
    EXPECT_EQ(l.text(18, 1, 26), "<1> Cmt1[LONG COMMENT ONE ");
    EXPECT_EQ(l.text(21, 1, 22), "<4> Cmt4[COMMENT FOUR ");
    EXPECT_EQ(l.char_at(21, 80), ']');
    EXPECT_EQ(l.attr_at(18, 10), 0x0F);
    EXPECT_EQ(l.row(23), "Enter Line to Edit (Q to Quit) >");
    EXPECT_EQ(l.attr_at(23, 1), 0x09);

    EXPECT_EQ(r.snap("invalid").row(23),
              "Enter Line to Edit (Q to Quit) >   Enter only above selections")
        << r.snap("invalid").dump();
    // The line prompt is 34 characters long, so the message starts in column 35 with a blank and
    // its first letter stands in column 36.
    EXPECT_EQ(r.snap("invalid").attr_at(23, 36), 0x0C);
    EXPECT_TRUE(r.snap("invalid late").shows(23, 35, " Enter only above selections "));
    EXPECT_EQ(r.snap("invalid gone").row(23), "Enter Line to Edit (Q to Quit) >");
    EXPECT_TRUE(r.snap("five").shows(23, 35, " Enter only above selections "));

    // A shorter value leaves nothing of the longer one; an empty alias stays
    // empty (editing never puts in N/A).
    const scenario::Screen& t = r.snap("retyped");
    EXPECT_EQ(t.row(10), "<F>  FIRST name:      [ANN        ]") << t.dump();
    EXPECT_EQ(t.row(12), "<A>  Known Alias:     [                       ]");
    // The old comment had 16 characters, in columns 10 to 25. The 26 columns compared here reach
    // one past it, so anything left behind "SHORT" would be noticed.
    EXPECT_EQ(t.text(18, 1, 26), "<1> Cmt1[SHORT            ");
    EXPECT_EQ(r.snap("save").attr_at(23, 1), 0x0E);
    EXPECT_EQ(r.snap("reopened").row(10), "<F>  FIRST name:      [ANN        ]")
        << r.snap("reopened").dump();

    // Starts from the entry as it was and replaces just the three retyped fields, so last name,
    // owner, date and the other comments are required to be the same as before.
    ZarkEntry want = maint::entry(second);
    maint::put_field(want.first_name, "ANN");
    maint::put_field(want.alias, "");
    maint::put_field(want.comments[0], "SHORT");
    EXPECT_EQ(r.file("zark.dat"), list[0] + maint::bytes(want) + list[2]);
}

// Deletes the first, the last, a middle and the sole entry, a new session for each, and compares
// the file with the remaining records joined in their old order. " 3rd" shows that the number is
// read as on the edit screen, past a leading blank and up to the first letter.
TEST(DeleteEntry, RemovesTheEntryAndClosesTheGap) {
    struct Case {
        int count;
        const char* answer;
        std::vector<int> left;  // numbers of the entries that stay, in order
    };
    const Case cases[] = {
        {5, "1", {2, 3, 4, 5}},
        {5, "5", {1, 2, 3, 4}},
        {5, " 3rd", {1, 2, 4, 5}},
        {1, "1", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " entries, answer " + c.answer);
        std::vector<std::string> list = maint::numbered(c.count);
        Scenario s;
        maint::to_maintenance(s, maint::joined(list));
        s.key("d").await(22, 22, "Enter Record # To Delete > ").type(std::string(c.answer) + "\r");
        s.snap("deleting").wait_ms(1400).snap("late").wait_ms(200).snap("after").stop();
        Result r = s.run_zark({"ZARK.CFG"});
        ASSERT_EQ(r.ended, scenario::Ended::Stopped) << r.dump();
        // The notice replaces the prompt, which is 27 characters long from column 22, and the
        // answer behind it from column 49 on stays visible.
        EXPECT_EQ(r.snap("deleting").text(22, 22, 27 + std::strlen(c.answer)),
                  std::string(" Deleting record ........> ") + c.answer)
            << r.snap("deleting").dump();
        EXPECT_EQ(r.snap("deleting").attr_at(22, 22), 0x0C);
        EXPECT_EQ(r.snap("deleting").attr_at(22, 48), 0x0F);  // the prompt's last blank
        EXPECT_TRUE(r.snap("late").shows(22, 22, " Deleting record"));
        // The file is written before the menu comes back.
        EXPECT_EQ(r.snap("after").row(22), maint::MENU_PROMPT_ROW) << r.snap("after").dump();
        std::string want;
        // The numbers in the table count from 1, the vector from 0.
        for (int n : c.left) want += list[n - 1];
        EXPECT_EQ(r.file("zark.dat"), want);
        // Matters when the sole entry is deleted: zark.dat must then still be there with no
        // content, not be removed.
        EXPECT_TRUE(r.has_file("zark.dat"));
    }
}

// Tries zero, a negative number, nothing, the first number past the end and a letter. A refused
// number leads back to the menu here, so the command key 3 has to be sent again for each answer,
// and the loop waits for the menu prompt before it goes on.
TEST(DeleteEntry, NumbersOutOfRangeChangeNothing) {
    std::string data = maint::joined(maint::numbered(5));
    Scenario s;
    maint::to_maintenance(s, data);
    const char* answers[] = {"0", "-2", "", "6", "X"};
    for (const char* answer : answers) {
        s.key("3").await(22, 22, "Enter Record # To Delete > ").type(std::string(answer) + "\r");
        s.snap(answer).wait_ms(1400).snap(std::string("late ") + answer).wait_ms(200);
        s.await(22, 22, "Add/Edit Command? > ");
    }
    s.stop();
    Result r = s.run_zark({"ZARK.CFG"});
    ASSERT_EQ(r.ended, scenario::Ended::Stopped) << r.dump();
    for (const char* answer : answers) {
        SCOPED_TRACE(answer);
        const scenario::Screen& m = r.snap(answer);
        // The message covers the prompt and the first five characters of
        // the answer.
        EXPECT_EQ(m.text(22, 22, 32), "  Record doesn't exist...       ") << m.dump();
        EXPECT_EQ(m.attr_at(22, 22), 0x0C);
        EXPECT_TRUE(r.snap(std::string("late ") + answer).shows(22, 22, "  Record doesn't exist"));
    }
    EXPECT_EQ(r.file("zark.dat"), data);
}

}  // namespace

namespace {

// The condensed list opened from maintenance: a key at its end comes back to
// the maintenance menu; a stop at a More prompt lands in the main menu.
TEST(MaintenanceMenu, ListUsersReturnsHereButAStopLandsInTheMainMenu) {
    // Enough entries for the list to stop at a More prompt, which both ways out of it need.
    std::string twenty = maint::joined(maint::numbered(20));
    Scenario s;
    maint::to_maintenance(s, twenty);
    // Enter at the More prompt goes on to the end of the list, where x stands for any key. The
    // second visit uses 4 in place of l and answers the More prompt with N.
    s.key("l").await(23, 1, "More: ").key("Enter").await("> to continue...").key("x");
    s.await(22, 22, "Add/Edit Command? > ").snap("back");
    s.key("4").await(23, 1, "More: ").type("N\r");
    s.await(22, 22, "Zark List Command? > ").snap("main").stop();
    Result r = s.run_zark({"ZARK.CFG"});
    ASSERT_EQ(r.ended, scenario::Ended::Stopped) << r.dump();
    EXPECT_TRUE(r.snap("back").shows(18, 29, "<Q> Quit to Main Menu")) << r.snap("back").dump();
    const scenario::Screen& m = r.snap("main");
    EXPECT_TRUE(m.shows(10, 11, "<1> View All 'Zarks'")) << m.dump();
    // Both menus end in a "Command? > " prompt, so the maintenance title is checked to be gone as
    // well.
    EXPECT_FALSE(m.shows("Add/Edit Zark Users"));
    EXPECT_EQ(r.file("zark.dat"), twenty);
}

}  // namespace
