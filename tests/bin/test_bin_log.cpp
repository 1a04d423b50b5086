// The sysop's log (DOORPC_LOG, by default zark.log in the door's folder) as
// the built door writes it: a whole session, two nodes at once, a log that
// cannot be written, and start-up problems kept off the caller's line.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/built_door.h"
#include "tests/support/fixtures.h"

namespace {

using namespace built_door;

// The words of each line, after its date, time and node (checked here).
std::vector<std::string> events(const std::string& log, const std::string& node = "1") {
    std::vector<std::string> out;
    std::istringstream in(log);
    // The node is spliced into the pattern unescaped, so it must be plain text to a regex; the
    // tests pass "1" and "-", which both stand for themselves here.
    const std::regex prefix(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d node )" + node + " ");
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        // regex_search would also accept a stamp in mid-line, hence the test for position 0.
        // EXPECT rather than ASSERT, because ASSERT returns no value and this function must return
        // one; a line with no stamp at all is reported and then kept whole, since the match length
        // is 0.
        EXPECT_TRUE(std::regex_search(line, m, prefix) && m.position(0) == 0) << line;
        out.push_back(line.substr(size_t(m.length(0))));
    }
    return out;
}

// The caller, time left and port speed set here come back in the log's start line, which the tests
// compare word for word.
fs::path remote_board(const std::string& tag) {
    fixture::Config cfg;
    cfg.editor1 = "ALL";
    return board_folder("zark-log-" + tag, fixture::config_record(cfg), "DOOR.SYS",
                        fixture::door_sys({"COM1:", "38400", "JANE CALLER", 60, "GR"}));
}

// The door headless, its caller on a socket handed over as descriptor 6.
struct RemoteDoor {
    // The door holds the process and what it writes to its own output; the caller is only the far
    // end of the socket, and its text is what the session shows the user.
    Proc door, caller;
    RemoteDoor(const fs::path& dir, const std::vector<std::string>& settings) {
        int sv[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        std::vector<std::string> env{"DOORPC_TIME_SCALE=20", "DOORPC_COM1=fd:6",
                                     "DOORPC_CONSOLE=none", "DOORPC_LOG"};
        // The test's settings go last, so a DOORPC_LOG with a path comes after the bare name
        // above; the unwritable log test relies on that path being the one used.
        env.insert(env.end(), settings.begin(), settings.end());
        door = start_door_headless(dir, env, {"ZARK.CFG"}, sv[0], 6);
        // The started door has its own copy of this end. If the test kept its copy open, the
        // caller's end would never see end of file when the door exits.
        close(sv[0]);
        caller.fd = sv[1];
    }
    // This hangs up but does not wait for the door, so a test calls wait_exit itself before the
    // object goes out of scope.
    ~RemoteDoor() { close(caller.fd); }
    bool says(const std::string& text) { return read_past(caller, text); }
    void keys(const std::string& k) { type(caller, k, Typing::KeyByKey); }
};

// An ASSERT in a helper returns from the helper alone, so tests wrap these calls in
// ASSERT_NO_FATAL_FAILURE to stop at the first prompt that fails to appear.
void to_maintenance(RemoteDoor& d) {
    ASSERT_NO_FATAL_FAILURE(to_main_menu(d.caller, Typing::KeyByKey));
    d.keys("4");
    ASSERT_TRUE(d.says("Enter Password: ")) << d.caller.out;
    d.keys("SECRET\r");
    ASSERT_TRUE(d.says("Add/Edit Command? > ")) << d.caller.out;
}

void add_entry(RemoteDoor& d, const std::string& first, const std::string& last) {
    d.keys("1");
    ASSERT_TRUE(d.says("Add A New Zark User")) << d.caller.out;
    // Eleven returns in all: one ends the first name, one the last name, and nine leave the
    // remaining fields as offered, which is why the log shows alias 'N/A'.
    d.keys(first + "\r" + last + "\r" + std::string(9, '\r'));
    ASSERT_TRUE(d.says("Save Record? (Y/n) >")) << d.caller.out;
    // A bare return takes the capitalised default, Y, and saves the record.
    d.keys("\r");
    ASSERT_TRUE(d.says("Add/Edit Command? > ")) << d.caller.out;
}

// Leaves one menu level at a time and returns without waiting for the process to end; the exit
// status is the test's to collect.
void quit_from_maintenance(RemoteDoor& d) {
    d.keys("q");
    ASSERT_TRUE(d.says("Zark List Command? >")) << d.caller.out;
    d.keys("q");
    ASSERT_TRUE(d.says("Quit to BBS? (Y/n) >")) << d.caller.out;
    d.keys("\r");
}

// The date an entry added now gets, as the door's clock gives it.
std::string today() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%m/%d/%y", &local);
    return text;
}

