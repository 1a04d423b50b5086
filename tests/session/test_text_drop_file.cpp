// The text drop files: every line map, the short DOOR.SYS, the primitives
// on lines shorter than they expect, and the failures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "door/session/drop_file.h"
#include "door/session/text_drop_file.h"
#include "tests/session/session_fixture.h"

using namespace session_test;

namespace {

using Lines = std::vector<std::string>;

Lines door_sys_52() {
    return {
        "COM2:",            // 1
        "14400",            // 2
        "8",                // 3
        "3",                // 4
        "38400",            // 5
        "Y",                // 6
        "N",                // 7
        "Y",                // 8
        "N",                // 9
        "JANE DOE",         // 10
        "SPRINGFIELD, IL",  // 11
        "217-555-0101",     // 12
        "217-555-0199",     // 13
        "HUSH",             // 14
        "110",              // 15
        "42",               // 16
        "12-31-91",         // 17
        "3600",             // 18
        "60",               // 19
        "GR",               // 20
        "24",               // 21
        "Y",                // 22
        "1,2,3,14",         // 23
        "300",              // 24
        "06-15-92",         // 25
        "77",               // 26
        "Zmodem",           // 27
        "10",               // 28
        "20",               // 29
        "512",              // 30
        "2048",             // 31
        "01-02-70",         // 32
        "C:\\PCB\\MAIN",    // 33
        "C:\\PCB\\GEN",     // 34
        "SYSOP SAM",        // 35
        "JD",               // 36
        "04:30",            // 37
        "Y",                // 38
        "Y",                // 39
        "N",                // 40
        "7",                // 41
        "12",               // 42
        "11-30-91",         // 43
        "09:15",            // 44
        "21:45",            // 45
        "99",               // 46
        "4",                // 47
        "1234",             // 48
        "5678",             // 49
        "Nice caller",      // 50
        "8",                // 51
        "9",                // 52
    };
}

class TextDropTest : public SessionTest {
protected:
    int read(DropKind kind, const char* name, const Lines& lines) {
        std::string p = write_lines(name, lines);
        door_session.drop_kind = kind;
        return read_text_drop_file(p.c_str());
    }
    int read_door_sys(const Lines& lines) { return read(DROP_DOORSYS, "DOOR.SYS", lines); }
};

}  // namespace

