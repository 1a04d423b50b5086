// The users record: conversion of both layouts, putting fields back, and
// the write-back in place (never record 1, never the older layout).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "door/session/users_record.h"
#include "tests/session/session_fixture.h"

using namespace session_test;

namespace {

Bytes user_record(int n) {
    Bytes r(400, ' ');
    put_text(r, 0, ("USER " + std::to_string(n)).c_str());
    put_text(r, 25, n == 3 ? "" : "SPRINGFIELD");
    put_text(r, 49, "PASS");
    put_text(r, 61, "555-0001");
    put_text(r, 74, "555-0002");
    put_text(r, 87, "911231");
    put_text(r, 93, "13:45");
    r[98] = 'Y';
    r[99] = 'Z';
    r[100] = 0x5A;
    put_text(r, 101, "920101");
    r[107] = 110;
    put16(r, 108, 0x1234);
    r[110] = 24;
    put16(r, 111, 300);
    put16(r, 113, 0x0102);
    for (int i = 0; i < 8; ++i) {
        r[size_t(115 + i)] = uint8_t(i + 1);
        r[size_t(208 + i)] = uint8_t(0x20 + i);
        r[size_t(216 + i)] = uint8_t(0x30 + i);
    }
    put_text(r, 123, "FIRST COMMENT");
    put16(r, 183, 77);
    put_text(r, 185, "930101");
    r[191] = 10;
    r[192] = 5;
    for (int i = 0; i < 5; ++i) {
        r[size_t(193 + i)] = uint8_t(0x41 + i);
        r[size_t(198 + i)] = uint8_t(0x61 + i);
        r[size_t(203 + i)] = uint8_t(0x01 + i);
    }
    r[224] = 'N';
    for (int i = 0; i < 160; ++i) r[size_t(225 + i)] = uint8_t(i + n);
    put_text(r, 385, "UNREAD-TAIL-XYZ");
    return r;
}

Bytes users_file(int records) {
    Bytes f;
    for (int n = 1; n <= records; ++n) {
        Bytes r = user_record(n);
        f.insert(f.end(), r.begin(), r.end());
    }
    return f;
}

Bytes record_of(const Bytes& file, size_t at, size_t size) {
    return Bytes(file.begin() + long(at), file.begin() + long(at + size));
}

class UsersTest : public SessionTest {
protected:
    std::string users;

    int read(int16_t record_number, const Bytes& file) {
        users = write_file("USERS", file);
        door_session.read_users_file = 1;
        door_session.user_record_number = record_number;
        return read_users_record(users.c_str(), USERS_RECORD_SIZE);
    }
};

}  // namespace

TEST_F(UsersTest, CurrentLayoutConvertsEveryField) {
    ASSERT_EQ(read(2, users_file(3)), 0);
    const DoorSession& s = door_session;
    const UserRecord& u = s.user;
    EXPECT_EQ(s.users_open, 1);
    EXPECT_EQ(s.users_dirty, 0);
    EXPECT_STREQ(u.user_name, "USER 2");
    EXPECT_STREQ(u.city, "SPRINGFIELD");
    EXPECT_STREQ(u.user_password, "PASS");
    EXPECT_STREQ(u.business_phone, "555-0001");
    EXPECT_STREQ(u.voice_phone, "555-0002");
    EXPECT_STREQ(u.last_date_on, "911231");
    EXPECT_STREQ(u.last_time_on, "13:45");
    EXPECT_STREQ(u.expert_flag, "Y");
    EXPECT_STREQ(u.protocol_letter, "Z");
    EXPECT_STREQ(s.protocol, "Z");
    EXPECT_EQ(u.packed_flags, 0x5A);
    EXPECT_STREQ(u.last_dir_scan, "920101");
    EXPECT_EQ(u.security_level, 110);
    EXPECT_EQ(u.times_on, 0x1234);
    EXPECT_EQ(u.user_page_length, 24);
    EXPECT_EQ(s.page_length, 24);
    EXPECT_EQ(u.files_uploaded, 300);
    EXPECT_EQ(u.files_downloaded, 0x0102);
    EXPECT_EQ(std::memcmp(u.bytes_today, "\x01\x02\x03\x04\x05\x06\x07\x08", 8), 0);
    EXPECT_STREQ(u.comment1, "FIRST COMMENT");
    EXPECT_STREQ(u.comment2, " ");
    EXPECT_EQ(u.elapsed_on, 77);
    EXPECT_STREQ(u.expiry_date, "930101");
    EXPECT_EQ(u.expired_security, 10);
    EXPECT_EQ(u.last_conference, 5);
    EXPECT_STREQ(u.conf_flags, "ABCDE");
    EXPECT_STREQ(u.expired_conf_flags, "abcde");
    EXPECT_EQ(std::memcmp(u.selected_conf_flags, "\x01\x02\x03\x04\x05", 6), 0);
    EXPECT_EQ(u.total_dl_bytes[7], 0x27);
    EXPECT_EQ(u.total_ul_bytes[0], 0x30);
    EXPECT_STREQ(u.delete_flag, "N");
    EXPECT_EQ(u.msg_pointers[0], 2);
    EXPECT_EQ(u.msg_pointers[159], 161);
}

