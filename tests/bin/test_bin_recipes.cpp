// The set-up page's recipes, each tried the way that BBS starts a door: one
// ZARK.CFG in the door's own folder naming D:\DOOR.SYS or D:\DOOR32.SYS,
// each node's folder on D: (with the trailing slash a BBS's node-folder
// placeholder gives), the drop file there as the BBS writes it, and the
// caller on a pty as standard input and output, on a socket handed over
// by descriptor, or on the board's local TCP port the door connects to.
// The recipes of each BBS run the page's own wrapper with the page's own
// command line, and a real telnet client is the caller.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/zark_list.h"
#include "tests/support/built_door.h"
#include "tests/support/fixtures.h"

namespace {

using namespace built_door;

std::string lf_lines(std::string crlf) {
    for (size_t at; (at = crlf.find("\r\n")) != std::string::npos;) crlf.erase(at, 1);
    return crlf;
}

// DOOR32.SYS as a BBS on Linux writes it: LF line ends.
std::string door32_sys(int comm_type, int handle, const std::string& caller, int node) {
    return std::to_string(comm_type) + "\n" + std::to_string(handle) +
           "\n38400\nA Linux BBS 1.0\n7\n" + caller + "\n" + caller + "\n20\n60\n1\n" +
           std::to_string(node) + "\n";
}

// The board: the door's folder (ZARK.CFG naming drop_path, an empty list)
// and one folder per node.
struct Board {
    fs::path root, door;
    explicit Board(const std::string& tag, const std::string& drop_path) {
        root = fresh_folder("zark-recipe-" + tag);
        door = root / "door";
        fs::create_directories(door);
        fixture::Config cfg;
        cfg.drop_path = drop_path;
        cfg.editor1 = "ALL";
        write_file(door / "ZARK.CFG", fixture::config_record(cfg));
        write_file(door / "zark.dat", "");
    }
    ~Board() { fs::remove_all(root); }
    fs::path node(int n) {
        fs::path p = root / ("node" + std::to_string(n));
        fs::create_directories(p);
        return p;
    }
};

// In the child: the door's folder, the node's folder on D:, the settings.
std::vector<std::string> door_env(const fs::path& node, const std::vector<std::string>& settings) {
    std::vector<std::string> env{"TERM=xterm",
                                 "DOORPC_TIME_SCALE=20",
                                 "DOORPC_DRIVE_D=" + node.string() + "/",
                                 "DOORPC_SCREEN_DUMP=" + (node / "screen.txt").string(),
                                 "DOORPC_CONSOLE",
                                 "COMSPEC"};
    env.insert(env.end(), settings.begin(), settings.end());
    return env;
}

// A native door on a pty: the caller's terminal is standard input and output.
Proc door_on_pty(Board& b, const fs::path& node, const std::vector<std::string>& settings) {
    Pty quiet;
    quiet.err = Stderr::Null;
    return start_door_on_pty(b.door, door_env(node, settings), quiet);
}

// The door headless: standard error on a pipe, the descriptor `keep` (if
// any) inherited under the number `as`, as a BBS passes a socket.
Proc door_headless(Board& b, const fs::path& node, const std::vector<std::string>& settings,
                   int keep = -1, int as = -1,
                   const std::vector<std::string>& args = {"ZARK.CFG"}) {
    return start_door_headless(b.door, door_env(node, settings), args, keep, as);
}

// Synchronet (native, standard I/O), ENiGMA (io: stdio), Mystic and WWIV
// (STDIO): the node's drop file as each writes it, lower-case and LF.
TEST(BinRecipe, NativeDoorOnAPtyWithStdioAndTheNodesLfDropFile) {
    struct Case {
        const char* drop_path;
        const char* name;
        std::string bytes;
    } cases[] = {
        {"D:\\DOOR.SYS", "door.sys",
         lf_lines(fixture::door_sys({"COM1:", "38400", "JANE CALLER", 60, "GR"}))},
        {"D:\\DOOR32.SYS", "door32.sys", door32_sys(2, 1, "JANE CALLER", 1)},
    };
    for (const Case& c : cases) {
        Board b(std::string("pty-") + c.name, c.drop_path);
        fs::path node = b.node(1);
        write_file(node / c.name, c.bytes);
        Proc door = door_on_pty(b, node, {"DOORPC_COM1=stdio"});
        walk_title_menu_quit(door, Typing::KeyByKey);
        EXPECT_EQ(wait_exit(door.pid), 0) << c.name;
        EXPECT_EQ(door.out.find("\x1b[?1049h"), std::string::npos)
            << "no sysop's console on the caller's terminal";
        EXPECT_TRUE(fs::exists(b.door / "BLT")) << "the bulletins in the door's folder";
        close(door.fd);
    }
}

// ------------------------------------------------- each BBS's own recipe

std::string setup_page() { return file_bytes(fs::path(ZARK_SOURCE_DIR) / "docs/bbs-setup.md"); }

// The page's wrapper, whole, for a board in `door` instead of /opt/zark and
// the built door instead of the installed one.
void install_node_sh(const fs::path& door) {
    std::string page = setup_page();
    size_t at = page.find("```sh\n#!/bin/sh\n# node.sh");
    ASSERT_NE(at, std::string::npos) << "the page gives node.sh whole";
    at += 6;
    std::string script = page.substr(at, page.find("```", at) - at);
    for (size_t p; (p = script.find("/usr/local/bin/zarkdoor")) != std::string::npos;)
        script.replace(p, 23, ZARKDOOR_PATH);
    for (size_t p; (p = script.find("/opt/zark")) != std::string::npos;)
        script.replace(p, 9, door.string());
    write_file(door / "node.sh", script);
    ASSERT_EQ(chmod((door / "node.sh").c_str(), 0755), 0);
}

// A BBS's command line as the page gives it (it must be there verbatim),
// with the BBS's codes filled in and the door's folder in place of
// /opt/zark, split at blanks as the BBS does.
std::vector<std::string> command_line(
    const std::string& line, const fs::path& door,
    const std::vector<std::pair<std::string, std::string>>& codes) {
    EXPECT_NE(setup_page().find(line), std::string::npos) << "the page gives " << line;
    std::string text = line;
    for (const auto& [code, value] : codes)
        for (size_t p; (p = text.find(code)) != std::string::npos;)
            text.replace(p, code.size(), value);
    for (size_t p; (p = text.find("/opt/zark")) != std::string::npos;)
        text.replace(p, 9, door.string());
    std::vector<std::string> argv;
    std::istringstream words(text);
    for (std::string w; words >> w;) argv.push_back(w);
    return argv;
}

// A board as the page's first steps leave it: the configuration, the sample
// list and the wrapper in the door's folder.
struct RecipeBoard : Board {
    RecipeBoard(const std::string& tag, const std::string& drop_path, const std::string& sysop)
        : Board(tag, drop_path) {
        fixture::Config cfg;
        cfg.drop_path = drop_path;
        cfg.sysop_name = sysop;
        write_file(door / "ZARK.CFG", fixture::config_record(cfg));
        fs::remove(door / "zark.dat");
        EXPECT_EQ(std::system(
                      ("cd '" + door.string() + "' && " + ZARKSAMPLE_PATH + " zark.dat >/dev/null")
                          .c_str()),
                  0);
        install_node_sh(door);
    }
};

// The environment a BBS hands its doors: nothing of the door's own, the
// clock sped up for the test's pauses.
std::vector<std::string> bbs_env() {
    return {"TERM=xterm", "DOORPC_TIME_SCALE=20", "DOORPC_CONSOLE", "DOORPC_COM1", "DOORPC_DRIVE_D",
            "COMSPEC",    "DOORPC_LOG=none"};
}

// A BBS starting a native door on its socket: standard input and output on
// /dev/null, standard error on a pipe (Proc::fd), the caller's socket
// inherited as descriptor `as`.
Proc start_with_socket(const std::vector<std::string>& argv, int sock, int as) {
    int err[2];
    if (pipe(err) != 0) return {};
    Proc d;
    d.pid = fork();
    if (d.pid == 0) {
        apply_env(bbs_env());
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(err[1], 2);
        close(err[0]);
        if (sock != as) {
            dup2(sock, as);
            close(sock);
        }
        fcntl(as, F_SETFD, 0);
        exec_program(argv);
    }
    close(err[1]);
    d.fd = err[0];
    return d;
}

// The real telnet client on a terminal of its own, answered by the test in
// the BBS's place; the BBS's own negotiation done, as before a door starts.
struct TelnetCaller {
    Proc client;
    int sock = -1;  // the BBS's side
    explicit TelnetCaller() {
        uint16_t port = 0;
        int listener = listen_loopback(&port);
        if (listener < 0) return;
        client = start_on_pty({"telnet", "127.0.0.1", std::to_string(port)});
        sock = accept_within(listener, 10);
        close(listener);
        if (sock < 0) return;
        const char setup[] = "\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x03";
        if (write(sock, setup, sizeof setup - 1) != ssize_t(sizeof setup - 1)) return;
        usleep(300000);
        char drain[512];
        while (recv(sock, drain, sizeof drain, MSG_DONTWAIT) > 0) {
        }
    }
    ~TelnetCaller() {
        if (sock >= 0) close(sock);
        if (client.fd >= 0) close(client.fd);
        if (client.pid > 0) wait_exit(client.pid, 2);
    }
};

// A BBS that runs its door on a pty and bridges its telnet caller to it:
// what the caller types reaches the door's terminal without the telnet
// commands and with Enter as CR (or, `as_sent`, with telnet's line end as
// the client sent it, CR NUL where binary was not agreed, as WWIV passes
// it on); what the door writes goes to the caller with IAC doubled. Ends
// when the door's side closes.
class PtyBridge {
public:
    enum LineEnd {
        CR_ALONE,
        AS_SENT
    };
    PtyBridge(int sock, int pty, LineEnd line_end = CR_ALONE)
        : thread_([this, sock, pty, line_end] { run(sock, pty, line_end); }) {}
    ~PtyBridge() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;