TEST_F(TextDropTest, DoorSys52LinesFillsAll) {
    door_session.read_users_file = 1;
    ASSERT_EQ(read_door_sys(door_sys_52()), 0);
    const DoorSession& s = door_session;
    const UserRecord& u = s.user;
    EXPECT_EQ(s.com_port, 2);
    EXPECT_STREQ(s.com_port_text, "2");
    EXPECT_STREQ(s.connect_speed, "14400");
    EXPECT_EQ(s.parity_char, '8');
    EXPECT_STREQ(s.node_text, "3");
    EXPECT_STREQ(s.dte_speed, "38400");
    EXPECT_EQ(s.screen_display, 1);
    EXPECT_EQ(s.printer_on, 0);
    EXPECT_EQ(s.page_bell, 1);
    EXPECT_EQ(s.caller_alarm, 0);
    EXPECT_STREQ(s.caller_full_name, "JANE DOE");
    EXPECT_STREQ(u.user_name, "JANE DOE");
    EXPECT_STREQ(s.caller_first_name, "JANE");
    EXPECT_STREQ(u.city, "SPRINGFIELD, IL");
    EXPECT_STREQ(u.voice_phone, "217-555-0101");
    EXPECT_STREQ(u.business_phone, "217-555-0199");
    EXPECT_STREQ(s.caller_password, "HUSH");
    EXPECT_STREQ(u.user_password, "HUSH");
    EXPECT_EQ(u.security_level, 110);
    EXPECT_STREQ(s.security_text, "110");
    EXPECT_EQ(u.times_on, 42);
    EXPECT_STREQ(u.last_date_on, "911231");
    EXPECT_STREQ(s.seconds_left_text, "3600");
    EXPECT_STREQ(s.minutes_left_text, "60");
    EXPECT_EQ(s.minutes_left, 60);
    EXPECT_EQ(s.ansi_enabled, 1);
    EXPECT_EQ(s.ansi_screen, 1);
    EXPECT_EQ(s.seven_bit, 0);
    EXPECT_EQ(s.page_length, 24);
    EXPECT_EQ(u.user_page_length, 24);
    EXPECT_EQ(s.expert_mode, 1);
    EXPECT_STREQ(u.expert_flag, "Y");
    ASSERT_NE(s.conf_registered, nullptr);
    EXPECT_STREQ(s.conf_registered, "1,2,3,14");
    EXPECT_EQ(s.conference, 300);
    EXPECT_EQ(u.last_conference, 300 & 0xFF);
    EXPECT_STREQ(u.expiry_date, "920615");
    EXPECT_EQ(s.user_record_number, 77);
    EXPECT_STREQ(u.protocol_letter, "Z");
    EXPECT_STREQ(s.protocol, "Zmodem");
    EXPECT_STREQ(s.total_uploads, "10");
    EXPECT_STREQ(s.total_downloads, "20");
    EXPECT_STREQ(s.daily_download_k, "512");
    EXPECT_EQ(s.download_k_allowed, 2048);
    EXPECT_STREQ(s.birth_date, "01-02-70");
    EXPECT_STREQ(s.main_dir, "C:\\PCB\\MAIN");
    EXPECT_STREQ(s.gen_dir, "C:\\PCB\\GEN");
    EXPECT_STREQ(s.bbs_sysop_name, "SYSOP SAM");
    EXPECT_STREQ(s.caller_alias, "JD");
    EXPECT_STREQ(s.event_time, "04:30");
    EXPECT_EQ(s.error_corrected, 1);
    EXPECT_EQ(s.ansi_capable, 1);
    EXPECT_EQ(s.record_locking, 0);
    EXPECT_STREQ(s.default_color, "7");
    EXPECT_EQ(s.time_credit, 12);
    EXPECT_STREQ(s.last_scan_date, "11-30-91");
    EXPECT_STREQ(s.logon_time_text, "14:05");  // line 44 gives way to the time read
    EXPECT_STREQ(s.last_call_time, "21:45");
    EXPECT_STREQ(u.last_time_on, "21:45");
    EXPECT_STREQ(s.max_daily_files, "99");
    EXPECT_STREQ(s.files_today, "4");
    EXPECT_STREQ(s.total_k_up, "1234");
    EXPECT_STREQ(s.total_k_down, "5678");
    EXPECT_STREQ(u.comment1, "Nice caller");
    EXPECT_STREQ(s.doors_opened, "8");
    EXPECT_STREQ(s.messages_left, "9");
    EXPECT_EQ(s.drop_closed, 1);
    EXPECT_EQ(s.drop_open, 0);
    EXPECT_EQ(s.pcb_old_layout, 0);
    EXPECT_EQ(s.read_users_file, 1);  // DOOR.SYS sessions may read the users file
}

TEST_F(TextDropTest, DoorSysShortFormStopsAfterLine31) {
    Lines l = door_sys_52();
    l.resize(31);
    ASSERT_EQ(read_door_sys(l), 0);
    EXPECT_EQ(door_session.download_k_allowed, 2048);
    EXPECT_STREQ(door_session.main_dir, "");
    EXPECT_STREQ(door_session.bbs_sysop_name, "");
    EXPECT_EQ(door_session.ansi_capable, 0);
}

