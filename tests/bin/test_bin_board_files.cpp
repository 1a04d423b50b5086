// The board's files as the built door and zarklist leave them: a sysop's
// run as root leaves nothing the board's own user may not open, and a
// zark.dat of the wrong length is shown, never cut short or written over.
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/zark_list.h"
#include "tests/scenario/zark_entries.h"
#include "tests/support/built_door.h"
#include "tests/support/fixtures.h"

namespace {

namespace fs = std::filesystem;
using built_door::file_bytes;
using built_door::write_file;

using built_door::ToolRun;

// zarklist in `dir`, run through `as` (a command that changes the user, or
// nothing).
ToolRun zarklist(const fs::path& dir, const std::string& args, const std::string& as = "") {
    return built_door::run_zarklist(dir, args, as);
}

std::string as_user(uid_t uid, gid_t gid) {
    return "setpriv --reuid=" + std::to_string(uid) + " --regid=" + std::to_string(gid) +
           " --clear-groups";
}

void type_keys(built_door::Proc& p, const std::string& keys) {
    built_door::type(p, keys, built_door::Typing::KeyByKey);
}

// The built door on a terminal as the board's user, as a BBS starts a node:
// a caller who adds an entry through the maintenance menu and quits. The
// door's exit status, or -1 when a screen did not come.
int door_adds_as(const fs::path& dir, uid_t uid, gid_t gid, const std::string& first) {
    termios raw{};
    cfmakeraw(&raw);
    winsize ws{25, 80, 0, 0};
    built_door::Proc door;
    door.pid = forkpty(&door.fd, nullptr, &raw, &ws);
    if (door.pid == 0) {
        built_door::enter_door_folder(
            dir, {"TERM=xterm", "DOORPC_TIME_SCALE=20", "DOORPC_CONSOLE", "DOORPC_LOG"});
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(125);
        built_door::exec_program(built_door::door_argv({"zark.cfg"}));
    }
    const std::pair<const char*, std::string> walk[] = {
        {"any key", "x"},
        {"Zark List Command? >", "4"},
        {"Enter Password: ", "SECRET\r"},
        {"Add/Edit Command? >", "1"},
        {"Add A New Zark User", first + "\r" + std::string(10, '\r')},
        {"Save Record? (Y/n) >", "\r"},
        {"Add/Edit Command? >", "q"},
        {"Zark List Command? >", "q"},
        {"Quit to BBS? (Y/n) >", "\r"},
    };
    for (const auto& [screen, keys] : walk) {
        if (!built_door::read_past(door, screen, 5)) {
            ADD_FAILURE() << "no " << screen << " in:\n" << door.out;
            built_door::wait_exit(door.pid, 0);
            close(door.fd);
            return -1;
        }
        type_keys(door, keys);
    }
    int status = built_door::finish(door);
    close(door.fd);
    return status;
}

std::string two_entries() {
    fixture::Entry a, b;
    b.last = "OTHER";
    return fixture::zark_record(a) + fixture::zark_record(b);
}

// Root adds an entry and writes the bulletins in a board's folder: every
// file that run made or changed (lock files, the log, the bulletins and
// their locks, the list) is the board's, the list's owner's where there is
// a list, the folder's otherwise, and the board's user goes on changing
// the list afterwards, with zarklist and with a door node's save.
TEST(BinBoardFiles, ARootRunLeavesNothingRootOwned) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    const uid_t nobody = fixture::NOBODY;
    struct Case {
        const char* name;
        bool list;    // zark.dat there before the run
        uid_t owner;  // the list's, or the folder's without one
        gid_t group;
        mode_t folder_mode;
    };
    const Case cases[] = {
        {"a list of the folder's owner", true, nobody, nobody, 0755},
        {"a list of another owner in a shared folder", true, 4242, 4243, 0777},
        {"no list yet", false, nobody, nobody, 0755},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path dir = built_door::fresh_folder("zark-root-run");
        fixture::Config cfg;
        cfg.editor1 = "ALL";
        write_file(dir / "zark.cfg", fixture::config_record(cfg));
        ASSERT_EQ(chown((dir / "zark.cfg").c_str(), c.owner, c.group), 0);
        if (c.list) {
            write_file(dir / "zark.dat", two_entries());
            ASSERT_EQ(chmod((dir / "zark.dat").c_str(), 0664), 0);
            ASSERT_EQ(chown((dir / "zark.dat").c_str(), c.owner, c.group), 0);
        }
        ASSERT_EQ(chown(dir.c_str(), nobody, nobody), 0);
        ASSERT_EQ(chmod(dir.c_str(), c.folder_mode), 0);

        ToolRun add = zarklist(dir, "add --first_name ROOT --last_name RUN");
        EXPECT_EQ(add.status, 0) << add.err;
        ToolRun bulletins = zarklist(dir, "bulletins zark.cfg");
        EXPECT_EQ(bulletins.status, 0) << bulletins.err;
        int seen = 0;
        for (const auto& e : fs::directory_iterator(dir)) {
            struct stat sb;
            ASSERT_EQ(lstat(e.path().c_str(), &sb), 0);
            EXPECT_EQ(sb.st_uid, c.owner) << e.path();
            EXPECT_EQ(sb.st_gid, c.group) << e.path();
            seen++;
        }
        // zark.cfg, the list, its lock, the log, both bulletins and their locks.
        EXPECT_EQ(seen, 8);

        ToolRun after =
            zarklist(dir, "add --first_name BOARD --last_name USER", as_user(c.owner, c.group));
        EXPECT_EQ(after.status, 0) << after.err;
        EXPECT_EQ(file_bytes(dir / "zark.dat").size(), (c.list ? 4u : 2u) * ZARK_ENTRY_SIZE);

        write_file(dir / "DOOR.SYS", fixture::door_sys({}));
        ASSERT_EQ(chown((dir / "DOOR.SYS").c_str(), c.owner, c.group), 0);
        EXPECT_EQ(door_adds_as(dir, c.owner, c.group, "NODE"), 0);
        std::string list = file_bytes(dir / "zark.dat");
        EXPECT_EQ(list.size(), (c.list ? 5u : 3u) * ZARK_ENTRY_SIZE);
        EXPECT_EQ(list.substr(list.size() - ZARK_ENTRY_SIZE, 5), std::string("NODE\0", 5));
        std::string log = file_bytes(dir / "zark.log");
        EXPECT_NE(log.find("JANE CALLER added entry"), std::string::npos) << log;
        EXPECT_EQ(log.find("could not"), std::string::npos) << log;
        fs::remove_all(dir);
    }
}

