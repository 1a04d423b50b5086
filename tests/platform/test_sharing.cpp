// Sharing modes: a table of (first open, second open, allowed?) run twice,
// with both opens in this process and with the first held by another one.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "door/platform/cpu/clock.h"
#include "door/platform/cpu/cpu.h"
#include "door/platform/cpu/notice.h"
#include "door/platform/dos/dos.h"
#include "door/platform/host/host.h"

namespace {

pc::VirtualClock sharing_clock{pc::DateTime{}};

constexpr int CREATE = -1;  // "mode" of a create, which is a compatibility open

struct ShareCase {
    const char* name;
    int first, second;
    bool allowed;
};

const ShareCase share_cases[] = {
    {"deny-all rw / deny-all r", pc::DOS_READ_WRITE | pc::DOS_DENY_ALL, pc::DOS_DENY_ALL, false},
    {"deny-all r / deny-none r", pc::DOS_DENY_ALL, pc::DOS_DENY_NONE, false},
    {"deny-write r / deny-write r", pc::DOS_DENY_WRITE, pc::DOS_DENY_WRITE, true},
    {"deny-write r / deny-none r", pc::DOS_DENY_WRITE, pc::DOS_DENY_NONE, true},
    {"deny-write r / deny-none w", pc::DOS_DENY_WRITE, pc::DOS_WRITE | pc::DOS_DENY_NONE, false},
    {"deny-write r / deny-none rw", pc::DOS_DENY_WRITE, pc::DOS_READ_WRITE | pc::DOS_DENY_NONE,
     false},
    {"deny-none rw / deny-write r", pc::DOS_READ_WRITE | pc::DOS_DENY_NONE, pc::DOS_DENY_WRITE,
     false},
    {"deny-none r / deny-write r", pc::DOS_DENY_NONE, pc::DOS_DENY_WRITE, true},
    {"deny-read w / deny-none w", pc::DOS_WRITE | pc::DOS_DENY_READ,
     pc::DOS_WRITE | pc::DOS_DENY_NONE, true},
    {"deny-read w / deny-none r", pc::DOS_WRITE | pc::DOS_DENY_READ, pc::DOS_DENY_NONE, false},
    {"deny-none r / deny-read w", pc::DOS_DENY_NONE, pc::DOS_WRITE | pc::DOS_DENY_READ, false},
    {"deny-none w / deny-read w", pc::DOS_WRITE | pc::DOS_DENY_NONE,
     pc::DOS_WRITE | pc::DOS_DENY_READ, true},
    {"deny-none rw / deny-none rw", pc::DOS_READ_WRITE | pc::DOS_DENY_NONE,
     pc::DOS_READ_WRITE | pc::DOS_DENY_NONE, true},
    {"compat rw / compat r", pc::DOS_READ_WRITE, pc::DOS_READ, true},
    {"compat r / deny-none r", pc::DOS_READ, pc::DOS_DENY_NONE, false},
    {"deny-none r / compat r", pc::DOS_DENY_NONE, pc::DOS_READ, false},
    {"deny-write r / create", pc::DOS_DENY_WRITE, CREATE, false},
    {"deny-all rw / create", pc::DOS_READ_WRITE | pc::DOS_DENY_ALL, CREATE, false},
    {"compat r / create", pc::DOS_READ, CREATE, true},
    {"create / deny-none r", CREATE, pc::DOS_DENY_NONE, false},
};

int open_as(int mode, uint16_t* h) {
    if (mode == CREATE) return pc::dos_create("C:\\PCBOARD.SYS", h);
    return pc::dos_open("C:\\PCBOARD.SYS", uint8_t(mode), h);
}

struct Sharing : ::testing::Test {
    std::string root;
    void SetUp() override {
        char tmpl[] = "/tmp/zark_share_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        pc::cpu_reset();
        pc::clock_reset();
        pc::notice_reset();
        pc::set_clock(&sharing_clock);
        pc::set_vector(0x21, pc::dos_service);
        pc::DriveFolders drives;
        drives['C' - 'A'] = root;
        pc::dos_reset(drives);
        uint16_t h;
        ASSERT_EQ(pc::dos_create("C:\\pcboard.sys", &h), 0);
        ASSERT_EQ(pc::dos_write_text(h, "caller data"), 0);
        ASSERT_EQ(pc::dos_close(h), 0);
    }
    void TearDown() override {
        pc::dos_reset();
        std::string cmd = "rm -rf '" + root + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
};

TEST_F(Sharing, TwoOpensInOneProcess) {
    for (const ShareCase& c : share_cases) {
        SCOPED_TRACE(c.name);
        uint16_t a = 0, b = 0;
        ASSERT_EQ(open_as(c.first, &a), 0);
        int err = open_as(c.second, &b);
        EXPECT_EQ(err, c.allowed ? 0 : 32);
        if (err == 0) pc::dos_close(b);
        pc::dos_close(a);
        ASSERT_EQ(open_as(pc::DOS_READ_WRITE | pc::DOS_DENY_ALL, &a), 0) << "all released by close";
        pc::dos_close(a);
    }
}

// The other process opens `mode`, says so through the pipe, and holds the
// file until the parent's byte comes (or the pipe closes).
pid_t hold_in_child(int mode, int* go) {
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        close(release[1]);
        uint16_t h = 0;
        char ok = open_as(mode, &h) == 0 ? 'y' : 'n';
        if (write(ready[1], &ok, 1) != 1) _exit(2);
        char c;
        if (read(release[0], &c, 1) < 0) _exit(3);
        _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    char ok = 0;
    if (read(ready[0], &ok, 1) != 1 || ok != 'y') {
        close(ready[0]);
        close(release[1]);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    close(ready[0]);
    *go = release[1];
    return pid;
}

void release_child(pid_t pid, int go) {
    char c = 'x';
    if (write(go, &c, 1) != 1) {
    }
    close(go);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(Sharing, TwoProcesses) {
    for (const ShareCase& c : share_cases) {
        SCOPED_TRACE(c.name);
        int go = -1;
        pid_t pid = hold_in_child(c.first, &go);
        ASSERT_GT(pid, 0);
        uint16_t b = 0;
        int err = open_as(c.second, &b);
        EXPECT_EQ(err, c.allowed ? 0 : 32);
        if (err == 0) pc::dos_close(b);
        release_child(pid, go);
    }
}

// A node whose caller has gone hurries its clock through what is left, but
// a wait for the other node to let go of a file is real: the retries of a
// save must give that node its time.
TEST_F(Sharing, AWaitForAnotherNodesFileTakesRealTimeOnAHurriedClock) {
    const int door_mode = pc::DOS_READ_WRITE | pc::DOS_DENY_ALL;
    int go = -1;
    pid_t pid = hold_in_child(door_mode, &go);
    ASSERT_GT(pid, 0);
    pc::set_clock(pc::host::host_clock(1));
    pc::host::clock_hurry();
    uint16_t h = 0;
    EXPECT_EQ(pc::dos_open("C:\\PCBOARD.SYS", door_mode, &h), 32);
    auto t0 = std::chrono::steady_clock::now();
    pc::delay_ms(100);  // the retry's pause
    auto real_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    EXPECT_GE(real_ms, 90) << "a fiftieth of it would be 2 ms";
    release_child(pid, go);
    pc::set_clock(&sharing_clock);
    pc::host::host_clock(1);
}

TEST_F(Sharing, TwoNodesCannotBothHoldTheDropFileDenyAll) {
    const int door_mode = pc::DOS_READ_WRITE | pc::DOS_DENY_ALL;
    int go = -1;
    pid_t pid = hold_in_child(door_mode, &go);
    ASSERT_GT(pid, 0);
    uint16_t h = 0;
    EXPECT_EQ(pc::dos_open("C:\\PCBOARD.SYS", door_mode, &h), 32);
    release_child(pid, go);
    EXPECT_EQ(pc::dos_open("C:\\PCBOARD.SYS", door_mode, &h), 0)
        << "free once the other node ended";
    pc::dos_close(h);
}

}  // namespace
