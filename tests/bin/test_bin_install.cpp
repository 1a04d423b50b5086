// make install, staged: the programs (stripped), a man page for each
// (naming the prefix's own folders) and the set-up page land under DESTDIR
// and PREFIX, and the programs run from there.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/built_door.h"

namespace {

namespace fs = std::filesystem;

std::string output_of(const std::string& cmd, int* status) {
    std::string out;
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (p == nullptr) return out;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    *status = pclose(p);
    return out;
}

std::string first_line(const fs::path& file) {
    std::ifstream f(file);
    std::string line;
    std::getline(f, line);
    return line;
}

std::string text_of(const fs::path& file) {
    std::ifstream f(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The make rule's install command, as `make -n install` prints it.
const char INSTALL_COMMAND[] = "cmake --install build --prefix \"/usr\" --strip";

class Install : public ::testing::Test {
protected:
    void SetUp() override {
        stage_ = built_door::unique_folder("zark_install");
        ASSERT_FALSE(stage_.empty());
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(stage_, ec);
    }
    fs::path stage_;
};

TEST_F(Install, ProgramsManPagesAndSetUpPageLandUnderDestdirAndPrefix) {
    // The programs are built in the build folder's top (see tools/).
    const std::string build = fs::path(ZARKDOOR_PATH).parent_path();
    int status = -1;
    std::string out = output_of(
        "DESTDIR='" + stage_.string() + "' cmake --install '" + build + "' --prefix /usr --strip",
        &status);
    ASSERT_EQ(status, 0) << out;

    const fs::path usr = stage_ / "usr";
    for (const char* program : {"zarkdoor", "zarkcfg", "zarksample", "zarkspy", "zarklist"}) {
        SCOPED_TRACE(program);
        const fs::path bin = usr / "bin" / program;
        ASSERT_TRUE(fs::is_regular_file(bin));
        EXPECT_EQ(access(bin.c_str(), X_OK), 0);
        const fs::path man = usr / "share/man/man1" / (std::string(program) + ".1");
        ASSERT_TRUE(fs::is_regular_file(man));
        std::string upper = program;
        for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(first_line(man).rfind(".TH " + upper + " 1", 0), 0u) << first_line(man);
        // The page points where this prefix put things, never to another.
        EXPECT_EQ(text_of(man).find("/usr/local"), std::string::npos) << man;
        // Stripped: no symbol table left.
        std::string sections = output_of("readelf -S --wide '" + bin.string() + "'", &status);
        EXPECT_EQ(status, 0) << sections;
        EXPECT_EQ(sections.find(".symtab"), std::string::npos) << program << " is not stripped";
    }
    EXPECT_NE(text_of(usr / "share/man/man1/zarkdoor.1").find("(/usr/share/doc/zarkdoor after"),
              std::string::npos);
    EXPECT_NE(text_of(usr / "share/man/man1/zarkcfg.1").find("sudo \\-u bbs /usr/bin/zarkcfg"),
              std::string::npos);
    // The pages the programs' messages point to.
    for (const char* page : {"README.md", "bbs-setup.md"})
        EXPECT_TRUE(fs::is_regular_file(usr / "share/doc/zarkdoor" / page)) << page;
    // Nothing lands outside the prefix.
    for (const auto& e : fs::directory_iterator(stage_)) EXPECT_EQ(e.path(), usr);

    out = output_of("'" + (usr / "bin/zarkcfg").string() + "' --help", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out.rfind("usage: zarkcfg", 0), 0u) << out;
}

// The make rule hands both settings to the install step.
TEST(InstallRule, MakeInstallPassesDestdirAndPrefix) {
    int status = -1;
    std::string out = output_of(
        "make -n -C '" + std::string(ZARK_SOURCE_DIR) + "' install DESTDIR=/tmp/stage PREFIX=/usr",
        &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find(std::string("DESTDIR=\"/tmp/stage\" ") + INSTALL_COMMAND), std::string::npos)
        << out;
}

}  // namespace