TEST(BinLog, OneSessionFromStartToEndWithEachChangeToTheList) {
    fs::path dir = remote_board("session");
    {
        RemoteDoor d(dir, {});
        ASSERT_NO_FATAL_FAILURE(to_main_menu(d.caller, Typing::KeyByKey));
        d.keys("4");
        ASSERT_TRUE(d.says("Enter Password: ")) << d.caller.out;
        d.keys("WRONGPW\r");
        ASSERT_TRUE(d.says("SORRY, WRONG PASSWORD !!")) << d.caller.out;
        ASSERT_TRUE(d.says("Zark List Command? > ")) << d.caller.out;
        d.keys("4");
        ASSERT_TRUE(d.says("Enter Password: ")) << d.caller.out;
        d.keys("SECRET\r");
        ASSERT_TRUE(d.says("Add/Edit Command? > ")) << d.caller.out;
        ASSERT_NO_FATAL_FAILURE(add_entry(d, "smith", "john"));
        d.keys("2");
        ASSERT_TRUE(d.says("Enter Record to Edit (Q to Quit): >")) << d.caller.out;
        d.keys("1\r");
        ASSERT_TRUE(d.says("Enter Line to Edit (Q to Quit) >")) << d.caller.out;
        d.keys("l");
        d.keys("smyth\r");
        ASSERT_TRUE(d.says("Enter Line to Edit (Q to Quit) >")) << d.caller.out;
        d.keys("1");
        d.keys("was here\r");
        ASSERT_TRUE(d.says("Enter Line to Edit (Q to Quit) >")) << d.caller.out;
        d.keys("q");
        ASSERT_TRUE(d.says("Save Record? (Y/n) >")) << d.caller.out;
        d.keys("\r");
        ASSERT_TRUE(d.says("Enter Record to Edit (Q to Quit): >")) << d.caller.out;
        d.keys("q\r");
        ASSERT_TRUE(d.says("Add/Edit Command? > ")) << d.caller.out;
        d.keys("3");
        ASSERT_TRUE(d.says("Enter Record # To Delete > ")) << d.caller.out;
        d.keys("1\r");
        ASSERT_TRUE(d.says("Add/Edit Command? > ")) << d.caller.out;
        ASSERT_NO_FATAL_FAILURE(quit_from_maintenance(d));
        EXPECT_EQ(wait_exit(d.door.pid), 0);
    }
    std::string log = file_bytes(dir / "zark.log");
    const std::string others =
        "alias 'N/A', data phone 'N/A', home phone 'N/A', D/L number "
        "'N/A', entered by 'JANE CALLER', BBS ID 'N/A'";
    EXPECT_EQ(events(log),
              (std::vector<std::string>{
                  "start: DOOR.SYS DOOR.SYS, caller JANE CALLER, 60 minutes left, COM1 at 38400 "
                  "bps, DOORPC_COM1=fd:6",
                  "JANE CALLER gave a wrong maintenance password",
                  "JANE CALLER added entry 1 (JOHN, SMITH): first 'SMITH', last 'JOHN', " + others +
                      ", date '" + today() + "'",
                  "JANE CALLER edited entry 1 (SMYTH, SMITH): last 'JOHN' -> 'SMYTH', comment 1 "
                  "'' -> 'WAS HERE'",
                  "JANE CALLER deleted entry 1 (SMYTH, SMITH): first 'SMITH', last 'SMYTH', " +
                      others + ", comment 1 'WAS HERE', date '" + today() + "'",
                  "JANE CALLER quit: the bulletins BLT and BLTg were written from 0 entries",
                  "end: the caller returned to the BBS, exit status 0",
              }))
        << log;
    EXPECT_EQ(log.find("SECRET"), std::string::npos) << "never the maintenance password";
    EXPECT_EQ(log.find("WRONGPW"), std::string::npos) << "nor a wrong one";
    fs::remove_all(dir);
}

