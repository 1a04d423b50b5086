// Two nodes of one board: the built door twice, each on its own terminal,
// both working the one zark.dat in their shared folder at the same time.
// Whatever the two callers change survives, whichever node saves last.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/zark_list.h"
#include "tests/scenario/zark_entries.h"
#include "tests/support/built_door.h"
#include "tests/support/fixtures.h"

namespace {

namespace fs = std::filesystem;
using Node = built_door::Proc;

fs::path make_board(const std::string& zark_dat) {
    fixture::Config cfg;
    cfg.editor1 = "ALL";
    fs::path dir = built_door::board_folder("zark-nodes", fixture::config_record(cfg), "DOOR.SYS",
                                            fixture::door_sys({}));
    built_door::write_file(dir / "zark.dat", zark_dat);
    return dir;
}

Node start(const fs::path& dir) {
    termios raw{};
    cfmakeraw(&raw);
    built_door::Pty pty;
    pty.settings = &raw;
    return built_door::start_door_on_pty(
        dir, {"TERM=xterm", "DOORPC_TIME_SCALE=20", "DOORPC_CONSOLE"}, pty);
}

// Reads until the text has been written since the last call, or 5 s pass.
bool read_next(Node& n, const std::string& text) { return built_door::read_past(n, text, 5); }

// One key at a time, as a person types: the door's keyboard buffer is small.
void type_slowly(Node& n, const std::string& keys) {
    built_door::type(n, keys, built_door::Typing::KeyByKey);
}

void to_menu(Node& n) {
    ASSERT_TRUE(read_next(n, "any key")) << n.out;
    type_slowly(n, "x");
    ASSERT_TRUE(read_next(n, "Zark List Command? >")) << n.out;
}

void menu_to_maintenance(Node& n) {
    type_slowly(n, "4");
    ASSERT_TRUE(read_next(n, "Enter Password: ")) << n.out;
    type_slowly(n, "SECRET\r");
    ASSERT_TRUE(read_next(n, "Add/Edit Command? >")) << n.out;
}

void to_maintenance(Node& n) {
    ASSERT_NO_FATAL_FAILURE(to_menu(n));
    menu_to_maintenance(n);
}

// From the maintenance menu: a new entry with this first name, the rest
// left empty, saved.
void add_entry(Node& n, const std::string& first) {
    type_slowly(n, "1");
    ASSERT_TRUE(read_next(n, "Add A New Zark User")) << n.out;
    type_slowly(n, first + "\r" + std::string(10, '\r'));
    ASSERT_TRUE(read_next(n, "Save Record? (Y/n) >")) << n.out;
    type_slowly(n, "\r");
    ASSERT_TRUE(read_next(n, "Add/Edit Command? >")) << n.out;
}

void quit(Node& n) {
    type_slowly(n, "q");
    ASSERT_TRUE(read_next(n, "Zark List Command? >")) << n.out;
    type_slowly(n, "q");
    ASSERT_TRUE(read_next(n, "Quit to BBS? (Y/n) >")) << n.out;
    type_slowly(n, "\r");
    EXPECT_EQ(built_door::finish(n), 0);
    close(n.fd);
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
        e.last = std::string("Z") + first;  // sorting by name reverses nothing useful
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
    add_entry(b, "BRAVO");  // b loaded the list before a's add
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

    type_slowly(a, "2");
    ASSERT_TRUE(read_next(a, "Enter Record to Edit (Q to Quit): >")) << a.out;
    type_slowly(a, "2\r");
    ASSERT_TRUE(read_next(a, "Enter Line to Edit (Q to Quit) >")) << a.out;
    type_slowly(b, "3");
    ASSERT_TRUE(read_next(b, "Enter Record # To Delete >")) << b.out;
    type_slowly(b, "4\r");
    ASSERT_TRUE(read_next(b, "Add/Edit Command? >")) << b.out;  // deleted and saved

    type_slowly(a, "f");
    usleep(100000);
    type_slowly(a, "EDITED\r");
    // The line screen comes back unchanged but for the name, and the sysop's
    // terminal is sent only what changed: nothing to wait for but time.
    usleep(300000);
    type_slowly(a, "q");
    ASSERT_TRUE(read_next(a, "Save Record? (Y/n) >")) << a.out;
    type_slowly(a, "\r");
    ASSERT_TRUE(read_next(a, "Enter Record to Edit (Q to Quit): >")) << a.out;
    type_slowly(a, "Q\r");
    ASSERT_TRUE(read_next(a, "Add/Edit Command? >")) << a.out;
    quit(a);
    quit(b);
    EXPECT_EQ(first_names(dir / "zark.dat"), (Names{"ONE", "EDITED", "THREE", "FIVE"}));
    fs::remove_all(dir);
}

TEST(BinTwoNodes, OneAddsWhileTheOtherSortsAndAdds) {
    fs::path dir = make_board(five_entries());
    Node a = start(dir), b = start(dir);
    to_maintenance(a);
    ASSERT_NO_FATAL_FAILURE(to_menu(b));
    type_slowly(b, "5");  // by last name: ZFIVE ZFOUR ZONE ZTHREE ZTWO
    ASSERT_TRUE(read_next(b, "Zark List Command? >")) << b.out;
    ASSERT_NO_FATAL_FAILURE(menu_to_maintenance(b));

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
