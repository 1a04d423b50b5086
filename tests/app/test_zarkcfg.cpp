// zarkcfg, run as the sysop runs it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "app/config.h"

namespace {

struct ToolRun {
    int status;
    std::string out;   // standard output and error together
};

class Zarkcfg : public ::testing::Test {
protected:
    void SetUp() override
    {
        char templ[] = "/tmp/zarkcfg-test-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
        file_ = dir_ + "/zark.cfg";
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    ToolRun run(const std::string& args, const std::string& input = "")
    {
        std::string cmd = std::string("cd '") + dir_ + "' && ";
        if (!input.empty()) cmd += "printf '" + input + "' | ";
        cmd += std::string(ZARKCFG_PATH) + " " + args + " 2>&1";
        ToolRun r{-1, ""};
        FILE* p = popen(cmd.c_str(), "r");
        if (p == nullptr) return r;
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
        int st = pclose(p);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        return r;
    }

    std::string contents()
    {
        std::ifstream f(file_, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }

    std::string dir_, file_;
};

TEST_F(Zarkcfg, WritesTheRecordWithEveryField)
{
    ToolRun r = run("write zark.cfg --drop-path 'C:\\PCB\\PCBOARD.SYS' --bbs-name 'Test Board' "
                "--sysop-name 'JOHN SYSOP' --editor1 ALL --editor2=SECOND --password SECRET "
                "--bulletin-path 'C:\\PCB\\BLT5'");
    ASSERT_EQ(r.status, 0) << r.out;
    std::string bytes = contents();
    ASSERT_EQ(bytes.size(), ZARK_CONFIG_SIZE);
    ZarkConfig rec;
    std::memcpy(&rec, bytes.data(), sizeof rec);
    EXPECT_STREQ(rec.drop_path, "C:\\PCB\\PCBOARD.SYS");
    EXPECT_STREQ(rec.bbs_name, "Test Board");
    EXPECT_STREQ(rec.sysop_name, "JOHN SYSOP");
    EXPECT_STREQ(rec.editor1, "ALL");
    EXPECT_STREQ(rec.editor2, "SECOND");
    EXPECT_STREQ(rec.edit_password, "SECRET");
    EXPECT_STREQ(rec.bulletin_path, "C:\\PCB\\BLT5");
    EXPECT_EQ(std::string(rec.reserved, 6), std::string(6, '\0'));
}

TEST_F(Zarkcfg, FileIsTheOwnersOnlyAlsoWhenOverwritten)
{
    ASSERT_EQ(std::system(("touch '" + file_ + "' && chmod 0644 '" + file_ + "'").c_str()), 0);
    ASSERT_EQ(run("write zark.cfg --password ZARK").status, 0);
    struct stat st;
    ASSERT_EQ(stat(file_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, off_t(ZARK_CONFIG_SIZE));
}

TEST_F(Zarkcfg, RefusesValuesTheDoorCannotUse)
{
    struct Case {
        const char* args;
        const char* named;   // what the message must name
    };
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
        EXPECT_NE(r.out.find(c.named), std::string::npos) << c.args << ": " << r.out;
        EXPECT_TRUE(contents().empty()) << c.args << ": nothing may be written";
    }
    // The limit itself is accepted: 25 characters for a 26-byte name field.
    EXPECT_EQ(run("write zark.cfg --editor1 1234567890123456789012345").status, 0);
}

TEST_F(Zarkcfg, PasswordFromStandardInput)
{
    ToolRun r = run("write zark.cfg --password-stdin --sysop-name X", "ZARK\\n");
    ASSERT_EQ(r.status, 0) << r.out;
    ZarkConfig rec;
    std::memcpy(&rec, contents().data(), sizeof rec);
    EXPECT_STREQ(rec.edit_password, "ZARK");
    EXPECT_NE(run("write zark.cfg --password-stdin", "zark\\n").status, 0);
    EXPECT_NE(run("--help").out.find("--password-stdin"), std::string::npos);
}

TEST_F(Zarkcfg, ShowMasksThePassword)
{
    ASSERT_EQ(run("write zark.cfg --sysop-name 'JOHN SYSOP' --password SECRET").status, 0);
    ToolRun r = run("show zark.cfg");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("JOHN SYSOP"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("SECRET"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("********"), std::string::npos) << r.out;
}

}  // namespace
