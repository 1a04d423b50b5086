// Kind recognition and PCBOARD.SYS: both layouts, the conversions, the
// refusals, and the deny-all handle held for the write-back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "door/platform/dos/dos.h"
#include "door/session/drop_file.h"
#include "tests/session/session_fixture.h"

using namespace session_test;

namespace {

// A caller on node 7, current layout: byte 114 is the colon of "23:30".
Bytes pcboard_current() {
    Bytes b(131, ' ');
    put_text(b, 0, "-1 0-1 0S");
    put_text(b, 9, "-1");
    b[11] = 'Y';
    b[12] = 'A';
    put_text(b, 13, "38400");
    put_text(b, 18, "14400");
    put16(b, 23, 2);
    put_text(b, 25, "JOHN");
    put_text(b, 40, "SECRET");
    put16(b, 52, 600);
    put16(b, 54, uint16_t(-30));
    put_text(b, 56, "10:00");
    put16(b, 61, 60);
    put16(b, 63, 500);
    b[65] = 3;
    for (int i = 0; i < 5; ++i) {
        b[66 + i] = uint8_t(0x11 * (i + 1));
        b[71 + i] = uint8_t(0x10 + i);
    }
    put16(b, 76, 10);
    put16(b, 78, 5);
    put_text(b, 80, ".FR");
    put_text(b, 84, "JOHN SMITH");
    put16(b, 109, 45);
    b[111] = 7;
    put_text(b, 112, "23:30");
    put_text(b, 117, "-1 0");
    put_text(b, 121, "\x01\x02\x03\x04");
    b[125] = '2';
    b[128] = '1';
    return b;
}

// MBF single of a whole number below 2^24.
void put_mbf(Bytes& b, size_t at, uint32_t value) {
    if (value == 0) {
        std::memset(b.data() + at, 0, 4);
        return;
    }
    int exponent = 152;
    while (value < 0x800000u) {
        value <<= 1;
        --exponent;
    }
    b[at] = uint8_t(value);
    b[at + 1] = uint8_t(value >> 8);
    b[at + 2] = uint8_t((value >> 16) & 0x7F);
    b[at + 3] = uint8_t(exponent);
}

// Older layout: a caller who logged on at 17:00 with the whole day allowed.
Bytes pcboard_old() {
    Bytes b(128, ' ');
    put_text(b, 0, " 0-1 0-1N");
    put_text(b, 10, "2400");
    put_text(b, 14, "MARY ANN JONES");
    put_text(b, 41, "MARY");
    b[56] = 'Y';
    put_text(b, 58, "PW");
    put16(b, 70, 9);
    put_mbf(b, 72, 17 * 3600);
    put_mbf(b, 76, 86399);
    put_text(b, 84, "17:00");
    put16(b, 89, 12);
    put16(b, 109, 20);
    put16(b, 119, 4);
    put_text(b, 121, "DE");
    b[125] = '1';
    b[127] = 'U';
    return b;
}

class PcboardTest : public SessionTest {
protected:
    int read(const Bytes& b) {
        std::string p = write_file("PCBOARD.SYS", b);
        return read_pcboard_sys(p.c_str());
    }
};

}  // namespace