// Two entries and seven stray bytes: the door shows both entries, its add
// fails as a save that cannot open the file, its quit keeps yesterday's
// bulletins, and zarklist refuses every change, saying how to repair. Not
// a byte of the list changes.
TEST(BinBoardFiles, AListOfTheWrongLengthIsNeverWrittenOver) {
    fixture::Config cfg;
    cfg.editor1 = "ALL";
    fs::path dir = built_door::board_folder("zark-damaged", fixture::config_record(cfg), "DOOR.SYS",
                                            fixture::door_sys({}));
    const std::string list = two_entries() + "TRAILER";
    write_file(dir / "zark.dat", list);
    write_file(dir / "BLT", "yesterday's bulletin\r\n");
    write_file(dir / "BLTg", "yesterday's graphic bulletin\r\n");

    termios raw{};
    cfmakeraw(&raw);
    built_door::Pty pty;
    pty.settings = &raw;
    built_door::Proc door = built_door::start_door_on_pty(
        dir, {"TERM=xterm", "DOORPC_TIME_SCALE=20", "DOORPC_CONSOLE"}, pty);
    built_door::add_refused_then_quit(door, "Can't open bulletin");
    EXPECT_EQ(built_door::finish(door), 0);
    EXPECT_EQ(file_bytes(dir / "zark.dat"), list);
    EXPECT_EQ(file_bytes(dir / "BLT"), "yesterday's bulletin\r\n");
    EXPECT_EQ(file_bytes(dir / "BLTg"), "yesterday's graphic bulletin\r\n");
    EXPECT_NE(file_bytes(dir / "zark.log").find((dir / "zark.dat").string() + " is 859 bytes long"),
              std::string::npos);

    const std::string named = (dir / "zark.dat").string() + " is 859 bytes long";
    ToolRun show = zarklist(dir, "show");
    EXPECT_EQ(show.status, 0) << show.err;
    EXPECT_NE(show.out.find("2 entries"), std::string::npos) << show.out;
    EXPECT_NE(show.err.find("warning: " + named), std::string::npos) << show.err;
    ToolRun exported = zarklist(dir, "export --format csv");
    EXPECT_EQ(exported.status, 0) << exported.err;
    EXPECT_NE(exported.err.find("warning: " + named), std::string::npos) << exported.err;
    for (const char* change :
         {"add --first_name NEW", "edit 1 --comment1 SEEN", "delete 2", "bulletins ZARK.CFG"}) {
        SCOPED_TRACE(change);
        ToolRun r = zarklist(dir, change);
        EXPECT_EQ(r.status, 1) << r.err;
        for (const std::string& words :
             {named, std::string("2 whole records and 7 bytes left over"),
              std::string("truncate -s 852 ")})
            EXPECT_NE(r.err.find(words), std::string::npos) << words << " in " << r.err;
    }
    EXPECT_EQ(file_bytes(dir / "zark.dat"), list);
    EXPECT_EQ(file_bytes(dir / "BLT"), "yesterday's bulletin\r\n");
    fs::remove_all(dir);
}

}  // namespace
