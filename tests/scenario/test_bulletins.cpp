// The bulletins a caller's quit writes, on the virtual PC: both formats byte
// for byte against fixture files, the failure screens, and a failed save
// that must leave the previous bulletins whole.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "app/file_lock.h"
#include "app/startup.h"
#include "tests/scenario/zark_entries.h"
#include "tests/support/fixtures.h"
#include "tests/support/scenario.h"

namespace {

using scenario::Result;
using scenario::Scenario;

std::string fixture_file(const std::string& name) {
    return scenario::read_file(std::string(ZARK_SOURCE_DIR) + "/tests/fixtures/bulletins/" + name);
}

fixture::Entry entry(const char* first, const char* last, const char* date, const char* data,
                     const char* home, const char* bbs) {
    fixture::Entry e;
    e.first = first;
    e.last = last;
    e.date = date;
    e.data_phone = data;
    e.home_phone = home;
    e.bbs_id = bbs;
    return e;
}

// Three entries, none of them in date order.
const std::string THREE =
    fixture::zark_record(entry("JANE", "DOE", "12/01/91", "N/A", "555-555-4444", "NODE2")) +
    fixture::zark_record(entry("MARYELLENJO", "ADAMSWORTHY", "01/15/92", "212-555-1111",
                               "212-555-2222", "THEBOARD")) +
    fixture::zark_record(entry("JOHN", "DOE", "08/22/91", "555-555-3333", "N/A", "N/A"));

const char OLD_PLAIN[] = "yesterday's plain bulletin\r\n";
const char OLD_ANSI[] = "\x1b[2Jyesterday's graphic bulletin\r\n";

// From the title screen to the quit question answered with Enter; `before`
// runs at the main menu first.
void quit_session(Scenario& s, const std::string& before = "") {
    s.await("any key").key("Enter").await(22, 22, "Zark List Command? > ");
    if (!before.empty()) s.script(before);
    s.key("Q").await(22, 22, "Quit to BBS? (Y/n) > ").key("Enter");
}

// What a save may leave beside a bulletin: its lock file only.
void expect_no_leftovers(const Result& r, const char* where) {
    for (const char* name : {"BLT$ZNEW", "BLT$ZOLD", "BLTg$ZNEW", "BLTg$ZOLD"})
        EXPECT_FALSE(r.has_file(name)) << name << " (" << where << ")";
}

TEST(Bulletins, BothFormatsByteForByte) {
    struct Case {
        const char* what;
        std::string zark_dat;
        std::string fixture;
    };
    const Case cases[] = {
        {"empty list", "", "empty"},
        {"three entries, sorted by name before the quit", THREE, "three"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scenario s;
        fixture::local_session(s);
        s.file("zark.dat", c.zark_dat);
        s.file("BLT", OLD_PLAIN);
        s.file("BLTg", OLD_ANSI);
        quit_session(s, "key 5\nawait 22 22 \"Zark List Command? > \"");
        Result r = s.run_zark({"ZARK.CFG"});
        ASSERT_EQ(r.ended, scenario::Ended::Exit) << r.dump();
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.file("BLT"), fixture_file(c.fixture + ".txt"));
        EXPECT_EQ(r.file("BLTg"), fixture_file(c.fixture + ".ans"));
        EXPECT_FALSE(r.screen.shows("Can't open")) << r.dump();
        EXPECT_TRUE(r.screen.shows("Thank You for using The Zark List Door"));
        // The quit sorts in memory only.
        EXPECT_EQ(r.file("zark.dat"), c.zark_dat);
        expect_no_leftovers(r, c.what);
    }
}

// Neither bulletin can be made in a folder that is not there: each failure
// screen stays for its pause, then the quit goes on to the closing screen.
TEST(Bulletins, MissingFolderShowsBothFailureScreens) {
    Scenario s;
    fixture::Config c;
    c.bulletin_path = "NOFOLDER\\BLT";
    fixture::local_session(s, c);
    quit_session(s);
    s.await("Can't open bulletin ").snap("plain").wait_ms(2900).snap("plain_late");
    s.await("Can't open GRAPHIC bulletin ").snap("ansi").wait_ms(3900).snap("ansi_late");
    s.await("Thank You for using");
    Result r = s.run_zark({"ZARK.CFG"});
    ASSERT_EQ(r.ended, scenario::Ended::Exit) << r.dump();
    EXPECT_EQ(r.status, 0);

    const scenario::Screen& p = r.snap("plain");
    EXPECT_TRUE(p.shows(7, 26, "Can't open bulletin ")) << p.dump();
    EXPECT_TRUE(p.shows(9, 24, "Notify Sysop of failure"));
    EXPECT_EQ(p.attr_at(7, 26), 0x0C);
    EXPECT_TRUE(r.snap("plain_late").shows(7, 26, "Can't open bulletin "));
    const scenario::Screen& a = r.snap("ansi");
    EXPECT_TRUE(a.shows(5, 20, "Can't open GRAPHIC bulletin ")) << a.dump();
    EXPECT_TRUE(a.shows(6, 24, "Notify Sysop of failure"));
    EXPECT_FALSE(a.shows("Can't open bulletin"));
    EXPECT_TRUE(r.snap("ansi_late").shows(5, 20, "Can't open GRAPHIC bulletin "));
    // 3000 + 4000 ms of failure screens and the closing screen's 1500.
    EXPECT_GE(r.virtual_ms(), 8500u);
    EXPECT_LT(r.virtual_ms(), 12000u) << "no waiting beyond the pauses";
}

void limit_file_size(rlim_t bytes) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim;
    getrlimit(RLIMIT_FSIZE, &lim);
    lim.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lim);
}

