// zark.dat on one node: loading, saving a change, a failed save that must
// not cost the list, and the files a cut-off save or a sysop leaves behind.
// Each case runs on the virtual PC in a child process (the scenario
// harness), with the data file as a fixture in the child's folder. Several
// nodes at once: test_zark_list_nodes.cpp.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "app/zark_list.h"
#include "door/core/door_session.h"
#include "door/platform/cpu/cpu.h"
#include "door/platform/dos/dos.h"
#include "tests/support/fixtures.h"
#include "tests/support/scenario.h"

namespace {

// A record whose fields hold remnants behind their NULs, as an edit that
// shortened a field leaves them.
std::string record(char tag) {
    ZarkEntry e;
    std::memset(&e, 0, sizeof e);
    std::strcpy(e.first_name, "JOHN");
    std::strcpy(e.first_name + 5, "REMNANT");
    std::strcpy(e.last_name, "DOE");
    e.last_name[0] = tag;
    std::strcpy(e.alias, "N/A");
    std::strcpy(e.alias + 4, "OLD ALIAS TEXT");
    std::strcpy(e.comments[3], "LAST COMMENT");
    std::strcpy(e.entry_date, "08/22/91");
    return std::string(reinterpret_cast<const char*>(&e), sizeof e);
}

std::string records(int n) {
    std::string bytes;
    for (int i = 0; i < n; i++) bytes += record(char('A' + i % 26));
    return bytes;
}

// Runs body in the child; its result is the exit status, its complaints
// come back as standard output.
scenario::Result run_with(const std::string* zark_dat, int (*body)()) {
    scenario::Scenario s;
    if (zark_dat != nullptr) s.file("zark.dat", *zark_dat);
    return s.run(body);
}

TEST(ZarkList, LoadCountsWholeRecordsUpToCapacity) {
    struct Case {
        const char* name;
        bool present;
        std::string bytes;
        int expected;
    };
    const Case cases[] = {
        {"missing file", false, "", 0},
        {"empty file", true, "", 0},
        {"one short record", true, records(1).substr(0, 425), 0},
        {"two records and a stray byte", true, records(2) + "X", 2},
        {"exactly 100", true, records(100), 100},
        {"101 records", true, records(101), 100},  // and kept from every save
    };
    for (const Case& c : cases) {
        scenario::Result r = run_with(c.present ? &c.bytes : nullptr, [] {
            zark_list_load();
            std::printf("%d", zark_list.entry_count);
            return 0;
        });
        ASSERT_EQ(r.ended, scenario::Ended::Exit) << c.name << "\n" << r.dump();
        EXPECT_EQ(r.out, std::to_string(c.expected)) << c.name;
        EXPECT_FALSE(r.screen.shows("ERROR")) << c.name;
    }
}

ZarkChange add_change(const std::string& bytes) {
    ZarkChange c{};
    c.kind = ZARK_CHANGE_ADD;
    std::memcpy(&c.entry, bytes.data(), ZARK_ENTRY_SIZE);
    return c;
}

// Appends as the add form does, then saves the change.
ZarkSaveResult add_and_save(const std::string& bytes) {
    ZarkChange c = add_change(bytes);
    zark_list.entries[zark_list.entry_count++] = c.entry;
    return zark_list_save(c);
}

// Loading then saving gives back the file byte for byte, remnants behind
// the NULs included.
TEST(ZarkList, SaveWritesTheListBackWithTheChange) {
    std::string bytes = records(3);
    scenario::Result r = run_with(&bytes, [] {
        zark_list_load();
        if (zark_list.entry_count != 3) return 10;
        return add_and_save(record('Z')) == ZARK_SAVE_OK ? 0 : 1;
    });
    ASSERT_EQ(r.status, 0) << r.dump();
    EXPECT_EQ(r.file("zark.dat"), records(3) + record('Z'));
    EXPECT_FALSE(r.has_file(ZARK_TEMP_FILE));
    EXPECT_FALSE(r.has_file(ZARK_BACKUP_FILE));
    EXPECT_FALSE(r.screen.shows("ERROR"));
}

TEST(ZarkList, SaveCreatesAMissingFileAndWritesAnEmptyList) {
    scenario::Result r = run_with(nullptr, [] {
        zark_list_load();
        if (zark_list.entry_count != 0 || !zark_list_is_loaded()) return 10;
        if (add_and_save(record('Q')) != ZARK_SAVE_OK) return 1;
        if (scenario::read_file("zark.dat") != record('Q')) return 2;
        // The delete screen takes the entry off, then saves: an empty list
        // is an empty file.
        ZarkChange c{};
        c.kind = ZARK_CHANGE_DELETE;
        c.entry = zark_list.entries[0];
        zark_list.entry_count = 0;
        if (zark_list_save(c) != ZARK_SAVE_OK) return 3;
        struct stat st;
        return stat("zark.dat", &st) == 0 && st.st_size == 0 ? 0 : 4;
    });
    ASSERT_EQ(r.status, 0) << r.dump();
    EXPECT_TRUE(r.has_file("zark.dat"));
}

// A sort reorders memory only; the next save writes that order with the
// change, since no other node saved in between.
TEST(ZarkList, SaveAfterASortWritesTheSortedOrder) {
    std::string bytes = record('C') + record('A') + record('B');
    scenario::Result r = run_with(&bytes, [] {
        zark_list_load();
        std::swap(zark_list.entries[0], zark_list.entries[1]);  // A C B
        std::swap(zark_list.entries[1], zark_list.entries[2]);  // A B C
        if (scenario::read_file("zark.dat") != record('C') + record('A') + record('B')) return 1;
        return add_and_save(record('D')) == ZARK_SAVE_OK ? 0 : 2;
    });
    ASSERT_EQ(r.status, 0) << r.dump();
    EXPECT_EQ(r.file("zark.dat"), record('A') + record('B') + record('C') + record('D'));
}

// The save cannot be completed: the old zark.dat stays as it was, no
// temporary file is left, the list in memory is as the caller had it, the
// caller sees the message for 1500 ms and the save reports failure.
TEST(ZarkList, FailedSaveKeepsTheOldFile) {
    struct Case {
        const char* name;
        void (*block)();  // run in the child before the save
    };
    const Case cases[] = {
        // The temporary file cannot be created.
        {"temporary name taken by a folder", [] { mkdir(ZARK_TEMP_FILE, 0700); }},
        // The disk fills up part-way through the list.
        {"disk full",
         [] {
             std::signal(SIGXFSZ, SIG_IGN);
             rlimit lim;
             getrlimit(RLIMIT_FSIZE, &lim);
             lim.rlim_cur = 1000;
             setrlimit(RLIMIT_FSIZE, &lim);
         }},
        // The new list is written, but the file in place may not be
        // replaced, as it may not be written.
        {"zark.dat the door may not write",
         [] {
             chmod("zark.dat", 0444);
             fixture::as_unprivileged_user();
         }},
    };
    for (const Case& c : cases) {
        std::string bytes = records(2);
        scenario::Scenario s;
        s.file("zark.dat", bytes);
        static void (*block)();
        block = c.block;
        scenario::Result r = s.run([] {
            door_session.screen_display = 1;  // the message shows locally
            zark_list_load();
            // A change that must not reach the file, and large enough to
            // run past the disk-full limit.
            ZarkChange change = add_change(record('N'));
            zark_list.entries[zark_list.entry_count++] = change.entry;
            static ZarkList before;
            before = zark_list;
            block();
            ZarkSaveResult saved = zark_list_save(change);
            rlimit lim;
            getrlimit(RLIMIT_FSIZE, &lim);
            lim.rlim_cur = lim.rlim_max;
            setrlimit(RLIMIT_FSIZE, &lim);
            if (saved != ZARK_SAVE_FAILED) return 1;
            struct stat st;
            if (stat(ZARK_TEMP_FILE, &st) == 0 && !S_ISDIR(st.st_mode)) return 2;
            if (std::memcmp(&before, &zark_list, sizeof before) != 0) return 3;
            return 0;
        });
        ASSERT_EQ(r.ended, scenario::Ended::Exit) << c.name << "\n" << r.dump();
        EXPECT_EQ(r.status, 0) << c.name << "\n" << r.dump();
        EXPECT_EQ(r.file("zark.dat"), bytes) << c.name;
        EXPECT_TRUE(r.screen.shows(" ERROR: Can't Open File ZARK.DAT")) << c.name << r.dump();
        EXPECT_GE(r.virtual_ms(), 1500u) << c.name;
    }
}

// The calls a program other than the door makes: each changes the list and
// saves it, and a save that fails leaves the list as it was (an edit stays
// in memory for the next save). Nothing is shown.
TEST(ZarkList, ChangesMadeAndSavedInOneCall) {
    std::string bytes = records(3);
    scenario::Result r = run_with(&bytes, [] {
        door_session.screen_display = 1;
        zark_list_load();
        ZarkEntry z;
        std::memcpy(&z, record('Z').data(), sizeof z);
        if (zark_list_add(z) != ZARK_SAVE_OK) return 1;
        std::strcpy(zark_list.entries[1].first_name, "EDITED");
        if (zark_list_save_edit(1) != ZARK_SAVE_OK) return 2;
        if (zark_list_delete(0) != ZARK_SAVE_OK) return 3;
        static ZarkList before;
        before = zark_list;
        mkdir(ZARK_TEMP_FILE, 0700);
        if (zark_list_delete(0) != ZARK_SAVE_FAILED) return 4;
        if (zark_list_add(z) != ZARK_SAVE_FAILED) return 5;
        if (std::memcmp(&before, &zark_list, sizeof before) != 0) return 6;
        std::strcpy(zark_list.entries[0].first_name, "AGAIN");
        if (zark_list_save_edit(0) != ZARK_SAVE_FAILED) return 7;
        rmdir(ZARK_TEMP_FILE);
        // The unsaved edit goes out with the next save.
        if (zark_list_delete(2) != ZARK_SAVE_OK) return 8;
        return 0;
    });
    ASSERT_EQ(r.status, 0) << r.dump();
    ZarkEntry edited;
    std::memcpy(&edited, records(3).data() + ZARK_ENTRY_SIZE, sizeof edited);
    std::strcpy(edited.first_name, "EDITED");
    std::strcpy(edited.first_name, "AGAIN");
    EXPECT_EQ(r.file("zark.dat"),
              std::string(reinterpret_cast<const char*>(&edited), sizeof edited) +
                  records(3).substr(2 * ZARK_ENTRY_SIZE, ZARK_ENTRY_SIZE));
    EXPECT_FALSE(r.screen.shows("ERROR"));
}

// The sysop's zark.dat stays his: a symbolic link stays a link and its
// target gets the new list; the permissions and the owner stay as they were.
TEST(ZarkList, SaveKeepsTheSysopsFile) {
    struct Case {
        const char* name;
        const char* list_file;  // where the list is
        bool link;              // zark.dat a link to it
        mode_t mode;
        uid_t owner;
    };
    const Case cases[] = {
        {"linked into another folder", "lists/shared.dat", true, 0644, 0},
        {"readable by its owner only", "zark.dat", false, 0600, 0},
        {"of another owner, group-writable", "zark.dat", false, 0660, 65534},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scenario::Scenario s;
        std::string old = records(2);
        s.file(c.list_file, old);
        if (c.link) {
            ASSERT_EQ(symlink(c.list_file, (s.dir() + "/zark.dat").c_str()), 0);
        }
        std::string list = s.dir() + "/" + c.list_file;
        ASSERT_EQ(chmod(list.c_str(), c.mode), 0);
        if (geteuid() == 0) {
            ASSERT_EQ(chown(list.c_str(), c.owner, c.owner), 0);
        }
        struct stat before;
        ASSERT_EQ(stat(list.c_str(), &before), 0);
        scenario::Result r = s.run([] {
            zark_list_load();
            if (zark_list.entry_count != 2) return 10;
            return add_and_save(record('Z')) == ZARK_SAVE_OK ? 0 : 1;
        });
        ASSERT_EQ(r.status, 0) << r.dump();
        EXPECT_EQ(scenario::read_file(list), old + record('Z'));
        struct stat link_sb, after;
        ASSERT_EQ(lstat((s.dir() + "/zark.dat").c_str(), &link_sb), 0);
        EXPECT_EQ(S_ISLNK(link_sb.st_mode), c.link);
        ASSERT_EQ(stat(list.c_str(), &after), 0);
        EXPECT_NE(after.st_ino, before.st_ino) << "replaced, not written over";
        EXPECT_EQ(after.st_mode & 07777, c.mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_FALSE(r.has_file(ZARK_TEMP_FILE));
        EXPECT_FALSE(r.has_file("lists/shared.dat$ZNEW"));
    }
}

// What cut-off saves leave: the next load finds a whole list (never the
// half-written new file), and the next save cleans up after them.
TEST(ZarkList, LoadAndSaveAfterACutOffSave) {
    struct Case {
        const char* name;
        bool data, backup, temp;
        std::string expected;  // the list the load must find
    };
    const std::string old_list = records(2), new_list = records(3);
    const Case cases[] = {
        {"stopped while writing the new list", true, false, true, old_list},
        {"stopped after the old list stepped aside", false, true, true, old_list},
        {"stopped before the old list was deleted", true, true, false, new_list},
        {"first save stopped while writing", false, false, true, ""},
    };
    for (const Case& c : cases) {
        scenario::Scenario s;
        // zark.dat holds the newest list of all; a backup beside it is older.
        if (c.data) s.file("zark.dat", c.backup ? new_list : old_list);
        if (c.backup) s.file(ZARK_BACKUP_FILE, old_list);
        if (c.temp) s.file(ZARK_TEMP_FILE, new_list.substr(0, 500));
        scenario::Result r = s.run([] {
            zark_list_load();
            std::fwrite(zark_list.entries, ZARK_ENTRY_SIZE, size_t(zark_list.entry_count), stdout);
            return add_and_save(record('Z')) == ZARK_SAVE_OK ? 0 : 1;
        });
        ASSERT_EQ(r.status, 0) << c.name << "\n" << r.dump();
        EXPECT_EQ(r.out, c.expected) << c.name;
        EXPECT_EQ(r.file("zark.dat"), c.expected + record('Z')) << c.name;
        EXPECT_FALSE(r.has_file(ZARK_BACKUP_FILE)) << c.name;
        EXPECT_FALSE(r.has_file(ZARK_TEMP_FILE)) << c.name;
    }
}

// ZARK.BAK and ZARK.TMP are names a sysop gives his own copies: the door
// never reads them (a sysop who deletes zark.dat starts an empty list),
// never deletes them, and a link at the save's temporary name is removed,
// never written through.
TEST(ZarkList, FilesTheSaveDidNotMakeAreLeftAlone) {
    const std::string backup = records(5), outside = "not the door's";
    scenario::Scenario s;
    s.file("ZARK.BAK", backup);
    s.file("zark.tmp", backup);
    s.file("outside.txt", outside);
    scenario::Result r = s.run([] {
        if (symlink("outside.txt", ZARK_TEMP_FILE) != 0) return 9;
        zark_list_load();
        if (zark_list.entry_count != 0 || !zark_list_is_loaded()) return 1;
        if (add_and_save(record('A')) != ZARK_SAVE_OK) return 2;
        if (add_and_save(record('B')) != ZARK_SAVE_OK) return 3;
        return 0;
    });
    ASSERT_EQ(r.status, 0) << r.dump();
    EXPECT_EQ(r.file("zark.dat"), record('A') + record('B'));
    EXPECT_EQ(r.file("ZARK.BAK"), backup);
    EXPECT_EQ(r.file("zark.tmp"), backup);
    EXPECT_EQ(r.file("outside.txt"), outside);
}

// A file of the wrong length (a damaged copy, a transfer cut short, a text
// file copied in) is shown as far as it holds whole records, and every
// save is refused with the door's failure until the sysop repairs it: the
// bytes stay as they were. The repair the message gives, typed into a
// shell, cuts that very file (a list copied from DOS keeps its capitals,
// and a new zark.dat beside it would be an empty list); once repaired, the
// change kept in memory goes out with the next save.
TEST(ZarkList, AListOfTheWrongLengthIsNeverWrittenOver) {
    struct Case {
        const char* name;
        const char* file;
        std::string bytes;
        int whole;
    };
    const Case cases[] = {
        {"two records and a stray byte", "zark.dat", records(2) + "X", 2},
        {"one record cut short", "zark.dat", records(1).substr(0, 425), 0},
        {"a text file copied in", "zark.dat", std::string(1000, 'a') + "\r\n", 2},
        {"a list copied from DOS", "ZARK.DAT", records(2) + "X", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scenario::Scenario s;
        s.file(c.file, c.bytes);
        scenario::Result r = s.run([] {
            door_session.screen_display = 1;
            zark_list_load();
            std::string damage = zark_list_damage();
            std::printf("%d|%s|", zark_list.entry_count, damage.c_str());
            if (!zark_list_is_loaded() || !zark_list_is_damaged()) return 10;
            if (add_and_save(record('Z')) != ZARK_SAVE_FAILED) return 1;
            if (std::string(zark_list_save_failure()) != damage) return 5;
            // zarklist's calls are refused the same way, and leave memory as it was.
            if (zark_list_delete(0) != ZARK_SAVE_FAILED && zark_list.entry_count > 1) return 2;
            size_t repair = damage.find("truncate -s ");
            if (repair == std::string::npos || std::system(damage.c_str() + repair) != 0) return 3;
            ZarkChange again{};
            again.kind = ZARK_CHANGE_ADD;
            again.entry = zark_list.entries[zark_list.entry_count - 1];
            if (zark_list_save(again) != ZARK_SAVE_OK || zark_list_is_damaged()) return 4;
            return 0;
        });
        ASSERT_EQ(r.status, 0) << r.dump();
        std::string length = std::to_string(c.bytes.size());
        std::string left = std::to_string(c.bytes.size() % ZARK_ENTRY_SIZE);
        size_t whole = size_t(c.whole) * ZARK_ENTRY_SIZE;
        const std::string host = s.dir() + "/" + c.file;
        EXPECT_EQ(r.out.substr(0, r.out.find('|')), std::to_string(c.whole));
        EXPECT_NE(r.out.find("|" + host + " is " + length + " bytes long"), std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find(" and " + left + " byte"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("truncate -s " + std::to_string(whole) + " " + host + "|"),
                  std::string::npos)
            << r.out;
        EXPECT_TRUE(r.screen.shows(" ERROR: Can't Open File ZARK.DAT"));
        // Repaired to its whole records, the list took the change it had.
        EXPECT_EQ(r.file(c.file), c.bytes.substr(0, whole) + record('Z'));
        EXPECT_EQ(r.files.size(), 2u) << "the list and its lock, nothing made beside them";
    }
}

// A file of more records than the list holds (two lists put together,
// another program's) loads its first hundred, and no save cuts the others
// off: every change is refused until the sysop has made room as the
// message says. Then the list saves again.
TEST(ZarkList, AListOfMoreThanAHundredIsNeverCutShort) {
    scenario::Scenario s;
    const std::string list = records(101);
    s.file("zark.dat", list);
    scenario::Result r = s.run([] {
        door_session.screen_display = 1;
        zark_list_load();
        std::string damage = zark_list_damage();
        std::printf("%d|%s|", zark_list.entry_count, damage.c_str());
        if (!zark_list_is_loaded() || !zark_list_is_damaged()) return 10;
        if (zark_list_delete(0) != ZARK_SAVE_FAILED || zark_list.entry_count != 100) return 1;
        size_t repair = damage.find("truncate -s ");
        if (repair == std::string::npos) return 2;
        std::string command = damage.substr(repair, damage.find(',', repair) - repair);
        if (std::system(command.c_str()) != 0) return 3;
        if (zark_list_delete(0) != ZARK_SAVE_OK || zark_list_is_damaged()) return 4;
        return 0;
    });
    ASSERT_EQ(r.status, 0) << r.dump();
    const std::string host = s.dir() + "/zark.dat";
    EXPECT_EQ(r.out.rfind("100|" + host + " holds 101 records, more than the 100 entries", 0), 0u)
        << r.out;
    EXPECT_NE(r.out.find("truncate -s 42600 " + host + ","), std::string::npos) << r.out;
    EXPECT_EQ(r.file("zark.dat"), list.substr(ZARK_ENTRY_SIZE, 99 * ZARK_ENTRY_SIZE));
}

// The repair typed as given works in a board folder whose path a shell
// would split or expand.
TEST(ZarkList, TheRepairOfADamagedListIsOneShellCommand) {
    std::string templ = testing::TempDir() + "zark repair $HOME 'x'_XXXXXX";
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    const std::string path = templ + "/zark.dat";
    scenario::write_file(path, records(2) + "TRAILER");
    std::string damage = zark_list_damage_text(path, 2 * ZARK_ENTRY_SIZE + 7);
    size_t repair = damage.find("truncate -s ");
    ASSERT_NE(repair, std::string::npos) << damage;
    ASSERT_EQ(std::system(damage.c_str() + repair), 0) << damage;
    EXPECT_EQ(scenario::read_file(path), records(2));
    unlink(path.c_str());
    EXPECT_EQ(rmdir(templ.c_str()), 0) << "nothing made beside the list";
}

// ---- The list's identity -------------------------------------------------

constexpr gid_t BOARD_GROUP = 4242;  // a group nobody is not in

// Where a new file could not take zark.dat's place as the sysop made it (a
// group the saving user may not give, a second name by a hard link), the
// new list is written into zark.dat itself: owner, group, mode and links
// stay, every name sees the new list, nothing of the save is left beside it.
TEST(ZarkList, SaveKeepsTheListsOwnerGroupAndLinks) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to set the list's owner";
    struct Case {
        const char* name;
        bool linked;     // other.dat a second name of zark.dat
        bool as_nobody;  // saved by nobody, who is not in the list's group
    };
    const Case cases[] = {
        {"a group the saving user is not in", false, true},
        {"a second name by a hard link", true, false},
        {"both", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scenario::Scenario s;
        const std::string old = records(2), list = s.dir() + "/zark.dat";
        s.file("zark.dat", old);
        if (c.linked) {
            ASSERT_EQ(link(list.c_str(), (s.dir() + "/other.dat").c_str()), 0);
        }
        ASSERT_EQ(chmod(list.c_str(), 0640), 0);
        ASSERT_EQ(chown(list.c_str(), fixture::NOBODY, BOARD_GROUP), 0);
        ASSERT_EQ(chown(s.dir().c_str(), fixture::NOBODY, fixture::NOBODY), 0);
        struct stat before;
        ASSERT_EQ(stat(list.c_str(), &before), 0);
        static bool as_nobody;
        as_nobody = c.as_nobody;
        scenario::Result r = s.run([] {
            if (as_nobody && (setgroups(0, nullptr) != 0 || setgid(fixture::NOBODY) != 0 ||
                              setuid(fixture::NOBODY) != 0))
                return 9;
            zark_list_load();
            if (zark_list.entry_count != 2) return 10;
            return add_and_save(record('Z')) == ZARK_SAVE_OK ? 0 : 1;
        });
        ASSERT_EQ(r.status, 0) << r.dump();
        struct stat after;
        ASSERT_EQ(stat(list.c_str(), &after), 0);
        EXPECT_EQ(r.file("zark.dat"), old + record('Z'));
        EXPECT_EQ(after.st_ino, before.st_ino) << "written in place";
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, BOARD_GROUP);
        EXPECT_EQ(after.st_mode & 07777, 0640u);
        EXPECT_EQ(after.st_nlink, before.st_nlink);
        if (c.linked) {
            EXPECT_EQ(r.file("other.dat"), old + record('Z'));
        }
        EXPECT_FALSE(r.has_file(ZARK_TEMP_FILE));
        EXPECT_FALSE(r.has_file(ZARK_KEPT_FILE));
    }
}

// ---- The DOS calls of a save ---------------------------------------------

// The save's calls on its temporary file (T) and on zark.dat opened for
// writing (D): writes ("40T", or "40T0" for the cut), flushes, the rename
// to the kept name and the replace. The first flush of the file named
// fail_commit_on fails ("68T!"), as on a disk that reports an error.
struct DosTrace {
    pc::IntHandler real = nullptr;
    uint16_t temp = 0xFFFF, data = 0xFFFF;
    const char* fail_commit_on = nullptr;
    std::string calls;
};
DosTrace trace;

void traced_dos(pc::Regs& r) {
    uint8_t ah = r.ah(), al = r.al();
    uint16_t bx = r.bx, cx = r.cx;
    std::string name = r.ptr && (ah == 0x3D || ah == 0xE1) ? static_cast<const char*>(r.ptr) : "";
    const char* letter = bx == trace.temp ? "T" : bx == trace.data ? "D" : nullptr;
    if (ah == 0x68 && letter && trace.fail_commit_on &&
        (bx == trace.temp ? ZARK_TEMP_FILE : ZARK_DATA_FILE) == std::string(trace.fail_commit_on)) {
        trace.calls += "68" + std::string(letter) + "! ";
        trace.fail_commit_on = nullptr;
        r.carry = true;
        r.ax = pc::DOS_ERR_WRITE_FAULT;
        return;
    }
    trace.real(r);
    if (ah == 0xE1 && al == 2 && !r.carry) trace.temp = r.ax;
    if (ah == 0x3D && !r.carry && name == ZARK_DATA_FILE && (al & 7) == pc::DOS_READ_WRITE)
        trace.data = r.ax;
    if (ah == 0x40 && letter) trace.calls += "40" + std::string(letter) + (cx ? " " : "0 ");
    if (ah == 0x68 && letter) trace.calls += "68" + std::string(letter) + " ";
    if (ah == 0x56) trace.calls += "56 ";
    if (ah == 0xE1) trace.calls += "E1." + std::to_string(al) + " ";
    if (ah == 0x3E && bx == trace.temp) trace.temp = 0xFFFF;
    if (ah == 0x3E && bx == trace.data) trace.data = 0xFFFF;
}

// Whether the save flushes each file before it counts on it: the new list
// before it takes zark.dat's place, the kept copy before it takes its name,
// and zark.dat written in place before it is cut and before the kept copy
// goes. A flush that fails is a failed save that leaves zark.dat as it was.
TEST(ZarkList, SaveFlushesBeforeItReplacesAndAFailedFlushIsAFailedSave) {
    struct Case {
        const char* name;
        bool in_place;  // zark.dat has a second name
        const char* fail_commit_on;
        const char* calls;
    };
    const Case cases[] = {
        {"replaced", false, nullptr, "E1.2 40T 68T E1.1 "},
        {"replaced, the new list's flush fails", false, ZARK_TEMP_FILE, "E1.2 40T 68T! "},
        {"in place", true, nullptr, "E1.2 40T 40T0 68T 56 40D 68D 40D0 68D "},
        {"in place, the kept copy's flush fails", true, ZARK_TEMP_FILE, "E1.2 40T 40T0 68T! "},
        {"in place, zark.dat's flush fails", true, ZARK_DATA_FILE,
         "E1.2 40T 40T0 68T 56 40D 68D! 40D 40D0 68D "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scenario::Scenario s;
        const std::string old = records(2);
        s.file("zark.dat", old);
        if (c.in_place) {
            ASSERT_EQ(link((s.dir() + "/zark.dat").c_str(), (s.dir() + "/other.dat").c_str()), 0);
        }
        static const char* fail_on;
        fail_on = c.fail_commit_on;
        scenario::Result r = s.run([] {
            door_session.screen_display = 1;
            zark_list_load();
            trace = DosTrace{};
            trace.fail_commit_on = fail_on;
            trace.real = pc::vector(0x21);
            pc::set_vector(0x21, traced_dos);
            ZarkSaveResult saved = add_and_save(record('Z'));
            pc::set_vector(0x21, trace.real);
            std::fputs(trace.calls.c_str(), stdout);
            return saved == (fail_on ? ZARK_SAVE_FAILED : ZARK_SAVE_OK) ? 0 : 1;
        });
        EXPECT_EQ(r.status, 0) << r.dump();
        EXPECT_EQ(r.out, c.calls);
        EXPECT_EQ(r.file("zark.dat"), c.fail_commit_on ? old : old + record('Z'));
        if (c.in_place) {
            EXPECT_EQ(r.file("other.dat"), r.file("zark.dat"));
        }
        EXPECT_EQ(r.screen.shows(" ERROR: Can't Open File ZARK.DAT"), c.fail_commit_on != nullptr);
        EXPECT_FALSE(r.has_file(ZARK_TEMP_FILE));
        EXPECT_FALSE(r.has_file(ZARK_KEPT_FILE));
    }
}

}  // namespace
