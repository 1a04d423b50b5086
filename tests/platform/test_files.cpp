// DOS files over host files: create, read, write, seek, short reads, text
// mode, truncation, rename and delete, and the error codes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "door/platform/cpu/clock.h"
#include "door/platform/cpu/cpu.h"
#include "door/platform/cpu/notice.h"
#include "door/platform/dos/dos.h"

namespace {

pc::VirtualClock files_clock{pc::DateTime{}};

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

struct Files : ::testing::Test {
    std::string root;
    pc::DriveFolders drives;
    void SetUp() override {
        char tmpl[] = "/tmp/zark_files_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        mkdir((root + "/sub").c_str(), 0755);
        pc::cpu_reset();
        pc::clock_reset();
        pc::notice_reset();
        pc::set_clock(&files_clock);
        pc::set_vector(0x21, pc::dos_service);
        drives['C' - 'A'] = root;
        pc::dos_reset(drives);
    }
    void TearDown() override {
        pc::dos_reset();
        std::string cmd = "rm -rf '" + root + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    uint16_t create_with(const char* path, const std::string& data) {
        uint16_t h = 0, w = 0;
        EXPECT_EQ(pc::dos_create(path, &h), 0);
        EXPECT_EQ(pc::dos_write(h, data.data(), uint16_t(data.size()), &w), 0);
        EXPECT_EQ(w, data.size());
        return h;
    }
};

TEST_F(Files, CreateWriteReadSeek) {
    uint16_t h = create_with("C:\\SUB\\TEST.DAT", "0123456789");
    EXPECT_GE(h, 5) << "files get handles from 5 up";
    ASSERT_EQ(pc::dos_close(h), 0);
    EXPECT_EQ(slurp(root + "/sub/TEST.DAT"), "0123456789");

    ASSERT_EQ(pc::dos_open("C:\\SUB\\test.dat", pc::DOS_READ_WRITE | pc::DOS_DENY_NONE, &h), 0);
    char buf[16] = {};
    uint16_t got = 0;
    ASSERT_EQ(pc::dos_read(h, buf, 4, &got), 0);
    EXPECT_EQ(std::string(buf, got), "0123");

    uint32_t pos = 0;
    ASSERT_EQ(pc::dos_seek(h, 2, pc::DOS_SEEK_CUR, &pos), 0);
    EXPECT_EQ(pos, 6u);
    ASSERT_EQ(pc::dos_read(h, buf, 16, &got), 0);
    EXPECT_EQ(std::string(buf, got), "6789") << "a short read at the end";
    ASSERT_EQ(pc::dos_read(h, buf, 16, &got), 0);
    EXPECT_EQ(got, 0) << "and then nothing, without an error";

    ASSERT_EQ(pc::dos_seek(h, -3, pc::DOS_SEEK_END, &pos), 0);
    EXPECT_EQ(pos, 7u);
    uint16_t w = 0;
    ASSERT_EQ(pc::dos_write(h, "AB", 2, &w), 0);
    ASSERT_EQ(pc::dos_seek(h, 100000, pc::DOS_SEEK_SET, &pos), 0);
    EXPECT_EQ(pos, 100000u) << "positions beyond 16 bits go through DX:AX";
    ASSERT_EQ(pc::dos_seek(h, 4, pc::DOS_SEEK_SET, &pos), 0);
    ASSERT_EQ(pc::dos_write(h, "", 0, &w), 0) << "a write of 0 bytes truncates here";
    EXPECT_EQ(pc::dos_commit(h), 0);
    ASSERT_EQ(pc::dos_close(h), 0);
    EXPECT_EQ(slurp(root + "/sub/TEST.DAT"), "0123");

    h = create_with("C:\\SUB\\TEST.DAT", "x");  // create truncates
    ASSERT_EQ(pc::dos_close(h), 0);
    EXPECT_EQ(slurp(root + "/sub/TEST.DAT"), "x");
}

TEST_F(Files, TextModeWrite) {
    uint16_t h = 0;
    ASSERT_EQ(pc::dos_create("C:\\BULLETIN.TXT", &h), 0);
    // LF runs across the internal chunk boundary.
    std::string long_text(600, 'x');
    for (size_t i = 0; i < long_text.size(); i += 7) long_text[i] = '\n';
    EXPECT_EQ(pc::dos_write_text(h, "one\ntwo\n"), 0);
    EXPECT_EQ(pc::dos_write_text(h, ""), 0) << "an empty text writes (and truncates) nothing";
    EXPECT_EQ(pc::dos_write_text(h, long_text.c_str()), 0);
    ASSERT_EQ(pc::dos_close(h), 0);
    std::string expect = "one\r\ntwo\r\n";
    for (char c : long_text) expect += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(slurp(root + "/BULLETIN.TXT"), expect);

    uint16_t ro = 0;
    ASSERT_EQ(pc::dos_open("C:\\BULLETIN.TXT", pc::DOS_READ, &ro), 0);
    EXPECT_EQ(pc::dos_write_text(ro, "no\n"), 5);
}

TEST_F(Files, RenameAndDelete) {
    pc::dos_close(create_with("C:\\A.TXT", "a"));
    pc::dos_close(create_with("C:\\B.TXT", "b"));
    EXPECT_EQ(pc::dos_rename("C:\\A.TXT", "C:\\B.TXT"), 5) << "the target exists";
    EXPECT_EQ(pc::dos_rename("C:\\A.TXT", "C:\\SUB\\C.TXT"), 0);
    EXPECT_EQ(slurp(root + "/sub/C.TXT"), "a");
    EXPECT_EQ(pc::dos_rename("C:\\A.TXT", "C:\\D.TXT"), 2);
    EXPECT_EQ(pc::dos_delete("c:\\b.txt"), 0);
    uint16_t h;
    EXPECT_EQ(pc::dos_open("C:\\B.TXT", pc::DOS_READ, &h), 2);
    EXPECT_EQ(pc::dos_delete("C:\\B.TXT"), 2);
    EXPECT_EQ(pc::dos_delete("C:\\SUB"), 5);
}

// Create new opens only a name that nothing holds: an existing file keeps
// its bytes, and a link (dangling or not) is neither followed nor replaced.
TEST_F(Files, CreateNewRefusesAnyExistingName) {
    pc::dos_close(create_with("C:\\OLD.DAT", "keep"));
    std::ofstream(root + "/target.txt") << "target";
    ASSERT_EQ(symlink((root + "/target.txt").c_str(), (root + "/link.dat").c_str()), 0);
    ASSERT_EQ(symlink((root + "/nowhere").c_str(), (root + "/dangling.dat").c_str()), 0);
    uint16_t h = 0;
    for (const char* name : {"C:\\OLD.DAT", "C:\\old.dat", "C:\\LINK.DAT", "C:\\DANGLING.DAT"})
        EXPECT_EQ(pc::dos_create_new(name, &h), 80) << name;
    EXPECT_EQ(slurp(root + "/OLD.DAT"), "keep");
    EXPECT_EQ(slurp(root + "/target.txt"), "target");
    struct stat st;
    EXPECT_NE(stat((root + "/nowhere").c_str(), &st), 0) << "the dangling link made its target";
    EXPECT_EQ(pc::dos_create_new("C:\\NODIR\\X.DAT", &h), 3);

    ASSERT_EQ(pc::dos_create_new("C:\\NEW.DAT", &h), 0);
    uint16_t n = 0;
    EXPECT_EQ(pc::dos_write(h, "fresh", 5, &n), 0);
    EXPECT_EQ(pc::dos_close(h), 0);
    EXPECT_EQ(slurp(root + "/NEW.DAT"), "fresh");
}

TEST_F(Files, ErrorCodes) {
    pc::dos_close(create_with("C:\\HERE.DAT", "data"));
    uint16_t h = 0, n = 0;
    char buf[4];
    EXPECT_EQ(pc::dos_open("C:\\MISSING.DAT", pc::DOS_READ, &h), 2);
    EXPECT_EQ(pc::dos_open("C:\\NODIR\\X.DAT", pc::DOS_READ, &h), 3);
    EXPECT_EQ(pc::dos_open("Q:\\X.DAT", pc::DOS_READ, &h), 15);
    EXPECT_EQ(pc::dos_open("C:\\SUB", pc::DOS_READ, &h), 5) << "a folder is no file";
    EXPECT_EQ(pc::dos_open("C:\\HERE.DAT", 0x03, &h), 12);
    EXPECT_EQ(pc::dos_open("C:\\HERE.DAT", 0x50, &h), 12);
    EXPECT_EQ(pc::dos_read(19, buf, 4, &n), 6);
    EXPECT_EQ(pc::dos_read(3, buf, 4, &n), 6);
    EXPECT_EQ(pc::dos_close(17), 6);
    EXPECT_EQ(pc::dos_write(200, "x", 1, &n), 6);

    ASSERT_EQ(pc::dos_open("C:\\HERE.DAT", pc::DOS_READ, &h), 0);
    EXPECT_EQ(pc::dos_write(h, "x", 1, &n), 5);
    uint32_t pos;
    EXPECT_EQ(pc::dos_seek(h, -1, pc::DOS_SEEK_SET, &pos), 25);
    EXPECT_EQ(pc::dos_seek(h, 0, 7, &pos), 1);
    pc::dos_close(h);
    ASSERT_EQ(pc::dos_open("C:\\HERE.DAT", pc::DOS_WRITE, &h), 0);
    EXPECT_EQ(pc::dos_read(h, buf, 4, &n), 5);
    pc::dos_close(h);

    pc::Regs r;  // the error comes back as carry and AX
    r.ax = 0x3D00;
    r.ptr = const_cast<char*>("C:\\MISSING.DAT");
    pc::int86(0x21, r);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, 2);
}

TEST_F(Files, HandleLimitAndReset) {
    std::vector<uint16_t> handles;
    uint16_t h = 0;
    pc::dos_close(create_with("C:\\MANY.DAT", ""));
    int err = 0;
    while ((err = pc::dos_open("C:\\MANY.DAT", pc::DOS_READ | pc::DOS_DENY_NONE, &h)) == 0)
        handles.push_back(h);
    EXPECT_EQ(err, 4);
    EXPECT_EQ(handles.size(), size_t(pc::DOS_MAX_HANDLES - 5));
    ASSERT_EQ(pc::dos_close(handles.back()), 0);
    EXPECT_EQ(pc::dos_open("C:\\MANY.DAT", pc::DOS_READ | pc::DOS_DENY_NONE, &h), 0)
        << "a closed handle is free again";
    EXPECT_EQ(h, handles.back());

    pc::dos_reset(drives);
    char c;
    uint16_t n;
    EXPECT_EQ(pc::dos_read(handles.front(), &c, 1, &n), 6) << "reset closed every handle";
    EXPECT_EQ(pc::dos_open("C:\\MANY.DAT", pc::DOS_READ | pc::DOS_DENY_ALL, &h), 0)
        << "and released their sharing";
}

}  // namespace

