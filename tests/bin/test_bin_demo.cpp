// demo/run.sh --telnet, as `make demo-telnet` runs it: the demo node names
// the one command to call it with, a telnet caller on that port reaches the
// title (its terminal asked which charset it takes) and quits, and the demo
// says how the door ended. The demo's folder is made beside links to the
// built programs, so nothing of the tree's build/ is touched.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/built_door.h"

namespace {

using namespace built_door;

TEST(BinDemo, TelnetDemoNamesItsCommandAndTakesACaller) {
    fs::path build = fresh_folder("zark-demo-telnet");
    for (const char* program : {ZARKDOOR_PATH, ZARKCFG_PATH, ZARKSAMPLE_PATH})
        fs::create_symlink(program, build / fs::path(program).filename());
    uint16_t port = 0;
    int probe = listen_loopback(&port);
    ASSERT_GE(probe, 0);
    close(probe);  // a port that was free a moment ago
    Proc demo = start_on_pty(
        {"sh", std::string(ZARK_SOURCE_DIR) + "/demo/run.sh", "--telnet", std::to_string(port)},
        {"TERM=xterm", "ZARK_BUILD_DIR=" + build.string(), "DOORPC_TIME_SCALE=20", "DOORPC_LOG"});
    ASSERT_TRUE(read_until(demo, "telnet 127.0.0.1 " + std::to_string(port))) << demo.out;
    int caller = -1;
    for (int i = 0; i < 100 && caller < 0; ++i) {
        caller = connect_loopback(port);
        if (caller < 0) usleep(20000);  // the door is still starting
    }
    ASSERT_GE(caller, 0) << demo.out;
    std::string seen;
    ASSERT_TRUE(read_fd_until(caller, seen, "\x1b[6n", 10)) << seen;
    ASSERT_EQ(write(caller, "\x1b[1;2R", 6), 6);  // a UTF-8 terminal's answer
    ASSERT_TRUE(read_fd_until(caller, seen, "any key", 10)) << seen;
    EXPECT_NE(seen.find("\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80"), std::string::npos) << seen;
    ASSERT_EQ(write(caller, " ", 1), 1);
    ASSERT_TRUE(read_fd_until(caller, seen, "Zark List Command? > ", 10)) << seen;
    ASSERT_EQ(write(caller, "q", 1), 1);
    ASSERT_TRUE(read_fd_until(caller, seen, "Quit to BBS? (Y/n) > ", 10)) << seen;
    ASSERT_EQ(write(caller, "\r", 1), 1);
    EXPECT_TRUE(read_until(demo, "demo: the door ended with status 0")) << demo.out;
    EXPECT_EQ(wait_exit(demo.pid), 0);
    close(caller);
    close(demo.fd);
    fs::remove_all(build);
}

}  // namespace
