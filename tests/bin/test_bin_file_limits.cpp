// The built door under a file-size limit (ulimit -f): a save or a bulletin
// that would pass it is a short write, as on a full disk, so the door shows
// its failure, keeps the old files and goes on to a normal end.
#include <sys/resource.h>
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

// The door started with a soft limit of `bytes` on every file it writes.
built_door::Proc start_limited(const fs::path& dir, rlim_t bytes) {
    rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit lim = old;
    lim.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lim);
    termios raw{};
    cfmakeraw(&raw);
    built_door::Pty pty;
    pty.settings = &raw;
    built_door::Proc door = built_door::start_door_on_pty(
        dir, {"TERM=xterm", "DOORPC_TIME_SCALE=20", "DOORPC_CONSOLE"}, pty);
    setrlimit(RLIMIT_FSIZE, &old);
    return door;
}

// One entry (426 bytes) and a limit of 600: the list with a second entry
// (852) cannot be written, the plain bulletin (one row) can, the graphic
// one (its heading alone is 488 bytes) cannot.
TEST(BinFileLimits, WritesPastTheLimitFailAsOnAFullDisk) {
    fixture::Config cfg;
    cfg.editor1 = "ALL";
    fs::path dir = built_door::board_folder("zark-fsize", fixture::config_record(cfg), "DOOR.SYS",
                                            fixture::door_sys({}));
    fixture::Entry e;
    const std::string list = fixture::zark_record(e);
    built_door::write_file(dir / "zark.dat", list);
    built_door::write_file(dir / "BLTg", "yesterday's graphic bulletin\r\n");

    built_door::Proc door = start_limited(dir, 600);
    built_door::add_refused_then_quit(door, "Can't open GRAPHIC bulletin");
    EXPECT_EQ(built_door::finish(door), 0);

    EXPECT_EQ(built_door::file_bytes(dir / "zark.dat"), list);
    EXPECT_EQ(built_door::file_bytes(dir / "BLTg"), "yesterday's graphic bulletin\r\n");
    EXPECT_NE(built_door::file_bytes(dir / "BLT").find("T h e   Z a r k"), std::string::npos);
    for (const char* leftover : {ZARK_TEMP_FILE, "BLT$ZNEW", "BLTg$ZNEW"})
        EXPECT_FALSE(fs::exists(dir / leftover)) << leftover;
    fs::remove_all(dir);
}

}  // namespace
