// DOOR.SYS line 14 holds the user's password in clear. The door reads the
// line into its session as the drop file's layout has it, and it must go
// nowhere from there: not to the caller's line, the local screen, the log,
// standard error, the list or the bulletins; zarkcfg check leaves it out.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/built_door.h"
#include "tests/support/fixtures.h"

namespace {

using namespace built_door;

const char PASSWORD[] = "HUSHHUSH";

// DOOR.SYS of a caller on COM1 whose line 14 is the BBS user's password.
std::string door_sys_with_password() {
    std::string bytes = fixture::door_sys({"COM1:", "38400", "JANE CALLER", 60, "GR"});
    size_t at = 0;
    for (int line = 1; line < 14; ++line) at = bytes.find("\r\n", at) + 2;
    bytes.replace(at, bytes.find("\r\n", at) - at, PASSWORD);
    return bytes;
}

TEST(BinCallerPassword, TheDropFilesPasswordGoesNowhere) {
    fixture::Config cfg;
    cfg.editor1 = "ALL";
    fs::path dir = board_folder("zark-password", fixture::config_record(cfg), "DOOR.SYS",
                                door_sys_with_password());
    {
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        Proc door = start_door_headless(
            dir,
            {"DOORPC_TIME_SCALE=20", "DOORPC_COM1=fd:6", "DOORPC_CONSOLE=none", "DOORPC_LOG",
             "DOORPC_SCREEN_DUMP=" + (dir / "screen.txt").string()},
            {"ZARK.CFG"}, sv[0], 6);
        close(sv[0]);
        Proc caller;
        caller.fd = sv[1];
        ASSERT_NO_FATAL_FAILURE(walk_title_menu_quit(caller, Typing::KeyByKey));
        EXPECT_EQ(wait_exit(door.pid), 0);
        read_rest(caller);
        read_rest(door);
        EXPECT_EQ(caller.out.find(PASSWORD), std::string::npos) << "the caller's line";
        EXPECT_EQ(door.out.find(PASSWORD), std::string::npos) << "standard error";
        close(caller.fd);
    }
    ASSERT_TRUE(fs::exists(dir / "zark.log"));
    ASSERT_TRUE(fs::exists(dir / "BLT"));
    for (const char* file : {"zark.log", "screen.txt", "BLT", "BLTg"})
        EXPECT_EQ(file_bytes(dir / file).find(PASSWORD), std::string::npos) << file;
    EXPECT_EQ(file_bytes(dir / "DOOR.SYS"), door_sys_with_password()) << "left as the BBS wrote it";

    int status = -1;
    std::string cmd =
        "cd '" + dir.string() + "' && DOORPC_COM1=stdio '" + ZARKCFG_PATH + "' check ZARK.CFG 2>&1";
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[512];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    status = pclose(p);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("Caller             \"JANE CALLER\" (DOOR.SYS line 10)"), std::string::npos)
        << out;
    EXPECT_EQ(out.find(PASSWORD), std::string::npos) << out;
    fs::remove_all(dir);
}

}  // namespace
