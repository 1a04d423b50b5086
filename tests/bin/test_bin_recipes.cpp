// The set-up page's recipes, each tried the way that BBS starts a door: one
// ZARK.CFG in the door's own folder naming D:\DOOR.SYS or D:\DOOR32.SYS,
// each node's folder on D: (with the trailing slash a BBS's node-folder
// placeholder gives), the drop file there as the BBS writes it, and the
// caller on a pty as standard input and output, on a socket handed over
// by descriptor, or on the board's local TCP port the door connects to.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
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

// Synchronet's socket I/O, Mystic and WWIV on Linux: the BBS answered the
// telnet caller, set the session up, and hands its socket to the door by
// number in DOOR32.SYS; it gets the socket back, open, when the door ends.
TEST(BinRecipe, Door32SocketHandedOverByDescriptorToARealTelnetClient) {
    Board b("door32", "D:\\DOOR32.SYS");
    fs::path node = b.node(1);
    uint16_t port = 0;
    int listener = listen_loopback(&port);
    ASSERT_GE(listener, 0);
    Proc client = start_on_pty({"telnet", "127.0.0.1", std::to_string(port)});
    int sock = accept_within(listener, 10);
    close(listener);
    ASSERT_GE(sock, 0);
    // The board's own negotiation, before it starts the door.
    const char setup[] = "\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x03";
    ASSERT_EQ(write(sock, setup, sizeof setup - 1), ssize_t(sizeof setup - 1));
    usleep(300000);
    char drain[512];
    while (recv(sock, drain, sizeof drain, MSG_DONTWAIT) > 0) {
    }
    constexpr int HANDLE = 7;
    write_file(node / "door32.sys", door32_sys(2, HANDLE, "JANE CALLER", 1));
    Proc door = door_headless(
        b, node, {"DOORPC_COM1=door32:" + (node / "door32.sys").string(), "DOORPC_CONSOLE=none"},
        sock, HANDLE);
    walk_title_menu_quit(client, Typing::KeyByKey);
    EXPECT_EQ(wait_exit(door.pid), 0) << read_rest(door);
    const char back[] = "\r\nBACK AT THE BOARD\r\n";
    EXPECT_EQ(write(sock, back, sizeof back - 1), ssize_t(sizeof back - 1))
        << "the socket came back open";
    EXPECT_TRUE(read_until(client, "BACK AT THE BOARD")) << client.out;
    close(sock);
    EXPECT_TRUE(read_until(client, "Connection closed by foreign host")) << client.out;
    EXPECT_EQ(wait_exit(client.pid, 5), 0);
    close(client.fd);
}

// ENiGMA's io: socket: the board listens on a local port ({srvPort}) and
// the door calls it; DOOR.SYS says COM1: though there is no serial line.
TEST(BinRecipe, DoorConnectsToTheBoardsLocalPort) {
    Board b("srvport", "D:\\DOOR.SYS");
    fs::path node = b.node(1);
    write_file(node / "DOOR.SYS", fixture::door_sys({"COM1:", "38400", "JANE CALLER", 60, "GR"}));
    uint16_t port = 0;
    int listener = listen_loopback(&port);
    ASSERT_GE(listener, 0);
    Proc door = door_headless(b, node, {"DOORPC_COM1=tcp:127.0.0.1:" + std::to_string(port)});
    Proc caller;
    caller.fd = accept_within(listener, 10);
    close(listener);
    ASSERT_GE(caller.fd, 0) << read_rest(door);
    walk_title_menu_quit(caller, Typing::KeyByKey);
    close(caller.fd);  // the board ends the bridge once the door is through
    EXPECT_EQ(wait_exit(door.pid), 0);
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