TEST_F(UsersTest, AllBlankTextBecomesOneBlank) {
    ASSERT_EQ(read(3, users_file(3)), 0);
    EXPECT_STREQ(door_session.user.city, " ");
}

TEST_F(UsersTest, PutFieldsBackAndWriteTheRecordInPlace) {
    const Bytes before = users_file(3);
    ASSERT_EQ(read(2, before), 0);
    UserRecord& u = door_session.user;

    std::strcpy(u.city, "LONDON");
    EXPECT_EQ(put_users_field(u.city), 0);
    EXPECT_EQ(door_session.users_dirty, 1);
    EXPECT_EQ(text_at(Bytes(door_session.users_raw, door_session.users_raw + 400), 25, 24),
              "LONDON" + std::string(18, ' '));

    u.times_on = 0xBEEF;
    EXPECT_EQ(put_users_field(&u.times_on), 0);
    std::memcpy(u.last_date_on, "920704", 6);
    EXPECT_EQ(put_users_field(u.last_date_on), 0);
    std::memcpy(u.msg_pointers + 8, "\xAA\xBB\xCC\xDD", 4);
    EXPECT_EQ(put_users_field(u.msg_pointers + 8), 0);
    // The last byte of the table: its pointer is cut at the table's end and
    // the unread tail after it stays as it was.
    u.msg_pointers[159] = 0xEE;
    EXPECT_EQ(put_users_field(u.msg_pointers + 159), 0);

    users_record_write_back();
    EXPECT_EQ(door_session.users_open, 0);

    Bytes expect = before;
    put_text(expect, 400 + 25, "LONDON     ");
    put16(expect, 400 + 108, 0xBEEF);
    put_text(expect, 400 + 87, "920704");
    put_text(expect, 400 + 225 + 8, "\xAA\xBB\xCC\xDD");
    expect[400 + 225 + 159] = 0xEE;
    EXPECT_EQ(str(read_file(users)), str(expect));
}

TEST_F(UsersTest, UnchangedRecordIsNotWritten) {
    ASSERT_EQ(read(2, users_file(3)), 0);
    // Another node changes the record meanwhile; an unchanged image must
    // not overwrite that.
    Bytes changed = users_file(3);
    put_text(changed, 400, "OTHER NODE WROTE THIS");
    write_file("USERS", changed);
    users_record_write_back();
    EXPECT_EQ(str(read_file(users)), str(changed));
    EXPECT_EQ(door_session.users_open, 0);
}

TEST_F(UsersTest, WriteBackOnlyWhenTheOptionIsOn) {
    const Bytes before = users_file(3);
    ASSERT_EQ(read(2, before), 0);
    std::strcpy(door_session.user.city, "PARIS");
    ASSERT_EQ(put_users_field(door_session.user.city), 0);
    door_session.read_users_file = 0;
    users_record_write_back();
    EXPECT_EQ(str(read_file(users)), str(before));
    EXPECT_EQ(door_session.users_open, 0);
}

TEST_F(UsersTest, SysopRecordShowsSysopAndIsNeverWritten) {
    const Bytes before = users_file(3);
    ASSERT_EQ(read(1, before), 0);
    EXPECT_STREQ(door_session.user.user_name, "SYSOP");
    std::strcpy(door_session.user.city, "LONDON");
    EXPECT_EQ(put_users_field(door_session.user.city), 0);
    users_record_write_back();
    EXPECT_EQ(str(read_file(users)), str(before));
}