namespace {

// The machine's own services for files shared with programs outside it:
// whether an open file is still the one at a name, and a replace in one
// step that keeps what the sysop made of the old file.
TEST_F(Files, SameFileAndReplace) {
    uint16_t held = create_with("C:\\LIST", "old");
    bool same = false;
    ASSERT_EQ(pc::dos_same_file(held, "C:\\LIST", &same), 0);
    EXPECT_TRUE(same);
    ASSERT_EQ(chmod((root + "/LIST").c_str(), 0600), 0);

    // The new file is no more readable than the old one from the start.
    uint16_t fresh = 0;
    ASSERT_EQ(pc::dos_create_replacement("C:\\NEW", "C:\\LIST", &fresh), 0);
    struct stat sb;
    ASSERT_EQ(stat((root + "/NEW").c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mode & 0077, 0u);
    uint16_t w = 0;
    ASSERT_EQ(pc::dos_write(fresh, "new", 3, &w), 0);
    pc::dos_close(fresh);
    EXPECT_EQ(pc::dos_create_replacement("C:\\NEW", "C:\\LIST", &fresh), pc::DOS_ERR_FILE_EXISTS);

    // Replaced only while the name is the file held, or no file at all.
    EXPECT_EQ(pc::dos_replace_if("C:\\NEW", "C:\\LIST", pc::DOS_NO_FILE),
              pc::DOS_ERR_LOCK_VIOLATION);
    EXPECT_EQ(pc::dos_replace_if("C:\\NEW", "C:\\LIST", held), 0);
    EXPECT_EQ(slurp(root + "/LIST"), "new");
    ASSERT_EQ(stat((root + "/LIST").c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mode & 07777, 0600u);
    ASSERT_EQ(pc::dos_same_file(held, "C:\\LIST", &same), 0);
    EXPECT_FALSE(same) << "the name stands for the new file now";
    pc::dos_close(create_with("C:\\NEWER", "newer"));
    EXPECT_EQ(pc::dos_replace_if("C:\\NEWER", "C:\\LIST", held), pc::DOS_ERR_LOCK_VIOLATION);
    EXPECT_EQ(slurp(root + "/LIST"), "new");
    pc::dos_close(held);
    EXPECT_EQ(pc::dos_replace_if("C:\\NEWER", "C:\\MISSING", pc::DOS_NO_FILE), 0);
    EXPECT_EQ(slurp(root + "/MISSING"), "newer");

    // A name that is gone names no file.
    uint16_t h = create_with("C:\\GONE", "x");
    ASSERT_EQ(unlink((root + "/GONE").c_str()), 0);
    ASSERT_EQ(pc::dos_same_file(h, "C:\\GONE", &same), 0);
    EXPECT_FALSE(same);
    pc::dos_close(h);
}

// A link to a file on another file system: its target is replaced by a
// copy made beside it, the link stays.
TEST_F(Files, ReplaceThroughALinkToAnotherFileSystem) {
    struct stat here, shm;
    if (stat(root.c_str(), &here) != 0 || stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    char tmpl[] = "/dev/shm/zark_files_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string elsewhere = tmpl;
    std::ofstream(elsewhere + "/list") << "old";
    ASSERT_EQ(chmod((elsewhere + "/list").c_str(), 0640), 0);
    ASSERT_EQ(symlink((elsewhere + "/list").c_str(), (root + "/LINK").c_str()), 0);
    pc::dos_close(create_with("C:\\NEW", "new"));
    EXPECT_EQ(pc::dos_replace("C:\\NEW", "C:\\LINK"), 0);
    EXPECT_EQ(slurp(elsewhere + "/list"), "new");
    struct stat sb;
    ASSERT_EQ(lstat((root + "/LINK").c_str(), &sb), 0);
    EXPECT_TRUE(S_ISLNK(sb.st_mode));
    ASSERT_EQ(stat((elsewhere + "/list").c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mode & 07777, 0640u);
    EXPECT_NE(access((root + "/NEW").c_str(), F_OK), 0);
    EXPECT_NE(access((elsewhere + "/list$ZNEW").c_str(), F_OK), 0);
    std::string cmd = "rm -rf '" + elsewhere + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
}

}  // namespace
