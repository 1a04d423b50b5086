// The sysop's log as many nodes write it at once: whole lines, each with its
// date, time and node, and a log that cannot be written says so once.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "door/platform/host/event_log.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines_of(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(f, line);) lines.push_back(line);
    return lines;
}

fs::path fresh_dir(const std::string& name) {
    fs::path dir = fs::temp_directory_path() / (name + "-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Eight nodes write long lines as fast as they can: every line arrives
// whole, none cut into another, and each node's in its own order.
TEST(EventLog, ManyNodesAppendingAtOnceLeaveWholeLines) {
    fs::path dir = fresh_dir("zark-eventlog");
    fs::path log = dir / "zark.log";
    constexpr int NODES = 8, LINES = 300;
    std::vector<pid_t> kids;
    for (int node = 1; node <= NODES; ++node) {
        pid_t pid = fork();
        if (pid == 0) {
            pc::host::event_log_configure(log.string(), node);
            for (int i = 0; i < LINES; ++i)
                pc::host::event_log_write("line " + std::to_string(i) + " " +
                                          std::string(400, char('a' + node)));
            _exit(0);
        }
        kids.push_back(pid);
    }
    for (pid_t pid : kids) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_EQ(status, 0);
    }
    std::vector<std::string> lines = lines_of(log);
    ASSERT_EQ(lines.size(), size_t(NODES * LINES));
    const std::regex shape(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d node (\d) line (\d+) )");
    int next[NODES + 1] = {};
    for (const std::string& line : lines) {
        std::smatch m;
        ASSERT_GT(line.size(), 400u);
        std::string head = line.substr(0, line.size() - 400);
        ASSERT_TRUE(std::regex_match(head, m, shape)) << line.substr(0, 80);
        int node = std::stoi(m[1]);
        EXPECT_EQ(line.substr(line.size() - 400), std::string(400, char('a' + node)));
        EXPECT_EQ(std::stoi(m[2]), next[node]++);
    }
    fs::remove_all(dir);
}

TEST(EventLog, ControlBytesStayInTheirLineAndNoneTurnsItOff) {
    fs::path dir = fresh_dir("zark-eventlog-ctl");
    fs::path log = dir / "zark.log";
    pc::host::event_log_configure(log.string(), 0);
    pc::host::event_log_write("a\nb\x1b[2J\n");
    pc::host::event_log_configure("none", 3);
    pc::host::event_log_write("not written");
    std::vector<std::string> lines = lines_of(log);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(.{19} node - a\\x0Ab\\x1B\[2J)")))
        << lines[0];
    fs::remove_all(dir);
}

// A rotation renames the log away: the next line starts a new log, and
// nothing more goes to the renamed one. Before a node is known, the
// process stands in for it.
TEST(EventLog, ALogRenamedAwayIsFollowedByANewOne) {
    fs::path dir = fresh_dir("zark-eventlog-rotate");
    fs::path log = dir / "zark.log";
    pc::host::event_log_configure(log.string(), 0);
    pc::host::event_log_set_process(4321);
    pc::host::event_log_write("before");
    fs::rename(log, dir / "zark.log.1");
    pc::host::event_log_set_node(7);
    pc::host::event_log_write("after");
    pc::host::event_log_set_process(0);
    std::vector<std::string> old = lines_of(dir / "zark.log.1"), now = lines_of(log);
    ASSERT_EQ(old.size(), 1u);
    ASSERT_EQ(now.size(), 1u);
    EXPECT_TRUE(std::regex_match(old[0], std::regex(R"(.{19} node - pid 4321 before)"))) << old[0];
    EXPECT_TRUE(std::regex_match(now[0], std::regex(R"(.{19} node 7 after)"))) << now[0];
    fs::remove_all(dir);
}

// Standard error on a pipe: the notice comes once, however many lines fail.
TEST(EventLog, ALogThatCannotBeWrittenIsNamedOnceOnStandardError) {
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(err[1], 2);
        pc::host::event_log_configure("/nonexistent-folder/zark.log", 1);
        for (int i = 0; i < 3; ++i) pc::host::event_log_write("lost");
        _exit(0);
    }
    close(err[1]);
    std::string said;
    char buf[512];
    for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;) said.append(buf, size_t(n));
    close(err[0]);
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(said,
              std::string(program_invocation_short_name) +
                  ": notice: cannot write the log /nonexistent-folder/zark.log: No such file or "
                  "directory; going on without it (set DOORPC_LOG to a file this user may write, "
                  "or to none)\n");
}

}  // namespace