// A save that cannot be completed keeps yesterday's bulletins as they were,
// leaves nothing of its own behind but its lock, shows both failure
// screens, and the quit still ends normally.
TEST(Bulletins, FailedSaveKeepsThePreviousBulletins) {
    struct Case {
        const char* name;
        void (*block)();  // run in the child before the door starts
    };
    const Case cases[] = {
        {"disk full part-way", [] { limit_file_size(300); }},
        {"temporary name taken by a folder",
         [] {
             mkdir("BLT$ZNEW", 0700);
             mkdir("BLTg$ZNEW", 0700);
         }},
        {"bulletins the door may not write",
         [] {
             chmod("BLT", 0444);
             chmod("BLTg", 0444);
             fixture::as_unprivileged_user();
         }},
        // Another node is saving (the lock is held by an open of its own):
        // the save waits for it, then gives up.
        {"another node holds the locks",
         [] {
             uint16_t a = 0, b = 0;
             file_lock_take("BLT$ZLCK", &a);
             file_lock_take("BLTg$ZLCK", &b);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        fixture::local_session(s);
        s.file("zark.dat", THREE);
        s.file("BLT", OLD_PLAIN);
        s.file("BLTg", OLD_ANSI);
        quit_session(s);
        s.await("Can't open bulletin ").await("Can't open GRAPHIC bulletin ").await("Thank You");
        static void (*block)();
        block = c.block;
        Result r = s.run([] {
            block();
            static char name[] = "ZARKDOOR", cfg[] = "ZARK.CFG";
            static char* argv[] = {name, cfg, nullptr};
            return zark_main(2, argv);
        });
        ASSERT_EQ(r.ended, scenario::Ended::Exit) << r.dump();
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.file("BLT"), OLD_PLAIN);
        EXPECT_EQ(r.file("BLTg"), OLD_ANSI);
        expect_no_leftovers(r, c.name);
    }
}

int zark_main_after(void (*block)()) {
    block();
    static char name[] = "ZARKDOOR", cfg[] = "ZARK.CFG";
    static char* argv[] = {name, cfg, nullptr};
    return zark_main(2, argv);
}

// A zark.dat that could not be read gave the door an empty list, which is
// not the board's list: the quit keeps yesterday's bulletins, shows both
// failure screens, and tells the sysop why on standard error.
TEST(Bulletins, AListNeverLoadedKeepsThePreviousBulletins) {
    Scenario s;
    fixture::local_session(s);
    s.file("BLT", OLD_PLAIN);
    s.file("BLTg", OLD_ANSI);
    s.file("zark.dat/inside", "a folder where the list should be");
    quit_session(s);
    s.await("Can't open bulletin ").await("Can't open GRAPHIC bulletin ").await("Thank You");
    Result r = s.log("zark.log").run([] {
        return zark_main_after([] {
            if (!std::freopen("stderr.txt", "w", stderr)) _exit(91);
        });
    });
    ASSERT_EQ(r.ended, scenario::Ended::Exit) << r.dump();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.file("BLT"), OLD_PLAIN);
    EXPECT_EQ(r.file("BLTg"), OLD_ANSI);
    // Once, with the file and why, so the sysop knows where to look.
    const std::string said = "zarkdoor: ZARK.DAT (" + s.dir() +
                             "/zark.dat) could not be read: access denied (may this user read "
                             "it? is it a file?); the bulletins BLT and BLTg were left as they "
                             "were\n";
    EXPECT_EQ(r.file("stderr.txt"), said);
    const std::string log = r.file("zark.log");
    size_t at = log.find(said.substr(0, said.find(';')));
    EXPECT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find("could not be read", log.find('\n', at)), std::string::npos)
        << "logged once:\n"
        << log;
    expect_no_leftovers(r, "list never loaded");
}

