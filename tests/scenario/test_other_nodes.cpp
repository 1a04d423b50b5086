// Another node (or zarklist) saves zark.dat while this node's caller is in
// the door: the views and the quit's bulletins take its changes in, and
// this node's own unsaved edit stays what the caller made it.
#include <gtest/gtest.h>

#include "tests/scenario/maintenance_fixture.h"

namespace {

using maint::Fields;
using scenario::Result;
using scenario::Scenario;

Fields numbered_fields(int i) {
    Fields f;
    f.first = "A" + std::to_string(i);
    f.last = "L" + std::to_string(i);
    return f;
}

// Entry 2's first name changed to MINE and the save answered with no.
void unsaved_edit_of_entry_2(Scenario& s) {
    s.key("2").await(23, 1, "Enter Record to Edit (Q to Quit): >  ").type("2\r");
    s.await(23, 1, "Enter Line to Edit (Q to Quit) >  ").key("F").type("mine\r");
    s.await(23, 1, "Enter Line to Edit (Q to Quit) >  ").key("Q");
    s.await(23, 1, "Save Record? (Y/n) >  ").type("N\r");
    s.await(23, 1, "Enter Record to Edit (Q to Quit): >  ").type("Q\r");
    s.await(22, 22, "Add/Edit Command? > ");
}

// The other program's save: entry 3's home phone changed, NEW, ONE added.
std::string others_save() {
    Fields third = numbered_fields(3), added;
    third.home_phone = "999-000-1111";
    added.first = "ONE";
    added.last = "NEW";
    added.by = "SYSOP";
    added.date = "02/02/91";
    return maint::record(numbered_fields(1)) + maint::record(numbered_fields(2)) +
           maint::record(third) + maint::record(added);
}

std::string first_three() {
    return maint::record(numbered_fields(1)) + maint::record(numbered_fields(2)) +
           maint::record(numbered_fields(3));
}

TEST(OtherNodes, AViewAfterAnotherNodesSaveShowsItWithTheUnsavedEditKept) {
    Scenario s;
    maint::to_maintenance(s, first_three());
    unsaved_edit_of_entry_2(s);
    s.replace_file("zark.dat", others_save());
    s.key("4").await(23, 26, "Press <").snap("list").key("Enter");
    s.await(22, 22, "Add/Edit Command? > ").stop();
    Result r = s.run_zark({"ZARK.CFG"});
    ASSERT_EQ(r.ended, scenario::Ended::Stopped) << r.dump();
    const scenario::Screen& l = r.snap("list");
    EXPECT_EQ(l.text(9, 1, 50), "  1   L1, A1                01/02/91  555-111-2222") << l.dump();
    EXPECT_EQ(l.text(10, 1, 50), "  2   L2, MINE              01/02/91  555-111-2222");
    EXPECT_EQ(l.text(11, 1, 63), "  3   L3, A3                01/02/91  555-111-2222 999-000-1111");
    EXPECT_EQ(l.text(12, 1, 36), "  4   NEW, ONE              02/02/91");
    // Taking the other's changes in writes nothing.
    EXPECT_EQ(r.file("zark.dat"), others_save());
}

// The quit publishes the list as the file holds it, with this node's
// unsaved edit (part of its next save), sorted by date.
TEST(OtherNodes, AQuitAfterAnotherNodesAddPublishesIt) {
    Scenario s;
    maint::to_maintenance(s, first_three());
    unsaved_edit_of_entry_2(s);
    s.key("Q").await(22, 22, "Zark List Command? > ");
    s.replace_file("zark.dat", others_save());
    s.key("Q").await(22, 22, "Quit to BBS? (Y/n) > ").key("Enter").await("Thank You");
    Result r = s.run_zark({"ZARK.CFG"});
    ASSERT_EQ(r.ended, scenario::Ended::Exit) << r.dump();
    std::string plain = r.file("BLT");
    size_t rows = plain.find(std::string(79, '-') + "\r\n");
    ASSERT_NE(rows, std::string::npos) << plain;
    EXPECT_EQ(plain.substr(rows + 81),
              "  1   L1, A1                   01/02/91   555-111-2222  555-333-4444  NODE1   \r\n"
              "  2   L2, MINE                 01/02/91   555-111-2222  555-333-4444  NODE1   \r\n"
              "  3   L3, A3                   01/02/91   555-111-2222  999-000-1111  NODE1   \r\n"
              "  4   NEW, ONE                 02/02/91   555-111-2222  555-333-4444  NODE1   \r\n");
    EXPECT_NE(r.file("BLTg").find("NEW, ONE"), std::string::npos);
    EXPECT_EQ(r.file("zark.dat"), others_save());
}

// The caller has entry 2 open while another writer deletes entry 1 and
// changes comments 1 and 2 of the caller's entry: the save leaves one
// entry with both sides' changes, comment 1 (changed on both) the caller's,
// and the log says so under the entry's number as the list now stands.
TEST(OtherNodes, AnEntryEditedHereAndElsewhereStaysOneEntry) {
    Fields theirs = numbered_fields(2), merged;
    theirs.comments[0] = "THEIRS";
    theirs.comments[1] = "OTHER";
    merged = theirs;
    merged.comments[0] = "MINE";
    const std::string other = maint::record(theirs) + maint::record(numbered_fields(3));
    Scenario s;
    maint::to_maintenance(s, first_three());
    s.key("2").await(23, 1, "Enter Record to Edit (Q to Quit): >  ").type("2\r");
    s.await(23, 1, "Enter Line to Edit (Q to Quit) >  ").key("1").type("mine\r");
    s.await(23, 1, "Enter Line to Edit (Q to Quit) >  ").replace_file("zark.dat", other).key("Q");
    s.await(23, 1, "Save Record? (Y/n) >  ").key("Enter");
    s.await(23, 1, "Enter Record to Edit (Q to Quit): >  ").type("Q\r");
    s.await(22, 22, "Add/Edit Command? > ").stop();
    Result r = s.log("zark.log").run_zark({"ZARK.CFG"});
    ASSERT_EQ(r.ended, scenario::Ended::Stopped) << r.dump();
    EXPECT_EQ(r.file("zark.dat"), maint::record(merged) + maint::record(numbered_fields(3)));
    std::string log = r.file("zark.log");
    EXPECT_NE(log.find(" JANE CALLER edited entry 1 (L2, A2): comment 1 'THEIRS' -> 'MINE' "
                       "(changed elsewhere too, from 'FIRST COMMENT' as this node had read "
                       "it; this later save's value kept)\n"),
              std::string::npos)
        << log;
}

}  // namespace
