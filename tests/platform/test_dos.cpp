// DOS services other than files: vectors, date and time on the virtual clock,
// running a program, the break check, the environment.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "door/platform/cpu/clock.h"
#include "door/platform/cpu/cpu.h"
#include "door/platform/cpu/notice.h"
#include "door/platform/dos/dos.h"

namespace {

pc::VirtualClock* dos_clock = nullptr;

void boot_dos(pc::DateTime start) {
    static pc::VirtualClock c{pc::DateTime{}};
    c = pc::VirtualClock{start};
    dos_clock = &c;
    pc::cpu_reset();
    pc::clock_reset();
    pc::notice_reset();
    pc::set_clock(&c);
    pc::set_vector(0x21, pc::dos_service);
    pc::dos_set_break_source(nullptr);
    pc::dos_set_exec_hooks(pc::ExecHooks{});
    pc::dos_reset();
}

struct Dos : ::testing::Test {
    void SetUp() override { boot_dos(pc::DateTime{}); }
    void TearDown() override {
        pc::dos_set_break_source(nullptr);
        pc::dos_set_exec_hooks(pc::ExecHooks{});
    }
};

int hooked_calls = 0;
void counting_handler(pc::Regs&) { ++hooked_calls; }

TEST_F(Dos, GetAndSetVector) {
    pc::IntHandler old = pc::dos_get_vector(0x1C);
    pc::dos_set_vector(0x1C, counting_handler);
    EXPECT_EQ(pc::dos_get_vector(0x1C), counting_handler);
    EXPECT_EQ(pc::vector(0x1C), counting_handler);
    pc::Regs r;
    hooked_calls = 0;
    pc::int86(0x1C, r);
    EXPECT_EQ(hooked_calls, 1);
    pc::dos_set_vector(0x1C, old);
    EXPECT_EQ(pc::dos_get_vector(0x1C), old);
}

TEST_F(Dos, DateAndTimeAcrossMidnight) {
    const pc::DateTime start{1999, 12, 31, 23, 59, 59, 50};  // year, month, day, h:m:s.hundredths
    boot_dos(start);

    pc::Regs r;
    r.ax = 0x2A00;
    pc::int86(0x21, r);
    EXPECT_EQ(r.cx, 1999);
    EXPECT_EQ(r.dx, 0x0C1F);
    EXPECT_EQ(r.al(), 5) << "a Friday";
    r.ax = 0x2C00;
    pc::int86(0x21, r);
    EXPECT_EQ(r.cx, 0x173B);
    EXPECT_EQ(r.dx, 0x3B32);

    dos_clock->advance(750 * pc::NS_PER_MS);
    pc::DateTime d = pc::dos_get_date_time();
    EXPECT_EQ(d.year, 2000);
    EXPECT_EQ(d.month, 1);
    EXPECT_EQ(d.day, 1);
    EXPECT_EQ(d.weekday, 6);
    EXPECT_EQ(d.hour, 0);
    EXPECT_EQ(d.minute, 0);
    EXPECT_EQ(d.second, 0);
    EXPECT_EQ(d.hundredths, 25);
}

std::vector<std::string> exec_log;
void before_exec() { exec_log.push_back("before"); }
void after_exec() { exec_log.push_back("after"); }

TEST_F(Dos, ExecRunsAProgramAndWaits) {
    exec_log.clear();
    pc::dos_set_exec_hooks(pc::ExecHooks{before_exec, after_exec});
    int code = -1;
    EXPECT_EQ(pc::dos_exec("/bin/true", "", &code), 0);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(exec_log, (std::vector<std::string>{"before", "after"}));

    EXPECT_EQ(pc::dos_exec("/bin/false", nullptr, &code), 0);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(pc::dos_exec("/usr/bin/test", "a = a", &code), 0);
    EXPECT_EQ(code, 0) << "argument words reach the program";
    EXPECT_EQ(pc::dos_exec("/usr/bin/test", "a = b", &code), 0);
    EXPECT_EQ(code, 1);

    exec_log.clear();
    EXPECT_EQ(pc::dos_exec("/bin/no-such-program", "", &code), 2);
    EXPECT_EQ(exec_log, (std::vector<std::string>{"before", "after"})) << "the console comes back";
    EXPECT_EQ(pc::dos_exec("/no/such/program", "", &code), 3);
    EXPECT_EQ(pc::dos_exec("/etc/passwd", "", &code), 5) << "not executable";
    EXPECT_EQ(pc::dos_exec("", "", &code), 2);
}

TEST_F(Dos, ExecArgumentsAreNotInterpreted) {
    char tmpl[] = "/tmp/zark_exec_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    std::string args = dir + "/$HOME;touch " + dir + "/`x`";
    int code = -1;
    ASSERT_EQ(pc::dos_exec("/usr/bin/touch", args.c_str(), &code), 0);
    EXPECT_EQ(code, 0);
    struct stat sb;
    EXPECT_EQ(stat((dir + "/$HOME;touch").c_str(), &sb), 0) << "the word reached touch as written";
    EXPECT_EQ(stat((dir + "/`x`").c_str(), &sb), 0);
    std::string cmd = "rm -rf '" + dir + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
}

TEST_F(Dos, ExecChildGetsNoDescriptorsBeyondTheStandardThree) {
    int fd = open("/dev/null", O_RDONLY);  // not close-on-exec, like an inherited socket
    ASSERT_GE(fd, 3);
    std::string args = "-e /proc/self/fd/" + std::to_string(fd);
    int code = -1;
    EXPECT_EQ(pc::dos_exec("/usr/bin/test", args.c_str(), &code), 0);
    EXPECT_EQ(code, 1) << "the descriptor was closed in the child";
    EXPECT_EQ(pc::dos_exec("/usr/bin/test", "-e /proc/self/fd/2", &code), 0);
    EXPECT_EQ(code, 0);
    close(fd);
}

int breaks_pending = 0;
bool take_break() {
    if (breaks_pending == 0) return false;
    --breaks_pending;
    return true;
}
int break_handler_calls = 0;
void break_handler(pc::Regs&) {
    ++break_handler_calls;
    pc::dos_get_date_time();  // a break handler may call DOS itself
}

TEST_F(Dos, BreakCallsInterrupt23AtServiceAndIdle) {
    pc::set_vector(0x23, break_handler);
    pc::dos_set_break_source(take_break);
    break_handler_calls = 0;

    breaks_pending = 1;
    pc::dos_get_vector(0x10);
    EXPECT_EQ(break_handler_calls, 1) << "at a DOS call";
    pc::dos_get_vector(0x10);
    EXPECT_EQ(break_handler_calls, 1) << "once per break";

    breaks_pending = 1;
    pc::idle();
    EXPECT_EQ(break_handler_calls, 2) << "while idle";

    breaks_pending = 2;
    pc::dos_check_break();
    pc::dos_check_break();
    EXPECT_EQ(break_handler_calls, 4);

    pc::dos_reset();  // the idle hook is installed once, not twice
    pc::dos_reset();
    breaks_pending = 5;
    pc::idle();
    EXPECT_EQ(break_handler_calls, 5);
}

TEST_F(Dos, EnvironmentAndVersion) {
    setenv("ZARK_TEST_VAR", "C:\\COMMAND.COM", 1);
    ASSERT_NE(pc::dos_getenv("ZARK_TEST_VAR"), nullptr);
    EXPECT_STREQ(pc::dos_getenv("ZARK_TEST_VAR"), "C:\\COMMAND.COM");
    unsetenv("ZARK_TEST_VAR");
    EXPECT_EQ(pc::dos_getenv("ZARK_TEST_VAR"), nullptr);

    pc::Regs r;
    r.ax = 0x3000;
    pc::int86(0x21, r);
    EXPECT_EQ(r.al(), 5);
    r.ax = 0x7700;  // unknown function
    pc::int86(0x21, r);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, 1);
}

}  // namespace