TEST_F(UsersTest, PutFieldRefusesAddressesThatAreNoField) {
    UserRecord& u = door_session.user;
    EXPECT_EQ(put_users_field(u.city), 1);  // no record read yet
    ASSERT_EQ(read(2, users_file(3)), 0);
    const Bytes raw_before(door_session.users_raw, door_session.users_raw + 400);
    EXPECT_EQ(put_users_field(u.city + 1), 1);
    EXPECT_EQ(put_users_field(reinterpret_cast<uint8_t*>(&u.times_on) + 1), 1);
    EXPECT_EQ(put_users_field(&door_session.minutes_left), 1);
    EXPECT_EQ(door_session.users_dirty, 0);
    EXPECT_EQ(str(Bytes(door_session.users_raw, door_session.users_raw + 400)), str(raw_before));
}

TEST_F(UsersTest, ShortLastRecordIsWrittenAtItsOwnStart) {
    Bytes file = users_file(3);
    file.resize(1000);  // record 3 holds 200 bytes
    ASSERT_EQ(read(3, file), 0);
    EXPECT_EQ(door_session.users_raw[300], 0);  // beyond the file: zeros
    std::strcpy(door_session.user.city, "ROME");
    ASSERT_EQ(put_users_field(door_session.user.city), 0);
    users_record_write_back();
    Bytes back = read_file(users);
    ASSERT_EQ(back.size(), 1200u);
    EXPECT_EQ(str(record_of(back, 0, 800)), str(record_of(file, 0, 800)));  // record 2 untouched
    EXPECT_EQ(text_at(back, 800 + 25, 5), "ROME ");
}

TEST_F(UsersTest, Failures) {
    struct Case {
        int16_t record;
        bool file_exists;
        int rc;
    };
    const Case cases[] = {{2, false, 4}, {0, true, 5}, {-3, true, 5}, {4, true, 6}};
    for (const Case& c : cases) {
        door_session_reset();
        int rc;
        if (c.file_exists) {
            rc = read(c.record, users_file(3));
        } else {
            door_session.user_record_number = c.record;
            rc = read_users_record(path("NOUSERS").c_str(), USERS_RECORD_SIZE);
        }
        EXPECT_EQ(rc, c.rc) << c.record;
        EXPECT_EQ(door_session.users_raw, nullptr);
        EXPECT_EQ(door_session.users_open, 0);
    }
}

TEST_F(UsersTest, OlderLayoutReadsLeadingFieldsAndIsNeverWritten) {
    Bytes file(3 * 256, ' ');
    const size_t at = 2 * 256;  // record 3
    put_text(file, at + 0, "OLD TIMER");
    put_text(file, at + 25, "AKRON");
    put_text(file, at + 87, "12-31-91");
    put_text(file, at + 95, "08:15");
    file[at + 100] = 'N';
    file[at + 101] = 'X';
    file[at + 102] = 0x21;
    put_text(file, at + 110, "NOT A PAGE LENGTH");
    door_session.pcb_old_layout = 1;
    ASSERT_EQ(read(3, file), 0);
    const UserRecord& u = door_session.user;
    EXPECT_STREQ(u.user_name, "OLD TIMER");
    EXPECT_STREQ(u.city, "AKRON");
    EXPECT_STREQ(u.last_date_on, "911231");
    EXPECT_STREQ(u.last_time_on, "08:15");
    EXPECT_STREQ(u.expert_flag, "N");
    EXPECT_STREQ(u.protocol_letter, "X");
    EXPECT_STREQ(door_session.protocol, "X");
    EXPECT_EQ(u.packed_flags, 0x21);
    EXPECT_EQ(u.security_level, 0);
    EXPECT_EQ(door_session.page_length, 23);

    door_session.users_dirty = 1;
    EXPECT_EQ(put_users_field(door_session.user.city), 1);
    EXPECT_EQ(door_session.users_dirty, 0);
    door_session.users_dirty = 1;
    users_record_write_back();
    EXPECT_EQ(str(read_file(users)), str(file));
    EXPECT_EQ(door_session.users_open, 0);
}
