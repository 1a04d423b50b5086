// zarkcfg and zarksample, run as the sysop runs them.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/config.h"
#include "app/zark_list.h"
#include "tools/zarkcfg/sample_drop.h"
#include "zark_version.h"

namespace {

namespace fs = std::filesystem;

// The result of one shell command. The tests compare status with the tool's exit code, and search
// out for words without caring which of the two streams carried them.
struct ToolRun {
    // The exit code, 0 to 255, or -1 when the shell could not be started or did not end by a
    // normal exit. No exit code is negative, so -1 cannot be mistaken for an expected status.
    int status;
    std::string out;  // standard output and error together
};

// Gives each test a new folder and runs the tools with that folder as their current one, so a
// plain name such as zark.cfg in the arguments lands there and names_in_dir can show stray files.
// The tests judge a tool from outside: by its exit status, its output, and the bytes and modes of
// the files it leaves.
class Zarkcfg : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the folder's real name over the X's, so this has to be a writable array
        // and not a pointer to a literal.
        char templ[] = "/tmp/zarkcfg-test-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
        // Just the path: no configuration exists until a test writes one, and the refusal tests
        // depend on that.
        file_ = dir_ + "/zark.cfg";
    }
    // Some tests also call this in the middle of a loop, followed by SetUp, to get a clean folder
    // for each case. SetUp then gives dir_ and file_ new values, but runner_ keeps its value, so a
    // test that sets it clears it again.
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    // Runs a tool in the test's folder; `input`, when given, is its standard
    // input (an empty one included), and `env` goes in front of the command.
    ToolRun run_tool(const std::string& tool, const std::string& args, const char* input,
                     const std::string& env = "") {
        // The && keeps the tool from running in the test program's own folder should cd fail. The
        // single quotes hold for the generated folder name, which has no quote in it.
        std::string cmd = std::string("cd '") + dir_ + "' && ";
        if (input != nullptr) {
            // Going through a file spares the input any shell quoting, so quotes and line ends
            // arrive as they are. The text ends at its first NUL, because it comes in as a C
            // string.
            write_file(".stdin", input);
            // The shell accepts a redirection in front of the command word. The relative name is
            // looked up after the cd, so it is the file just written in the test's folder.
            cmd += "< .stdin ";
        } else {
            // Without this the tool would inherit the test program's standard input and could wait
            // on a terminal. Here a read gives end of file at once.
            cmd += "< /dev/null ";
        }
        // env first drops these settings as the developer's shell may have them, then applies the
        // test's own NAME=value words, so a test can still set a variable that is dropped here.
        // runner_ stands before env, so the change of user covers env and the tool alike. The
        // final 2>&1 merges the two output streams.
        cmd += runner_ + "env -u DOORPC_DRIVE_C -u DOORPC_DRIVE_D -u COMSPEC -u DOORPC_LOG " + env +
               " " + tool + " " + args + " 2>&1";
        // This value is returned as it stands when popen fails, so such a run fails the status
        // comparison in the test.
        ToolRun r{-1, ""};
        FILE* p = popen(cmd.c_str(), "r");
        if (p == nullptr) return r;
        // The pipe is read to its end before pclose. Closing it earlier could cut off a tool that
        // is still writing, and waiting without reading could leave it stuck on a full pipe.
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
        // pclose gives a wait status, not an exit code: an exit with 2 has to be taken out with
        // WEXITSTATUS, and an end by a signal becomes -1.
        int st = pclose(p);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        // Removed once the tool has ended, so that names_in_dir and the checks for an empty folder
        // see just what the tool made.
        if (input != nullptr) unlink((dir_ + "/.stdin").c_str());
        return r;
    }
    // Runs zarkcfg. An empty input here means no input file at all, that is /dev/null; a test that
    // needs an existing but empty standard input calls run_tool with "" instead.
    ToolRun run(const std::string& args, const std::string& input = "") {
        // "\\n" in the older cases stands for a line end, as printf read it.
        std::string text;
        // Turns each backslash followed by n into one line feed: the six characters of ZARK\n
        // reach the tool as five bytes, the four letters and the line feed.
        for (size_t i = 0; i < input.size(); ++i) {
            // At the last character compare sees one character instead of two, so a lone backslash
            // at the end does not match and is copied as it is.
            if (input.compare(i, 2, "\\n") == 0) {
                text += '\n';
                // Skips the n as well; the loop's own step passes the backslash.
                ++i;
            } else {
                text += input[i];
            }
        }
        // Tests input and not text: an empty input becomes a null pointer, which run_tool treats
        // as no input given.
        return run_tool(ZARKCFG_PATH, args, input.empty() ? nullptr : text.c_str());
    }

    // The name is relative to the test's folder. An existing file is emptied and rewritten in
    // place, so it keeps its mode and owner. The stream closes on return, which makes the bytes
    // visible to the tool that is started next.
    void write_file(const std::string& name, const std::string& bytes) {
        std::ofstream f(dir_ + "/" + name, std::ios::binary | std::ios::trunc);
        f << bytes;
    }

    // A file that is missing or cannot be opened gives an empty string, the same as an empty file.
    // Tests that must tell the two apart ask fs::exists.
    std::string contents(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    std::string contents() { return contents(file_); }

    // Reads the configuration back as the struct, relying on the file having the struct's own
    // layout.
    ZarkConfig record() {
        ZarkConfig rec;
        // Zeroed first, so that fields a short file does not reach read as empty strings instead
        // of leftover memory.
        std::memset(&rec, 0, sizeof rec);
        std::string bytes = contents();
        // The smaller of the two sizes bounds the copy: a short file fills part of the record, and
        // bytes behind the record in a longer one are left out.
        std::memcpy(&rec, bytes.data(), std::min(bytes.size(), sizeof rec));
        return rec;
    }

    // Names come without their folder and in no fixed order, so the tests look at whether the list
    // is empty or how long it is. Names that begin with a dot are included.
    std::vector<std::string> names_in_dir() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
        return names;
    }

    // `text` with {dir} standing for the test's folder.
    std::string in_dir(std::string text) {
        // The 5 is the length of {dir}. Each turn searches from the start again, and the loop ends
        // because the folder's name does not itself contain the placeholder.
        for (size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, dir_);
        return text;
    }

    // dir_ is an absolute path without a slash at its end, so callers add "/name" to it. file_ is
    // zark.cfg inside it.
    std::string dir_, file_;
    // Empty for the test's own user. When set it must end in a blank, because run_tool puts the
    // word env directly behind it.
    std::string runner_;  // in front of the tool's command: the user it runs as
};

// Gives each text field a different value, so one stored in the wrong place shows up. It also uses
// both ways to give a value: behind a blank, and behind an equals sign as in --editor2=SECOND.
TEST_F(Zarkcfg, WritesTheRecordWithEveryField) {
    ToolRun r =
        run("write zark.cfg --drop-path 'C:\\PCB\\PCBOARD.SYS' --bbs-name 'Test Board' "
            "--sysop-name 'JOHN SYSOP' --editor1 ALL --editor2=SECOND --password SECRET "
            "--bulletin-path 'C:\\PCB\\BLT5'");
    ASSERT_EQ(r.status, 0) << r.out;
    std::string bytes = contents();
    // Has to stop the test on a mismatch: the memcpy below reads a whole record from bytes and
    // would run past the end of a shorter file.
    ASSERT_EQ(bytes.size(), ZARK_CONFIG_SIZE);
    ZarkConfig rec;
    std::memcpy(&rec, bytes.data(), sizeof rec);
    // These comparisons also need a NUL behind each value, since they read the fields as C
    // strings.
    EXPECT_STREQ(rec.drop_path, "C:\\PCB\\PCBOARD.SYS");
    EXPECT_STREQ(rec.bbs_name, "Test Board");
    EXPECT_STREQ(rec.sysop_name, "JOHN SYSOP");
    EXPECT_STREQ(rec.editor1, "ALL");
    EXPECT_STREQ(rec.editor2, "SECOND");
    EXPECT_STREQ(rec.edit_password, "SECRET");
    EXPECT_STREQ(rec.bulletin_path, "C:\\PCB\\BLT5");
    // Built with an explicit length, because six zero bytes read as a C string would look like an
    // empty one and whatever followed the first would go unchecked.
    EXPECT_EQ(std::string(rec.reserved, 6), std::string(6, '\0'));
}

