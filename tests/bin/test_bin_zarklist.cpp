// zarklist run as the sysop runs it, on a board's folder: exports that come
// back byte for byte, imports that add only what is new and refuse whole
// what does not fit, every change in the log, the bulletins the door's quit
// writes, and a delete while a door node saves.
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/zark_list.h"
#include "tests/scenario/zark_entries.h"
#include "tests/support/built_door.h"
#include "tests/support/fixtures.h"

namespace {

namespace fs = std::filesystem;
using built_door::file_bytes;
using built_door::write_file;

using built_door::ToolRun;

// zarklist in `dir` with the arguments as the shell would split them.
ToolRun zarklist(const fs::path& dir, const std::string& args, const std::string& env = "") {
    return built_door::run_zarklist(dir, args, "", env);
}

ZarkEntry entry(const std::string& first, const std::string& last, const std::string& phone) {
    ZarkEntry z;
    std::memset(&z, 0, sizeof z);
    fixture::put_field(z.first_name, first);
    fixture::put_field(z.last_name, last);
    fixture::put_field(z.alias, "N/A");
    fixture::put_field(z.data_phone, phone);
    fixture::put_field(z.home_phone, "N/A");
    fixture::put_field(z.dl_number, "N/A");
    fixture::put_field(z.entered_by, "JANE CALLER");
    fixture::put_field(z.bbs_id, "N/A");
    fixture::put_field(z.entry_date, "08/22/91");
    return z;
}

std::string record(const ZarkEntry& z) { return fixture::record_bytes(z); }

// Entries that test every way text can go wrong on the way out and back:
// code page 437 letters, quotes and commas, a trailing blank that the
// door's name check counts, fields filled to their limit, empty lines, and
// the BBS's user name as the door copies it into entered_by: its own case
// and a control byte.
std::string awkward_list() {
    ZarkEntry a = entry("JOS\x82", "M\x9ALLER", "555-1234");  // é, Ü
    fixture::put_field(a.comments[0], "SAYS \"HI\", THEN, HANGS UP; \xAB\xAC \xE1");
    fixture::put_field(a.entered_by, "SYSOP ");
    ZarkEntry b = entry("ABCDEFGHIJK", "LMNOPQRSTUV", "123456789012");
    fixture::put_field(b.alias, "  LEAD AND TRAIL  ");
    fixture::put_field(b.comments[3], std::string(70, '\xDB'));
    fixture::put_field(b.entered_by, "Jo\x01hn \x1B[1mDoe\r\n");
    ZarkEntry c = entry("", "", "N/A");
    return record(a) + record(b) + record(c) + fixture::numbered_records(3);
}

std::vector<std::string> first_names(const fs::path& file) {
    std::string bytes = file_bytes(file);
    std::vector<std::string> names;
    for (size_t at = 0; at + ZARK_ENTRY_SIZE <= bytes.size(); at += ZARK_ENTRY_SIZE)
        names.push_back(bytes.substr(at, 12).c_str());
    return names;
}

using Names = std::vector<std::string>;

// zarklist run by another user (root only can start one): the outputs go to
// a folder of their own, since the user may not write in `dir`.
ToolRun zarklist_as(uid_t uid, const fs::path& dir, const std::string& args) {
    fs::path out = built_door::fresh_folder("zarklist-out-" + std::to_string(uid));
    fs::permissions(out, fs::perms::all);
    std::string cmd = "cd '" + dir.string() + "' && env -u DOORPC_LOG '" + ZARKLIST_PATH + "' " +
                      args + " >'" + (out / "o").string() + "' 2>'" + (out / "e").string() +
                      "' </dev/null";
    pid_t child = fork();
    if (child == 0) {
        gid_t gid = gid_t(uid);
        if (setgroups(1, &gid) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(99);
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        _exit(98);
    }
    int st = 0;
    waitpid(child, &st, 0);
    ToolRun r{WIFEXITED(st) ? WEXITSTATUS(st) : -1, file_bytes(out / "o"), file_bytes(out / "e")};
    fs::remove_all(out);
    return r;
}

// Files of the folder not owned by `uid`.
std::vector<std::string> not_owned_by(const fs::path& dir, uid_t uid) {
    std::vector<std::string> found;
    for (const auto& f : fs::recursive_directory_iterator(dir)) {
        struct stat st;
        if (lstat(f.path().c_str(), &st) == 0 && st.st_uid != uid)
            found.push_back(f.path().filename().string() + " of uid " + std::to_string(st.st_uid));
    }
    return found;
}

TEST(BinZarklist, ExportThenImportIntoAnEmptyListGivesTheSameBytes) {
    fs::path dir = built_door::fresh_folder("zarklist-trip");
    const std::string list = awkward_list();
    write_file(dir / "zark.dat", list);
    for (const char* format : {"csv", "json", "zark"}) {
        SCOPED_TRACE(format);
        fs::path exported = dir / (std::string("list.") + format);
        if (std::string(format) == "zark") {
            write_file(exported, list);
        } else {
            ToolRun e = zarklist(dir, std::string("export --format ") + format);
            ASSERT_EQ(e.status, 0) << e.err;
            write_file(exported, e.out);
        }
        fs::path empty = dir / (std::string("empty-") + format);
        fs::create_directory(empty);
        ToolRun i = zarklist(dir, "--file " + empty.string() + " import " + exported.string() +
                                      " --format " + format);
        EXPECT_EQ(i.status, 0) << i.err;
        EXPECT_TRUE(file_bytes(empty / "zark.dat") == list) << i.err;
    }
    // The text comes out as UTF-8 and the table in the file's order.
    ToolRun show = zarklist(dir, "show");
    EXPECT_EQ(show.status, 0) << show.err;
    EXPECT_NE(show.out.find("MÜLLER, JOSé"), std::string::npos) << show.out;
    EXPECT_LT(show.out.find("MÜLLER"), show.out.find("LMNOPQRSTUV")) << show.out;
    EXPECT_NE(zarklist(dir, "show 1").out.find("SAYS \"HI\", THEN, HANGS UP; ½¼ ß"),
              std::string::npos);
    fs::remove_all(dir);
}

TEST(BinZarklist, ImportAddsOnlyTheEntriesTheListLacks) {
    fs::path dir = built_door::fresh_folder("zarklist-new");
    write_file(dir / "zark.dat",
               record(entry("ANN", "ARCHER", "111")) + record(entry("BEN", "BAKER", "222")));
    // Another board's zark.dat: Ben again with other comments, two new ones,
    // one of them Ann under another phone number.
    ZarkEntry ben = entry("BEN", "BAKER", "222");
    fixture::put_field(ben.comments[0], "SEEN ON THE OTHER BOARD");
    write_file(dir / "other.dat", record(entry("CAL", "COOPER", "333")) + record(ben) +
                                      record(entry("ANN", "ARCHER", "999")));
    ToolRun shown = zarklist(dir, "show other.dat");
    EXPECT_NE(shown.out.find("  1  COOPER, CAL"), std::string::npos) << shown.out;
    ToolRun r = zarklist(dir, "import other.dat --format zark");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("2 entries added, 1 already in the list"), std::string::npos) << r.out;
    EXPECT_EQ(first_names(dir / "zark.dat"), (Names{"ANN", "BEN", "CAL", "ANN"}));
    // ToolRun again, nothing is new.
    EXPECT_EQ(zarklist(dir, "import other.dat --format zark").status, 0);
    EXPECT_EQ(first_names(dir / "zark.dat").size(), 4u);
    std::string log = file_bytes(dir / "zark.log");
    EXPECT_NE(
        log.find("zarklist (root): imported row 1 of other.dat as entry 3 (COOPER, CAL); after {"),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("imported row 3 of other.dat as entry 4"), std::string::npos) << log;
    fs::remove_all(dir);
}

TEST(BinZarklist, WhatDoesNotFitIsRefusedWholeNamingEachRow) {
    struct Case {
        const char* what;
        std::string list;
        const char* format;
        std::string file;
        std::vector<std::string> said;
    };
    const Case cases[] = {
        {"fields that do not fit",
         "",
         "csv",
         "first_name,last_name,data_phone\n"
         "ANN,ARCHER,111\n"
         "BEN,BAKERSFIELDS,222\n"
         "CAL,COOPER,333\n"
         "\"DAN\",\"DU\xE2\x82\xAC\",444\n",  // a euro sign
         {"row 2 (BAKERSFIELDS, BEN): last_name holds at most 11 characters, got 12",
          "row 4 (DU€, DAN): last_name holds \"€\" (U+20AC), which code page 437 has no form for",
          "2 rows of new.csv do not fit the record; nothing was imported"}},
        {"a control character",
         "",
         "json",
         "[{\"first_name\": \"ANN\"}, {\"first_name\": \"B\\u001b[2J\"}, {\"frist_name\": \"X\"}]",
         {"row 2 (, B\\x1B[2J): first_name holds a control character (U+001B)",
          "row 3: names \"frist_name\", which is not a field of the record"}},
        {"past 100 entries",
         fixture::numbered_records(99),
         "zark",
         record(entry("ANN", "ARCHER", "111")) + record(entry("BEN", "BAKER", "222")),
         {"new.zark has 2 new entries, the list 99 of at most 100; nothing was imported"}},
        {"not a list",
         "",
         "zark",
         std::string(500, 'x'),
         {"it is 500 bytes, not a whole number of 426-byte records"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path dir = built_door::fresh_folder("zarklist-refused");
        write_file(dir / "zark.dat", c.list);
        std::string name = std::string("new.") + c.format;
        write_file(dir / name, c.file);
        ToolRun r = zarklist(dir, "import " + name + " --format " + c.format);
        EXPECT_EQ(r.status, 1);
        for (const std::string& s : c.said)
            EXPECT_NE(r.err.find(s), std::string::npos) << s << "\n" << r.err;
        EXPECT_EQ(file_bytes(dir / "zark.dat"), c.list);
        std::string log = file_bytes(dir / "zark.log");
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        EXPECT_NE(log.find("zarklist (root): refused import new."), std::string::npos) << log;
        fs::remove_all(dir);
    }
}

TEST(BinZarklist, AddEditDeleteAreLoggedWithBeforeAndAfter) {
    fs::path dir = built_door::fresh_folder("zarklist-change");
    write_file(dir / "zark.dat", fixture::numbered_records(3));
    fs::path log = dir / "board.log";
    std::string env = "DOORPC_LOG=" + log.string();

    ToolRun add =
        zarklist(dir, "add --first-name zed --last_name zonk --comment2 'Café au lait'", env);
    ASSERT_EQ(add.status, 0) << add.err;
    EXPECT_NE(add.out.find("added entry 4 (ZONK, ZED)"), std::string::npos) << add.out;
    std::string bytes = file_bytes(dir / "zark.dat");
    ASSERT_EQ(bytes.size(), 4 * ZARK_ENTRY_SIZE);
    ZarkEntry z;
    std::memcpy(&z, bytes.data() + 3 * ZARK_ENTRY_SIZE, sizeof z);
    char today[9];
    std::time_t now = std::time(nullptr);
    std::strftime(today, sizeof today, "%m/%d/%y", std::localtime(&now));
    EXPECT_STREQ(z.first_name, "ZED");
    EXPECT_STREQ(z.alias, "N/A");
    EXPECT_STREQ(z.entered_by, "SYSOP");
    EXPECT_STREQ(z.entry_date, today);
    EXPECT_STREQ(z.comments[1], "CAF\x82 AU LAIT");

    ToolRun edit = zarklist(dir, "edit 2 --comment1 'NO LONGER A ZARK'", env);
    EXPECT_EQ(edit.status, 0) << edit.err;
    ToolRun owner = zarklist(dir, "edit 2 --entered_by ME", env);
    EXPECT_EQ(owner.status, 1);
    EXPECT_NE(owner.err.find("never edited"), std::string::npos) << owner.err;
    ToolRun wrong = zarklist(dir, "delete 1 7", env);
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find("there is no entry 7; the list holds 4"), std::string::npos)
        << wrong.err;
    ToolRun del = zarklist(dir, "delete 1 3", env);
    EXPECT_EQ(del.status, 0) << del.err;
    EXPECT_EQ(first_names(dir / "zark.dat"), (Names{"JOHN", "ZED"}));

    std::string text = file_bytes(log);
    for (const char* line :
         {"zarklist (root): added entry 4 (ZONK, ZED); after {\"first_name\":\"ZED\"",
          "zarklist (root): edited entry 2 (LAST02, JOHN); before {",
          "\"comment1\":\"UPLOADS JUNK\"", "; after {", "\"comment1\":\"NO LONGER A ZARK\"",
          "zarklist (root): deleted entry 3 (LAST03, JOHN); before {",
          "zarklist (root): deleted entry 1 (LAST01, JOHN); before {"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    for (const char* line :
         {"zarklist (root): refused edit 2: --entered_by names who may change the entry",
          "zarklist (root): refused delete 1 7: there is no entry 7; the list holds 4"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6)
        << "one line per change and per refusal\n"
        << text;
    fs::remove_all(dir);
}

// The fields these tests look at, one line per entry of a list file.
std::vector<std::string> stored(const fs::path& file) {
    std::string bytes = file_bytes(file);
    std::vector<std::string> lines;
    for (size_t at = 0; at + ZARK_ENTRY_SIZE <= bytes.size(); at += ZARK_ENTRY_SIZE) {
        ZarkEntry z;
        std::memcpy(&z, bytes.data() + at, sizeof z);
        lines.push_back(std::string(z.last_name) + "|" + z.first_name + "|" + z.alias + "|" +
                        z.data_phone + "|" + z.entered_by + "|" + z.comments[0] + "|" +
                        z.entry_date);
    }
    return lines;
}

// Rows as the door's add form would have taken them, and files that are no
// list refused with the place they go wrong, never quoted whole.
TEST(BinZarklist, ImportTakesRowsAsTheFormsWould) {
    const std::string archer = "ARCHER|ANN|N/A|111|JANE CALLER||08/22/91";
    const std::string huge(600000, 'x');
    struct Case {
        const char* what;
        const char* format;
        std::string file;
        int status;
        std::vector<std::string> said;
        std::vector<std::string> after;  // the list after the import
    };
    const Case cases[] = {
        {"a row repeated, once in lower case, and one the list holds in lower case",
         "csv",
         "last_name,first_name,data_phone,entry_date\n"
         "BAKER,BEN,222,01/15/92\nBAKER,BEN,222,01/15/92\nbaker,ben,222,01/15/92\n"
         "archer,ann,111,08/22/91\n",
         0,
         {"1 entry added, 1 already in the list, 2 repeated in the file"},
         {archer, "BAKER|BEN|N/A|222|SYSOP||01/15/92"}},
        {"empty optional fields, an empty comment, entered_by in its own case",
         "json",
         R"([{"last_name": "cole", "first_name": "cy", "alias": "", "data_phone": "",)"
         R"( "comment1": "", "entered_by": "Jo Doe", "entry_date": "02/29/92"}])",
         0,
         {"1 entry added"},
         {archer, "COLE|CY|N/A|N/A|Jo Doe||02/29/92"}},
        {"dates that are no MM/DD/YY date",
         "csv",
         "last_name,entry_date\nA,13/45/99\nB,1/2/3\nC,ab/cd/ef\nD,\nE,02/29/93\nF,04/31/92\n"
         "G,12/31/99\n",
         1,
         {"row 1 (A, ): entry_date is \"13/45/99\", not a date MM/DD/YY (for example "
          "08/22/91): there is no month 13",
          "row 2 (B, ): entry_date is \"1/2/3\"", "row 3 (C, ): entry_date is \"AB/CD/EF\"",
          "row 4 (D, ): entry_date is \"\"",
          "row 5 (E, ): entry_date is \"02/29/93\", not a "
          "date MM/DD/YY (for example 08/22/91): month 2 has days 1 to 28",
          "row 6 (F, ): entry_date is \"04/31/92\"",
          "6 rows of new.csv do not fit the record; nothing was imported"},
         {archer}},
        {"a control byte where the BBS's name may bring one, and where no form can",
         "json",
         R"([{"last_name": "DEE", "entered_by": "A\u0001B\u001b"},)"
         R"( {"last_name": "E\u0007"}])",
         1,
         {"row 2 (E\\x07, ): last_name holds a control character (U+0007)",
          "1 row of new.json does not fit"},
         {archer}},
        {"a huge field",
         "csv",
         "first_name,last_name\n" + huge + ",EVE\n",
         1,
         {"row 1 (EVE, \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\u2026\" (600000 bytes)): first_name "
          "holds at most 11 characters, got 600000"},
         {archer}},
        {"a file larger than any list",
         "json",
         "[" + std::string(2 << 20, ' ') + "]",
         1,
         {"new.json is 2097154 bytes, more than the 1048576 that any such file of the board "
          "needs; it was not read; nothing was imported"},
         {archer}},
        {"CSV with a stray quote",
         "csv",
         "first_name,last_name\nANN,ARCHER\nBEN,BA\"KER\n",
         1,
         {"it is not CSV at line 3, column 7 (row 2, field 2): "},
         {archer}},
        {"CSV that ends within quotes",
         "csv",
         "first_name,last_name\n\"ANN,ARCHER\n",
         1,
         {"it ends within a quoted value (row 1, field 1), whose closing quote is missing"},
         {archer}},
        {"JSON cut off in a value",
         "json",
         "[{\"first_name\": \"ANN\"},\n {\"first_name\": tru}]",
         1,
         {"it is not JSON at line 2, column 20 (byte offset 43): syntax error while parsing value"},
         {archer}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path dir = built_door::fresh_folder("zarklist-forms");
        write_file(dir / "zark.dat", record(entry("ANN", "ARCHER", "111")));
        std::string name = std::string("new.") + c.format;
        write_file(dir / name, c.file);
        ToolRun r = zarklist(dir, "import " + name + " --format " + c.format);
        EXPECT_EQ(r.status, c.status) << r.err;
        for (const std::string& s : c.said)
            EXPECT_NE((r.out + r.err).find(s), std::string::npos) << s << "\n" << r.out << r.err;
        EXPECT_LT(r.err.size(), 4000u) << "a value is quoted cut short";
        EXPECT_EQ(stored(dir / "zark.dat"), c.after);
        fs::remove_all(dir);
    }
}

// add and edit check a date as import does, and edit may correct one.
TEST(BinZarklist, AddAndEditTakeOnlyRealDates) {
    fs::path dir = built_door::fresh_folder("zarklist-dates");
    write_file(dir / "zark.dat", record(entry("ANN", "ARCHER", "111")));
    ToolRun bad = zarklist(dir, "add --last_name BAKER --entry_date 02/30/92");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("month 2 has days 1 to 29; nothing was added"), std::string::npos)
        << bad.err;
    ToolRun edit = zarklist(dir, "edit 1 --entry_date 13/01/91");
    EXPECT_EQ(edit.status, 1);
    EXPECT_NE(edit.err.find("there is no month 13; nothing was changed"), std::string::npos)
        << edit.err;
    EXPECT_EQ(zarklist(dir, "edit 1 --entry_date 12/01/91").status, 0);
    EXPECT_EQ(stored(dir / "zark.dat"), (Names{"ARCHER|ANN|N/A|111|JANE CALLER||12/01/91"}));
    fs::remove_all(dir);
}

// An entry number moves when anybody deletes or sorts: a change named by
// the entry's names, or by a number with the names expected there, never
// lands on another entry.
TEST(BinZarklist, MatchAndExpectNameTheEntryNotItsPlace) {
    fs::path dir = built_door::fresh_folder("zarklist-names");
    write_file(dir / "zark.dat", fixture::numbered_records(4) +
                                     record(entry("JOHN", "DOE", "555")) +
                                     record(entry("JOHN", "DOE", "666")));
    ToolRun shown = zarklist(dir, "show 3");
    EXPECT_NE(shown.out.find("Entry 3 (LAST03, JOHN)"), std::string::npos) << shown.out;
    ASSERT_EQ(zarklist(dir, "delete 1").status, 0);  // another hand, meanwhile
    const std::string before = file_bytes(dir / "zark.dat");

    struct Refusal {
        const char* args;
        const char* said;
    };
    const Refusal refusals[] = {
        {"edit 3 --expect LAST03,JOHN --comment1 X",
         "entry 3 is LAST04, JOHN, not LAST03, JOHN as --expect says: the list has changed since "
         "it was shown; LAST03, JOHN is now number 2; nothing was changed"},
        {"delete 3 --expect 'last03, john'", "LAST03, JOHN is now number 2; nothing was deleted"},
        {"delete --match DOE,JOHN",
         "2 entries are DOE, JOHN: numbers 4, 5; add the data phone (LAST,FIRST,DATA_PHONE)"},
        {"edit --match DOE,JANE --comment1 X", "no entry is DOE, JANE (zarklist show lists them)"},
        {"show --match LAST03", "is not LAST,FIRST or LAST,FIRST,DATA_PHONE"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.args);
        ToolRun run = zarklist(dir, r.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(r.said), std::string::npos) << run.err;
        EXPECT_EQ(file_bytes(dir / "zark.dat"), before);
    }

    ToolRun edit = zarklist(dir, "edit --match last03,john --comment1 'STILL HERE'");
    EXPECT_EQ(edit.status, 0) << edit.err;
    EXPECT_NE(edit.out.find("edited entry 2 (LAST03, JOHN)"), std::string::npos) << edit.out;
    ToolRun del = zarklist(dir, "delete 5 --expect DOE,JOHN,666");
    EXPECT_EQ(del.status, 0) << del.err;
    EXPECT_NE(del.out.find("deleted entry 5 (DOE, JOHN)"), std::string::npos) << del.out;
    ToolRun one = zarklist(dir, "show --match 'doe, john, 555'");
    EXPECT_NE(one.out.find("Entry 4 (DOE, JOHN)"), std::string::npos) << one.out;
    std::vector<std::string> list = stored(dir / "zark.dat");
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[1].substr(0, 7), "LAST03|");
    EXPECT_NE(list[1].find("|STILL HERE|"), std::string::npos) << list[1];
    EXPECT_EQ(list[3].substr(0, 16), "DOE|JOHN|N/A|555");

    std::string log = file_bytes(dir / "zark.log");
    EXPECT_NE(log.find("zarklist (root): refused delete --match \"DOE,JOHN\": 2 entries are"),
              std::string::npos)
        << log;
    fs::remove_all(dir);
}

// The nodes run as the board's user. zarklist run as root in that folder
// works as that user, so the nodes can go on saving; run as a third user it
// says whom to run it as, unless told to act as itself all the same.
TEST(BinZarklist, RunsAsTheBoardsUser) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to own files as other users";
    const uid_t board = 54321, other = 54322;  // users the system has no entry for
    fs::path dir = built_door::fresh_folder("zarklist-owner");
    write_file(dir / "zark.dat", fixture::numbered_records(2));
    ASSERT_EQ(chown(dir.c_str(), board, board), 0);
    ASSERT_EQ(chown((dir / "zark.dat").c_str(), board, board), 0);

    ToolRun root = zarklist(dir, "add --last_name ROOTS");
    // The helper's own outputs were root's and are gone again.
    EXPECT_EQ(root.status, 0) << root.err;
    EXPECT_EQ(not_owned_by(dir, board), Names{});
    EXPECT_NE(file_bytes(dir / "zark.log").find("zarklist (root as uid 54321): added entry 3"),
              std::string::npos)
        << file_bytes(dir / "zark.log");

    ToolRun own = zarklist_as(board, dir, "add --last_name OWNER");
    EXPECT_EQ(own.status, 0) << own.err;
    EXPECT_EQ(first_names(dir / "zark.dat").size(), 4u);

    const std::string before = file_bytes(dir / "zark.dat");
    ToolRun third = zarklist_as(other, dir, "edit 1 --comment1 'NOT MINE'");
    EXPECT_EQ(third.status, 1);
    // By its full path, as sudo finds no program outside its secure_path.
    EXPECT_NE(third.err.find("zark.dat in " + dir.string() +
                             " belongs to uid 54321, the board's user; run as that user: "
                             "sudo -u '#54321' " +
                             fs::canonical(ZARKLIST_PATH).string() +
                             " edit 1 --comment1 'NOT MINE' (or give "
                             "--as-me to act as uid 54322 all the same); nothing was done"),
              std::string::npos)
        << third.err;
    EXPECT_EQ(file_bytes(dir / "zark.dat"), before);
    EXPECT_EQ(not_owned_by(dir, board), Names{});

    // Where the board lets everybody write, --as-me goes ahead.
    fs::permissions(dir, fs::perms::all);
    for (const auto& f : fs::directory_iterator(dir))
        fs::permissions(f.path(), fs::perms::owner_read | fs::perms::owner_write |
                                      fs::perms::others_read | fs::perms::others_write);
    ToolRun mine = zarklist_as(other, dir, "--as-me edit 1 --comment1 'NOT MINE'");
    EXPECT_EQ(mine.status, 0) << mine.err;
    EXPECT_TRUE(file_bytes(dir / "zark.dat") != before);

    // No list yet: the folder's owner is the board's user.
    fs::path empty = dir / "fresh";
    fs::create_directory(empty);
    ASSERT_EQ(chown(empty.c_str(), board, board), 0);
    EXPECT_EQ(zarklist(empty, "add --last_name FIRST").status, 0);
    EXPECT_EQ(not_owned_by(empty, board), Names{});
    fs::remove_all(dir);
}

// A list that cannot be read is named with the reason the read met, on
// standard error and in the log, and nothing is changed or written.
TEST(BinZarklist, AListThatCannotBeReadIsNamedWithItsReason) {
    fs::path dir = built_door::fresh_folder("zarklist-unreadable");
    fs::create_directory(dir / "zark.dat");
    write_file(dir / "zark.log", "");
    const std::string said = "ZARK.DAT (" + (dir / "zark.dat").string() +
                             ") could not be read: access denied (may this user read it? is it "
                             "a file?)";
    for (const char* command : {"show", "add --first_name NEW", "delete 1"}) {
        SCOPED_TRACE(command);
        ToolRun r = zarklist(dir, command);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind("zarklist: " + said, 0), 0u) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    }
    std::string log = file_bytes(dir / "zark.log");
    EXPECT_NE(log.find(": refused delete 1: " + said), std::string::npos) << log;
    EXPECT_TRUE(fs::is_empty(dir / "zark.dat"));
    fs::remove_all(dir);
}

// The hundredth entry is reached like any other.
TEST(BinZarklist, EntryOneHundredOfAFullList) {
    fs::path dir = built_door::fresh_folder("zarklist-100");
    write_file(dir / "zark.dat", fixture::numbered_records(100));
    ToolRun show = zarklist(dir, "show 100");
    EXPECT_EQ(show.status, 0) << show.err;
    EXPECT_NE(show.out.find("Entry 100 (LAST100, JOHN)"), std::string::npos) << show.out;
    ToolRun edit = zarklist(dir, "edit 100 --comment1 'THE LAST ONE'");
    EXPECT_EQ(edit.status, 0) << edit.err;
    std::vector<std::string> list = stored(dir / "zark.dat");
    ASSERT_EQ(list.size(), 100u);
    EXPECT_NE(list[99].find("LAST100|JOHN|"), std::string::npos);
    EXPECT_NE(list[99].find("|THE LAST ONE|"), std::string::npos) << list[99];
    ToolRun del = zarklist(dir, "delete 100");
    EXPECT_EQ(del.status, 0) << del.err;
    list = stored(dir / "zark.dat");
    ASSERT_EQ(list.size(), 99u);
    EXPECT_EQ(list[98].substr(0, 7), "LAST99|");
    fs::remove_all(dir);
}

// The same three entries and fixture files as the door's own bulletin test.
TEST(BinZarklist, BulletinsAreTheDoorsByteForByte) {
    fs::path dir = built_door::fresh_folder("zarklist-blt");
    fixture::Entry jane, mary, john;
    jane = {"JANE", "DOE", "12/01/91", "N/A", "555-555-4444", "NODE2"};
    mary = {"MARYELLENJO", "ADAMSWORTHY", "01/15/92", "212-555-1111", "212-555-2222", "THEBOARD"};
    john = {"JOHN", "DOE", "08/22/91", "555-555-3333", "N/A", "N/A"};
    std::string three =
        fixture::zark_record(jane) + fixture::zark_record(mary) + fixture::zark_record(john);
    write_file(dir / "zark.dat", three);
    fs::create_directory(dir / "bbs");
    fixture::Config cfg;
    cfg.bulletin_path = "C:\\BLT";
    write_file(dir / "zark.cfg", fixture::config_record(cfg));
    ToolRun r = zarklist(dir, "bulletins zark.cfg", "DOORPC_DRIVE_C=" + (dir / "bbs").string());
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string fixtures = std::string(ZARK_SOURCE_DIR) + "/tests/fixtures/bulletins/";
    EXPECT_EQ(file_bytes(dir / "bbs/BLT"), file_bytes(fixtures + "three.txt"));
    EXPECT_EQ(file_bytes(dir / "bbs/BLTg"), file_bytes(fixtures + "three.ans"));
    EXPECT_EQ(file_bytes(dir / "zark.dat"), three) << "the sort is the bulletins' alone";

    // The list, or anything else that is no configuration record, given as
    // CONFIG: refused, and no bulletin named from its bytes.
    write_file(dir / "junk.cfg", std::string(206, '\x01'));
    for (const char* config : {"zark.dat", "junk.cfg"}) {
        SCOPED_TRACE(config);
        std::set<fs::path> files;
        for (const auto& f : fs::recursive_directory_iterator(dir)) files.insert(f.path());
        r = zarklist(dir, std::string("bulletins ") + config);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("give the door's configuration file"), std::string::npos) << r.err;
        std::set<fs::path> after;
        for (const auto& f : fs::recursive_directory_iterator(dir)) after.insert(f.path());
        after.erase(dir / "zark.log");
        files.erase(dir / "zark.log");
        EXPECT_EQ(after, files);
    }
    EXPECT_NE(zarklist(dir, "bulletins zark.dat")
                  .err.find("zark.dat is 1278 bytes, and a configuration record 206"),
              std::string::npos);

    // An unmapped drive: both named, status 1, the old ones kept.
    cfg.bulletin_path = "Q:\\BLT";
    write_file(dir / "zark.cfg", fixture::config_record(cfg));
    r = zarklist(dir, "bulletins zark.cfg", "DOORPC_TIME_SCALE=100");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("could not write Q:\\BLT ("), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("could not write Q:\\BLTg ("), std::string::npos) << r.err;
    fs::remove_all(dir);
}