TEST(DropKind, RecognisedOnTheUpperCasedPathInOrder) {
    struct Case {
        const char* path;
        int rc;
        DropKind kind;
        const char* node_text;
        const char* upper;
    };
    const Case cases[] = {
        {"C:\\BBS\\DORINFO3.DEF", 0, DROP_DORINFO, "3 ", "C:\\BBS\\DORINFO3.DEF"},
        {"c:\\bbs\\door.sys", 0, DROP_DOORSYS, "  ", "C:\\BBS\\DOOR.SYS"},
        {"C:\\CALLINFO.BBS\\DOOR.SYS", 0, DROP_CALLINFO, "  ", nullptr},
        {"d:\\pcb\\pcboard.sys", 0, DROP_PCBOARD, "  ", nullptr},
        {"GENERIC.SYS", 0, DROP_GENERIC, "  ", nullptr},
        {"/home/bbs/node1/Door32.Sys", 0, DROP_DOOR32, "  ", "/HOME/BBS/NODE1/DOOR32.SYS"},
        {"c:\\door32.sys", 0, DROP_DOOR32, "  ", nullptr},
        {"C:\\BBS\\DOOR32.SYS.BAK\\DOOR.SYS", 0, DROP_DOORSYS, "  ", nullptr},
        {"C:\\BBS\\EXITINFO.BBS", 3, DROP_NONE, "  ", nullptr},
        {"", 3, DROP_NONE, "  ", nullptr},
    };
    for (const Case& c : cases) {
        door_session_reset();
        char path[64];
        std::snprintf(path, sizeof path, "%s", c.path);
        EXPECT_EQ(drop_file_recognise(path), c.rc) << c.path;
        EXPECT_EQ(door_session.drop_kind, c.kind) << c.path;
        EXPECT_EQ(std::string(door_session.node_text, 2), c.node_text) << c.path;
        if (c.upper) {
            EXPECT_STREQ(path, c.upper);
        }
    }
}

// The list a sysop is shown after code 3 must name only kinds the door
// takes, and every kind it takes.
TEST(DropKind, AcceptedListNamesEveryKindRecognised) {
    std::string list = drop_kinds_accepted();
    std::vector<DropKind> seen;
    size_t at = 0;
    while (at <= list.size()) {
        size_t end = list.find(", ", at);
        std::string name = list.substr(at, end == std::string::npos ? std::string::npos : end - at);
        size_t n = name.find('n');  // DORINFOn.DEF: a node digit in its place
        if (n != std::string::npos) name[n] = '1';
        door_session_reset();
        EXPECT_EQ(drop_file_recognise(name.data()), 0) << name;
        seen.push_back(door_session.drop_kind);
        if (end == std::string::npos) break;
        at = end + 2;
    }
    for (DropKind k :
         {DROP_PCBOARD, DROP_CALLINFO, DROP_DORINFO, DROP_DOORSYS, DROP_GENERIC, DROP_DOOR32})
        EXPECT_EQ(std::count(seen.begin(), seen.end(), k), 1)
            << "kind " << k << " in \"" << list << "\"";
}

TEST(Mbf, WholeSecondsExactlyAcrossTheDay) {
    struct Case {
        uint8_t bytes[4];
        int32_t whole;
    };
    const Case cases[] = {
        {{0x00, 0x00, 0x00, 0x00}, 0},          {{0x00, 0x00, 0x00, 0x81}, 1},  // 1.0
        {{0x00, 0x00, 0x00, 0x80}, 0},                                          // 0.5 truncates
        {{0x00, 0x00, 0x40, 0x82}, 3},                                          // 3.0
        {{0x00, 0x00, 0x60, 0x82}, 3},                                          // 3.5 truncates
        {{0x00, 0x00, 0xC0, 0x82}, -3},                                         // sign bit
        {{0x80, 0xBF, 0x28, 0x91}, 86399},                                      // 23:59:59
        {{0x00, 0x10, 0x6F, 0x90}, 61200},                                      // 17:00
        {{0x00, 0x00, 0x00, 0xFF}, 0x7FFFFFFF},  // far too large: saturates
    };
    for (const Case& c : cases) EXPECT_EQ(mbf_to_whole(c.bytes), c.whole) << int(c.bytes[3]);
}

