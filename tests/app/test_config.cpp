// The configuration record as the door reads it, and the start-up texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/config.h"
#include "app/session_end.h"
#include "app/startup.h"
#include "door/core/door_session.h"

namespace {

ZarkConfig record_from(const std::string& bytes) {
    ZarkConfig rec;
    config_from_bytes(bytes.data(), bytes.size(), &rec);
    return rec;
}

void put(std::string& bytes, size_t offset, const std::string& text) {
    bytes.replace(offset, text.size(), text);
}

TEST(Config, FieldsCompleteAndTerminated) {
    std::string bytes(ZARK_CONFIG_SIZE, '\0');
    put(bytes, 0, "C:\\PCB\\PCBOARD.SYS");
    put(bytes, 25, "The Test Board");
    put(bytes, 88, "JOHN SYSOP");
    put(bytes, 114, "ALL");
    put(bytes, 140, "SECOND EDITOR");
    put(bytes, 166, "SECRET");
    put(bytes, 175, "C:\\PCB\\BLT5");
    put(bytes, 200, "junk!");
    config_apply(record_from(bytes));

    const ZarkSettings& s = zark_settings;
    EXPECT_STREQ(s.drop_path, "C:\\PCB\\PCBOARD.SYS");
    EXPECT_STREQ(door_session.bbs_name, "The Test Board");
    EXPECT_STREQ(s.sysop_name, "JOHN SYSOP");
    EXPECT_STREQ(s.editor1, "ALL");
    EXPECT_STREQ(s.editor2, "SECOND EDITOR");
    EXPECT_STREQ(s.edit_password, "SECRET");
    EXPECT_STREQ(s.bulletin_path, "C:\\PCB\\BLT5");
    EXPECT_STREQ(s.bulletin_ansi_path, "C:\\PCB\\BLT5g");
    EXPECT_STREQ(s.sysop_line, "SysOp: JOHN SYSOP");
}

// Every field filled to its width with no NUL: each is read as ending at
// its width and never runs into the next field.
TEST(Config, UnterminatedFieldsEndAtTheirWidth) {
    struct Field {
        size_t offset, width;
        char fill;
    };
    const Field fields[] = {{0, 25, 'a'},   {25, 63, 'b'}, {88, 26, 'c'},  {114, 26, 'd'},
                            {140, 26, 'e'}, {166, 9, 'F'}, {175, 25, 'g'}, {200, 6, 'h'}};
    std::string bytes(ZARK_CONFIG_SIZE, '\0');
    for (const Field& f : fields) bytes.replace(f.offset, f.width, std::string(f.width, f.fill));
    config_apply(record_from(bytes));

    const ZarkSettings& s = zark_settings;
    EXPECT_EQ(std::string(s.drop_path), std::string(25, 'a'));
    EXPECT_EQ(std::string(door_session.bbs_name), std::string(63, 'b'));
    EXPECT_EQ(std::string(s.sysop_name), std::string(26, 'c'));
    EXPECT_EQ(std::string(s.editor1), std::string(26, 'd'));
    EXPECT_EQ(std::string(s.editor2), std::string(26, 'e'));
    EXPECT_EQ(std::string(s.edit_password), std::string(9, 'F'));
    EXPECT_EQ(std::string(s.bulletin_path), std::string(25, 'g'));
    EXPECT_EQ(std::string(s.bulletin_ansi_path), std::string(25, 'g') + "g");
    EXPECT_EQ(std::string(s.sysop_line), "SysOp: " + std::string(26, 'c'));
}

// A file cut short: the fields it holds are read, the partly present field
// ends where the file does, and the rest are empty.
TEST(Config, ShortFileLeavesMissingFieldsEmpty) {
    std::string bytes(ZARK_CONFIG_SIZE, '\0');
    put(bytes, 0, "DOOR.SYS");
    put(bytes, 25, "Board");
    put(bytes, 88, "THE SYSOP");
    put(bytes, 114, "STALE EDITOR");
    put(bytes, 166, "OLDPASS");
    put(bytes, 175, "BLT");
    config_apply(record_from(bytes.substr(0, 92)));

    const ZarkSettings& s = zark_settings;
    EXPECT_STREQ(s.drop_path, "DOOR.SYS");
    EXPECT_STREQ(door_session.bbs_name, "Board");
    EXPECT_STREQ(s.sysop_name, "THE ");
    EXPECT_STREQ(s.editor1, "");
    EXPECT_STREQ(s.editor2, "");
    EXPECT_STREQ(s.edit_password, "");
    EXPECT_STREQ(s.bulletin_path, "");
    EXPECT_STREQ(s.bulletin_ansi_path, "g");
    EXPECT_STREQ(s.sysop_line, "SysOp: THE ");

    config_apply(record_from(""));
    EXPECT_STREQ(s.drop_path, "");
    EXPECT_STREQ(s.sysop_line, "SysOp: ");
}

TEST(StartupMessages, TextAndAppendedArgument) {
    struct Case {
        int code;
        const char* second;
        const char* expected;
    };
    const Case cases[] = {
        {1, "COM1", "Error opening system file - C:\\PCB\\PCBOARD.SYS"},
        {2, "", "Error reading system file - C:\\PCB\\PCBOARD.SYS"},
        {3, "", "Unknown system file type - C:\\PCB\\PCBOARD.SYS"},
        {4, "C:\\PCB\\USERS", "Error opening users file  -C:\\PCB\\USERS"},
        {5, "C:\\PCB\\USERS", "Invalid User Record -C:\\PCB\\USERS"},
        {6, "", "Error reading user record -"},
        {7, "COM9:XYZ", "Port syntax error: - "},
        {8, "COM1:F", "Fossil driver not installed"},
        {9, "x", "Out of memory - "},
        {0, "x", ""},
        {10, "x", ""},
    };
    for (const Case& c : cases) {
        char buffer[STARTUP_MESSAGE_SIZE];
        EXPECT_STREQ(startup_message(c.code, "C:\\PCB\\PCBOARD.SYS", c.second, buffer), c.expected)
            << "code " << c.code;
    }
    // The buffer holds what fits and stays terminated.
    char buffer[STARTUP_MESSAGE_SIZE];
    std::string long_arg(300, 'X');
    EXPECT_EQ(std::strlen(startup_message(4, "", long_arg.c_str(), buffer)),
              size_t(STARTUP_MESSAGE_SIZE - 1));
}

TEST(ExitMessages, TheApplicationsSixTexts) {
    const char* expected[6] = {" ",
                               "CARRIER DROPPED! msg\n",
                               "Keyboard Timeout msg\n",
                               "Sysop return request msg\n",
                               "System time expired msg\n",
                               "Goobye, hangup msg\n"};
    for (int i = 0; i < 6; i++) EXPECT_STREQ(zark_exit_messages[i], expected[i]) << i;
    EXPECT_STREQ(zark_door_name, "The Zark List Door");
    EXPECT_STREQ(zark_version, "1.2");
}

}  // namespace