TEST_F(TextDropTest, DoorSysLineVariants) {
    struct Case {
        int line;  // 1-based line replaced in the 52-line file
        const char* text;
        void (*check)(const DoorSession&);
    };
    const Case cases[] = {
        {1, "COM0:",
         [](const DoorSession& s) {
             EXPECT_EQ(s.com_port, 0);
             EXPECT_STREQ(s.connect_speed, "Local");  // line 2 is not a speed here
         }},
        {1, "CO",
         [](const DoorSession& s) {  // no digit: local, not a made-up port
             EXPECT_EQ(s.com_port, 0);
             EXPECT_STREQ(s.com_port_text, "0");
             EXPECT_STREQ(s.connect_speed, "Local");
         }},
        {2, "115200", [](const DoorSession& s) { EXPECT_STREQ(s.connect_speed, "11520"); }},
        {10, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123",
         [](const DoorSession& s) {
             EXPECT_STREQ(s.caller_full_name, "ABCDEFGHIJKLMNOPQRSTUVWXY");
             EXPECT_STREQ(s.caller_first_name, "ABCDEFGHIJKLMN");  // first word: 14 at most
         }},
        {15, "  -5x", [](const DoorSession& s) { EXPECT_EQ(s.user.security_level, 0xFB); }},
        {17, "12-31", [](const DoorSession& s) { EXPECT_STREQ(s.user.last_date_on, ""); }},
        {17, "12/31/91", [](const DoorSession& s) { EXPECT_STREQ(s.user.last_date_on, "911231"); }},
        {19, "99999", [](const DoorSession& s) { EXPECT_EQ(s.minutes_left, 32767); }},
        {20, "NG",
         [](const DoorSession& s) {
             EXPECT_EQ(s.ansi_enabled, 0);
             EXPECT_EQ(s.seven_bit, 0);
         }},
        {20, "7E",
         [](const DoorSession& s) {
             EXPECT_EQ(s.ansi_enabled, 0);
             EXPECT_EQ(s.seven_bit, 1);
         }},
        {20, "G",
         [](const DoorSession& s) {  // too short for its second letter
             EXPECT_EQ(s.ansi_enabled, 0);
             EXPECT_EQ(s.seven_bit, 0);
         }},
        {21, "999", [](const DoorSession& s) { EXPECT_EQ(s.page_length, 255); }},
        {23, "",
         [](const DoorSession& s) {
             ASSERT_NE(s.conf_registered, nullptr);
             EXPECT_STREQ(s.conf_registered, "");
         }},
        {26, "40000",
         [](const DoorSession& s) {
             EXPECT_EQ(s.user_record_number, 0);
         }},  // not 32767, another caller's
    };
    for (const Case& c : cases) {
        door_session_reset();
        Lines l = door_sys_52();
        l[size_t(c.line - 1)] = c.text;
        ASSERT_EQ(read_door_sys(l), 0);
        SCOPED_TRACE(std::string("line ") + std::to_string(c.line) + " \"" + c.text + "\"");
        c.check(door_session);
    }
}

TEST_F(TextDropTest, MissingTrailingLinesReadAsEmpty) {
    ASSERT_EQ(read_door_sys({"COM1:", "2400", "8"}), 0);
    EXPECT_STREQ(door_session.connect_speed, "2400");
    EXPECT_STREQ(door_session.node_text, "");
    EXPECT_STREQ(door_session.caller_full_name, "");
    EXPECT_STREQ(door_session.main_dir, "");
    EXPECT_EQ(door_session.page_length, 0);
    EXPECT_STREQ(door_session.logon_time_text, "14:05");
}

TEST_F(TextDropTest, LoneCrAndEndOfFileByteStayInTheirLine) {
    // The last line needs no line end; a CR counts only right before an LF.
    struct Case {
        const char* data;
        const char* sysop;
        const char* minutes_text;
    };
    const Case cases[] = {
        {"AL\rBUNDY\r\nCOM0:\r\n45\x1A", "AL\rBUNDY", "45\x1A"},
        {"AL\rBUNDY\nCOM0:\n45\x1A", "AL\rBUNDY", "45\x1A"},
        {"AL\r\r\nCOM0:\n45\r", "AL\r", "45\r"},
        {"\r\nCOM0:\n\n", "", ""},
    };
    for (const Case& c : cases) {
        door_session_reset();
        std::string p = write_file("GENERIC.SYS", std::string(c.data));
        door_session.drop_kind = DROP_GENERIC;
        ASSERT_EQ(read_text_drop_file(p.c_str()), 0);
        EXPECT_STREQ(door_session.bbs_sysop_name, c.sysop) << c.data;
        EXPECT_STREQ(door_session.minutes_left_text, c.minutes_text) << c.data;
        EXPECT_EQ(door_session.com_port, 0) << c.data;
    }
}

TEST_F(TextDropTest, Generic) {
    struct Case {
        const char* port;
        int16_t com_port;
        const char* speed;
    };
    const Case cases[] = {{"COM0:", 0, "Local"}, {"COM2:", 2, ""}};
    for (const Case& c : cases) {
        door_session_reset();
        door_session.read_users_file = 1;
        ASSERT_EQ(read(DROP_GENERIC, "GENERIC.SYS", {"THE SYSOP", c.port, "30"}), 0);
        EXPECT_STREQ(door_session.bbs_sysop_name, "THE SYSOP");
        EXPECT_EQ(door_session.com_port, c.com_port);
        EXPECT_STREQ(door_session.connect_speed, c.speed);
        EXPECT_EQ(door_session.minutes_left, 30);
        EXPECT_STREQ(door_session.caller_full_name, "");
        EXPECT_EQ(door_session.read_users_file, 0);
        EXPECT_EQ(door_session.screen_display, 1);
    }
}