// A new file holds the password, so it is the owner's alone; one that is
// there already keeps the mode (and owner) the sysop gave it.
TEST_F(Zarkcfg, ANewFileIsTheOwnersOnlyAndAnOldOneKeepsItsMode) {
    ASSERT_EQ(run("write zark.cfg --password ZARK").status, 0);
    struct stat st;
    ASSERT_EQ(stat(file_.c_str(), &st), 0);
    // The mask strips the file type from st_mode and leaves the permission bits. An ordinary
    // create under a common umask of 022 would give 0644, so 0600 has to come from the tool
    // itself.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, off_t(ZARK_CONFIG_SIZE));

    // The warning depends on the read bit for others: 0640 and 0660 end in 0 and draw none, 0644
    // ends in 4 and does.
    const struct {
        mode_t mode;
        const char* warning;  // null: none
    } cases[] = {{0640, nullptr}, {0660, nullptr}, {0644, "every user of this machine can read"}};
    for (const auto& c : cases) {
        ASSERT_EQ(chmod(file_.c_str(), c.mode), 0);
        // Taken after the chmod and before the write, so that the owner, group and inode below are
        // compared with the state the tool found.
        struct stat before;
        ASSERT_EQ(stat(file_.c_str(), &before), 0);
        ToolRun r = run("write zark.cfg --force --password SECRET --sysop-name 'JOHN SYSOP'");
        ASSERT_EQ(r.status, 0) << r.out;
        ASSERT_EQ(stat(file_.c_str(), &st), 0);
        // The wider mask takes in the set-user, set-group and sticky bits too, so a write that set
        // one of them would be noticed.
        EXPECT_EQ(st.st_mode & 07777, c.mode) << std::oct << c.mode;
        EXPECT_EQ(st.st_uid, before.st_uid);
        EXPECT_EQ(st.st_gid, before.st_gid);
        // The same inode means the file was rewritten where it lies. A new file renamed over it
        // would have another inode, and would take its owner and mode from the process that made
        // it.
        EXPECT_EQ(st.st_ino, before.st_ino) << "written in place";
        // Proves that the record was in fact replaced; otherwise a write that did nothing would
        // pass the checks on mode and owner.
        EXPECT_STREQ(record().edit_password, "SECRET");
        if (c.warning)
            EXPECT_NE(r.out.find(c.warning), std::string::npos) << r.out;
        else
            EXPECT_EQ(r.out.find("warning"), std::string::npos) << r.out;
    }
}

