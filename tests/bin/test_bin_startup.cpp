// The built program started as a new sysop would start it: in a folder of
// its own, no terminal, and every way the start can fail.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "app/startup.h"
#include "support/scenario.h"

namespace {

namespace fs = std::filesystem;

struct ProgramRun {
    int status = -1;        // exit status, or -1 when killed or signalled
    std::string out, err;
};

// Runs a program in dir with stdin from /dev/null and no console; kills it
// after a few seconds (a door that started would wait for a key).
ProgramRun run_program(const std::string& dir, const std::vector<std::string>& args, const std::string& input = "") {
    int out[2], err[2], in[2];
    if (pipe(out) != 0 || pipe(err) != 0 || pipe(in) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {out[0], out[1], err[0], err[1], in[0], in[1]}) close(fd);
        if (input.empty()) {
            int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
            close(null);
        }
        setenv("DOORPC_CONSOLE", "none", 1);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    close(in[0]);
    if (!input.empty() && write(in[1], input.data(), input.size()) < 0) {}
    close(in[1]);

    ProgramRun r;
    std::time_t deadline = std::time(nullptr) + 5;
    pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open_fds = 2;
    while (open_fds > 0 && std::time(nullptr) < deadline) {
        if (poll(p, 2, 200) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (p[i].fd < 0 || !(p[i].revents & (POLLIN | POLLHUP))) continue;
            char buf[4096];
            ssize_t n = read(p[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? r.out : r.err).append(buf, size_t(n));
            } else {
                close(p[i].fd);
                p[i].fd = -1;
                --open_fds;
            }
        }
    }
    if (open_fds > 0) kill(pid, SIGKILL);
    for (pollfd& f : p)
        if (f.fd >= 0) close(f.fd);
    int ws = 0;
    waitpid(pid, &ws, 0);
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    return r;
}

// A fresh folder with a configuration record made by the built zarkcfg.
struct Folder {
    std::string dir;
    Folder() {
        char templ[] = "/tmp/zark_bin_XXXXXX";
        dir = mkdtemp(templ);
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void config(const std::string& drop_path) {
        ProgramRun r = run_program(dir, {ZARKCFG_PATH, "write", "ZARK.CFG", "--drop-path", drop_path,
                                  "--bbs-name", "Test BBS", "--sysop-name", "JOHN SYSOP",
                                  "--password-stdin", "--bulletin-path", "BLT"},
                            "SECRET\n");
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
    void file(const std::string& name, const std::string& bytes) {
        scenario::write_file(dir + "/" + name, bytes);
    }
};

// DOOR.SYS of a caller on COM1 at 2400 bps (the lines the reader needs).
std::string door_sys_com1() {
    std::string s = "COM1:\r\n2400\r\n8\r\n1\r\n2400\r\nY\r\nN\r\nN\r\nN\r\nJANE CALLER\r\n";
    for (int line = 11; line <= 52; ++line) s += "\r\n";
    return s;
}

// PCBOARD.SYS blanked from offset 9, as a goodbye ending leaves it.
std::string blanked_pcboard_sys() {
    std::string s(128, ' ');
    s.replace(0, 9, "-1-1 0 0 ");
    s[114] = ':';
    return s;
}

std::string message_for(int code, const char* path) {
    char buf[STARTUP_MESSAGE_SIZE];
    return startup_message(code, path, "", buf);
}

TEST(BinStartup, FailuresPrintTheirMessageWithoutLineEndAndExit1) {
    struct Case {
        const char* what;
        const char* drop_path;        // as the configuration holds it
        const char* file_name;        // drop file written in the folder, or null
        std::string contents;
        std::vector<std::string> extra_args;
        std::string expected;
    };
    const Case cases[] = {
        {"drop file missing", "c:\\bbs\\pcboard.sys", nullptr, "", {},
         "Error opening system file - C:\\BBS\\PCBOARD.SYS"},
        {"drop file empty", "door.sys", "door.sys", "", {}, "Error reading system file - DOOR.SYS"},
        {"PCBOARD.SYS without caller", "pcboard.sys", "PCBOARD.SYS", blanked_pcboard_sys(), {},
         "Error reading system file - PCBOARD.SYS"},
        {"unknown kind", "caller.txt", "caller.txt", "x\r\n", {}, message_for(3, "CALLER.TXT")},
        {"malformed port specification", "door.sys", "DOOR.SYS", door_sys_com1(), {"PORT:3F8"},
         "Port syntax error: - "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.expected.empty());   // every failure has a text
        Folder f;
        f.config(c.drop_path);
        if (c.file_name) f.file(c.file_name, c.contents);
        std::vector<std::string> args{ZARKDOOR_PATH, "ZARK.CFG"};
        args.insert(args.end(), c.extra_args.begin(), c.extra_args.end());
        ProgramRun r = run_program(f.dir, args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.out, c.expected) << r.err;
    }
}

TEST(BinStartup, NoArgumentsOrNoConfigurationPrintNothing) {
    Folder f;
    ProgramRun none = run_program(f.dir, {ZARKDOOR_PATH});
    EXPECT_EQ(none.out, "");

    ProgramRun missing = run_program(f.dir, {ZARKDOOR_PATH, "NOSUCH.CFG"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
}

}  // namespace