TEST_F(TextDropTest, Dorinfo) {
    door_session.read_users_file = 1;
    Lines l = {"ZARK BBS", "SAM",        "SYSOP",   "COM1", "9600", "0",
               "FRED",     "FLINTSTONE", "BEDROCK", "3",    "20",   "55"};
    ASSERT_EQ(read(DROP_DORINFO, "DORINFO1.DEF", l), 0);
    const DoorSession& s = door_session;
    EXPECT_STREQ(s.bbs_name, "ZARK BBS");
    EXPECT_STREQ(s.bbs_sysop_name, "SAM SYSOP");
    EXPECT_EQ(s.com_port, 1);
    EXPECT_STREQ(s.connect_speed, "9600");
    EXPECT_STREQ(s.caller_first_name, "FRED");
    EXPECT_STREQ(s.caller_full_name, "FRED FLINTSTONE");
    EXPECT_STREQ(s.user.city, "BEDROCK");
    EXPECT_EQ(s.ansi_enabled, 1);
    EXPECT_EQ(s.user.security_level, 20);
    EXPECT_STREQ(s.security_text, "20");
    EXPECT_EQ(s.minutes_left, 55);
    EXPECT_EQ(s.read_users_file, 0);

    // Graphics line: 0 plain 7-bit, 1 plain, 2 and 3 ANSI.
    const struct {
        const char* code;
        int16_t ansi, seven;
    } graphics[] = {{"0", 0, 1}, {"1", 0, 0}, {"2", 1, 0}, {"3", 1, 0}, {"", 0, 1}};
    for (const auto& g : graphics) {
        door_session_reset();
        l[9] = g.code;
        ASSERT_EQ(read(DROP_DORINFO, "DORINFO1.DEF", l), 0);
        EXPECT_EQ(door_session.ansi_enabled, g.ansi) << g.code;
        EXPECT_EQ(door_session.seven_bit, g.seven) << g.code;
    }

    door_session_reset();
    l[3] = "COM0";
    l[4] = "0";
    ASSERT_EQ(read(DROP_DORINFO, "DORINFO1.DEF", l), 0);
    EXPECT_STREQ(door_session.connect_speed, "Local");

    door_session_reset();
    l[6] = "BARNABY-JOSEPHINE-XAVIER";  // first name cut to 15, full name to 25
    ASSERT_EQ(read(DROP_DORINFO, "DORINFO1.DEF", l), 0);
    EXPECT_STREQ(door_session.caller_first_name, "BARNABY-JOSEPHI");
    EXPECT_STREQ(door_session.caller_full_name, "BARNABY-JOSEPHINE-XAVIER ");
}

namespace {

Lines callinfo(const char* speed_code, const char* line29) {
    Lines l(38);
    l[0] = "WILMA FLINTSTONE";
    l[1] = speed_code;
    l[2] = "BEDROCK";
    l[3] = "30";
    l[4] = "45";
    l[5] = "COLOR";
    l[6] = "PEBBLES";
    l[7] = "12";
    l[8] = "5";
    l[9] = "08:00";
    l[11] = "1,2";
    l[12] = "10";
    l[13] = "T14";
    l[14] = "100";
    l[15] = "2000";
    l[16] = "555-1234";
    l[18] = "Y";
    l[19] = "ZMODEM";
    l[20] = "01-01-92";
    l[21] = "17";
    l[22] = "25";
    l[23] = "T24";
    l[24] = "3";
    l[25] = "4";
    l[26] = "N";
    l[28] = line29;
    l[29] = "COM3";
    l[30] = "02-03-60";
    l[31] = "19200";
    l[32] = "F";
    l[33] = "Y";
    l[36] = "4";
    l[37] = "T38";
    return l;
}

}  // namespace