TEST_F(PcboardTest, CurrentLayoutFillsEveryField) {
    ASSERT_EQ(read(pcboard_current()), 0);
    const DoorSession& s = door_session;
    EXPECT_EQ(s.pcb_old_layout, 0);
    EXPECT_EQ(s.drop_closed, 0);
    EXPECT_EQ(s.drop_open, 1);
    EXPECT_EQ(s.drop_image_size, 131);
    EXPECT_EQ(s.screen_display, 1);
    EXPECT_EQ(s.printer_on, 0);
    EXPECT_EQ(s.page_bell, 1);
    EXPECT_EQ(s.caller_alarm, 0);
    EXPECT_STREQ(s.sysop_next, "S");
    EXPECT_EQ(s.error_corrected, 1);
    EXPECT_EQ(s.ansi_enabled, 1);
    EXPECT_EQ(s.seven_bit, 0);
    EXPECT_STREQ(s.node_chat_status, "A");
    EXPECT_STREQ(s.dte_speed, "38400");
    EXPECT_STREQ(s.connect_speed, "14400");
    EXPECT_EQ(s.user_record_number, 2);
    EXPECT_STREQ(s.caller_first_name, "JOHN");
    EXPECT_STREQ(s.caller_password, "SECRET");
    EXPECT_EQ(s.logon_minute, 600);
    EXPECT_EQ(s.time_used_today, 30);
    EXPECT_STREQ(s.logon_time_text, "10:00");
    EXPECT_EQ(s.time_allowed, 60);
    EXPECT_EQ(s.download_k_allowed, 500);
    EXPECT_EQ(s.conference, 3);
    EXPECT_EQ(std::memcmp(s.conf_joined, "\x11\x22\x33\x44\x55", 6), 0);
    EXPECT_EQ(std::memcmp(s.conf_scanned, "\x10\x11\x12\x13\x14", 6), 0);
    EXPECT_EQ(s.conf_add_time, 10);
    EXPECT_EQ(s.time_credit, 5);
    EXPECT_STREQ(s.language, ".FR");
    EXPECT_STREQ(s.caller_full_name, "JOHN SMITH ");
    EXPECT_EQ(s.minutes_left, 45);
    EXPECT_STREQ(s.node_text, "7");
    EXPECT_STREQ(s.event_time, "23:30");
    EXPECT_EQ(s.event_active, 1);
    EXPECT_EQ(s.event_slide, 0);
    EXPECT_EQ(std::memcmp(s.memo_msg_number, "\x01\x02\x03\x04", 4), 0);
    EXPECT_STREQ(s.com_port_text, "2");
    EXPECT_EQ(s.com_port, 2);
    EXPECT_EQ(s.ansi_screen, 1);
    EXPECT_EQ(s.ansi_capable, 1);
}

TEST_F(PcboardTest, OlderLayoutChosenByByte114) {
    ASSERT_EQ(read(pcboard_old()), 0);
    const DoorSession& s = door_session;
    EXPECT_EQ(s.pcb_old_layout, 1);
    EXPECT_EQ(s.screen_display, 0);
    EXPECT_EQ(s.printer_on, 1);
    EXPECT_STREQ(s.sysop_next, "N");
    EXPECT_STREQ(s.connect_speed, "2400");
    EXPECT_EQ(s.com_port, 1);
    EXPECT_STREQ(s.caller_full_name, "MARY ANN JONES");
    EXPECT_STREQ(s.caller_first_name, "MARY");
    EXPECT_EQ(s.ansi_enabled, 1);
    EXPECT_EQ(s.ansi_screen, 1);
    EXPECT_STREQ(s.caller_password, "PW");
    EXPECT_EQ(s.user_record_number, 9);
    EXPECT_EQ(s.logon_minute, 17 * 60);
    EXPECT_EQ(s.time_allowed, 1439);
    EXPECT_STREQ(s.logon_time_text, "17:00");
    EXPECT_EQ(s.conference, 12);
    EXPECT_EQ(s.conf_add_time, 20);
    EXPECT_EQ(s.time_credit, 4);
    EXPECT_STREQ(s.language, "DE");
    EXPECT_EQ(s.error_corrected, 1);
    EXPECT_STREQ(s.node_chat_status, "U");
    EXPECT_STREQ(s.node_text, "  ");
    EXPECT_EQ(s.minutes_left, 0);
}

TEST_F(PcboardTest, TheSameFileWithByte114ChangedIsTheOlderLayout) {
    Bytes b = pcboard_current();
    b[114] = '0';
    ASSERT_EQ(read(b), 0);
    EXPECT_EQ(door_session.pcb_old_layout, 1);
}