// sudo finds a bare program name only in its secure_path, which need not
// hold the prefix: every sudo line the tools give names the program in full.
// Run with plain sudo, a new record or list is root's, and each says so.
TEST_F(Zarkcfg, ASudoLineNamesTheProgramByItsFullPath) {
    // canonical gives an absolute path with links resolved, which is the form expected in the
    // tool's text even when the build passes the path in another form.
    const std::string cfg_line = "sudo -u bbs " + fs::canonical(ZARKCFG_PATH).string() + " write";
    ToolRun help = run("--help");
    EXPECT_NE(help.out.find(cfg_line), std::string::npos) << help.out;
    // The help text has been checked for any user by now. The skip returns from the test, so what
    // follows runs as root alone.
    if (geteuid() != 0) GTEST_SKIP() << "the warnings are root's alone";
    const struct {
        const char* tool;
        const char* args;
        std::string line;
    } cases[] = {
        {ZARKCFG_PATH, "write zark.cfg --password ZARK", cfg_line},
        {ZARKSAMPLE_PATH, "zark.dat",
         "sudo -u bbs " + fs::canonical(ZARKSAMPLE_PATH).string() + " zark.dat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        // SUDO_USER in the environment, together with being root, stands for a start through plain
        // sudo. The file does not exist yet, so this run creates it as root's.
        ToolRun r = run_tool(c.tool, c.args, nullptr, "SUDO_USER=me");
        ASSERT_EQ(r.status, 0) << r.out;
        // The text stops after "zark." so that it fits both zark.cfg and zark.dat.
        EXPECT_NE(r.out.find("warning: zark."), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
        // Written again, the file keeps its owner: nothing to warn about.
        r = run_tool(c.tool, std::string(c.args) + " --force", nullptr, "SUDO_USER=me");
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out.find("warning"), std::string::npos) << r.out;
    }
}

// write makes a whole record, so over an existing one it would empty every
// field not given: it refuses and names set, which changes only the fields
// given and keeps every other byte, the file's mode and owner with them.
TEST_F(Zarkcfg, SetChangesTheFieldsGivenAndWriteRefusesToReplaceUnasked) {
    // Fills the fields this test does not change later, so that a set which emptied one of them
    // would be caught by the comparison of the whole file.
    ASSERT_EQ(run("write zark.cfg --drop-path 'D:\\DOOR.SYS' --bbs-name 'My Board' "
                  "--sysop-name 'Zed Sysop' --editor1 'Jane Q Editor' --password SECRET "
                  "--bulletin-path BLT")
                  .status,
              0);
    // Bytes after each value's NUL, in the reserved bytes and after the
    // record: a record another tool wrote, which set must leave alone.
    std::string bytes = contents();
    // "My Board" is 8 characters long, so byte 40 of the field lies well behind its NUL: no reader
    // of the string sees it, but a comparison of all bytes does.
    bytes[offsetof(ZarkConfig, bbs_name) + 40] = 'x';
    bytes[offsetof(ZarkConfig, editor2) + 20] = 'y';
    // Six bytes for six, so the record keeps its length and nothing after this field moves.
    bytes.replace(offsetof(ZarkConfig, reserved), 6, "RESERV");
    // Four bytes beyond the record, which a set that wrote back just the record would lose.
    bytes += "TAIL";
    write_file("zark.cfg", bytes);
    ASSERT_EQ(chmod(file_.c_str(), 0640), 0);
    struct stat before;
    ASSERT_EQ(stat(file_.c_str(), &before), 0);

    // Gives a valid field and a password choice, so the file that is already there is the one
    // reason left to refuse.
    ToolRun r = run("write zark.cfg --no-password --bbs-name 'Other'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("zarkcfg set zark.cfg --FIELD VALUE, or give --force"), std::string::npos)
        << r.out;
    EXPECT_EQ(contents(), bytes) << "refused: nothing written";

    // One change that set should make, with the place and full width in bytes of the field it
    // touches, from which the loop builds the expected file.
    struct Case {
        const char* args;
        const char* field;  // the one field that changes
        size_t offset, width;
        const char* value;
    };
    const Case cases[] = {
        {"--bbs-name 'New Board'", "bbs_name", offsetof(ZarkConfig, bbs_name), 63, "New Board"},
        {"--editor2=Second", "editor2", offsetof(ZarkConfig, editor2), 26, "Second"},
        {"--drop-path 'D:\\DOOR32.SYS'", "drop_path", offsetof(ZarkConfig, drop_path), 25,
         "D:\\DOOR32.SYS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        r = run(std::string("set zark.cfg ") + c.args);
        ASSERT_EQ(r.status, 0) << r.out;
        std::string want = bytes;
        // The value is padded with NULs to the field's full width, so set is expected to clear
        // what stood behind the old value. "New Board" is 9 characters and gets 54 NULs to make
        // 63, which also wipes the x put at byte 40. The total length stays the same.
        want.replace(c.offset, c.width,
                     std::string(c.value) + std::string(c.width - std::strlen(c.value), '\0'));
        EXPECT_EQ(contents(), want);
        // The next case starts from this result, so a later set that disturbed an earlier change
        // would be noticed.
        bytes = contents();
    }
    // The password from standard input, as write takes it; unnamed, it stays.
    r = run("set zark.cfg --password-stdin", "NEWPASS\\n");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_STREQ(record().edit_password, "NEWPASS");
    EXPECT_STREQ(record().sysop_name, "Zed Sysop");
    // The bytes behind the record have survived four changes by now. substr throws if the file has
    // become shorter than a record, which fails the test as well.
    EXPECT_EQ(contents().substr(ZARK_CONFIG_SIZE), "TAIL");

    struct stat after;
    ASSERT_EQ(stat(file_.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_ino, before.st_ino) << "written in place";
    EXPECT_EQ(after.st_uid, before.st_uid);

    // Refusals change nothing.
    bytes = contents();
    // Status 2 stands for a command line that makes no sense, such as set without a field or with
    // --force. Status 1 stands for one that is understood and then refused: a lower-case password,
    // a name of 26 characters, or a file that is not there.
    const std::pair<const char*, int> refused[] = {
        {"set zark.cfg", 2},
        {"set zark.cfg --password lower", 1},
        {"set zark.cfg --editor1 12345678901234567890123456", 1},
        {"set zark.cfg --force --bbs-name X", 2},
        {"set missing.cfg --bbs-name X", 1},
    };
    for (const auto& [args, status] : refused) {
        r = run(args);
        EXPECT_EQ(r.status, status) << args << ": " << r.out;
        EXPECT_EQ(contents(), bytes) << args;
    }
    // set works on an existing record, so a wrong file name must not create a new one.
    EXPECT_FALSE(fs::exists(dir_ + "/missing.cfg"));
    // --force writes a whole new record over it, as before.
    r = run("write zark.cfg --force --no-password --bbs-name Fresh");
    ASSERT_EQ(r.status, 0) << r.out;
    // The file is cut back to a bare record, so the four extra bytes go too, unlike with set.
    EXPECT_EQ(contents().size(), ZARK_CONFIG_SIZE);
    EXPECT_STREQ(record().sysop_name, "");
}

// Checks that an unusable value is refused and that the message says which one. No file exists at
// the start, so a refusal cannot come from an existing one.
TEST_F(Zarkcfg, RefusesValuesTheDoorCannotUse) {
    struct Case {
        const char* args;
        const char* named;  // what the message must name
    };
    // The lengths lie just over a limit: 26 characters in a 26-byte name field or 25 in a 25-byte
    // path field would leave no room for the NUL. The last case is short enough and fails for its
    // small letters.
    const Case cases[] = {
        {"--editor1 12345678901234567890123456", "--editor1"},
        {"--password ABCDEFGHI", "--password"},
        {"--drop-path 1234567890123456789012345", "--drop-path"},
        {"--bulletin-path 1234567890123456789012345", "--bulletin-path"},
        {"--password Zark", "lower-case"},
    };
    for (const Case& c : cases) {
        ToolRun r = run(std::string("write zark.cfg ") + c.args);
        EXPECT_NE(r.status, 0) << c.args;
        // The status alone would not do: most of these cases also lack a password option, which is
        // refused too. The message has to name the value that is wrong.
        EXPECT_NE(r.out.find(c.named), std::string::npos) << c.args << ": " << r.out;
        EXPECT_TRUE(contents().empty()) << c.args << ": nothing may be written";
    }
    // The limit itself is accepted: 25 characters for a 26-byte name field.
    EXPECT_EQ(run("write zark.cfg --no-password --editor1 1234567890123456789012345").status, 0);
}

// A password read from standard input loses its line end and must pass the same test for capitals
// as one given on the command line.
TEST_F(Zarkcfg, PasswordFromStandardInput) {
    ToolRun r = run("write zark.cfg --password-stdin --sysop-name X", "ZARK\\n");
    ASSERT_EQ(r.status, 0) << r.out;
    ZarkConfig rec;
    std::memcpy(&rec, contents().data(), sizeof rec);
    EXPECT_STREQ(rec.edit_password, "ZARK");
    // --force is needed here: the file exists from the first write, and without it the refusal
    // would say nothing about the password.
    EXPECT_NE(run("write zark.cfg --force --password-stdin", "zark\\n").status, 0);
    EXPECT_NE(run("--help").out.find("--password-stdin"), std::string::npos);
}

// The other fields are shown in clear, so the name must appear while the password must not.
TEST_F(Zarkcfg, ShowMasksThePassword) {
    ASSERT_EQ(run("write zark.cfg --sysop-name 'JOHN SYSOP' --password SECRET").status, 0);
    ToolRun r = run("show zark.cfg");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("JOHN SYSOP"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("SECRET"), std::string::npos) << r.out;
    // Eight asterisks for a password of six letters: the mask does not follow the password's
    // length.
    EXPECT_NE(r.out.find("********"), std::string::npos) << r.out;
}

// The terminal's UTF-8 goes into the record as the PC's code page, and comes
// back out of show as UTF-8.
TEST_F(Zarkcfg, TextIsStoredInCodePage437AndShownAsUtf8Again) {
    // Each row is either stored or refused: stored is null for a refusal, and message is null for
    // a success, so the loop reads just the one that applies.
    struct Case {
        const char* typed;    // UTF-8, as the sysop types it
        const char* stored;   // the record's bytes; null when refused
        const char* message;  // what a refusal must say
    };
    // The literal is split behind \xA5 because the next letter, a, is a hexadecimal digit and
    // would be taken into the escape. In the bad UTF-8 row the byte E9 announces a sequence of
    // three bytes, and the two that should follow are missing.
    const Case cases[] = {
        {"Café", "Caf\x82", nullptr},
        {"Ñandú ░▒▓ ½",
         "\xA5"
         "and\xA3 \xB0\xB1\xB2 \xAB",
         nullptr},
        {"Board €", nullptr, "U+20AC"},
        {"日本", nullptr, "code page 437 has no form"},
        {"Caf\xE9", nullptr, "not UTF-8"},  // Latin-1, not UTF-8
        {"Tab\there", nullptr, "control character"},
    };
    for (const Case& c : cases) {
        // With the old file gone, write needs no --force, and a file found after a refusal can
        // only come from this run.
        unlink(file_.c_str());
        ToolRun w = run_tool(
            ZARKCFG_PATH, std::string("write zark.cfg --bbs-name '") + c.typed + "' --no-password",
            nullptr);
        if (c.stored == nullptr) {
            EXPECT_EQ(w.status, 1) << c.typed;
            EXPECT_NE(w.out.find(c.message), std::string::npos) << w.out;
            EXPECT_NE(w.out.find("--bbs-name"), std::string::npos) << w.out;
            EXPECT_FALSE(fs::exists(file_)) << c.typed;
            continue;
        }
        ASSERT_EQ(w.status, 0) << c.typed << ": " << w.out;
        // Compares the raw bytes in the record, before show has turned them back: é must be the
        // single byte 0x82 here, not the two bytes of UTF-8.
        EXPECT_STREQ(record().bbs_name, c.stored) << c.typed;
        ToolRun s = run("show zark.cfg");
        EXPECT_NE(s.out.find(std::string("BBS name        ") + c.typed + "\n"), std::string::npos)
            << s.out;
    }
    // The limits count the PC's characters: 25 accented letters fill a name.
    std::string name;
    // Each É is two bytes in UTF-8 and one in the record, so 25 of them are 50 bytes typed and 25
    // stored, which leaves the last byte of the 26-byte field for the NUL. A limit counted in
    // typed bytes would refuse them.
    for (int i = 0; i < 25; ++i) name += "É";
    EXPECT_EQ(run("write zark.cfg --no-password --sysop-name " + name).status, 0);
    // One more letter is too long. --force rules out the existing file as the cause.
    EXPECT_NE(run("write zark.cfg --force --no-password --sysop-name " + name + "É").status, 0);
}

// Leaving the password empty takes --no-password; an empty value from any other source, or no
// password option at all, is refused with a hint at that option.
TEST_F(Zarkcfg, AnEmptyPasswordOnlyOnPurpose) {
    struct Case {
        const char* args;
        const char* input;  // standard input; null for none
        int status;
        const char* said;  // in the output; "" for nothing in particular
    };
    // The input goes straight to run_tool, so "\n" is a real line end here and "" is an empty
    // file, which differs from null. Two password options that contradict each other are a usage
    // error, 2; an empty or missing password is a refusal, 1.
    const Case cases[] = {
        {"--password-stdin", "\n", 1, "--no-password"},
        {"--password-stdin", "", 1, "--no-password"},
        {"--password ''", nullptr, 1, "--no-password"},
        {"--no-password", nullptr, 0, ""},
        {"--no-password --password ZARK", nullptr, 2, "one of"},
        {"--no-password --password-stdin", "ZARK\n", 2, "one of"},
        {"", nullptr, 1, "no password option: give --password-stdin"},
        {"--sysop-name 'JOHN SYSOP'", nullptr, 1, "--no-password to leave the password empty"},
    };
    for (const Case& c : cases) {
        unlink(file_.c_str());
        ToolRun r = run_tool(ZARKCFG_PATH, std::string("write zark.cfg ") + c.args, c.input);
        EXPECT_EQ(r.status, c.status) << c.args << ": " << r.out;
        // An empty string is found at position 0 of any text, so this passes by itself for the row
        // with nothing to look for.
        EXPECT_NE(r.out.find(c.said), std::string::npos) << c.args << ": " << r.out;
        if (c.status == 0)
            EXPECT_STREQ(record().edit_password, "") << c.args;
        else
            EXPECT_FALSE(fs::exists(file_)) << c.args;
    }
}

// A misplaced option is reported, and no file named after it appears.
TEST_F(Zarkcfg, AnOptionIsNeverTakenForAFileOrAValue) {
    // In the first four an option stands where the file name belongs. In the last two --bbs-name
    // lacks its value: another option follows it, or nothing does. Taking the next word blindly
    // would create a file called --password or name the board --sysop-name.
    const char* cases[] = {
        "write --password ZARK",
        "write -x",
        "show --bbs-name",
        "check --drop-path",
        "write zark.cfg --bbs-name --sysop-name X",
        "write zark.cfg --bbs-name",
    };
    for (const char* args : cases) {
        ToolRun r = run(args);
        EXPECT_EQ(r.status, 2) << args << ": " << r.out;
        // The text behind << is evaluated only when the check fails, so the index 0 is not used on
        // an empty list.
        EXPECT_TRUE(names_in_dir().empty()) << args << ": " << names_in_dir()[0];
    }
    // Given with "=", a value may start with dashes.
    EXPECT_EQ(run("write zark.cfg --bbs-name=--Board-- --no-password").status, 0);
    EXPECT_STREQ(record().bbs_name, "--Board--");
}

// These are warnings and not refusals: the record is written and the status is 0, since such a
// name is legal even if it is unlikely to be what the sysop meant.
TEST_F(Zarkcfg, WarnsAboutNamesThatWillNotMatchAsMeant) {
    struct Case {
        const char* args;
        const char* warning;  // null: no warning at all
    };
    // ALL counts as the keyword in capitals and in --editor1 alone, so all and All are taken as
    // names, and so is ALL in --editor2. Mixed case in an ordinary name is no reason for a
    // warning.
    const Case cases[] = {
        {"--editor1 all", "not the keyword ALL"},
        {"--editor1 All", "not the keyword ALL"},
        {"--editor2 ALL", "--editor1 alone"},
        {"--editor1 ' JANE'", "begins or ends with a blank"},
        {"--editor1 ALL", nullptr},
        // Several BBSes write the name as the user typed it.
        {"--sysop-name 'John Sysop' --editor1 'Jane Q Editor'", nullptr},
        {"--sysop-name 'JOHN SYSOP' --editor2 'JANE DOE'", nullptr},
    };
    for (const Case& c : cases) {
        // All cases write the same file, which is why --force is given from the start.
        ToolRun r = run(std::string("write zark.cfg --force --no-password ") + c.args);
        EXPECT_EQ(r.status, 0) << c.args << ": " << r.out;
        if (c.warning)
            EXPECT_NE(r.out.find(c.warning), std::string::npos) << c.args << ": " << r.out;
        else
            EXPECT_EQ(r.out.find("warning"), std::string::npos) << c.args << ": " << r.out;
    }
}

TEST_F(Zarkcfg, ShowWarnsAboutAFileThatIsNot206Bytes) {
    struct Case {
        size_t size;
        const char* warning;  // null: none
    };
    // The sizes cover both sides of the exact length. At 205 the one missing byte falls in the
    // reserved bytes at the end, so no text field is cut; at 300 there are 94 bytes too many.
    const Case cases[] = {
        {100, "only 100 of 206 bytes: Sysop name"},
        {205, "only 205 of 206 bytes: the reserved bytes"},
        {206, nullptr},
        {300, "300 bytes, not 206"},
    };
    for (const Case& c : cases) {
        // Filled with A's, so no field holds a NUL. This is what the check after the loop needs:
        // it reads the last case's file, where the drop path must stop after 25 characters instead
        // of running on into the next field.
        write_file("zark.cfg", std::string(c.size, 'A'));
        ToolRun r = run("show zark.cfg");
        EXPECT_EQ(r.status, 0) << c.size;
        if (c.warning)
            EXPECT_NE(r.out.find(c.warning), std::string::npos) << c.size << ": " << r.out;
        else
            EXPECT_EQ(r.out.find("warning"), std::string::npos) << r.out;
    }
    // A field without its NUL is shown as the door reads it: up to its width.
    EXPECT_NE(run("show zark.cfg").out.find("Drop file path  " + std::string(25, 'A') + "\n"),
              std::string::npos);
}

// Every program: -h and --help with its usage, --version with the one
// project version, status 0, and no file made.
TEST_F(Zarkcfg, EveryProgramAnswersHelpAndVersion) {
    // zarkcfg is asked with each of its commands as well, since --help behind write or set must
    // win over the missing file name.
    const std::pair<const char*, const char*> helps[] = {
        {ZARKCFG_PATH, "--help"},     {ZARKCFG_PATH, "-h"},          {ZARKCFG_PATH, "write --help"},
        {ZARKCFG_PATH, "set --help"}, {ZARKCFG_PATH, "show --help"}, {ZARKCFG_PATH, "check --help"},
        {ZARKSAMPLE_PATH, "--help"},  {ZARKSAMPLE_PATH, "-h"},       {ZARKSPY_PATH, "--help"},
        {ZARKSPY_PATH, "-h"},         {ZARKDOOR_PATH, "--help"},     {ZARKDOOR_PATH, "-h"},
    };
    for (const auto& [tool, args] : helps) {
        ToolRun r = run_tool(tool, args, nullptr);
        EXPECT_EQ(r.status, 0) << tool << " " << args;
        // Searching backwards from position 0 can match there alone, so this asks whether the
        // output begins with the usage line.
        EXPECT_EQ(r.out.rfind("usage: ", 0), 0u) << tool << " " << args << ": " << r.out;
    }
    const std::pair<const char*, const char*> programs[] = {
        {ZARKDOOR_PATH, "zarkdoor"},
        {ZARKCFG_PATH, "zarkcfg"},
        {ZARKSAMPLE_PATH, "zarksample"},
        {ZARKSPY_PATH, "zarkspy"},
    };
    for (const auto& [tool, name] : programs) {
        // A setting the door refuses must not stand in the way of the answer.
        ToolRun r = run_tool(tool, "--version", nullptr, "DOORPC_UART=8251");
        EXPECT_EQ(r.status, 0) << name << ": " << r.out;
        // Compares the whole output, both streams included, so a warning or an extra line beside
        // the version would fail.
        EXPECT_EQ(r.out, std::string(name) + " " + ZARK_VERSION + "\n");
    }
    // The tools ran in this folder, so a log, a list or a file named after an option would have
    // been left here.
    EXPECT_TRUE(names_in_dir().empty());
}

TEST_F(Zarkcfg, ZarksampleNeverReplacesAListUnasked) {
    const std::string list = dir_ + "/zark.dat";
    ToolRun r = run_tool(ZARKSAMPLE_PATH, "zark.dat", nullptr);
    ASSERT_EQ(r.status, 0) << r.out;
    std::string sample = contents(list);
    // Must hold before the next line reads inside the first entry. The sample is four whole
    // entries long.
    ASSERT_EQ(sample.size(), 4 * ZARK_ENTRY_SIZE);
    // The offset counts from the start of the file, so this is the last name in the first of the
    // four entries.
    EXPECT_STREQ(sample.c_str() + offsetof(ZarkEntry, last_name), "ZARKOVSKY");

    // Different from the sample in length and content, so any part of the sample written over it
    // would show.
    write_file("zark.dat", "a board's own entries");
    r = run_tool(ZARKSAMPLE_PATH, "zark.dat", nullptr);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("--force"), std::string::npos) << r.out;
    EXPECT_EQ(contents(list), "a board's own entries");

    // Not through a link either.
    ASSERT_EQ(symlink("zark.dat", (dir_ + "/link.dat").c_str()), 0);
    EXPECT_EQ(run_tool(ZARKSAMPLE_PATH, "link.dat", nullptr).status, 1);
    EXPECT_EQ(contents(list), "a board's own entries");

    EXPECT_EQ(run_tool(ZARKSAMPLE_PATH, "--force zark.dat", nullptr).status, 0);
    // The forced run gives the same bytes as the first one, so the sample holds nothing that
    // changes from run to run.
    EXPECT_EQ(contents(list), sample);

    // An unknown option, no name at all and two names are usage errors. None of them may fall back
    // to treating a word as the file to write.
    for (const char* args : {"--forc", "-f", "", "one.dat two.dat"}) {
        r = run_tool(ZARKSAMPLE_PATH, args, nullptr);
        EXPECT_EQ(r.status, 2) << args;
    }
    // The two are zark.dat and the link to it.
    EXPECT_EQ(names_in_dir().size(), 2u) << "no file named after an option";
}

// ------------------------------------------------------------ zarkcfg check

// A node: the BBS's folder behind drive C: with its DOOR.SYS, the door's
// folder with the configuration; check runs in the door's folder.
class ZarkcfgCheck : public Zarkcfg {
protected:
    // The base part goes first because it sets dir_. The loops in the tests below call SetUp
    // themselves and get this version, so each case starts with a fresh DOOR.SYS too.
    void SetUp() override {
        Zarkcfg::SetUp();
        fs::create_directory(dir_ + "/bbs");
        write_file("bbs/DOOR.SYS", door_sys("JANE CALLER"));
    }

    static std::string door_sys(const std::string& caller) {
        std::vector<std::string> lines(52);
        lines[0] = "COM1:";
        lines[1] = "2400";
        lines[3] = "1";  // node
        lines[9] = caller;
        lines[18] = "60";  // minutes left
        lines[19] = "GR";  // ANSI graphics
        std::string s;
        for (const std::string& l : lines) s += l + "\r\n";
        return s;
    }

    // Writes a complete working configuration and then applies the caller's options. They come
    // last on the command line, and the last value given for an option counts, so
    // configure("--editor1 all") replaces the JANE CALLER given before it.
    void configure(const std::string& options) {
        ToolRun w =
            run("write zark.cfg --force --drop-path 'C:\\DOOR.SYS' --bbs-name 'Café Board' "
                "--sysop-name 'JOHN SYSOP' --editor1 'JANE CALLER' --password ZARK "
                "--bulletin-path 'C:\\BLT5' " +
                options);
        // A fatal check inside a helper leaves the helper and not the test, so a failed write is
        // recorded here and the test still goes on.
        ASSERT_EQ(w.status, 0) << w.out;
    }

    // With the settings a node's launch line gives: its folder on C: and
    // the caller's line on standard input and output.
    ToolRun check(const std::string& args = "zark.cfg",
                  const std::string& env = "DOORPC_COM1=stdio") {
        // Drive C: is set in front, so env can add to it or override it. Passing env replaces the
        // default DOORPC_COM1=stdio, and a test that still wants a line must name it again.
        return run_tool(ZARKCFG_PATH, "check " + args, nullptr,
                        "DOORPC_DRIVE_C='" + dir_ + "/bbs' " + env);
    }
};

// The reference case for the failures that follow: every line of the report that the set-up above
// can predict, with status 0.
TEST_F(ZarkcfgCheck, AGoodNodeShowsWhatTheDoorWouldSee) {
    configure("");
    ToolRun r = check();
    EXPECT_EQ(r.status, 0) << r.out;
    // Built from dir_, since the report gives each DOS path together with the host path behind it.
    // The board name must come back as UTF-8 from the code page in the record.
    const std::string expected[] = {
        "Drive C:           " + dir_ + "/bbs\n",
        "BBS name           Café Board\n",
        "Host file          " + dir_ + "/bbs/DOOR.SYS\n",
        "Kind               DOOR.SYS\n",
        "Caller             \"JANE CALLER\" (DOOR.SYS line 10)\n",
        "Minutes left       60\n",
        "Node               1\n",
        "Port and rate      COM1 at 2400\n",
        "Caller's line      DOORPC_COM1=stdio\n",
        "ANSI               yes",
        "Maintenance        editor: may try the password (editor 1)\n",
        "List               zark.dat -> " + dir_ + "/zark.dat\n",
        "Bulletin           C:\\BLT5 -> " + dir_ + "/bbs/BLT5\n",
        "ANSI bulletin      C:\\BLT5g -> " + dir_ + "/bbs/BLT5g\n",
        "The door would start.\n",
    };
    for (const std::string& text : expected)
        EXPECT_NE(r.out.find(text), std::string::npos) << text << " in:\n" << r.out;
    EXPECT_EQ(r.out.find("PROBLEM"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("ZARK\n"), std::string::npos) << "the password stays hidden";
    // Root passes every file access: the answer would not be the door's user's.
    EXPECT_EQ(r.out.find("this check runs as root") != std::string::npos, geteuid() == 0) << r.out;
    // Nothing was written: no list, no bulletins, the drop file as it was.
    EXPECT_FALSE(fs::exists(dir_ + "/zark.dat"));
    EXPECT_FALSE(fs::exists(dir_ + "/bbs/BLT5"));
    // Compared with a freshly built text, so even a rewrite with other line ends would be found.
    EXPECT_EQ(contents(dir_ + "/bbs/DOOR.SYS"), door_sys("JANE CALLER"));
}

TEST_F(ZarkcfgCheck, EachBrokenNodeIsNamedInWords) {
    // breaks is a function and not a prepared state because each case gets a new folder: it runs
    // after SetUp and reads dir_ at that moment.
    struct Case {
        const char* what;
        std::function<void()> breaks;
        std::string args;  // of check
        int status;
        std::vector<std::string> said;
    };
    // The table is built once, before the loop renews the folder, so the expected texts must not
    // contain the full path. They start in the middle of it instead, as in "/bbs/BLT5 is a
    // folder". Status 0 marks cases where the door would start and the report just gives a notice
    // or warning.
    const std::vector<Case> cases = {
        {"missing config",
         [] {},
         "nothere.cfg",
         1,
         {"cannot be read (there is no such file)", "status 1 and no message"}},
        {"short config",
         [this] {
             configure("");
             // A full record of 206 bytes is written first and then cut, so the fields within the
             // first 100 bytes are still good.
             fs::resize_file(file_, 100);
         },
         "zark.cfg",
         1,
         {"holds only 100 of 206 bytes", "give them with zarkcfg set"}},
        {"drop path on an unmapped drive",
         [this] { configure("--drop-path 'D:\\DOOR.SYS'"); },
         "zark.cfg",
         1,
         {"drive D:, which is not mapped: set DOORPC_DRIVE_D",
          "\"Error opening system file - D:\\DOOR.SYS\""}},
        {"missing drop file",
         [this] {
             configure("");
             fs::remove(dir_ + "/bbs/DOOR.SYS");
         },
         "zark.cfg",
         1,
         {"cannot be opened (there is no such file)",
          "\"Error opening system file - C:\\DOOR.SYS\""}},
        {"empty drop file",
         [this] {
             configure("");
             write_file("bbs/DOOR.SYS", "");
         },
         "zark.cfg",
         1,
         {"\"Error reading system file - C:\\DOOR.SYS\""}},
        {"unknown kind",
         [this] { configure("--drop-path 'C:\\CALLER.TXT'"); },
         "zark.cfg",
         1,
         {"none of the drop-file kinds", "\"Unknown system file type - "}},
        {"no drop path",
         [this] { configure("--drop-path="); },
         "zark.cfg",
         1,
         {"no drop-file path is set"}},
        {"caller who is not an editor",
         [this] { configure("--editor1 'SOMEONE ELSE'"); },
         "zark.cfg",
         0,
         {"Maintenance        not an editor: no list maintenance\n",
          "Notice: the caller is neither the sysop nor an editor", "The door would start."}},
        {"editor named in other capitals",
         [this] { configure("--editor1 'Jane Caller'"); },
         "zark.cfg",
         0,
         {"Maintenance        not an editor: no list maintenance\n", "only in capitals or blanks"}},
        {"editor1 all, not ALL",
         [this] { configure("--editor1 all"); },
         "zark.cfg",
         0,
         {"not the keyword ALL"}},
        {"bulletin folder that is a file",
         [this] {
             // The configured bulletin lies below BLTDIR, which is then made as a plain file, so
             // the path cannot be followed through it.
             configure("--bulletin-path 'C:\\BLTDIR\\BLT5'");
             write_file("bbs/BLTDIR", "a file, not a folder");
         },
         "zark.cfg",
         1,
         {"a folder on the way to the bulletin C:\\BLTDIR\\BLT5"}},
        {"bulletin that is a folder",
         [this] {
             configure("");
             fs::create_directory(dir_ + "/bbs/BLT5");
         },
         "zark.cfg",
         1,
         {"/bbs/BLT5 is a folder, not a file"}},
        {"zark.dat that is a folder",
         [this] {
             configure("");
             fs::create_directory(dir_ + "/zark.dat");
         },
         "zark.cfg",
         1,
         {"/zark.dat is a folder, not a file"}},
        {"zark.dat of the wrong length",
         [this] {
             configure("");
             // Two records of 426 bytes and 7 more make 859. The advice is to cut the file back to
             // 852, the end of the last whole record.
             write_file("zark.dat", std::string(2 * 426 + 7, 'x'));
         },
         "zark.cfg",
         1,
         {"/zark.dat is 859 bytes long", "2 whole records and 7 bytes left over",
          "truncate -s 852 "}},
        {"zark.dat of more than 100 records",
         [this] {
             configure("");
             // 101 records are 43026 bytes, an exact multiple of 426, so the length passes and the
             // count fails. The advised length is 100 times 426, or 42600.
             write_file("zark.dat", std::string(101 * 426, '\0'));
         },
         "zark.cfg",
         1,
         {"/zark.dat holds 101 records, more than the 100 entries the list keeps",
          "truncate -s 42600 "}},
        {"no bulletin path",
         [this] { configure("--bulletin-path="); },
         "zark.cfg",
         1,
         {"no bulletin path is set"}},
        {"malformed port specification",
         [this] { configure(""); },
         "zark.cfg PORT1",
         1,
         {"\"Port syntax error: - \""}},
        {"FOSSIL asked for but not there",
         [this] { configure(""); },
         "zark.cfg PORT:F:1",
         1,
         {"\"Fossil driver not installed\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The test framework has called SetUp once before the test and calls TearDown once after
        // it, so a TearDown followed by a SetUp keeps the two in balance and leaves no folder
        // behind.
        TearDown();
        SetUp();
        c.breaks();
        ToolRun r = check(c.args);
        EXPECT_EQ(r.status, c.status) << r.out;
        for (const std::string& text : c.said)
            EXPECT_NE(r.out.find(text), std::string::npos) << text << " in:\n" << r.out;
        if (c.status != 0) {
            // Required for failures alone: a nonzero status must come with a line that says why.
            EXPECT_NE(r.out.find("PROBLEM: "), std::string::npos) << r.out;
        }
    }
}

// A setting the machine refuses must be reported with its name and its value.
TEST_F(ZarkcfgCheck, AMachineSettingTheDoorRefusesIsAProblem) {
    configure("");
    // This env replaces the default caller's line, and a missing line is a problem of its own.
    // That is why the test looks for the text about DOORPC_UART and does not rely on status 1.
    ToolRun r = check("zark.cfg", "DOORPC_UART=8251");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("PROBLEM: DOORPC_UART: '8251'"), std::string::npos) << r.out;
}

// PCBOARD.SYS is held deny-all while the door runs and written back at its
// end: the check reads it and leaves it exactly as it was.
TEST_F(ZarkcfgCheck, PcboardSysIsReadAndLeftAsItWas) {
    // The record is 128 bytes at fixed places, blank where nothing is set. Each replace puts in as
    // many bytes as it takes out; one that did not would shift all the fields behind it.
    std::string pcb(128, ' ');
    pcb.replace(0, 9, "-1-1 0 0 ");
    pcb[11] = '1';  // ANSI
    pcb.replace(13, 5, "9600 ");
    pcb.replace(18, 5, "9600 ");
    pcb.replace(25, 4, "JANE");
    // Offset 84 is byte 85 counted from 1, which is how the report puts it. The field's 25 bytes
    // hold 11 of name and 14 blanks.
    pcb.replace(84, 11, "JANE CALLER");
    // Two bytes with the low one first: 45 + 0 * 256 gives the 45 minutes expected below.
    pcb[109] = 45;  // minutes left, low byte
    pcb[110] = 0;
    pcb[111] = 7;  // node
    pcb.replace(112, 5, "00:00");
    pcb[117] = '0';  // no event
    pcb[125] = '2';  // COM2
    write_file("bbs/PCBOARD.SYS", pcb);
    configure("--drop-path 'C:\\PCBOARD.SYS'");

    // The BBS's padding leaves a blank behind the last name, so the name as
    // configured misses by that blank, and check says so.
    ToolRun r = check("zark.cfg", "DOORPC_COM2=stdio");
    EXPECT_EQ(r.status, 0) << r.out;
    for (const char* text :
         {"Kind               PCBOARD.SYS\n",
          "Caller             \"JANE CALLER \" (PCBOARD.SYS bytes 85 to 109)\n",
          "Minutes left       45\n", "Node               7\n", "Port and rate      COM2 at 9600",
          "Maintenance        not an editor: no list maintenance\n", "only in capitals or blanks"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text << " in:\n" << r.out;
    // Covers all 128 bytes, so a single changed flag would be noticed.
    EXPECT_EQ(contents(dir_ + "/bbs/PCBOARD.SYS"), pcb);

    // With the blank included the configured name equals the one read from the file, and the
    // caller becomes an editor. This shows that the comparison keeps blanks at the end.
    configure("--drop-path 'C:\\PCBOARD.SYS' --editor1 'JANE CALLER '");
    r = check("zark.cfg", "DOORPC_COM2=stdio");
    EXPECT_NE(r.out.find("Maintenance        editor: may try the password (editor 1)"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(contents(dir_ + "/bbs/PCBOARD.SYS"), pcb);
}

// Covers kinds that carry less, or carry it elsewhere, and still lead to status 0.
TEST_F(ZarkcfgCheck, OtherKindsAreReportedAsTheReadersGiveThem) {
    struct Case {
        const char* file;
        const char* bytes;
        std::vector<std::string> said;
    };
    // DORINFO3.DEF gives the node through the digit in its name, so 3 is expected though no line
    // says so, and COM0 makes the session local. GENERIC.SYS has no caller's name, so the report
    // cannot say whether the caller may edit.
    const Case cases[] = {
        {"DORINFO3.DEF",
         "MY BBS\r\nJOHN\r\nSYSOP\r\nCOM0\r\n0 BAUD,N,8,1\r\n0\r\nJANE\r\nCALLER\r\n"
         "TOWN\r\n1\r\n10\r\n30\r\n",
         {"Kind               DORINFO3.DEF\n", "Node               3\n", "Minutes left       30\n",
          "Port               none: a local session"}},
        {"GENERIC.SYS",
         "COM1\r\n2400\r\n",
         {"Kind               GENERIC.SYS\n", "typed by the caller when the door starts",
          "depends on the name the caller types"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        write_file(std::string("bbs/") + c.file, c.bytes);
        // The drive letter is in lower case here, so these cases also show that c: finds the same
        // folder as C:.
        configure(std::string("--drop-path 'c:\\") + c.file + "'");
        ToolRun r = check();
        EXPECT_EQ(r.status, 0) << r.out;
        for (const std::string& text : c.said)
            EXPECT_NE(r.out.find(text), std::string::npos) << text << " in:\n" << r.out;
    }
}

// The caller's line as the door will have it: DOORPC_COMn read by the
// machine's own reader, and never opened by the check.
TEST_F(ZarkcfgCheck, TheCallersLineIsCheckedAsTheLaunchLineSetsIt) {
    // Writes a door32.sys and returns the setting that points to it. head supplies its first two
    // lines, the type and the handle: "2\n7" means type 2 with descriptor 7. It is called after
    // SetUp, since it needs the current folder.
    auto door32 = [this](const std::string& head) {
        write_file("bbs/door32.sys", head + "\n38400\nBBS\n1\nJANE CALLER\nJANE\n50\n60\n1\n1\n");
        return "DOORPC_COM1=door32:" + dir_ + "/bbs/door32.sys";
    };
    struct Case {
        const char* what;
        std::function<std::string()> env;  // the settings; may write files
        std::string args;
        int status;
        std::vector<std::string> said;
    };
    // The configured drop file stays C:\DOOR.SYS in these cases; door32.sys serves just as the
    // place the caller's line takes its handle from. So the two can disagree, and each case shows
    // which of them the report blames.
    const std::vector<Case> cases = {
        {"remote caller, no line",
         [] { return std::string(); },
         "zark.cfg",
         1,
         {"Lines              none (no DOORPC_COMn)",
          "PROBLEM: the drop file is for a caller on COM1 at 2400 bps, and no connection is "
          "configured behind COM1 (no DOORPC_COM1): the door finds no carrier there and ends "
          "at once; set DOORPC_COM1"}},
        {"the line behind another port",
         [] { return std::string("DOORPC_COM2=stdio"); },
         "zark.cfg",
         1,
         {"no connection is configured behind COM1",
          "Notice: DOORPC_COM2=stdio is set, but the door uses COM1: that line goes unused"}},
        {"a listening line is not waited on",
         [] { return std::string("DOORPC_COM1=telnet-listen:127.0.0.1:0"); },
         "zark.cfg",
         0,
         {"Caller's line      DOORPC_COM1=telnet-listen:127.0.0.1:0\n", "The door would start."}},
        {"local drop file, stdio line",
         [this] {
             std::string local = door_sys("JANE CALLER");
             // Swaps COM1: for COM0:, five characters for five, which turns the same caller into a
             // local one while the line setting stays.
             local.replace(0, 5, "COM0:");
             write_file("bbs/DOOR.SYS", local);
             return std::string("DOORPC_COM1=stdio");
         },
         "zark.cfg",
         0,
         {"Port               none: a local session",
          "Notice: DOORPC_COM1=stdio is set, but the drop file says local: that line goes "
          "unused, and standard input and output are the door's local console"}},
        {"door32 line, local type",
         [&door32] { return door32("0\n0"); },
         "zark.cfg",
         1,
         {"names says line 1 0 (local): there is no line to the caller"}},
        {"door32 line, no handle",
         [&door32] { return door32("2\n-1"); },
         "zark.cfg",
         1,
         {"gives the handle -1, which is no descriptor"}},
        {"door32 line, handle the BBS passes",
         [&door32] { return door32("2\n7"); },
         "zark.cfg",
         0,
         {"Socket             descriptor 7 from the DOOR32.SYS"}},
        {"door32 line, file not written yet",
         [this] { return "DOORPC_COM1=door32:" + dir_ + "/bbs/node9/door32.sys"; },
         "zark.cfg",
         0,
         {"which is not there now: the BBS must write it at exactly that path"}},
        {"the port argument's UART with no line",
         [] { return std::string(); },
         "zark.cfg PORT:3E8:5",
         1,
         {"no DOORPC_COMn gives a line for the UART the port argument places"}},
        {"a value the machine refuses",
         [] { return std::string("DOORPC_COM1=tcp:nowhere"); },
         "zark.cfg",
         1,
         {"PROBLEM: DOORPC_COM1: 'tcp:nowhere'"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        configure("");
        // c.env() may write files, and it does so while the arguments are put together, before the
        // check starts. SetUp has already written the ordinary DOOR.SYS, so a case's own version
        // replaces it.
        ToolRun r = check(c.args, c.env());
        EXPECT_EQ(r.status, c.status) << r.out;
        for (const std::string& text : c.said)
            EXPECT_NE(r.out.find(text), std::string::npos) << text << " in:\n" << r.out;
    }
}

// -------------------------------------------------------- the sample drop

std::vector<std::string> lines_of(const std::string& text, bool* crlf) {
    std::vector<std::string> lines;
    size_t cr = 0;
    std::istringstream in(text);
    // getline drops the line feed and gives no extra empty line for the one at the end of the
    // text, so a file of 52 ended lines counts as 52.
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
            ++cr;
        }
        lines.push_back(line);
    }
    *crlf = cr == lines.size() && !lines.empty();
    // Some lines with a carriage return and some without match neither style. The failure is added
    // to the running test, which still gets its lines.
    if (cr != 0 && cr != lines.size()) ADD_FAILURE() << "line ends mixed";
    return lines;
}

// What each BBS writes for a caller who signed up as "Jane Q Editor": the
// file's name, its line ends, the line the name is on and the alias beside
// it, the minutes and the rate.
TEST(SampleDrop, EachBbsWritesTheCallersNameWhereAndHowItDoes) {
    // One BBS and the drop file asked of it, with the values expected at given lines. Line numbers
    // count from 1, as in the reports, and the loop subtracts 1 for the index.
    struct Case {
        const char* kind;
        const char* drop;
        const char* file_name;
        bool crlf;
        size_t name_line, alias_line;  // 1-based; alias 0: none
        size_t minutes_line;
        const char* minutes;
        size_t rate_line;
        const char* rate;
    };
    // The name asked for and the name written may differ in capitals: door.sys from synchronet
    // comes out as DOOR.SYS, and DOOR32.SYS from mystic as door32.sys. The figures differ by kind
    // too, as with wwiv, which has 60 in DOOR.SYS and 3600 in DOOR32.SYS.
    const Case cases[] = {
        {"synchronet", "DOOR32.SYS", "DOOR32.SYS", false, 6, 7, 9, "60", 3, "38400"},
        {"synchronet", "door.sys", "DOOR.SYS", false, 10, 0, 19, "60", 2, "38400"},
        {"enigma", "DOOR.SYS", "DOOR.SYS", true, 10, 0, 19, "256", 2, "57600"},
        {"mystic", "DOOR32.SYS", "door32.sys", false, 6, 7, 9, "60", 3, "38400"},
        {"wwiv", "DOOR.SYS", "door.sys", false, 10, 0, 19, "60", 2, "38400"},
        {"wwiv", "DOOR32.SYS", "door32.sys", false, 6, 7, 9, "3600", 3, "38400"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.drop);
        const SampleBbs* bbs = sample_bbs(c.kind);
        // Stops the test here, since the next call dereferences the pointer.
        ASSERT_NE(bbs, nullptr);
        SampleDrop drop;
        ASSERT_TRUE(sample_drop(*bbs, c.drop, "Jane Q Editor", &drop)) << drop.problem;
        EXPECT_EQ(drop.file_name, c.file_name);
        bool crlf = false;
        std::vector<std::string> lines = lines_of(drop.bytes, &crlf);
        EXPECT_EQ(crlf, c.crlf);
        // Has to hold before the lines are indexed, or a text that is too short would be read past
        // its end.
        ASSERT_GE(lines.size(), c.name_line);
        EXPECT_EQ(lines[c.name_line - 1], "Jane Q Editor") << "as typed, not in capitals";
        if (c.alias_line != 0) {
            EXPECT_EQ(lines[c.alias_line - 1], "Jane");
        }
        EXPECT_EQ(lines[c.minutes_line - 1], c.minutes);
        EXPECT_EQ(lines[c.rate_line - 1], c.rate);
        // Both spellings occur in the table. The DOOR32.SYS rows are passed over because these two
        // checks fit DOOR.SYS alone.
        if (std::string(c.drop) == "door.sys" || std::string(c.drop) == "DOOR.SYS") {
            EXPECT_EQ(lines.size(), 52u);
            EXPECT_EQ(lines[13], "") << "line 14, the user's password, is never filled";
        }
    }
}

// Before any caller: the drop file the BBS would write, where the drop path
// points under a temporary folder standing for its drive while the drop
// file is read; every other file is checked on the real drives.
TEST_F(ZarkcfgCheck, ASampleDropFileChecksANodeNoCallerHasUsed) {
    // The node's own folder holds another caller's file, which the sample
    // must not be confused with, and README's board keeps its bulletins in
    // C:\BBS beside where the BBS writes DOOR.SYS.
    fs::create_directories(dir_ + "/node1/NODE1");
    // A subfolder on the real drive C:. It must stay empty, which the end of the test checks.
    fs::create_directories(dir_ + "/bbs/BBS");
    write_file("node1/DOOR.SYS", door_sys("SOMEONE ELSE"));
    // Maps D: to the node's folder. It ends in a blank because each case's own settings are put
    // directly behind it.
    const std::string node = "DOORPC_DRIVE_D='" + dir_ + "/node1/' ";
    struct Case {
        const char* drop_path;
        const char* bulletin_path;
        std::string args;  // of check, before zark.cfg
        std::string env;
        int status;
        std::vector<std::string> said;
    };
    // Expected even where the drop path names the same C:\BBS: the drop file is moved to a
    // temporary folder, but the bulletin must still be looked up on the real drive.
    const std::string readme_bulletin =
        "Bulletin           C:\\BBS\\BLT5 -> " + dir_ + "/bbs/BBS/BLT5\n";
    // The rows also vary how the options are written: --sample-drop with a blank or an equals
    // sign, and --caller quoted or with an escaped blank. Without --caller the name is Sample
    // Caller. Status 2 is kept for a wrong use of the options, 1 for a node the door could not
    // serve.
    const std::vector<Case> cases = {
        // README's configuration, each BBS kind that writes DOOR.SYS.
        {"C:\\BBS\\DOOR.SYS",
         "C:\\BBS\\BLT5",
         "--sample-drop enigma",
         "DOORPC_COM1=stdio",
         0,
         {"BBS                ENiGMA½\n", "/BBS/DOOR.SYS (removed after the check)",
          "CR LF line ends",
          "Caller             \"Sample Caller\" (neither the sysop nor an editor",
          "Caller             \"Sample Caller\" (DOOR.SYS line 10)\n", "Minutes left       256\n",
          "Port and rate      COM1 at 57600", "not an editor: no list maintenance", readme_bulletin,
          "The door would start."}},
        {"C:\\BBS\\DOOR.SYS",
         "C:\\BBS\\BLT5",
         "--sample-drop wwiv --caller 'Jane Caller'",
         "DOORPC_COM1=stdio",
         0,
         {"/BBS/door.sys (removed", "the file name in lower case, LF line ends",
          "Caller             \"Jane Caller\" (DOOR.SYS line 10)\n",
          "Maintenance        not an editor", "only in capitals or blanks", readme_bulletin,
          "The door would start."}},
        {"C:\\BBS\\DOOR.SYS",
         "C:\\BBS\\BLT5",
         "--sample-drop synchronet --caller=JOHN\\ SYSOP",
         "DOORPC_COM1=stdio",
         0,
         {"/BBS/DOOR.SYS (removed", "editor: may try the password (the sysop name)",
          readme_bulletin, "The door would start."}},
        // The page's recipes: the node's folder on D:, a subfolder of it.
        {"D:\\DOOR.SYS",
         "BLT",
         "--sample-drop=enigma",
         "",
         1,
         {"no connection is configured behind COM1"}},
        {"D:\\NODE1\\DOOR32.SYS",
         "BLT",
         "--sample-drop synchronet --caller 'JANE CALLER'",
         "DOORPC_COM1=door32:/sbbs/node1/DOOR32.SYS",
         0,
         {"/NODE1/DOOR32.SYS (removed", "LF line ends",
          "Caller             \"JANE CALLER\" (DOOR32.SYS line 6)\n",
          "Socket             descriptor 5", "editor: may try the password (editor 1)",
          "The door would start."}},
        {"D:\\DOOR32.SYS",
         "BLT",
         "--sample-drop synchronet",
         "DOORPC_COM1=door32:/sbbs/node1/door32.sys",
         1,
         {"names the file door32.sys, and Synchronet writes DOOR32.SYS", "door32:%f"}},
        {"D:\\DOOR32.SYS",
         "BLT",
         "--sample-drop mystic",
         "DOORPC_COM1=stdio",
         0,
         {"/door32.sys (removed", "Kind               DOOR32.SYS\n", "The door would start."}},
        {"D:\\DOOR32.SYS",
         "BLT",
         "--sample-drop wwiv",
         "DOORPC_COM1=stdio",
         1,
         {"PROBLEM: WWIV writes line 1 of DOOR32.SYS as 0 (local) for every caller",
          "name D:\\DOOR.SYS instead", "the drop file says local: that line goes unused"}},
        {"DOOR.SYS",
         "BLT",
         "--sample-drop mystic",
         "DOORPC_COM1=stdio",
         1,
         {"has no drive letter"}},
        {"D:\\PCBOARD.SYS",
         "BLT",
         "--sample-drop wwiv",
         "DOORPC_COM1=stdio",
         1,
         {"the sample has no"}},
        {"D:\\DOOR.SYS",
         "BLT",
         "--sample-drop pcboard",
         "",
         2,
         {"--sample-drop takes one of synchronet, enigma, mystic, wwiv"}},
        {"D:\\DOOR.SYS", "BLT", "--sample-drop", "", 2, {"--sample-drop takes one of"}},
        {"D:\\DOOR.SYS", "BLT", "--caller X", "", 2, {"give --sample-drop KIND with it"}},
        {"D:\\DOOR.SYS",
         "BLT",
         "--sample-drop wwiv --caller 12345678901234567890123456",
         "",
         2,
         {"--caller holds 26 characters"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args + " " + c.drop_path + " " + c.env);
        // These options override the drop and bulletin paths that configure sets first, so its
        // other fields stay the same for all rows.
        configure(std::string("--drop-path '") + c.drop_path + "' --bulletin-path '" +
                  c.bulletin_path + "'");
        // Settings passed here replace the usual DOORPC_COM1=stdio, so a row with an empty env has
        // no caller's line at all, which the first enigma row on D: depends on.
        ToolRun r = check(c.args + " zark.cfg", node + c.env);
        EXPECT_EQ(r.status, c.status) << r.out;
        for (const std::string& text : c.said)
            EXPECT_NE(r.out.find(text), std::string::npos) << text << " in:\n" << r.out;
        // That name stands in the real DOOR.SYS on D:, so finding it would mean the check had read
        // the old file instead of the sample.
        EXPECT_EQ(r.out.find("SOMEONE ELSE"), std::string::npos) << r.out;
        // The sample's folder is gone afterwards.
        size_t at = r.out.find("File               /");
        // Runs that stop at a usage error print no such line, and then there is no folder to look
        // for.
        if (at != std::string::npos) {
            // 19 is the width of the label, so the path starts at its slash and runs to the next
            // blank, the one in front of "(removed after the check)".
            std::string file = r.out.substr(at + 19, r.out.find(' ', at + 19) - at - 19);
            EXPECT_FALSE(fs::exists(fs::path(file).parent_path())) << file;
        }
    }
    // The real folders are as they were.
    EXPECT_EQ(contents(dir_ + "/node1/DOOR.SYS"), door_sys("SOMEONE ELSE"));
    // Nothing was created on the real drives either, neither the sample nor a bulletin.
    EXPECT_TRUE(fs::is_empty(dir_ + "/bbs/BBS"));
    EXPECT_TRUE(fs::is_empty(dir_ + "/node1/NODE1"));
}

// ------------------------------------------------- what would fail

// What the door would trip over at its start or its first save is a
// problem (status 1); a risk or a likely slip is a warning.
TEST_F(ZarkcfgCheck, WhatWouldFailIsAProblemAndARiskIsAWarning) {
    // prepare sets up one condition and returns the settings to run with. It is called after
    // SetUp, so it can use the current folder.
    struct Case {
        const char* what;
        std::function<std::string()> prepare;  // the settings; may write files
        std::string args;
        int status;
        std::vector<std::string> said;
    };
    // Expected texts that hold a path use {dir} because the table is built before the loop renews
    // the folder. in_dir puts the current name in just before the search.
    const std::vector<Case> cases = {
        {"door32 path in other capitals than the BBS's file",
         [this] {
             // The file is written in capitals and the setting names it in small letters. The case
             // relies on a host file system that tells the two apart.
             write_file("bbs/DOOR32.SYS", "2\n7\n38400\nBBS\n1\nJANE CALLER\nJANE\n50\n60\n1\n1\n");
             return "DOORPC_COM1=door32:" + dir_ + "/bbs/door32.sys";
         },
         "zark.cfg",
         1,
         {"and the BBS wrote {dir}/bbs/DOOR32.SYS: host paths are matched with their "
          "capitals"}},
        {"door32 handle no process can have inherited",
         [this] {
             // The handle is still within a 32-bit integer, whose largest value is 2147483647, so
             // it is read as a number and fails for being beyond the limit on open descriptors.
             write_file("bbs/door32.sys",
                        "2\n2000000000\n38400\nBBS\n1\nJANE CALLER\nJANE\n50\n60\n1\n1\n");
             return "DOORPC_COM1=door32:" + dir_ + "/bbs/door32.sys";
         },
         "zark.cfg",
         1,
         {"gives the handle 2000000000", "(ulimit -n): the door cannot have inherited it"}},
        {"log in a folder that is not there",
         [this] { return "DOORPC_COM1=stdio DOORPC_LOG=" + dir_ + "/nowhere/zark.log"; },
         "zark.cfg",
         1,
         {"PROBLEM: the log's folder {dir}/nowhere is not there"}},
        {"log that is a folder",
         [this] {
             // With no DOORPC_LOG given the log is zark.log in the door's folder, so a folder of
             // that name stands in its way.
             fs::create_directory(dir_ + "/zark.log");
             return std::string("DOORPC_COM1=stdio");
         },
         "zark.cfg",
         1,
         {"Log                {dir}/zark.log\n",
          "is not a file: the door would run without its log"}},
        {"no log on purpose",
         [] { return std::string("DOORPC_COM1=stdio DOORPC_LOG=none"); },
         "zark.cfg",
         0,
         {"Log                none (DOORPC_LOG=none)\n"}},
        {"COMSPEC on a node",
         [] { return std::string("DOORPC_COM1=stdio COMSPEC=/bin/sh"); },
         "zark.cfg",
         0,
         {"Warning: COMSPEC is set (/bin/sh)", "The door would start."}},
        {"spy socket in a folder that is not there (/run after a boot)",
         [this] { return "DOORPC_COM1=stdio DOORPC_SPY=" + dir_ + "/run/zark/node1.spy"; },
         "zark.cfg",
         1,
         {"PROBLEM: the spy socket's folder {dir}/run/zark is not there: the door would stop "
          "before it starts"}},
        {"spy socket path taken by a file",
         [this] { return "DOORPC_COM1=stdio DOORPC_SPY=" + dir_ + "/bbs/DOOR.SYS"; },
         "zark.cfg",
         1,
         {"PROBLEM: {dir}/bbs/DOOR.SYS is there and is not a socket"}},
        {"spy socket path longer than a socket's",
         [this] { return "DOORPC_COM1=stdio DOORPC_SPY=" + dir_ + "/" + std::string(120, 's'); },
         "zark.cfg",
         1,
         {"is longer than a socket's may be (107 bytes)"}},
        {"spy socket the door can make",
         [this] { return "DOORPC_COM1=stdio DOORPC_SPY=" + dir_ + "/node1.spy"; },
         "zark.cfg",
         0,
         {"Spy socket         {dir}/node1.spy\n", "The door would start."}},
        {"a drop file the BBS's recipe does not name",
         [this] {
             // Replaces the configuration the loop has just written: Mystic can write DOOR.SYS, so
             // the check succeeds, but with a warning.
             configure("--drop-path 'D:\\DOOR.SYS'");
             return std::string("DOORPC_COM1=stdio");
         },
         "--sample-drop mystic zark.cfg",
         0,
         {"Warning: Mystic's recipe on the set-up page has the door read DOOR32.SYS, and the drop "
          "path names DOOR.SYS",
          "The door would start."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        configure("");
        // Comes after configure, so that a case which writes its own configuration has the last
        // word.
        std::string env = c.prepare();
        ToolRun r = check(c.args, env);
        EXPECT_EQ(r.status, c.status) << r.out;
        for (const std::string& text : c.said)
            EXPECT_NE(r.out.find(in_dir(text)), std::string::npos) << text << " in:\n" << r.out;
        // Works in both directions: a failing check must name a problem, and a passing one must
        // not use the word, even where it warns.
        EXPECT_EQ(r.out.find("PROBLEM") != std::string::npos, c.status != 0) << r.out;
    }
}

// Files left by a run as another user (root, the sysop's own login) that
// the door's user may not write: each stops the door's saves, its log or
// its start. The check runs as the door's user (nobody here, when the test
// runs as root; otherwise the files are made read-only to this user).
TEST_F(ZarkcfgCheck, LeftoversTheDoorsUserCannotWriteAreProblems) {
    // The test runs both ways. Root can hand files to other users and then run the check as one of
    // them; any other user can just take the write permission from its own files.
    const bool root = geteuid() == 0;
    struct Case {
        const char* file;  // under the test's folder
        std::string said;
    };
    // The $ signs are part of the names. These paths reach write_file, chown and chmod directly
    // and not through the shell, which would expand them.
    const Case cases[] = {
        {"zark$lck.$$$", "cannot write {dir}/zark$lck.$$$ ("},
        {"zark.dat", "cannot write {dir}/zark.dat ("},
        {"zark.log", "cannot write {dir}/zark.log ("},
        {"bbs/BLT5", "cannot write {dir}/bbs/BLT5 ("},
        {"bbs/BLT5$ZLCK", "cannot write {dir}/bbs/BLT5$ZLCK ("},
        {"bbs/BLT5g$ZLCK", "cannot write {dir}/bbs/BLT5g$ZLCK ("},
        {"bbs/DOOR.SYS", "the door must read and write it; the user "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TearDown();
        SetUp();
        configure("");
        if (root) {
            // The whole folder goes to the door's user before the leftover is made. In the other
            // order the recursive chown would hand over the leftover too.
            ASSERT_EQ(std::system(("chown -R 65534:65534 '" + dir_ + "'").c_str()), 0);
            // The supplementary groups are cleared as well, or the check could still reach files
            // through root's groups.
            runner_ = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
        }
        // Root's file, readable by all; or this user's, made read-only.
        if (!fs::exists(dir_ + "/" + c.file)) write_file(c.file, "left over\r\n");
        std::string path = dir_ + "/" + c.file;
        // For other users the expression is 0 and passes: the file is theirs, and the mode set
        // next is enough.
        ASSERT_EQ(root ? chown(path.c_str(), 0, 0) : 0, 0);
        // In both forms the user that runs the check may read the file and not write it: 0644 as
        // one of the others, 0444 as the owner.
        ASSERT_EQ(chmod(path.c_str(), root ? 0644 : 0444), 0);
        ToolRun r = check();
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find("PROBLEM: "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(in_dir(c.said)), std::string::npos) << c.said << " in:\n" << r.out;
        if (std::string(c.file) == "bbs/DOOR.SYS")
            EXPECT_NE(r.out.find("may only read it: owner "), std::string::npos) << r.out;
        else
            EXPECT_NE(r.out.find("a leftover of a run as another user: give it to the door's user"),
                      std::string::npos)
                << r.out;
        // Removed, the list would be lost: it is only ever given back.
        if (std::string(c.file) == "zark.dat") {
            // For the other leftovers the advice may include removal, but zark.dat is the board's
            // list of entries.
            EXPECT_EQ(r.out.find("or remove it"), std::string::npos) << r.out;
        }
        // SetUp does not reset this. The next round's configure would otherwise run as uid 65534
        // in a folder that root has just made for itself alone.
        runner_.clear();
    }
}

// The door's folder is the board's user's. Another user who runs the check
// is told to run it as that user, and never to take the board's files.
TEST_F(ZarkcfgCheck, RunByAnotherUserThanTheBoardsItSaysWhom) {
    // Sets up three parties that root alone can arrange: files of uid 65534 for the board, and the
    // check run as uid 65533.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make files another user's";
    configure("");
    write_file("zark.dat", "");
    // A new configuration has mode 0600. Opened up here, so that uid 65533 can read it and the
    // check gets as far as the other files.
    ASSERT_EQ(chmod(file_.c_str(), 0644), 0);
    // mkdtemp makes the folder with mode 0700. 0755 lets the other user enter and read it, but not
    // write there.
    ASSERT_EQ(std::system(("chown -R 65534:65534 '" + dir_ + "' && chmod 0755 '" + dir_ + "' '" +
                           dir_ + "/bbs'")
                              .c_str()),
              0);
    // Not every system has a name for this uid. The fallback is the form expected in the report
    // for a uid without a name.
    const std::string board = getpwuid(65534) ? getpwuid(65534)->pw_name : "uid 65534";
    runner_ = "setpriv --reuid=65533 --regid=65533 --clear-groups ";
    ToolRun r = check();
    runner_.clear();
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("Warning: this check runs as uid 65533, who cannot write the door's "
                         "folder, and it belongs to " +
                         board + ", the user the BBS runs the door as"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("cannot write " + dir_ + "/zark.dat (owner " + board +
                         ", mode 0644), which is " + board +
                         "'s, the board's user's: run the "
                         "check as " +
                         board + " (sudo -u " + board + " ...)"),
              std::string::npos)
        << r.out;
    // The advice must not be to hand the board's files to the user who happens to run the check.
    EXPECT_EQ(r.out.find("chown uid 65533"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("or remove it"), std::string::npos) << r.out;

    // A folder the door's user writes through its group is that user's
    // board all the same: a leftover there goes to that user.
    ASSERT_EQ(chown(dir_.c_str(), 65534, 65533), 0);
    ASSERT_EQ(chmod(dir_.c_str(), 0775), 0);
    // Written by the test itself, after the earlier chown, so it belongs to root and is a leftover
    // for both of the other users.
    write_file("zark.log", "left over\n");
    runner_ = "setpriv --reuid=65533 --regid=65533 --clear-groups ";
    r = check();
    runner_.clear();
    EXPECT_EQ(r.out.find("Warning: this check runs as"), std::string::npos) << r.out;
    // The same user that was turned away above is now the one to receive the file, since it can
    // write the folder. Removal is offered here because this is a log and not the list.
    EXPECT_NE(r.out.find("(sudo chown uid 65533: " + dir_ + "/zark.log) or remove it"),
              std::string::npos)
        << r.out;
}

}  // namespace
