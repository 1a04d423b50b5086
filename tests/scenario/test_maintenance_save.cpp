// A save that cannot be completed, in each of add, edit and delete: the old
// zark.dat stays byte for byte, and the list in memory is the one from
// before the attempt (an edit keeps its changes there for a later save).
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "app/maintenance_menu.h"
#include "app/zark_list.h"
#include "tests/scenario/maintenance_fixture.h"
#include "tests/support/door_start.h"

namespace {

using scenario::Result;
using scenario::Scenario;

void limit_file_size(rlim_t bytes) {
    rlimit lim;
    getrlimit(RLIMIT_FSIZE, &lim);
    lim.rlim_cur = bytes < lim.rlim_max ? bytes : lim.rlim_max;
    setrlimit(RLIMIT_FSIZE, &lim);
}

// The maintenance menu of a local session on a disk that takes no file
// above 1000 bytes, so that no list of three or more entries can be
// written; memory.dat then receives the list as the menu left it.
int maintenance_on_a_full_disk() {
    door_test::start_door_runtime(true);
    std::strcpy(door_session.caller_full_name, "SYSOP ");
    std::strcpy(door_session.start_date_text, "08/22/91");
    zark_list_load();
    std::signal(SIGXFSZ, SIG_IGN);
    limit_file_size(1000);
    maintenance_menu();
    limit_file_size(RLIM_INFINITY);
    std::FILE* f = std::fopen("memory.dat", "wb");
    if (!f) return 2;
    std::fwrite(zark_list.entries, ZARK_ENTRY_SIZE, size_t(zark_list.entry_count), f);
    std::fclose(f);
    return 0;
}

// The log's line for the failed save, its date, time and node cut off.
std::string failure_line(const Result& r) {
    std::string log = r.file("zark.log");
    size_t at = log.find("SYSOP  could not save ");
    if (at == std::string::npos) return log;
    return log.substr(at, log.find('\n', at) - at);
}

const std::string NOT_WRITTEN =
    "the new list could not be written beside ZARK.DAT (may the folder be written? is the disk "
    "full?)";

TEST(FailedSave, AddTakesTheEntryOffAndLeavesForTheMainMenu) {
    std::string old = maint::joined(maint::numbered(5));
    Scenario s;
    s.file("zark.dat", old);
    s.await(22, 22, "Add/Edit Command? > ").key("1").await(7, 29, "Add A New Zark User");
    for (int i = 0; i < 11; ++i) s.key("Enter");
    s.await(23, 1, "Save Record? (Y/n) >  ").type("Y\r").snap("error").wait_ms(1400).snap("late");
    // No key follows: the menu must end by itself for the run to end.
    Result r = s.log("zark.log").run(maintenance_on_a_full_disk);
    ASSERT_EQ(r.ended, scenario::Ended::Exit) << r.dump();
    EXPECT_EQ(r.status, 0) << r.dump();
    EXPECT_EQ(r.file("zark.dat"), old);
    EXPECT_EQ(r.file("memory.dat"), old);
    const scenario::Screen& e = r.snap("error");
    EXPECT_EQ(e.row(23), "Save Record? (Y/n) >  Y ERROR: Can't Open File ZARK.DAT") << e.dump();
    EXPECT_EQ(e.attr_at(23, 25), 0x0E);
    EXPECT_TRUE(r.snap("late").shows(23, 24, " ERROR: Can't Open File ZARK.DAT"));
    EXPECT_GE(r.virtual_ms(), 1500u);
    EXPECT_EQ(failure_line(r),
              "SYSOP  could not save the new (, ): " + NOT_WRITTEN + "; it was not added");
}

TEST(FailedSave, EditKeepsTheChangeInMemoryOnly) {
    std::vector<std::string> list = maint::numbered(5);
    Scenario s;
    s.file("zark.dat", maint::joined(list));
    s.await(22, 22, "Add/Edit Command? > ").key("2");
    s.await(23, 1, "Enter Record to Edit (Q to Quit): >  ").type("2\r");
    s.await(23, 1, "Enter Line to Edit (Q to Quit) >  ").key("F").type("changed\r");
    s.await(23, 1, "Enter Line to Edit (Q to Quit) >  ").key("Q");
    s.await(23, 1, "Save Record? (Y/n) >  ").key("Enter").snap("error").wait_ms(1600);
    s.await(23, 1, "Enter Record to Edit (Q to Quit): >  ").type("Q\r");
    s.await(22, 22, "Add/Edit Command? > ").key("Q");
    Result r = s.log("zark.log").run(maintenance_on_a_full_disk);
    ASSERT_EQ(r.ended, scenario::Ended::Exit) << r.dump();
    EXPECT_EQ(r.status, 0) << r.dump();
    EXPECT_EQ(r.file("zark.dat"), maint::joined(list));
    ZarkEntry changed;
    std::memcpy(&changed, list[1].data(), sizeof changed);
    maint::put_field(changed.first_name, "CHANGED");
    EXPECT_EQ(r.file("memory.dat"), list[0] + maint::bytes(changed) + list[2] + list[3] + list[4]);
    const scenario::Screen& e = r.snap("error");
    EXPECT_EQ(e.row(23), "Save Record? (Y/n) >   ERROR: Can't Open File ZARK.DAT") << e.dump();
    EXPECT_EQ(e.attr_at(23, 24), 0x0E);
    EXPECT_EQ(failure_line(r),
              "SYSOP  could not save the edit of entry 2 (L2, CHANGED): " + NOT_WRITTEN +
                  "; the change stays in this node's list for its next save");
}

TEST(FailedSave, DeletePutsTheEntryBackInItsPlace) {
    std::string old = maint::joined(maint::numbered(5));
    Scenario s;
    s.file("zark.dat", old);
    s.await(22, 22, "Add/Edit Command? > ").key("3");
    s.await(22, 22, "Enter Record # To Delete > ").type("2\r").wait_ms(1600).snap("error");
    s.await(22, 22, "Add/Edit Command? > ").key("Q");
    Result r = s.log("zark.log").run(maintenance_on_a_full_disk);
    ASSERT_EQ(r.ended, scenario::Ended::Exit) << r.dump();
    EXPECT_EQ(r.status, 0) << r.dump();
    EXPECT_EQ(r.file("zark.dat"), old);
    EXPECT_EQ(r.file("memory.dat"), old);
    const scenario::Screen& e = r.snap("error");
    EXPECT_EQ(e.text(22, 22, 58), " Deleting record ........> ERROR: Can't Open File ZARK.DAT")
        << e.dump();
    EXPECT_EQ(e.attr_at(22, 49), 0x0C);
    EXPECT_EQ(failure_line(r), "SYSOP  could not save the delete of entry 2 (L2, A2): " +
                                   NOT_WRITTEN + "; the entry stays");
}

}  // namespace