TEST_F(TextDropTest, Callinfo) {
    door_session.read_users_file = 1;
    ASSERT_EQ(read(DROP_CALLINFO, "CALLINFO.BBS", callinfo("3", "R")), 0);
    const DoorSession& s = door_session;
    const UserRecord& u = s.user;
    EXPECT_STREQ(s.caller_full_name, "WILMA FLINTSTONE");
    EXPECT_STREQ(u.user_name, "WILMA FLINTSTONE");
    EXPECT_STREQ(s.caller_first_name, "WILMA");
    EXPECT_STREQ(s.connect_speed, "9600");
    EXPECT_STREQ(u.city, "BEDROCK");
    EXPECT_EQ(u.security_level, 30);
    EXPECT_EQ(s.minutes_left, 45);
    EXPECT_STREQ(s.color_mode_text, "COLOR");
    EXPECT_EQ(s.ansi_enabled, 1);
    EXPECT_STREQ(s.caller_password, "PEBBLES");
    EXPECT_EQ(s.user_record_number, 12);
    EXPECT_EQ(u.times_on, 17);  // line 22 replaces line 9
    EXPECT_STREQ(s.logon_time_text, "14:05");
    EXPECT_STREQ(s.conf_registered, "1,2");
    EXPECT_STREQ(s.max_daily_files, "10");
    EXPECT_STREQ(s.callinfo_text14, "T14");
    EXPECT_STREQ(s.daily_download_k, "100");
    EXPECT_EQ(s.download_k_allowed, 2000);
    EXPECT_STREQ(u.voice_phone, "555-1234");
    EXPECT_EQ(s.expert_mode, 1);
    EXPECT_STREQ(s.protocol, "ZMODEM");
    EXPECT_STREQ(s.last_scan_date, "01-01-92");
    EXPECT_EQ(s.page_length, 25);
    EXPECT_EQ(u.user_page_length, 25);
    EXPECT_STREQ(s.callinfo_text24, "T24");
    EXPECT_STREQ(s.total_uploads, "3");
    EXPECT_STREQ(s.total_downloads, "4");
    EXPECT_EQ(s.parity_char, 'N');
    EXPECT_EQ(s.local_mode, 0);
    EXPECT_EQ(s.com_port, 3);
    EXPECT_STREQ(s.birth_date, "02-03-60");
    EXPECT_STREQ(s.dte_speed, "19200");
    EXPECT_EQ(s.callinfo_flag33, 0);
    EXPECT_EQ(s.error_corrected, 1);
    EXPECT_STREQ(s.node_text, "4");
    EXPECT_STREQ(s.callinfo_text38, "T38");
    EXPECT_EQ(s.read_users_file, 0);
}

TEST_F(TextDropTest, CallinfoSpeedCodesAndLocal) {
    struct Case {
        const char* code;
        const char* line29;
        const char* speed;
        int16_t local_mode;
    };
    const Case cases[] = {
        {"0", "R", "2400", 0},  {"1", "R", "300", 0}, {"2", "R", "1200", 0}, {"4", "R", "19200", 0},
        {"5", "L", "Local", 1}, {"7", "R", "", 0},    {"", "R", "", 0},      {"2", "L", "Local", 1},
    };
    for (const Case& c : cases) {
        door_session_reset();
        ASSERT_EQ(read(DROP_CALLINFO, "CALLINFO.BBS", callinfo(c.code, c.line29)), 0);
        EXPECT_STREQ(door_session.connect_speed, c.speed) << c.code;
        EXPECT_EQ(door_session.local_mode, c.local_mode) << c.code;
        EXPECT_EQ(door_session.com_port, 3) << "line 30 sets the port again";
    }

    door_session_reset();
    Lines mono = callinfo("5", "L");
    mono[5] = "MONO";
    ASSERT_EQ(read(DROP_CALLINFO, "CALLINFO.BBS", mono), 0);
    EXPECT_EQ(door_session.ansi_enabled, 0);
}

TEST_F(TextDropTest, Failures) {
    door_session.drop_kind = DROP_DOORSYS;
    EXPECT_EQ(read_text_drop_file(path("DOOR.SYS").c_str()), 1);
    EXPECT_EQ(read_door_sys({}), 2);  // an empty file
    EXPECT_EQ(door_session.drop_image, nullptr);
    EXPECT_EQ(door_session.drop_closed, 0);
}

TEST_F(TextDropTest, ImageTakesTheStatusKeysWrites) {
    // The status keys write bytes 0 to 8 of the image whatever the kind;
    // a tiny file must not make those writes land outside it.
    std::string p = write_file("GENERIC.SYS", std::string("X"));
    door_session.drop_kind = DROP_GENERIC;
    ASSERT_EQ(read_text_drop_file(p.c_str()), 0);
    EXPECT_EQ(door_session.drop_image_size, 1);
    std::memcpy(door_session.drop_image, "-1-1-1-1S", 9);
}