// Two nodes of one board in the door's one folder, each with its drop file
// in a folder of its own on D:, and one log: the default zark.log.
TEST(BinLog, TwoNodesChangingTheListAtOnceShareOneLog) {
    fixture::Config cfg;
    cfg.editor1 = "ALL";
    cfg.drop_path = "D:\\DOOR.SYS";
    fs::path dir = board_folder("zark-log-nodes", fixture::config_record(cfg), "zark.dat", "");
    const char* callers[] = {"JANE CALLER", "BOB SECOND"};
    for (int n = 1; n <= 2; ++n) {
        std::string drop = fixture::door_sys({"COM1:", "38400", callers[n - 1], 60, "GR"});
        drop.replace(drop.find("\r\n1\r\n") + 2, 1, std::to_string(n));  // line 4: the node
        fs::create_directories(dir / ("node" + std::to_string(n)));
        write_file(dir / ("node" + std::to_string(n)) / "DOOR.SYS", drop);
    }
    {
        RemoteDoor one(dir, {"DOORPC_DRIVE_D=" + (dir / "node1").string()});
        RemoteDoor two(dir, {"DOORPC_DRIVE_D=" + (dir / "node2").string()});
        ASSERT_NO_FATAL_FAILURE(to_maintenance(one));
        ASSERT_NO_FATAL_FAILURE(to_maintenance(two));
        one.keys("1");
        two.keys("1");
        ASSERT_TRUE(one.says("Add A New Zark User") && two.says("Add A New Zark User"));
        one.keys("alpha\r" + std::string(10, '\r'));
        two.keys("bravo\r" + std::string(10, '\r'));
        ASSERT_TRUE(one.says("Save Record? (Y/n) >") && two.says("Save Record? (Y/n) >"));
        one.keys("\r");
        two.keys("\r");
        ASSERT_TRUE(one.says("Add/Edit Command? > ") && two.says("Add/Edit Command? > "));
        ASSERT_NO_FATAL_FAILURE(quit_from_maintenance(one));
        ASSERT_NO_FATAL_FAILURE(quit_from_maintenance(two));
        EXPECT_EQ(wait_exit(one.door.pid), 0);
        EXPECT_EQ(wait_exit(two.door.pid), 0);
    }
    std::string text = file_bytes(dir / "zark.log");
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 8u) << text;  // start, add, quit and end of each node
    // Each add names the place its entry has in the list as saved, and each
    // quit publishes both entries: both were saved before either quit.
    const std::regex whole(
        R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d node ([12]) )"
        R"((start: DOOR.SYS D:\\DOOR.SYS, caller (JANE CALLER|BOB SECOND), .*|end: .*|)"
        R"((JANE CALLER|BOB SECOND) added entry (\d) \(, (ALPHA|BRAVO)\): first '\6', .*|)"
        R"((JANE CALLER|BOB SECOND) quit: the bulletins BLT and BLTg were written from 2 entries))");
    int adds = 0;
    std::set<std::string> numbers;
    for (const std::string& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, whole)) << line;
        std::string who = m[3].matched ? m[3].str() : m[4].matched ? m[4].str() : m[7].str();
        if (!who.empty()) {
            EXPECT_EQ(m[1] == "1", who == "JANE CALLER") << line;
        }
        if (m[4].matched) ++adds, numbers.insert(m[5].str());
    }
    EXPECT_EQ(numbers, (std::set<std::string>{"1", "2"})) << text;
    EXPECT_EQ(adds, 2) << text;
    fs::remove_all(dir);
}

TEST(BinLog, ALogThatCannotBeWrittenStopsNothing) {
    fs::path dir = remote_board("unwritable");
    // The folder is never created, so opening the log fails with the "No such file or directory"
    // quoted in the notice.
    std::string path = (dir / "no-such-folder" / "zark.log").string();
    {
        RemoteDoor d(dir, {"DOORPC_LOG=" + path});
        walk_title_menu_quit(d.caller, Typing::KeyByKey);
        EXPECT_EQ(wait_exit(d.door.pid), 0);
        read_rest(d.door);
        std::string notice = "zarkdoor: notice: cannot write the log " + path +
                             ": No such file or directory; going on without it (set DOORPC_LOG "
                             "to a file this user may write, or to none)\n";
        // Equality, not a search: the notice must appear once and be all the door writes to its
        // own output during a full session.
        EXPECT_EQ(d.door.out, notice);
    }
    fs::remove_all(dir);
}