// The bulletins where the sysop keeps them: found by their names without
// regard to case and replaced under their own spelling, through a link to
// the file it points to, never through a link planted at the temporary
// name, and written in place in a folder that takes no new file.
TEST(Bulletins, ReplacedWhereTheSysopKeepsThem) {
    struct Case {
        const char* name;
        const char* bulletin_path;
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<std::pair<std::string, std::string>> links;  // name, target
        void (*block)();
        const char* plain;  // where the new bulletins must be
        const char* ansi;
    };
    const Case cases[] = {
        {"lower-case bulletins",
         "BLT",
         {{"blt", OLD_PLAIN}, {"bltg", OLD_ANSI}},
         {},
         [] {},
         "blt",
         "bltg"},
        {"bulletins that are links",
         "BLT",
         {{"pub/plain.txt", OLD_PLAIN}, {"pub/graphic.ans", OLD_ANSI}},
         {{"BLT", "pub/plain.txt"}, {"BLTg", "pub/graphic.ans"}},
         [] {},
         "pub/plain.txt",
         "pub/graphic.ans"},
        {"links at the temporary names",
         "BLT",
         {{"outside.txt", "not the door's"}},
         {{"BLT$ZNEW", "outside.txt"}, {"BLTg$ZNEW", "outside.txt"}},
         [] {},
         "BLT",
         "BLTg"},
        {"a folder that takes no new file",
         "PUB\\BLT",
         {{"PUB/BLT", OLD_PLAIN}, {"PUB/BLTg", OLD_ANSI}},
         {},
         [] {
             if (geteuid() == 0) {
                 if (chown("PUB/BLT", fixture::NOBODY, fixture::NOBODY) != 0 ||
                     chown("PUB/BLTg", fixture::NOBODY, fixture::NOBODY) != 0)
                     _exit(92);
                 fixture::as_unprivileged_user();
             } else {
                 chmod("PUB", 0555);
             }
         },
         "PUB/BLT",
         "PUB/BLTg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        fixture::Config config;
        config.bulletin_path = c.bulletin_path;
        fixture::local_session(s, config);
        s.file("zark.dat", THREE);
        for (const auto& f : c.files) s.file(f.first, f.second);
        for (const auto& l : c.links) {
            ASSERT_EQ(symlink(l.second.c_str(), (s.dir() + "/" + l.first).c_str()), 0);
        }
        quit_session(s);
        static void (*block)();
        block = c.block;
        Result r = s.run([] { return zark_main_after(block); });
        chmod((s.dir() + "/PUB").c_str(), 0755);
        ASSERT_EQ(r.ended, scenario::Ended::Exit) << r.dump();
        EXPECT_FALSE(r.screen.shows("Can't open")) << r.dump();
        EXPECT_EQ(r.file(c.plain), fixture_file("three.txt"));
        EXPECT_EQ(r.file(c.ansi), fixture_file("three.ans"));
        for (const auto& l : c.links) {
            struct stat sb;
            bool temp = l.first.find('$') != std::string::npos;
            EXPECT_EQ(lstat((s.dir() + "/" + l.first).c_str(), &sb) == 0 && S_ISLNK(sb.st_mode),
                      !temp)
                << l.first;
        }
        if (std::string(c.name) == "lower-case bulletins") {
            EXPECT_FALSE(r.has_file("BLT"));
            EXPECT_FALSE(r.has_file("BLTg"));
        }
        for (const auto& f : c.files)
            if (f.first == "outside.txt") {
                EXPECT_EQ(r.file("outside.txt"), f.second);
            }
    }
}

// What the sysop gave the bulletins stays with them when a new file could
// not keep it: a group the door's user is not in (so that another program
// of the board reads them) or a second name. They are written in place.
TEST(Bulletins, KeepTheirGroupAndLinks) {
    struct Case {
        const char* name;
        bool needs_root;
        void (*block)();
        const char* other_plain;  // another name of the plain bulletin, or null
    };
    const Case cases[] = {
        {"a second name for each", false,
         [] {
             if (link("PUB/BLT", "PUB/plain.txt") != 0 || link("PUB/BLTg", "PUB/graphic.ans") != 0)
                 _exit(93);
         },
         "PUB/plain.txt"},
        {"a group the door's user is not in", true,
         [] {
             // Group 0 stays the files' while the door runs as nobody alone.
             if (chown("PUB", fixture::NOBODY, fixture::NOBODY) != 0 ||
                 chown("PUB/BLT", fixture::NOBODY, 0) != 0 ||
                 chown("PUB/BLTg", fixture::NOBODY, 0) != 0)
                 _exit(92);
             fixture::as_unprivileged_user();
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_root && geteuid() != 0) continue;
        Scenario s;
        fixture::Config config;
        config.bulletin_path = "PUB\\BLT";
        fixture::local_session(s, config);
        s.file("zark.dat", THREE);
        s.file("PUB/BLT", OLD_PLAIN);
        s.file("PUB/BLTg", OLD_ANSI);
        chmod((s.dir() + "/PUB/BLT").c_str(), 0640);
        chmod((s.dir() + "/PUB/BLTg").c_str(), 0640);
        quit_session(s);
        static void (*block)();
        block = c.block;
        Result r = s.run([] { return zark_main_after(block); });
        ASSERT_EQ(r.ended, scenario::Ended::Exit) << r.dump();
        EXPECT_EQ(r.file("PUB/BLT"), fixture_file("three.txt"));
        EXPECT_EQ(r.file("PUB/BLTg"), fixture_file("three.ans"));
        if (c.other_plain != nullptr) {
            EXPECT_EQ(r.file(c.other_plain), fixture_file("three.txt"));
        }
        for (const char* name : {"PUB/BLT", "PUB/BLTg"}) {
            struct stat sb;
            ASSERT_EQ(stat((s.dir() + "/" + name).c_str(), &sb), 0) << name;
            EXPECT_EQ(sb.st_mode & 07777, 0640u) << name;
            EXPECT_EQ(sb.st_nlink, c.other_plain != nullptr ? 2u : 1u) << name;
            if (c.needs_root) {
                EXPECT_EQ(sb.st_gid, 0u) << name;
            }
        }
        for (const char* name : {"PUB/BLT$ZNEW", "PUB/BLTg$ZNEW"}) EXPECT_FALSE(r.has_file(name));
    }
}

// A save cut off between its two renames left yesterday's bulletin aside
// and none in its place; or after them, a stale copy aside. The next save
// puts things right and leaves only the new bulletin.
TEST(Bulletins, SaveAfterAnInterruptedOne) {
    struct Case {
        const char* name;
        bool bulletin_in_place;
    };
    const Case cases[] = {{"old bulletin only aside", false}, {"stale copy aside", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        fixture::local_session(s);
        s.file("zark.dat", "");
        s.file("BLT$ZOLD", OLD_PLAIN);
        if (c.bulletin_in_place) s.file("BLT", "a newer bulletin\r\n");
        quit_session(s);
        Result r = s.run_zark({"ZARK.CFG"});
        ASSERT_EQ(r.ended, scenario::Ended::Exit) << r.dump();
        EXPECT_EQ(r.file("BLT"), fixture_file("empty.txt"));
        EXPECT_FALSE(r.screen.shows("Can't open")) << r.dump();
        expect_no_leftovers(r, c.name);
    }
}

}  // namespace

namespace {

// A bulletin path that names a folder is refused like a file that cannot be
// written: the folder stays where it is, with all it holds.
TEST(Bulletins, PathNamingAFolderIsLeftAlone) {
    Scenario s;
    fixture::Config c;
    c.bulletin_path = "BOARD";
    fixture::local_session(s, c);
    s.file("BOARD/MENU.TXT", "the board's own file\r\n");
    quit_session(s);
    s.await("Can't open bulletin ").snap("plain").await("Thank You");
    Result r = s.run_zark({"ZARK.CFG"});
    ASSERT_EQ(r.ended, scenario::Ended::Exit) << r.dump();
    EXPECT_EQ(r.file("BOARD/MENU.TXT"), "the board's own file\r\n");
    EXPECT_FALSE(r.has_file("BOARD$ZOLD/MENU.TXT"));
    EXPECT_FALSE(r.has_file("BOARD$ZNEW"));
    // The graphic bulletin beside it is written as usual.
    EXPECT_EQ(r.file("BOARDg"), fixture_file("empty.ans"));
}

}  // namespace