TEST_F(PcboardTest, GraphicsAndConnectionBytes) {
    struct Case {
        bool old_layout;
        const char* graphics;  // byte 11 (current) or bytes 56, 57 (older)
        const char* speed;
        int16_t ansi, seven, com_port;
        const char* connect;
    };
    const Case cases[] = {
        {false, "N", "2400 ", 0, 0, 2, "2400"},  {false, "7", "2400 ", 0, 1, 2, "2400"},
        {true, "7\0", "Loca", 0, 1, 0, "Local"}, {true, "N ", "9600", 0, 0, 1, "9600"},
        {true, "7 ", "9600", 1, 0, 1, "9600"},  // '7' without its NUL is a plain letter
    };
    for (const Case& c : cases) {
        door_session_reset();
        Bytes b = c.old_layout ? pcboard_old() : pcboard_current();
        if (c.old_layout) {
            std::memcpy(b.data() + 56, c.graphics, 2);
            put_text(b, 10, c.speed);
        } else {
            b[11] = uint8_t(c.graphics[0]);
            b[128] = ' ';
            put_text(b, 18, c.speed);
        }
        ASSERT_EQ(read(b), 0);
        EXPECT_EQ(door_session.ansi_enabled, c.ansi) << c.graphics;
        EXPECT_EQ(door_session.seven_bit, c.seven) << c.graphics;
        EXPECT_EQ(door_session.com_port, c.com_port) << c.speed;
        EXPECT_STREQ(door_session.connect_speed, c.connect);
        pcboard_write_back();
    }
}