TEST_F(TextDropTest, ReadThroughRecognitionOfTheUpperCasedPath) {
    write_lines("door.sys", door_sys_52());
    std::string p = path("door.sys");
    ASSERT_EQ(read_drop_file(p.data()), 0);
    EXPECT_EQ(door_session.drop_kind, DROP_DOORSYS);
    EXPECT_STREQ(door_session.caller_full_name, "JANE DOE");
}

namespace {

Lines door32_sys() {
    return {
        "2",                // 1 comm type: telnet
        "7",                // 2 the BBS's socket
        "38400",            // 3 rate
        "Test Board 1.20",  // 4 BBS software
        "12",               // 5 user record number
        "Jane Doe",         // 6 real name
        "JD",               // 7 alias
        "100",              // 8 security level
        "45",               // 9 minutes left
        "1",                // 10 emulation: ANSI
        "3",                // 11 node
    };
}

enum class Ends {
    CrLf,
    Lf,
    Mixed
};

// Lines with the chosen ends; Mixed alternates CR LF and LF. The last line
// goes without an end when asked.
std::string with_ends(const Lines& l, Ends ends, bool last_unended = false) {
    std::string text;
    for (size_t i = 0; i < l.size(); ++i) {
        text += l[i];
        if (last_unended && i + 1 == l.size()) break;
        bool crlf = ends == Ends::CrLf || (ends == Ends::Mixed && i % 2 == 0);
        text += crlf ? "\r\n" : "\n";
    }
    return text;
}

}  // namespace

TEST_F(TextDropTest, LfCrLfAndMixedLineEndsInEveryKind) {
    Lines short_door_sys = door_sys_52();
    short_door_sys.resize(31);
    short_door_sys.push_back("\x1A");  // an end-of-file byte after the 31st line end
    struct Case {
        const char* what;
        DropKind kind;
        const char* name;
        Lines lines;
        bool last_unended;
        void (*check)(const DoorSession&);
    };
    const Case cases[] = {
        {"DOOR.SYS, 52 lines", DROP_DOORSYS, "DOOR.SYS", door_sys_52(), false,
         [](const DoorSession& s) {
             EXPECT_EQ(s.screen_display, 1);  // line 6: the local screen stays on
             EXPECT_STREQ(s.connect_speed, "14400");
             EXPECT_STREQ(s.caller_full_name, "JANE DOE");
             EXPECT_STREQ(s.main_dir, "C:\\PCB\\MAIN");
             EXPECT_STREQ(s.messages_left, "9");
         }},
        {"DOOR.SYS, 31 lines and an end-of-file byte", DROP_DOORSYS, "DOOR.SYS", short_door_sys,
         true,
         [](const DoorSession& s) {
             EXPECT_EQ(s.download_k_allowed, 2048);
             EXPECT_STREQ(s.birth_date, "");  // the short form: line 32 is not read
         }},
        {"DORINFO1.DEF",
         DROP_DORINFO,
         "DORINFO1.DEF",
         {"ZARK BBS", "SAM", "SYSOP", "COM1", "9600", "0", "FRED", "FLINTSTONE", "BEDROCK", "3",
          "20", "55"},
         false,
         [](const DoorSession& s) {
             EXPECT_STREQ(s.bbs_sysop_name, "SAM SYSOP");
             EXPECT_STREQ(s.connect_speed, "9600");
             EXPECT_STREQ(s.caller_full_name, "FRED FLINTSTONE");
             EXPECT_EQ(s.minutes_left, 55);
         }},
        {"CALLINFO.BBS", DROP_CALLINFO, "CALLINFO.BBS", callinfo("3", "R"), false,
         [](const DoorSession& s) {
             EXPECT_STREQ(s.caller_full_name, "WILMA FLINTSTONE");
             EXPECT_EQ(s.com_port, 3);
             EXPECT_STREQ(s.node_text, "4");
             EXPECT_STREQ(s.callinfo_text38, "T38");
         }},
        {"GENERIC.SYS",
         DROP_GENERIC,
         "GENERIC.SYS",
         {"THE SYSOP", "COM0:", "30"},
         true,
         [](const DoorSession& s) {
             EXPECT_STREQ(s.bbs_sysop_name, "THE SYSOP");
             EXPECT_STREQ(s.connect_speed, "Local");
             EXPECT_EQ(s.minutes_left, 30);
         }},
        {"DOOR32.SYS", DROP_DOOR32, "DOOR32.SYS", door32_sys(), false,
         [](const DoorSession& s) {
             EXPECT_STREQ(s.connect_speed, "38400");
             EXPECT_STREQ(s.caller_full_name, "Jane Doe");
             EXPECT_STREQ(s.caller_alias, "JD");
             EXPECT_STREQ(s.node_text, "3");
         }},
    };
    const struct {
        Ends ends;
        const char* name;
    } endings[] = {{Ends::CrLf, "CR LF"}, {Ends::Lf, "LF"}, {Ends::Mixed, "mixed"}};
    for (const Case& c : cases) {
        for (const auto& e : endings) {
            SCOPED_TRACE(std::string(c.what) + ", " + e.name);
            door_session_reset();
            std::string p = write_file(c.name, with_ends(c.lines, e.ends, c.last_unended));
            door_session.drop_kind = c.kind;
            ASSERT_EQ(read_text_drop_file(p.c_str()), 0);
            c.check(door_session);
        }
    }
}

