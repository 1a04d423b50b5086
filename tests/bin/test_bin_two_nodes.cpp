// Two nodes of one board: the built door twice, each on its own terminal,
// both working the one zark.dat in their shared folder at the same time.
// Whatever the two callers change survives, whichever node saves last.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/zark_list.h"
#include "support/fixtures.h"
#include "tests/scenario/zark_entries.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Node {
    pid_t pid = -1;
    int master = -1;
    std::string out;
};

fs::path make_board(const std::string& zark_dat) {
    fs::path dir = fs::temp_directory_path() / ("zark-nodes-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fixture::Config cfg;
    cfg.editor1 = "ALL";
    std::ofstream(dir / "ZARK.CFG", std::ios::binary) << fixture::config_record(cfg);
    std::ofstream(dir / "DOOR.SYS", std::ios::binary) << fixture::door_sys({});
    std::ofstream(dir / "zark.dat", std::ios::binary) << zark_dat;
    return dir;
}

Node start(const fs::path& dir) {
    Node n;
    termios raw{};
    cfmakeraw(&raw);
    winsize ws{25, 80, 0, 0};
    n.pid = forkpty(&n.master, nullptr, &raw, &ws);
    if (n.pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        setenv("TERM", "xterm", 1);
        setenv("DOORPC_TIME_SCALE", "20", 1);
        unsetenv("DOORPC_CONSOLE");
        execl(ZARKDOOR_PATH, ZARKDOOR_PATH, "ZARK.CFG", static_cast<char*>(nullptr));
        _exit(127);
    }
    return n;
}

// Reads until the text has been written since the last call, or 5 s pass.
bool read_until(Node& n, const std::string& text) {
    auto deadline = Clock::now() + std::chrono::seconds(5);
    for (;;) {
        size_t at = n.out.find(text);
        if (at != std::string::npos) {
            n.out.erase(0, at + text.size());
            return true;
        }
        if (Clock::now() > deadline) return false;
        pollfd p{n.master, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        char buf[4096];
        ssize_t got = read(n.master, buf, sizeof buf);
        if (got <= 0) return false;
        n.out.append(buf, size_t(got));
    }
}

// One key at a time, as a person types: the door's keyboard buffer is small.
void type(Node& n, const std::string& keys) {
    for (char c : keys) {
        ASSERT_EQ(write(n.master, &c, 1), 1);
        usleep(15000);
    }
}

void to_maintenance(Node& n) {
    ASSERT_TRUE(read_until(n, "any key")) << n.out;
    type(n, "x");
    ASSERT_TRUE(read_until(n, "Zark List Command? >")) << n.out;
    type(n, "4");
    ASSERT_TRUE(read_until(n, "Enter Password: ")) << n.out;
    type(n, "SECRET\r");
    ASSERT_TRUE(read_until(n, "Add/Edit Command? >")) << n.out;
}

// From the maintenance menu: a new entry with this first name, the rest
// left empty, saved.
void add_entry(Node& n, const std::string& first) {
    type(n, "1");
    ASSERT_TRUE(read_until(n, "Add A New Zark User")) << n.out;
    type(n, first + "\r" + std::string(10, '\r'));
    ASSERT_TRUE(read_until(n, "Save Record? (Y/n) >")) << n.out;
    type(n, "\r");
    ASSERT_TRUE(read_until(n, "Add/Edit Command? >")) << n.out;
}

void quit(Node& n) {
    type(n, "q");
    ASSERT_TRUE(read_until(n, "Zark List Command? >")) << n.out;
    type(n, "q");
    ASSERT_TRUE(read_until(n, "Quit to BBS? (Y/n) >")) << n.out;
    type(n, "\r");
    int status = -1;
    for (int i = 0; i < 250 && waitpid(n.pid, &status, WNOHANG) != n.pid; ++i) {
        char buf[4096];
        while (read(n.master, buf, sizeof buf) > 0) {
        }
        usleep(20000);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    close(n.master);
}

std::vector<std::string> first_names(const fs::path& file) {
    std::ifstream f(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<std::string> names;
    for (size_t at = 0; at + ZARK_ENTRY_SIZE <= bytes.size(); at += ZARK_ENTRY_SIZE)
        names.push_back(bytes.substr(at, 12).c_str());
    EXPECT_EQ(bytes.size() % ZARK_ENTRY_SIZE, 0u);
    return names;
}

std::string five_entries() {
    std::string bytes;
    for (const char* first : {"ONE", "TWO", "THREE", "FOUR", "FIVE"}) {
        fixture::Entry e;
        e.first = first;
        e.last = std::string("Z") + first;   // sorting by name reverses nothing useful
        bytes += fixture::zark_record(e);
    }
    return bytes;
}

using Names = std::vector<std::string>;

TEST(BinTwoNodes, EachNodesAddSurvivesTheOthersSave) {
    fs::path dir = make_board("");
    Node a = start(dir), b = start(dir);
    to_maintenance(a);
    to_maintenance(b);
    add_entry(a, "ALPHA");
    add_entry(b, "BRAVO");   // b loaded the list before a's add
    quit(a);
    quit(b);
    EXPECT_EQ(first_names(dir / "zark.dat"), (Names{"ALPHA", "BRAVO"}));
    fs::remove_all(dir);
}

TEST(BinTwoNodes, OneEditsEntryTwoWhileTheOtherDeletesEntryFour) {
    fs::path dir = make_board(five_entries());
    Node a = start(dir), b = start(dir);
    to_maintenance(a);
    to_maintenance(b);

    type(a, "2");
    ASSERT_TRUE(read_until(a, "Enter Record to Edit (Q to Quit): >")) << a.out;
    type(a, "2\r");
    ASSERT_TRUE(read_until(a, "Enter Line to Edit (Q to Quit) >")) << a.out;
    type(b, "3");
    ASSERT_TRUE(read_until(b, "Enter Record # To Delete >")) << b.out;
    type(b, "4\r");
    ASSERT_TRUE(read_until(b, "Add/Edit Command? >")) << b.out;   // deleted and saved

    type(a, "f");
    usleep(100000);
    type(a, "EDITED\r");
    // The line screen comes back unchanged but for the name, and the sysop's
    // terminal is sent only what changed: nothing to wait for but time.
    usleep(300000);
    type(a, "q");
    ASSERT_TRUE(read_until(a, "Save Record? (Y/n) >")) << a.out;
    type(a, "\r");
    ASSERT_TRUE(read_until(a, "Enter Record to Edit (Q to Quit): >")) << a.out;
    type(a, "Q\r");
    ASSERT_TRUE(read_until(a, "Add/Edit Command? >")) << a.out;
    quit(a);
    quit(b);
    EXPECT_EQ(first_names(dir / "zark.dat"), (Names{"ONE", "EDITED", "THREE", "FIVE"}));
    fs::remove_all(dir);
}

TEST(BinTwoNodes, OneAddsWhileTheOtherSortsAndAdds) {
    fs::path dir = make_board(five_entries());
    Node a = start(dir), b = start(dir);
    to_maintenance(a);
    ASSERT_TRUE(read_until(b, "any key")) << b.out;
    type(b, "x");
    ASSERT_TRUE(read_until(b, "Zark List Command? >")) << b.out;
    type(b, "5");   // by last name: ZFIVE ZFOUR ZONE ZTHREE ZTWO
    ASSERT_TRUE(read_until(b, "Zark List Command? >")) << b.out;
    type(b, "4");
    ASSERT_TRUE(read_until(b, "Enter Password: ")) << b.out;
    type(b, "SECRET\r");
    ASSERT_TRUE(read_until(b, "Add/Edit Command? >")) << b.out;

    add_entry(a, "ALPHA");
    add_entry(b, "BRAVO");
    quit(a);
    quit(b);
    // b found the file changed, so its add went onto the list as a saved it.
    EXPECT_EQ(first_names(dir / "zark.dat"),
              (Names{"ONE", "TWO", "THREE", "FOUR", "FIVE", "ALPHA", "BRAVO"}));
    fs::remove_all(dir);
}

}  // namespace