// A BBS that runs the door on the caller's pty leaves standard error there
// too: what went wrong is the sysop's to read, in the log, never the
// caller's (the door's own message on standard output stays as the BBS
// knows it).
TEST(BinLog, StartUpProblemsOnTheCallersLineGoToTheLogOnly) {
    fs::path dir = remote_board("problem");
    fs::remove(dir / "DOOR.SYS");
    Proc door = start_door_on_pty(dir, {"TERM=xterm", "DOORPC_COM1=stdio", "DOORPC_LOG"});
    EXPECT_EQ(finish(door), 1);
    EXPECT_NE(door.out.find("Error opening system file - DOOR.SYS"), std::string::npos) << door.out;
    EXPECT_EQ(door.out.find("zarkdoor:"), std::string::npos) << door.out;
    // No node is known yet: the process tells this start from another's.
    std::vector<std::string> lines =
        events(file_bytes(dir / "zark.log"), "- pid " + std::to_string(door.pid));
    ASSERT_EQ(lines.size(), 2u) << file_bytes(dir / "zark.log");
    EXPECT_EQ(lines[0].rfind("zarkdoor: cannot open the drop file 'DOOR.SYS' named in the "
                             "configuration file: host path ",
                             0),
              0u)
        << lines[0];
    EXPECT_EQ(lines[1], "end: the door did not start, exit status 1");
    close(door.fd);
    fs::remove_all(dir);
}

// A start that fails after the drop file was read knows the node.
TEST(BinLog, AStartThatFailsAfterTheDropFileIsLoggedUnderItsNode) {
    fs::path dir = remote_board("badport");
    Proc door = start_door_headless(dir, {"DOORPC_CONSOLE=none", "DOORPC_LOG"},
                                    {"ZARK.CFG", "PORT:NONSENSE"});
    EXPECT_EQ(wait_exit(door.pid), 1);
    read_rest(door);
    std::vector<std::string> lines = events(file_bytes(dir / "zark.log"));
    ASSERT_FALSE(lines.empty()) << file_bytes(dir / "zark.log");
    EXPECT_EQ(lines.back(), "end: the door did not start, exit status 1");
    fs::remove_all(dir);
}

// A port specification puts the UART at COM3's place, and nothing is
// behind it: the warning names the port the drop file names, on standard
// error and in the log.
TEST(BinLog, AStartWithNoConnectionIsLoggedWithTheDropFilesPort) {
    fs::path dir = remote_board("noline");
    // DOORPC_COM1 is not set, which leaves the port without a connection. The argument's 3E8 and 5
    // reappear in the start line as "the UART at 3E8h, IRQ 5".
    Proc door =
        start_door_headless(dir, {"DOORPC_CONSOLE=none", "DOORPC_LOG"}, {"ZARK.CFG", "PORT:3E8:5"});
    // Finding no carrier counts as a normal end with status 0, unlike the missing drop file above,
    // which gives 1.
    EXPECT_EQ(wait_exit(door.pid), 0);
    read_rest(door);
    const std::string warning =
        "zarkdoor: the drop file 'DOOR.SYS' is for a caller on COM1 at 38400 bps, on the UART the "
        "port specification puts at 3E8h, and no connection is configured: the door finds no "
        "carrier there and ends at once; set DOORPC_COM1 to the caller's line";
    EXPECT_EQ(door.out.rfind(warning, 0), 0u) << door.out;
    std::vector<std::string> lines = events(file_bytes(dir / "zark.log"));
    ASSERT_EQ(lines.size(), 3u) << file_bytes(dir / "zark.log");
    EXPECT_EQ(lines[0],
              "start: DOOR.SYS DOOR.SYS, caller JANE CALLER, 60 minutes left, the UART at 3E8h, "
              "IRQ 5 at 38400 bps, no connection");
    // The same text is expected in both places, here after the stamp that events() has cut off.
    EXPECT_EQ(lines[1].rfind(warning, 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "end: the carrier was lost, exit status 0");
    fs::remove_all(dir);
}

}  // namespace