TEST_F(TextDropTest, Door32FillsTheSessionAndTheUserImage) {
    door_session.read_users_file = 1;
    ASSERT_EQ(read(DROP_DOOR32, "DOOR32.SYS", door32_sys()), 0);
    const DoorSession& s = door_session;
    EXPECT_EQ(s.door32_comm_type, DOOR32_TELNET);
    EXPECT_EQ(s.door32_handle, 7);
    EXPECT_EQ(s.com_port, 1);
    EXPECT_STREQ(s.com_port_text, "1");
    EXPECT_STREQ(s.connect_speed, "38400");
    EXPECT_STREQ(s.dte_speed, "38400");
    EXPECT_STREQ(s.door32_bbs_software, "Test Board 1.20");
    EXPECT_EQ(s.user_record_number, 12);
    EXPECT_STREQ(s.caller_full_name, "Jane Doe");
    EXPECT_STREQ(s.user.user_name, "Jane Doe");
    EXPECT_STREQ(s.caller_first_name, "Jane");
    EXPECT_STREQ(s.caller_alias, "JD");
    EXPECT_EQ(s.user.security_level, 100);
    EXPECT_STREQ(s.security_text, "100");
    EXPECT_EQ(s.minutes_left, 45);
    EXPECT_STREQ(s.minutes_left_text, "45");
    EXPECT_EQ(s.ansi_enabled, 1);
    EXPECT_STREQ(s.node_text, "3");
    EXPECT_EQ(s.screen_display, 1);
    EXPECT_EQ(s.page_length, 23);  // the file has none: the start value
    EXPECT_STREQ(s.logon_time_text, "14:05");
    EXPECT_EQ(s.drop_closed, 1);  // never written back
    EXPECT_EQ(s.drop_open, 0);
    EXPECT_EQ(s.read_users_file, 1);  // as for DOOR.SYS
}

TEST_F(TextDropTest, Door32CommTypes) {
    struct Case {
        const char* type;
        Door32CommType comm_type;
        int16_t com_port;
        const char* speed;
    };
    const Case cases[] = {
        {"0", DOOR32_LOCAL, 0, "Local"},
        {"1", DOOR32_SERIAL, 1, "38400"},
        {"2", DOOR32_TELNET, 1, "38400"},
        {"3", DOOR32_LOCAL, 0, "Local"},  // a type the door does not know: no port opened
        {"", DOOR32_LOCAL, 0, "Local"},
        {"T", DOOR32_LOCAL, 0, "Local"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("comm type \"") + c.type + "\"");
        door_session_reset();
        Lines l = door32_sys();
        l[0] = c.type;
        ASSERT_EQ(read(DROP_DOOR32, "DOOR32.SYS", l), 0);
        EXPECT_EQ(door_session.door32_comm_type, c.comm_type);
        EXPECT_EQ(door_session.com_port, c.com_port);
        EXPECT_EQ(door_session.com_port_text[0], char('0' + c.com_port));
        EXPECT_STREQ(door_session.connect_speed, c.speed);
        EXPECT_STREQ(door_session.dte_speed, "38400");
    }
}

