// zark.dat on one node: loading, saving a change, a failed save that must
// not cost the list, and the files a cut-off save or a sysop leaves behind.
// Each case runs on the virtual PC in a child process (the scenario
// harness), with the data file as a fixture in the child's folder. Several
// nodes at once: test_zark_list_nodes.cpp.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "app/zark_list.h"
#include "door/core/door_session.h"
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
        {"101 records", true, records(101), 100},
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
// the NULs included, and drops only what loading ignored.
TEST(ZarkList, SaveWritesTheListBackWithTheChange) {
    std::string bytes = records(3) + "tail";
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

}  // namespace