// A door node saves an add at the moment zarklist deletes: both changes
// stand, whichever comes first, and the node's quit publishes them both.
TEST(BinZarklist, DeleteWhileADoorNodeSaves) {
    fixture::Config cfg;
    cfg.editor1 = "ALL";
    fs::path dir = built_door::board_folder("zarklist-node", fixture::config_record(cfg),
                                            "DOOR.SYS", fixture::door_sys({}));
    std::string five;
    for (const char* first : {"ONE", "TWO", "THREE", "FOUR", "FIVE"}) {
        fixture::Entry e;
        e.first = first;
        five += fixture::zark_record(e);
    }
    write_file(dir / "zark.dat", five);
    termios raw{};
    cfmakeraw(&raw);
    built_door::Pty pty;
    pty.settings = &raw;
    built_door::Proc node = built_door::start_door_on_pty(
        dir, {"TERM=xterm", "DOORPC_TIME_SCALE=20", "DOORPC_CONSOLE"}, pty);
    auto next = [&](const std::string& text) { return built_door::read_past(node, text, 5); };
    auto type = [&](const std::string& keys) {
        built_door::type(node, keys, built_door::Typing::KeyByKey);
    };
    ASSERT_TRUE(next("any key")) << node.out;
    type("x");
    ASSERT_TRUE(next("Zark List Command? >")) << node.out;
    type("4");
    ASSERT_TRUE(next("Enter Password: ")) << node.out;
    type("SECRET\r");
    ASSERT_TRUE(next("Add/Edit Command? >")) << node.out;
    type("1");
    ASSERT_TRUE(next("Add A New Zark User")) << node.out;
    type("ALPHA\r" + std::string(10, '\r'));
    ASSERT_TRUE(next("Save Record? (Y/n) >")) << node.out;

    // The node's save and zarklist's run at once.
    pid_t tool = fork();
    if (tool == 0) {
        ToolRun r = zarklist(dir, "delete 2");
        _exit(r.status);
    }
    type("\r");
    ASSERT_TRUE(next("Add/Edit Command? >")) << node.out;
    EXPECT_EQ(built_door::wait_exit(tool, 20), 0);
    EXPECT_EQ(first_names(dir / "zark.dat"), (Names{"ONE", "THREE", "FOUR", "FIVE", "ALPHA"}));

    // The node goes on with the merged list: its next change keeps both.
    type("3");
    ASSERT_TRUE(next("Enter Record # To Delete >")) << node.out;
    type("1\r");
    ASSERT_TRUE(next("Add/Edit Command? >")) << node.out;
    EXPECT_EQ(first_names(dir / "zark.dat"), (Names{"THREE", "FOUR", "FIVE", "ALPHA"}));
    type("q");
    ASSERT_TRUE(next("Zark List Command? >")) << node.out;
    type("q");
    ASSERT_TRUE(next("Quit to BBS? (Y/n) >")) << node.out;
    type("\r");
    EXPECT_EQ(built_door::finish(node), 0);
    close(node.fd);
    std::string bulletin = file_bytes(dir / "BLT");
    EXPECT_NE(bulletin.find("ALPHA"), std::string::npos) << bulletin;
    EXPECT_EQ(bulletin.find("TWO"), std::string::npos) << bulletin;
    fs::remove_all(dir);
}

}  // namespace