TEST_F(PcboardTest, FullNameInParts) {
    struct Case {
        const char* field;
        const char* name;
    };
    const Case cases[] = {
        {"JOHN SMITH", "JOHN SMITH "},
        {"JOHN", "JOHN  "},
        {"JOHN Q PUBLIC", "JOHN Q PUBLIC"},
        {"ANNA MARIA DE LA CRUZ", "ANNA MARIA DE"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXY", "ABCDEFGHIJKLMNOPQRSTUVWXY"},
        {"ABCDEFGHIJKLMNOPQRST VWXY", "ABCDEFGHIJKLMNOPQRST VWXY"},
    };
    for (const Case& c : cases) {
        door_session_reset();
        Bytes b = pcboard_current();
        std::memset(b.data() + 84, ' ', 25);
        put_text(b, 84, c.field);
        ASSERT_EQ(read(b), 0);
        EXPECT_EQ(std::string(door_session.caller_full_name), c.name) << c.field;
        pcboard_write_back();
    }
}

TEST_F(PcboardTest, NodeNumbersAboveNinetyNineDoNotPoseAsAnotherNode) {
    const struct {
        uint8_t node;
        const char* text;
    } cases[] = {{0, "0"}, {7, "7"}, {99, "99"}, {100, "**"}, {123, "**"}, {255, "**"}};
    for (const auto& c : cases) {
        door_session_reset();
        Bytes b = pcboard_current();
        b[111] = c.node;
        ASSERT_EQ(read(b), 0);
        EXPECT_STREQ(door_session.node_text, c.text) << int(c.node);
        pcboard_write_back();
    }
}

TEST_F(PcboardTest, Refusals) {
    EXPECT_EQ(read_pcboard_sys(path("PCBOARD.SYS").c_str()), 1);  // no such file
    EXPECT_EQ(door_session.drop_image, nullptr);

    EXPECT_EQ(read(Bytes{}), 2);  // empty

    Bytes blanked = pcboard_current();
    std::memset(blanked.data() + 9, ' ', 119);
    EXPECT_EQ(read(blanked), 2);

    Bytes no_first_name = pcboard_current();
    std::memset(no_first_name.data() + 25, ' ', 15);
    EXPECT_EQ(read(no_first_name), 2);

    // A refused file is not left held deny-all against the BBS.
    uint16_t h = 0;
    ASSERT_EQ(pc::dos_open(path("PCBOARD.SYS").c_str(), pc::DOS_READ_WRITE | pc::DOS_DENY_ALL, &h),
              0);
    pc::dos_close(h);
    EXPECT_EQ(door_session.drop_open, 0);
    EXPECT_EQ(door_session.drop_image, nullptr);
}

TEST_F(PcboardTest, ShortFileReadsTheMissingBytesAsZeros) {
    Bytes b = pcboard_current();
    b.resize(120);  // ends before the COM port digit and the ANSI byte
    ASSERT_EQ(read(b), 0);
    EXPECT_EQ(door_session.drop_image_size, 120);
    for (int i = 120; i < PCBOARD_IMAGE_SIZE; ++i) ASSERT_EQ(door_session.drop_image[i], 0) << i;
    EXPECT_EQ(door_session.ansi_capable, 0);
    EXPECT_EQ(door_session.com_port, 0);  // a NUL is no port digit
    EXPECT_STREQ(door_session.com_port_text, "0");

    pcboard_store_credit(15);
    pcboard_write_back();
    EXPECT_EQ(read_file(path("PCBOARD.SYS")).size(), 120u);  // written with the bytes read
}

TEST_F(PcboardTest, HandleHeldDenyAllUntilTheWriteBack) {
    ASSERT_EQ(read(pcboard_current()), 0);
    uint16_t h = 0;
    EXPECT_NE(pc::dos_open(path("PCBOARD.SYS").c_str(), pc::DOS_READ, &h), 0);
    EXPECT_NE(pc::dos_open(path("PCBOARD.SYS").c_str(), pc::DOS_READ_WRITE | pc::DOS_DENY_ALL, &h),
              0);

    pcboard_store_credit(15);
    door_session.drop_image[PCBOARD_MINUTES_LEFT_OFFSET] = 33;
    pcboard_write_back();
    EXPECT_EQ(door_session.drop_open, 0);
    pcboard_write_back();  // a second call writes nothing and closes nothing

    Bytes back = read_file(path("PCBOARD.SYS"));
    Bytes expect = pcboard_current();
    put16(expect, 78, 15);
    expect[109] = 33;
    EXPECT_EQ(str(back), str(expect));
    ASSERT_EQ(pc::dos_open(path("PCBOARD.SYS").c_str(), pc::DOS_READ_WRITE | pc::DOS_DENY_ALL, &h),
              0);
    pc::dos_close(h);
}

TEST_F(PcboardTest, GoodbyeBlankingIsRefusedAtTheNextStart) {
    Bytes b = pcboard_old();
    ASSERT_EQ(read(b), 0);
    pcboard_store_credit(7);  // older layout: offset 119, before the blanking
    pcboard_write_back();
    EXPECT_EQ(read_file(path("PCBOARD.SYS"))[119], 7);

    door_session_reset();
    ASSERT_EQ(read_pcboard_sys(path("PCBOARD.SYS").c_str()), 0);
    pcboard_blank_caller();
    pcboard_write_back();
    Bytes back = read_file(path("PCBOARD.SYS"));
    EXPECT_EQ(text_at(back, 9, 119), std::string(119, ' '));
    EXPECT_EQ(text_at(back, 0, 9), text_at(b, 0, 9));

    door_session_reset();
    EXPECT_EQ(read_pcboard_sys(path("PCBOARD.SYS").c_str()), 2);
}

TEST_F(PcboardTest, ReadDropFileDispatchesByKind) {
    write_file("PCBOARD.SYS", pcboard_current());
    std::string p = path("pcboard.sys");
    EXPECT_EQ(read_drop_file(p.data()), 0);
    EXPECT_EQ(door_session.drop_kind, DROP_PCBOARD);
    EXPECT_STREQ(door_session.caller_first_name, "JOHN");
    pcboard_write_back();

    std::string unknown = path("users");
    EXPECT_EQ(read_drop_file(unknown.data()), 3);
}