TEST_F(TextDropTest, Door32Emulations) {
    // 0 plain; 1 ANSI; 2 to 4 terminals that take ANSI too; others plain.
    const struct {
        const char* emulation;
        int16_t ansi;
    } cases[] = {{"0", 0}, {"1", 1}, {"2", 1}, {"3", 1}, {"4", 1}, {"5", 0}, {"-1", 0}, {"", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("emulation \"") + c.emulation + "\"");
        door_session_reset();
        Lines l = door32_sys();
        l[9] = c.emulation;
        ASSERT_EQ(read(DROP_DOOR32, "DOOR32.SYS", l), 0);
        EXPECT_EQ(door_session.ansi_enabled, c.ansi);
        EXPECT_EQ(door_session.ansi_screen, c.ansi);
        EXPECT_EQ(door_session.ansi_capable, c.ansi);
        EXPECT_EQ(door_session.seven_bit, 0);
    }
}

TEST_F(TextDropTest, Door32ShortAndLongLines) {
    struct Case {
        int line;
        const char* text;
        void (*check)(const DoorSession&);
    };
    const Case cases[] = {
        {2, "99999999999", [](const DoorSession& s) { EXPECT_EQ(s.door32_handle, INT32_MAX); }},
        {3, "115200", [](const DoorSession& s) { EXPECT_STREQ(s.connect_speed, "11520"); }},
        {4, "A BBS whose name and version run on past forty characters",
         [](const DoorSession& s) {
             EXPECT_STREQ(s.door32_bbs_software, "A BBS whose name and version run on past");
         }},
        {5, "123456",
         [](const DoorSession& s) { EXPECT_EQ(s.user_record_number, 0); }},  // not record 12345
        {5, "", [](const DoorSession& s) { EXPECT_EQ(s.user_record_number, 0); }},
        {6, "Bartholomew-Jedediah Quincy Jones",
         [](const DoorSession& s) {
             EXPECT_STREQ(s.caller_full_name, "Bartholomew-Jedediah Quin");
             EXPECT_STREQ(s.user.user_name, "Bartholomew-Jedediah Quin");
             EXPECT_STREQ(s.caller_first_name, "Bartholomew-Je");
         }},
        {6, "",
         [](const DoorSession& s) {
             EXPECT_STREQ(s.caller_full_name, "");
             EXPECT_STREQ(s.caller_first_name, "");
         }},
        {7, "TheVeryLongAliasName",
         [](const DoorSession& s) { EXPECT_STREQ(s.caller_alias, "TheVeryLongAlia"); }},
        {8, "255", [](const DoorSession& s) { EXPECT_EQ(s.user.security_level, 255); }},
        {9, "99999", [](const DoorSession& s) { EXPECT_EQ(s.minutes_left, 32767); }},
        {11, "123",
         [](const DoorSession& s) { EXPECT_STREQ(s.node_text, "**"); }},  // never node 12
        {11, "007", [](const DoorSession& s) { EXPECT_STREQ(s.node_text, "7"); }},
        {11, "99", [](const DoorSession& s) { EXPECT_STREQ(s.node_text, "99"); }},
        {11, "", [](const DoorSession& s) { EXPECT_STREQ(s.node_text, ""); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("line ") + std::to_string(c.line) + " \"" + c.text + "\"");
        door_session_reset();
        Lines l = door32_sys();
        l[size_t(c.line - 1)] = c.text;
        ASSERT_EQ(read(DROP_DOOR32, "DOOR32.SYS", l), 0);
        c.check(door_session);
    }
}

TEST_F(TextDropTest, Door32MissingLinesReadAsEmpty) {
    Lines l = door32_sys();
    l.resize(9);  // no emulation, no node
    ASSERT_EQ(read(DROP_DOOR32, "DOOR32.SYS", l), 0);
    EXPECT_STREQ(door_session.caller_full_name, "Jane Doe");
    EXPECT_EQ(door_session.minutes_left, 45);
    EXPECT_EQ(door_session.ansi_enabled, 0);
    EXPECT_STREQ(door_session.node_text, "");

    door_session_reset();
    ASSERT_EQ(read(DROP_DOOR32, "DOOR32.SYS", {"0"}), 0);
    EXPECT_EQ(door_session.com_port, 0);
    EXPECT_STREQ(door_session.connect_speed, "Local");
    EXPECT_STREQ(door_session.caller_full_name, "");
    EXPECT_EQ(door_session.minutes_left, 0);
}

TEST_F(TextDropTest, Door32ReadThroughRecognition) {
    write_file("door32.sys", with_ends(door32_sys(), Ends::Lf));
    std::string p = path("door32.sys");
    ASSERT_EQ(read_drop_file(p.data()), 0);
    EXPECT_EQ(door_session.drop_kind, DROP_DOOR32);
    EXPECT_STREQ(door_session.caller_full_name, "Jane Doe");
}
