// DOS path to host path: drive map, case-insensitive components with the
// exact name preferred, new names kept, unmapped drives, "..".
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "door/platform/dos/dos.h"

namespace {

void touch(const std::string& path) {
    int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0) << path;
    close(fd);
}

struct Paths : ::testing::Test {
    std::string root;  // the folder behind drive C
    pc::DriveFolders drives;
    void SetUp() override {
        char tmpl[] = "/tmp/zark_paths_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        mkdir((root + "/pcb").c_str(), 0755);
        mkdir((root + "/Data").c_str(), 0755);
        touch(root + "/pcb/pcboard.sys");
        touch(root + "/both.txt");
        touch(root + "/Both.txt");
        touch(root + "/BOTH.TXT");
        drives['C' - 'A'] = root + "/";
        pc::dos_reset(drives);
    }
    void TearDown() override {
        pc::dos_reset();
        std::string cmd = "rm -rf '" + root + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
};

TEST_F(Paths, MapTable) {
    struct Case {
        const char* dos;
        int err;
        const char* host;  // below the drive folder
    } cases[] = {
        {"C:\\PCB\\PCBOARD.SYS", 0, "/pcb/pcboard.sys"},
        {"c:/pcb/pcboard.sys", 0, "/pcb/pcboard.sys"},
        {"C:PCB\\PCBOARD.SYS", 0, "/pcb/pcboard.sys"},
        {"C:\\PCB\\\\.\\PCBOARD.SYS", 0, "/pcb/pcboard.sys"},
        {"C:\\DATA\\ZARK.DAT", 0, "/Data/ZARK.DAT"},  // new file: name as given
        {"C:\\data\\", 0, "/Data"},
        {"C:\\", 0, ""},
        {"C:\\both.txt", 0, "/both.txt"},  // exact match preferred
        {"C:\\BOTH.TXT", 0, "/BOTH.TXT"},
        {"C:\\BoTh.TxT", 0, "/BOTH.TXT"},  // otherwise the first in byte order
        {"C:\\PCB\\..\\DATA\\X", 0, "/Data/X"},
        {"C:\\NOPE\\X.DAT", 3, nullptr},
        {"C:\\PCB\\PCBOARD.SYS\\X", 3, nullptr},  // a file is no folder
        {"C:\\..\\etc\\passwd", 3, nullptr},
        {"C:\\PCB\\..\\..\\etc\\passwd", 3, nullptr},
        {"D:\\PCBOARD.SYS", 15, nullptr},
        {"", 3, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dos);
        std::string host = "unchanged";
        EXPECT_EQ(pc::dos_map_path(c.dos, &host), c.err);
        if (c.host) {
            EXPECT_EQ(host, root + c.host);
        }
    }
}

TEST_F(Paths, HostAbsoluteAndRelativePaths) {
    std::string host;
    ASSERT_EQ(pc::dos_map_path((root + "/PCB/PCBOARD.SYS").c_str(), &host), 0);
    EXPECT_EQ(host, root + "/pcb/pcboard.sys");
    std::string back = root + "\\PCB\\PCBOARD.SYS";
    ASSERT_EQ(pc::dos_map_path(back.c_str(), &host), 0) << "a backslashed host path too";
    EXPECT_EQ(host, root + "/pcb/pcboard.sys");

    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir((root + "/pcb").c_str()), 0);
    int e1 = pc::dos_map_path("PCBOARD.SYS", &host);
    std::string h1 = host;
    int e2 = pc::dos_map_path("..\\DATA\\NEW.TXT", &host);
    std::string h2 = host;
    ASSERT_EQ(chdir(old), 0);
    EXPECT_EQ(e1, 0);
    EXPECT_EQ(h1, "pcboard.sys");
    EXPECT_EQ(e2, 0);
    EXPECT_EQ(h2, "../Data/NEW.TXT");
}

TEST_F(Paths, DriveMapIsTakenOnReset) {
    std::string host;
    drives['D' - 'A'] = root + "/pcb";
    EXPECT_EQ(pc::dos_map_path("D:\\PCBOARD.SYS", &host), 15) << "not before the reset";
    pc::dos_reset(drives);
    ASSERT_EQ(pc::dos_map_path("d:\\pcboard.SYS", &host), 0);
    EXPECT_EQ(host, root + "/pcb/pcboard.sys");
}

}  // namespace

namespace {

// A path rooted with a backslash names the root of the current drive, never
// the host's root: the drive that holds the working folder, or the working
// folder itself when no drive does.
TEST_F(Paths, BackslashRootIsTheCurrentDrive) {
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    std::string host, outside;
    ASSERT_EQ(chdir((root + "/pcb").c_str()), 0);
    int on_drive = pc::dos_map_path("\\DATA\\BLT", &host);
    std::string on_drive_host = host;
    int climbing = pc::dos_map_path("\\..\\ETC", &host);
    ASSERT_EQ(chdir(root.c_str()), 0);
    pc::DriveFolders none;
    none['D' - 'A'] = "/nowhere";
    pc::dos_reset(none);
    ASSERT_EQ(chdir("pcb"), 0);
    int no_drive = pc::dos_map_path("\\PCBOARD.SYS", &outside);
    ASSERT_EQ(chdir(old), 0);
    EXPECT_EQ(on_drive, 0);
    EXPECT_EQ(on_drive_host, root + "/Data/BLT");
    EXPECT_EQ(climbing, 3) << "no way above the drive's root";
    EXPECT_EQ(no_drive, 0);
    EXPECT_EQ(outside, "./pcboard.sys");
}

}  // namespace
