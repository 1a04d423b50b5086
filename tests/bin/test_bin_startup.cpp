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
#include "tests/support/built_door.h"
#include "tests/support/scenario.h"

namespace {

namespace fs = std::filesystem;

struct ProgramRun {
    int status = -1;  // exit status, or -1 when killed or signalled
    std::string out, err;
};

// Runs a program in dir with stdin from /dev/null and no console; kills it
// after a few seconds (a door that started would wait for a key). `env`
// holds NAME=value settings (an "{dir}" in a value is the folder) and bare
// NAMEs to unset, applied after DOORPC_CONSOLE=none.
ProgramRun run_program(const std::string& dir, const std::vector<std::string>& args,
                       const std::string& input = "", const std::vector<std::string>& env = {}) {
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
        std::vector<std::string> settings{"DOORPC_CONSOLE=none"};
        for (std::string e : env) {
            size_t at = e.find("{dir}");
            if (at != std::string::npos) e.replace(at, 5, dir);
            settings.push_back(e);
        }
        built_door::apply_env(settings);
        built_door::exec_program(args);
    }
    close(out[1]);
    close(err[1]);
    close(in[0]);
    if (!input.empty() && write(in[1], input.data(), input.size()) < 0) {
    }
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
    Folder() : dir(built_door::unique_folder("zark_bin")) {}
    ~Folder() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void config(const std::string& drop_path, const std::string& name = "ZARK.CFG") {
        ProgramRun r = run_program(
            dir,
            {ZARKCFG_PATH, "write", name, "--drop-path", drop_path, "--bbs-name", "Test BBS",
             "--sysop-name", "JOHN SYSOP", "--password-stdin", "--bulletin-path", "BLT"},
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
        const char* drop_path;  // as the configuration holds it
        const char* file_name;  // drop file written in the folder, or null
        std::string contents;
        std::vector<std::string> extra_args;
        std::string expected;
    };
    const Case cases[] = {
        {"drop file missing",
         "c:\\bbs\\pcboard.sys",
         nullptr,
         "",
         {},
         "Error opening system file - C:\\BBS\\PCBOARD.SYS"},
        {"drop file empty", "door.sys", "door.sys", "", {}, "Error reading system file - DOOR.SYS"},
        {"PCBOARD.SYS without caller",
         "pcboard.sys",
         "PCBOARD.SYS",
         blanked_pcboard_sys(),
         {},
         "Error reading system file - PCBOARD.SYS"},
        {"unknown kind", "caller.txt", "caller.txt", "x\r\n", {}, message_for(3, "CALLER.TXT")},
        {"malformed port specification",
         "door.sys",
         "DOOR.SYS",
         door_sys_com1(),
         {"PORT:3F8"},
         "Port syntax error: - "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.expected.empty());  // every failure has a text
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

// Every way the start fails or goes wrong, as the sysop reads it on
// standard error: what was tried, the host path, the setting to change.
// Standard output and the exit status stay exactly as the BBS knows them.
TEST(BinStartup, SysopReadsWhatWentWrongOnStandardError) {
    struct Case {
        const char* what;
        void (*setup)(Folder&);
        std::vector<std::string> args;  // after the program
        std::vector<std::string> env;
        std::string out;                     // standard output, whole
        std::vector<std::string> err_words;  // each on standard error ({dir}: the folder)
    };
    const Case cases[] = {
        {"no arguments", [](Folder&) {}, {}, {}, "", {"usage: zarkdoor CONFIG [PORTSPEC]"}},
        {"configuration missing",
         [](Folder&) {},
         {"NOSUCH.CFG"},
         {},
         "",
         {"cannot read the configuration file 'NOSUCH.CFG'",
          "host path {dir}/NOSUCH.CFG: there is no such file"}},
        {"configuration is a folder",
         [](Folder& f) { fs::create_directory(f.dir + "/zark.cfg"); },
         {"ZARK.CFG"},
         {},
         "",
         {"host path {dir}/zark.cfg is a folder, not a file"}},
        {"configuration on an unmapped drive",
         [](Folder&) {},
         {"D:\\DOORS\\ZARK.CFG"},
         {},
         "",
         {"'D:\\DOORS\\ZARK.CFG'", "drive D: is not mapped", "set DOORPC_DRIVE_D"}},
        {"configuration in a missing folder",
         [](Folder&) {},
         {"C:\\ZARK\\ZARK.CFG"},
         {"DOORPC_DRIVE_C={dir}"},
         "",
         {"the host folder {dir}/ZARK does not exist"}},
        {"configuration too short",
         [](Folder& f) {
             f.config("door.sys");
             f.file("ZARK.CFG", scenario::read_file(f.dir + "/ZARK.CFG").substr(0, 150));
         },
         {"ZARK.CFG"},
         {},
         "Error opening system file - DOOR.SYS",
         {"warning: the configuration file 'ZARK.CFG' is 150 bytes long, not 206",
          "the fields past byte 150 are taken as empty; give them with zarkcfg set"}},
        {"configuration too long",
         [](Folder& f) {
             f.config("door.sys");
             f.file("ZARK.CFG", scenario::read_file(f.dir + "/ZARK.CFG") + std::string(10, 'x'));
         },
         {"ZARK.CFG"},
         {},
         "Error opening system file - DOOR.SYS",
         {"is 216 bytes long, not 206: only its first 206 bytes are read; write it anew with "
          "zarkcfg write --force"}},
        {"drop file on an unmapped drive",
         [](Folder& f) { f.config("c:\\bbs\\pcboard.sys"); },
         {"ZARK.CFG"},
         {},
         "Error opening system file - C:\\BBS\\PCBOARD.SYS",
         {"cannot open the drop file 'c:\\bbs\\pcboard.sys'", "drive C: is not mapped",
          "set DOORPC_DRIVE_C"}},
        {"drop file missing on a mapped drive",
         [](Folder& f) {
             f.config("c:\\node1\\door.sys");
             fs::create_directory(f.dir + "/node1");
         },
         {"ZARK.CFG"},
         {"DOORPC_DRIVE_C={dir}"},
         "Error opening system file - C:\\NODE1\\DOOR.SYS",
         {"host path {dir}/node1/door.sys: there is no such file"}},
        {"drop file empty",
         [](Folder& f) {
             f.config("door.sys");
             f.file("DOOR.SYS", "");
         },
         {"ZARK.CFG"},
         {},
         "Error reading system file - DOOR.SYS",
         {"(host path {dir}/DOOR.SYS): it is empty"}},
        {"unknown drop-file kind",
         [](Folder& f) {
             f.config("caller.txt");
             f.file("caller.txt", "x\r\n");
         },
         {"ZARK.CFG"},
         {},
         message_for(3, "CALLER.TXT"),
         {"'caller.txt'",
          std::string("must be one of ") + "PCBOARD.SYS, DOOR.SYS, DOOR32.SYS, DORINFOn.DEF"}},
        {"malformed port specification",
         [](Folder& f) {
             f.config("door.sys");
             f.file("DOOR.SYS", door_sys_com1());
         },
         {"ZARK.CFG", "PORT:3F8"},
         {},
         "Port syntax error: - ",
         {"the port specification 'PORT:3F8' is not PORT:address:irq (a hex I/O address and an "
          "IRQ of 1 to 7"}},
        {"bad DOORPC_ value",
         [](Folder& f) { f.config("door.sys"); },
         {"ZARK.CFG"},
         {"DOORPC_CONSOLE_CHARSET=latin1"},
         "",
         {"DOORPC_CONSOLE_CHARSET: 'latin1' is not a terminal charset (utf8 or cp437)"}},
        {"no terminal, no local console",
         [](Folder&) {},
         {"NOSUCH.CFG"},
         {"DOORPC_CONSOLE"},
         "",
         {"notice: standard output is not a terminal, so there is no local console",
          "cannot read the configuration file"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder f;
        c.setup(f);
        std::vector<std::string> args{ZARKDOOR_PATH};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ProgramRun r = run_program(f.dir, args, "", c.env);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.out, c.out) << r.err;
        for (std::string words : c.err_words) {
            size_t at = words.find("{dir}");
            if (at != std::string::npos) words.replace(at, 5, f.dir);
            EXPECT_NE(r.err.find(words), std::string::npos)
                << "wanted: " << words << "\ngot: " << r.err;
        }
        EXPECT_EQ(r.err.empty() ? '\n' : r.err.back(), '\n');
    }
}

// Without a terminal the notice comes once, beside the explanation, and a
// good configuration file draws no warning.
TEST(BinStartup, NoConsoleNoticeComesOnceBesideTheExplanation) {
    Folder f;
    f.config("door.sys");
    ProgramRun r = run_program(f.dir, {ZARKDOOR_PATH, "ZARK.CFG"}, "", {"DOORPC_CONSOLE"});
    EXPECT_EQ(r.out, "Error opening system file - DOOR.SYS");
    size_t first = r.err.find("notice:");
    ASSERT_NE(first, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("notice:", first + 1), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("warning:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("cannot open the drop file 'door.sys'"), std::string::npos) << r.err;
}

}  // namespace