    static std::string from_caller(const char* data, size_t n, int& state, LineEnd line_end) {
        enum {
            DATA,
            IAC,
            OPTION,
            SUB,
            SUB_IAC,
            AFTER_CR
        };
        std::string out;
        for (size_t i = 0; i < n; ++i) {
            unsigned char b = static_cast<unsigned char>(data[i]);
            switch (state) {
            case AFTER_CR:
                state = DATA;
                if (b == 0 || b == '\n') break;
                [[fallthrough]];
            case DATA:
                if (b == 0xFF) {
                    state = IAC;
                } else {
                    out += char(b);
                    if (b == '\r' && line_end == CR_ALONE) state = AFTER_CR;
                }
                break;
            case IAC:
                if (b == 0xFF) out += char(b);
                state = b >= 251 && b <= 254 ? OPTION : b == 250 ? SUB : DATA;
                break;
            case OPTION:
                state = DATA;
                break;
            case SUB:
                if (b == 0xFF) state = SUB_IAC;
                break;
            case SUB_IAC:
                state = b == 240 ? DATA : SUB;
                break;
            }
        }
        return out;
    }

    void run(int sock, int pty, LineEnd line_end) {
        int state = 0;
        while (!stop_) {
            pollfd q[2] = {{sock, POLLIN, 0}, {pty, POLLIN, 0}};
            if (poll(q, 2, 50) <= 0) continue;
            char buf[4096];
            if (q[0].revents & (POLLIN | POLLHUP)) {
                ssize_t n = read(sock, buf, sizeof buf);
                if (n <= 0) return;
                std::string keys = from_caller(buf, size_t(n), state, line_end);
                if (!keys.empty() && write(pty, keys.data(), keys.size()) < 0) return;
            }
            if (q[1].revents & (POLLIN | POLLHUP | POLLERR)) {
                ssize_t n = read(pty, buf, sizeof buf);
                if (n <= 0) return;
                std::string out;
                for (ssize_t i = 0; i < n; ++i) {
                    out += buf[i];
                    if (static_cast<unsigned char>(buf[i]) == 0xFF) out += buf[i];
                }
                if (write(sock, out.data(), out.size()) < 0) return;
            }
        }
    }
};

// Title, main menu, the condensed list of the sample entries, quit: what
// the caller's telnet shows. `full_view_first`: the full view before the
// list, answered "NS" and Enter at its first More prompt, so the list's key
// is the first after an Enter.
void walk_title_menu_list_quit(Proc& caller, bool full_view_first = false) {
    ASSERT_TRUE(read_past(caller, "any key")) << caller.out;
    type(caller, " ", Typing::KeyByKey);
    ASSERT_TRUE(read_past(caller, "Zark List Command? > ")) << caller.out;
    if (full_view_first) {
        type(caller, "1", Typing::KeyByKey);
        ASSERT_TRUE(read_past(caller, "(NS)nonstop? ")) << caller.out;
        type(caller, "NS\r", Typing::KeyByKey);
        ASSERT_TRUE(read_past(caller, "Zark List Command? > ")) << caller.out;
    }
    type(caller, "2", Typing::KeyByKey);
    ASSERT_TRUE(read_past(caller, "ZARKOVSKY")) << "the key after Enter is a key\n" << caller.out;
    ASSERT_TRUE(read_past(caller, "any key")) << caller.out;
    type(caller, " ", Typing::KeyByKey);
    ASSERT_TRUE(read_past(caller, "Zark List Command? > ")) << caller.out;
    type(caller, "q", Typing::KeyByKey);
    ASSERT_TRUE(read_past(caller, "Quit to BBS? (Y/n) > ")) << caller.out;
    type(caller, "\r", Typing::KeyByKey);
    ASSERT_TRUE(read_until(caller, "returning to ")) << caller.out;
}

// Synchronet's Socket I/O: SCFG writes DOOR32.SYS in capitals (Lowercase
// Filename off), LF line ends, type 2 and the socket's number, and starts
// the page's command line, short enough for the oldest SCFG field. The
// socket comes back to the board open. The board offers Standard I/O too,
// so this program names its own configuration, as the page shows.
TEST(BinRecipe, SynchronetSocketIoThroughTheWrapper) {
    RecipeBoard b("sbbs", "D:\\DOOR.SYS", "JANE CALLER");
    fixture::Config socket_cfg;
    socket_cfg.drop_path = "D:\\DOOR32.SYS";
    write_file(b.door / "ZARK32.CFG", fixture::config_record(socket_cfg));
    fs::path node = b.node(1);
    const std::string line = "/opt/zark/node.sh %n door32:%f ZARK32.CFG";
    EXPECT_NE(setup_page().find("| Command Line | `/opt/zark/node.sh %n door32:%f` |"),
              std::string::npos)
        << "the recipe for a board with Socket I/O alone";
    EXPECT_LE(line.size(), 63u);
    TelnetCaller caller;
    ASSERT_GE(caller.sock, 0);
    constexpr int HANDLE = 7;
    write_file(node / "DOOR32.SYS", door32_sys(2, HANDLE, "JANE CALLER", 1));
    Proc door = start_with_socket(
        command_line(line, b.door,
                     {{"%n", node.string() + "/"}, {"%f", (node / "DOOR32.SYS").string()}}),
        caller.sock, HANDLE);
    walk_title_menu_list_quit(caller.client);
    EXPECT_EQ(wait_exit(door.pid), 0) << read_rest(door);
    const char back[] = "\r\nBACK AT THE BOARD\r\n";
    EXPECT_EQ(write(caller.sock, back, sizeof back - 1), ssize_t(sizeof back - 1));
    EXPECT_TRUE(read_until(caller.client, "BACK AT THE BOARD")) << "the socket came back open";
}

// WWIV's socket mode: its instance folder holds DOOR32.SYS with line 1 0
// for every caller (and line 9 in seconds) beside door.sys with COM1 and
// the minutes; the recipe reads door.sys and takes the telnet socket WWIV
// passes as %H.
TEST(BinRecipe, WwivReadsDoorSysAndTakesItsTelnetSocket) {
    RecipeBoard b("wwiv", "D:\\DOOR.SYS", "JANE CALLER");
    fs::path node = b.node(1);
    TelnetCaller caller;
    ASSERT_GE(caller.sock, 0);
    constexpr int HANDLE = 9;
    std::string door32 = door32_sys(0, 0, "JANE CALLER", 1);
    door32.replace(door32.find("\n60\n"), 4, "\n3600\n");
    write_file(node / "door32.sys", door32);
    write_file(node / "door.sys", fixture::door_sys({"COM1", "38400", "JANE CALLER", 60, "GR"}));
    Proc door = start_with_socket(
        command_line("/opt/zark/node.sh %I fd:%H+telnet", b.door,
                     {{"%I", node.string() + "/"}, {"%H", std::to_string(HANDLE)}}),
        caller.sock, HANDLE);
    walk_title_menu_list_quit(caller.client);
    EXPECT_EQ(wait_exit(door.pid), 0) << read_rest(door);
}

// WWIV's STDIO mode: the door on a pty through the wrapper, the caller's
// telnet bridged there without binary mode agreed, so every Enter arrives
// as CR NUL. Each is one Enter: the "2" typed after the full view's "NS"
// and Enter is the next command, not the second byte of a key.
TEST(BinRecipe, WwivStdioPassesTelnetsCrNulAndEachIsOneEnter) {
    RecipeBoard b("wwiv-stdio", "D:\\DOOR.SYS", "JANE CALLER");
    fs::path node = b.node(1);
    write_file(node / "door.sys",
               lf_lines(fixture::door_sys({"COM1", "38400", "JANE CALLER", 60, "GR"})));
    TelnetCaller caller;
    ASSERT_GE(caller.sock, 0);
    Proc door = start_on_pty(
        command_line("/opt/zark/node.sh %I", b.door, {{"%I", node.string() + "/"}}), bbs_env());
    {
        PtyBridge bridge(caller.sock, door.fd, PtyBridge::AS_SENT);
        walk_title_menu_list_quit(caller.client, true);
        EXPECT_EQ(wait_exit(door.pid), 0);
    }
    close(door.fd);
}

// A BBS that runs the door on a pty through the wrapper and bridges its
// telnet caller there: ENiGMA½'s io: stdio, Mystic's D3.
void walk_bridged_recipe(RecipeBoard& b, const std::vector<std::string>& argv) {
    TelnetCaller caller;
    ASSERT_GE(caller.sock, 0);
    Proc door = start_on_pty(argv, bbs_env());
    {
        PtyBridge bridge(caller.sock, door.fd);
        walk_title_menu_list_quit(caller.client);
        EXPECT_EQ(wait_exit(door.pid), 0);
    }
    close(door.fd);
    EXPECT_TRUE(fs::exists(b.door / "BLT")) << "the bulletins in the door's folder";
}

// ENiGMA½ writes DOOR.SYS in capitals, CR LF, COM1: with no serial line,
// and the user's real name, which the sysop name matches exactly.
TEST(BinRecipe, EnigmaRunsTheWrapperOnAPty) {
    RecipeBoard b("enigma", "D:\\DOOR.SYS", "Jane Caller");
    fs::path node = b.node(1);
    write_file(node / "DOOR.SYS", fixture::door_sys({"COM1:", "38400", "Jane Caller", 60, "GR"}));
    EXPECT_NE(setup_page().find("cmd: /opt/zark/node.sh\n        args: [ \"{dropFileDir}\" ]"),
              std::string::npos);
    walk_bridged_recipe(b, {(b.door / "node.sh").string(), node.string() + "/"});
}

// Mystic writes door32.sys in its node's temporary folder (%P).
TEST(BinRecipe, MysticRunsTheWrapperOnAPty) {
    RecipeBoard b("mystic", "D:\\DOOR32.SYS", "JANE CALLER");
    fs::path node = b.node(1);
    write_file(node / "door32.sys", door32_sys(2, 5, "JANE CALLER", 1));
    walk_bridged_recipe(
        b, command_line("/opt/zark/node.sh %P", b.door, {{"%P", node.string() + "/"}}));
}

// ENiGMA's io: socket: the board listens on a local port ({srvPort}) and
// the page's door entry has the wrapper call it; DOOR.SYS says COM1:
// though there is no serial line.
TEST(BinRecipe, EnigmaSocketHasTheWrapperCallTheBoardsLocalPort) {
    RecipeBoard b("srvport", "D:\\DOOR.SYS", "Jane Caller");
    fs::path node = b.node(1);
    write_file(node / "DOOR.SYS", fixture::door_sys({"COM1:", "57600", "Jane Caller", 256, "GR"}));
    const std::string page = setup_page();
    EXPECT_NE(page.find("        cmd: /opt/zark/node.sh\n"
                        "        args: [ \"{dropFileDir}\", \"tcp:127.0.0.1:{srvPort}\" ]\n"
                        "        cwd: /opt/zark\n"
                        "        io: socket\n"),
              std::string::npos);
    EXPECT_NE(page.find("action: @menu:doorZarkList"), std::string::npos)
        << "the menu's submit line that leads to the door";
    uint16_t port = 0;
    int listener = listen_loopback(&port);
    ASSERT_GE(listener, 0);
    Proc door = start_on_pty({(b.door / "node.sh").string(), node.string() + "/",
                              "tcp:127.0.0.1:" + std::to_string(port)},
                             bbs_env());
    Proc caller;
    caller.fd = accept_within(listener, 10);
    close(listener);
    ASSERT_GE(caller.fd, 0) << read_rest(door);
    walk_title_menu_quit(caller, Typing::KeyByKey);
    close(caller.fd);  // the board ends the bridge once the door is through
    EXPECT_EQ(wait_exit(door.pid), 0);
    close(door.fd);
}

// The BBS hangs up with SIGHUP, then SIGTERM: the door ends as when the
// caller drops carrier.
TEST(BinRecipe, HangupThenTerminateEndsThroughCarrierLost) {
    Board b("hangup", "D:\\DOOR32.SYS");
    fs::path node = b.node(1);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    write_file(node / "door32.sys", door32_sys(1, 5, "JANE CALLER", 1));
    Proc door =
        door_headless(b, node, {"DOORPC_COM1=door32:" + (node / "door32.sys").string()}, sv[0], 5);
    close(sv[0]);
    Proc caller;
    caller.fd = sv[1];
    ASSERT_NO_FATAL_FAILURE(to_main_menu(caller, Typing::KeyByKey));
    kill(door.pid, SIGHUP);
    kill(door.pid, SIGTERM);
    EXPECT_EQ(wait_exit(door.pid), 1) << "ended right after the menu's key read";
    EXPECT_NE(file_bytes(node / "screen.txt").find("CARRIER DROPPED! msg"), std::string::npos)
        << file_bytes(node / "screen.txt");
    close(caller.fd);
}

// One ZARK.CFG for every node: each node's D: is its own folder, so each
// door reads its own caller, and both work the one list.
TEST(BinRecipe, TwoNodesAtOnceFromOneConfiguration) {
    Board b("nodes", "D:\\DOOR.SYS");
    const char* callers[] = {"ALICE FIRST", "BOB SECOND"};
    Proc doors[2];
    for (int i = 0; i < 2; ++i) {
        fs::path node = b.node(i + 1);
        write_file(node / "door.sys",
                   lf_lines(fixture::door_sys({"COM1:", "38400", callers[i], 60, "GR"})));
        doors[i] = door_on_pty(b, node, {"DOORPC_COM1=stdio"});
    }
    for (Proc& d : doors) {
        ASSERT_TRUE(read_until(d, "any key")) << d.out;
        type(d, " ", Typing::KeyByKey);
        ASSERT_TRUE(read_until(d, "Zark List Command? >")) << d.out;
        type(d, "4", Typing::KeyByKey);
        ASSERT_TRUE(read_until(d, "Enter Password: ")) << d.out;
        type(d, "SECRET\r", Typing::KeyByKey);
        ASSERT_TRUE(read_until(d, "Add/Edit Command? >")) << d.out;
    }
    const char* firsts[] = {"ALPHA", "BRAVO"};
    for (int i = 0; i < 2; ++i) {
        Proc& d = doors[i];
        type(d, "1", Typing::KeyByKey);
        ASSERT_TRUE(read_until(d, "Add A New Zark User")) << d.out;
        type(d, std::string(firsts[i]) + "\r" + std::string(10, '\r'), Typing::KeyByKey);
        ASSERT_TRUE(read_until(d, "Save Record? (Y/n) >")) << d.out;
        type(d, "\r", Typing::KeyByKey);
        ASSERT_TRUE(read_until(d, "Add/Edit Command? >")) << d.out;
    }
    for (Proc& d : doors) {
        type(d, "q", Typing::KeyByKey);
        ASSERT_TRUE(read_until(d, "Zark List Command? >")) << d.out;
        type(d, "q", Typing::KeyByKey);
        ASSERT_TRUE(read_until(d, "Quit to BBS? (Y/n) >")) << d.out;
        type(d, "\r", Typing::KeyByKey);
        EXPECT_EQ(wait_exit(d.pid), 0);
        close(d.fd);
    }
    // Each entry carries the caller of the node it was made on.
    std::string list = file_bytes(b.door / "zark.dat");
    ASSERT_EQ(list.size(), 2 * ZARK_ENTRY_SIZE);
    for (int i = 0; i < 2; ++i) {
        std::string entry = list.substr(size_t(i) * ZARK_ENTRY_SIZE, ZARK_ENTRY_SIZE);
        EXPECT_STREQ(entry.c_str(), firsts[i]);
        EXPECT_STREQ(entry.c_str() + offsetof(ZarkEntry, entered_by), callers[i]);
    }
    EXPECT_FALSE(fs::exists(b.root / "node1" / "zark.dat"))
        << "the list stays in the door's folder";
}

// PORT:3E8:5 on the command line: the card with the caller's line answers
// at 3E8h on IRQ 5, so the door hears its caller there.
TEST(BinRecipe, APortSpecificationsUartPlaceReachesTheCaller) {
    Board b("uart", "D:\\DOOR.SYS");
    fs::path node = b.node(1);
    write_file(node / "door.sys",
               lf_lines(fixture::door_sys({"COM1:", "38400", "JANE CALLER", 60, "GR"})));
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    Proc door = door_headless(b, node, {"DOORPC_COM1=fd:6"}, sv[0], 6, {"ZARK.CFG", "PORT:3E8:5"});
    close(sv[0]);
    Proc caller;
    caller.fd = sv[1];
    walk_title_menu_quit(caller, Typing::KeyByKey);
    EXPECT_EQ(wait_exit(door.pid), 0) << read_rest(door);
    close(caller.fd);
}

// Start-up problems with the caller's line, in words on standard error.
TEST(BinRecipe, ALineThatIsNotThereIsNamedAtStart) {
    Board b("errors", "D:\\DOOR.SYS");
    fs::path node = b.node(1);
    write_file(node / "door.sys",
               lf_lines(fixture::door_sys({"COM1:", "38400", "JANE CALLER", 60, "GR"})));
    write_file(node / "door32.sys", door32_sys(2, 250, "JANE CALLER", 1));

    // A remote caller with nothing behind COM1: the session ends at once as
    // a lost carrier, and the sysop reads why.
    Proc door = door_headless(b, node, {"DOORPC_CONSOLE=none"});
    EXPECT_EQ(wait_exit(door.pid), 0);
    read_rest(door);
    EXPECT_NE(
        door.out.find(
            "zarkdoor: the drop file 'D:\\DOOR.SYS' is for a caller on COM1 at 38400 bps, and no "
            "connection is configured behind COM1: the door finds no carrier there and ends at "
            "once; set DOORPC_COM1 to the caller's line"),
        std::string::npos)
        << door.out;

    // A DOOR32.SYS handle the BBS did not pass on.
    std::string door32 = (node / "door32.sys").string();
    door = door_headless(b, node, {"DOORPC_COM1=door32:" + door32});
    EXPECT_EQ(wait_exit(door.pid), 1);
    read_rest(door);
    EXPECT_EQ(
        door.out,
        "DOORPC_COM1: 'door32:" + door32 + "' names the DOOR32.SYS " + door32 +
            ", whose line 2 '250' is not a descriptor open in this program: the BBS must pass the "
            "caller's socket on to the door, open, under that number\n");
}

}  // namespace
