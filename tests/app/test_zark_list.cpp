// zark.dat: loading, saving, and a failed save that must not cost the list.
// Each case runs on the virtual PC in a child process (the scenario
// harness), with the data file as a fixture in the child's folder.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/zark_list.h"
#include "door/core/door_session.h"
#include "support/scenario.h"

namespace {

// A record whose fields hold remnants behind their NULs, as an edit that
// shortened a field leaves them.
std::string record(char tag)
{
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

std::string records(int n)
{
    std::string bytes;
    for (int i = 0; i < n; i++)
        bytes += record(char('A' + i % 26));
    return bytes;
}

// Runs body in the child; its result is the exit status, its complaints
// come back as standard output.
scenario::Result run_with(const std::string* zark_dat, int (*body)())
{
    scenario::Scenario s;
    if (zark_dat != nullptr)
        s.file("zark.dat", *zark_dat);
    return s.run(body);
}

TEST(ZarkList, LoadCountsWholeRecordsUpToCapacity)
{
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

// Loading then saving gives back the file byte for byte, remnants behind
// the NULs included, and drops only what loading ignored.
TEST(ZarkList, SaveWritesTheListBack)
{
    std::string bytes = records(3) + "tail";
    scenario::Result r = run_with(&bytes, [] {
        zark_list_load();
        if (zark_list.entry_count != 3) return 10;
        // The add form builds slot entry_count before counting it: a slot
        // past the count never reaches the file.
        std::strcpy(zark_list.entries[3].first_name, "UNCOUNTED");
        return zark_list_save() ? 0 : 1;
    });
    ASSERT_EQ(r.status, 0) << r.dump();
    EXPECT_EQ(r.file("zark.dat"), records(3));
    EXPECT_FALSE(r.has_file("zark.tmp"));
    EXPECT_FALSE(r.screen.shows("ERROR"));
}

TEST(ZarkList, SaveCreatesAMissingFileAndWritesAnEmptyList)
{
    scenario::Result r = run_with(nullptr, [] {
        zark_list_load();
        if (zark_list.entry_count != 0) return 10;
        if (!zark_list_save()) return 1;
        // An empty list is an empty file.
        struct stat st;
        if (stat("zark.dat", &st) != 0 || st.st_size != 0) return 2;
        std::memcpy(&zark_list.entries[0], record('Q').data(), ZARK_ENTRY_SIZE);
        std::memcpy(&zark_list.entries[1], record('R').data(), ZARK_ENTRY_SIZE);
        zark_list.entry_count = 2;
        return zark_list_save() ? 0 : 3;
    });
    ASSERT_EQ(r.status, 0) << r.dump();
    EXPECT_EQ(r.file("zark.dat"), record('Q') + record('R'));
}

// The save cannot be completed: the old zark.dat stays as it was, no
// temporary file is left, the caller sees the message for 1500 ms and the
// save reports failure.
TEST(ZarkList, FailedSaveKeepsTheOldFile)
{
    struct Case {
        const char* name;
        void (*block)();   // run in the child before the save
    };
    const Case cases[] = {
        // The temporary file cannot be created.
        {"temporary name taken by a folder", [] { mkdir("zark.tmp", 0700); }},
        // The disk fills up part-way through the list.
        {"disk full",
         [] {
             std::signal(SIGXFSZ, SIG_IGN);
             rlimit lim;
             getrlimit(RLIMIT_FSIZE, &lim);
             lim.rlim_cur = 1000;
             setrlimit(RLIMIT_FSIZE, &lim);
         }},
        // The new list is written but the old one cannot step aside.
        {"old file cannot be moved aside",
         [] {
             mkdir("zark.bak", 0700);
             std::FILE* f = std::fopen("zark.bak/inside", "w");
             if (f) std::fclose(f);
         }},
    };
    for (const Case& c : cases) {
        std::string bytes = records(2);
        scenario::Scenario s;
        s.file("zark.dat", bytes);
        static void (*block)();
        block = c.block;
        scenario::Result r = s.run([] {
            door_session.screen_display = 1;   // the message shows locally
            zark_list_load();
            // A change that must not reach the file, and large enough to
            // run past the disk-full limit.
            std::memcpy(&zark_list.entries[2], &zark_list.entries[0], ZARK_ENTRY_SIZE);
            zark_list.entry_count = 3;
            block();
            bool saved = zark_list_save();
            rlimit lim;
            getrlimit(RLIMIT_FSIZE, &lim);
            lim.rlim_cur = lim.rlim_max;
            setrlimit(RLIMIT_FSIZE, &lim);
            if (saved) return 1;
            struct stat st;
            if (stat("zark.tmp", &st) == 0 && !S_ISDIR(st.st_mode)) return 2;
            return 0;
        });
        ASSERT_EQ(r.ended, scenario::Ended::Exit) << c.name << "\n" << r.dump();
        EXPECT_EQ(r.status, 0) << c.name << "\n" << r.dump();
        EXPECT_EQ(r.file("zark.dat"), bytes) << c.name;
        EXPECT_TRUE(r.screen.shows(" ERROR: Can't Open File ZARK.DAT")) << c.name << r.dump();
        EXPECT_GE(r.virtual_ms(), 1500u) << c.name;
    }
}

// A save cut off after the old file stepped aside leaves no zark.dat but
// the backup: the next start finds the list there instead of an empty one,
// and the next save puts it back in place.
TEST(ZarkList, LoadFindsTheListAnInterruptedSaveLeftAside)
{
    std::string bytes = records(2);
    scenario::Scenario s;
    s.file("zark.bak", bytes);
    scenario::Result r = s.run([] {
        zark_list_load();
        std::printf("%d", zark_list.entry_count);
        return zark_list_save() ? 0 : 1;
    });
    ASSERT_EQ(r.status, 0) << r.dump();
    EXPECT_EQ(r.out, "2");
    EXPECT_EQ(r.file("zark.dat"), bytes);
    EXPECT_FALSE(r.has_file("zark.bak"));
}

}  // namespace
