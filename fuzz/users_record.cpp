// The caller's record in the BBS users file, both layouts: read, every
// field put back (and stray addresses refused), written back. A put-back of
// what was read changes a text field only behind a NUL inside it; the
// write-back touches the caller's record alone, never record 1 and never
// the older layout.
#define FUZZ_TARGET_NAME "users_record"
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "door/core/door_session.h"
#include "door/session/users_record.h"
#include "fuzz/harness.h"
#include "fuzz/session_fields.h"

namespace zark_fuzz {
namespace {

struct RawField {
    size_t image_offset;
    size_t raw_offset;
    size_t raw_width;
    bool text;  // blank padded in the file
};

#define RAW(f, raw, width, text) \
    { offsetof(UserRecord, f), raw, width, text }
const RawField raw_fields[] = {
    RAW(user_name, 0, 25, true),
    RAW(city, 25, 24, true),
    RAW(user_password, 49, 12, true),
    RAW(business_phone, 61, 13, true),
    RAW(voice_phone, 74, 13, true),
    RAW(last_date_on, 87, 6, false),
    RAW(last_time_on, 93, 5, false),
    RAW(expert_flag, 98, 1, false),
    RAW(protocol_letter, 99, 1, false),
    RAW(packed_flags, 100, 1, false),
    RAW(last_dir_scan, 101, 6, false),
    RAW(security_level, 107, 1, false),
    RAW(times_on, 108, 2, false),
    RAW(user_page_length, 110, 1, false),
    RAW(files_uploaded, 111, 2, false),
    RAW(files_downloaded, 113, 2, false),
    RAW(bytes_today, 115, 8, false),
    RAW(comment1, 123, 30, true),
    RAW(comment2, 153, 30, true),
    RAW(elapsed_on, 183, 2, false),
    RAW(expiry_date, 185, 6, false),
    RAW(expired_security, 191, 1, false),
    RAW(last_conference, 192, 1, false),
    RAW(conf_flags, 193, 5, false),
    RAW(expired_conf_flags, 198, 5, false),
    RAW(selected_conf_flags, 203, 5, false),
    RAW(total_dl_bytes, 208, 8, false),
    RAW(total_ul_bytes, 216, 8, false),
    RAW(delete_flag, 224, 1, false),
};
#undef RAW

constexpr size_t MSG_POINTERS_SIZE = 160;

bool is_field_start(size_t offset) {
    for (const RawField& f : raw_fields)
        if (f.image_offset == offset) return true;
    size_t msg = offsetof(UserRecord, msg_pointers);
    return offset >= msg && offset < msg + MSG_POINTERS_SIZE;
}

uint8_t* image() { return reinterpret_cast<uint8_t*>(&door_session.user); }

}  // namespace

void check_users_record(const uint8_t* data, size_t size) {
    Input in(data, size);
    const uint8_t options = in.byte();
    const int16_t record_number = in.i16();
    const uint16_t sizes[] = {USERS_RECORD_SIZE, USERS_OLD_RECORD_SIZE, 512};
    const uint16_t asked = sizes[(options >> 1) % 3];
    std::vector<size_t> stray;
    for (uint8_t n = in.byte() % 8; n > 0; --n)
        stray.push_back(in.u16() % (sizeof(UserRecord) + 16));
    const std::string file = in.rest();

    begin_input();
    DoorSession& s = door_session;
    s.pcb_old_layout = options & 1;
    s.user_record_number = record_number;
    s.read_users_file = 1;
    write_file("USERS", file);

    const int rc = read_users_record("C:\\USERS", asked);
    FUZZ_CHECK(rc == 0 || rc == 5 || rc == 6 || rc == 9, "an existing users file opens");
    if (rc != 0) {
        FUZZ_CHECK(!s.users_open && s.users_raw == nullptr, "a failed read holds nothing");
        end_input();
        return;
    }
    FUZZ_CHECK(s.users_open && s.users_raw != nullptr && !s.users_dirty,
               "a read record is held clean");
    check_session_fields(FUZZ_TARGET_NAME);

    const size_t record_size = asked < USERS_RECORD_SIZE ? USERS_RECORD_SIZE : asked;
    const size_t stride = s.pcb_old_layout ? USERS_OLD_RECORD_SIZE : record_size;
    const size_t start = size_t(record_number - 1) * stride;
    FUZZ_CHECK(record_number >= 1 && start < file.size(), "only a record inside the file reads");
    const std::string raw_read(reinterpret_cast<const char*>(s.users_raw), record_size);
    std::string padded = file.substr(start, record_size);
    padded.resize(record_size, '\0');
    FUZZ_CHECK(raw_read == padded, "the raw record is the file's, zeros past its end");

    // Addresses that start no field are refused and change nothing.
    for (size_t off : stray) {
        if (is_field_start(off) && off < sizeof(UserRecord)) continue;
        int r = put_users_field(image() + off);
        FUZZ_CHECK(r == 1, "an address that starts no field is refused");
        FUZZ_CHECK(std::memcmp(s.users_raw, raw_read.data(), record_size) == 0,
                   "a refused put-back changes nothing");
    }

    // Every field put back as read.
    std::string expected = raw_read;
    for (const RawField& f : raw_fields) {
        int r = put_users_field(image() + f.image_offset);
        FUZZ_CHECK(r == (s.pcb_old_layout ? 1 : 0),
                   "a field start is taken, but in the older layout");
        if (!f.text) continue;
        const char* shown = reinterpret_cast<const char*>(image() + f.image_offset);
        if (f.image_offset == offsetof(UserRecord, user_name) && record_number == 1)
            shown = "SYSOP";
        size_t keep = strnlen(shown, f.raw_width);
        std::string put = std::string(shown, keep) + std::string(f.raw_width - keep, ' ');
        if (s.pcb_old_layout) continue;
        if (record_number != 1 || f.image_offset != offsetof(UserRecord, user_name)) {
            // Read and put back agree unless a NUL sat inside the field.
            std::string orig = raw_read.substr(f.raw_offset, f.raw_width);
            size_t nul = orig.find('\0');
            if (nul != std::string::npos)
                orig = orig.substr(0, nul) + std::string(f.raw_width - nul, ' ');
            FUZZ_CHECK(put == orig, "a text field read and put back comes out as it was");
        }
        expected.replace(f.raw_offset, f.raw_width, put);
    }
    for (size_t i = 0; i < MSG_POINTERS_SIZE; i += 4)
        FUZZ_CHECK(put_users_field(image() + offsetof(UserRecord, msg_pointers) + i) ==
                       (s.pcb_old_layout ? 1 : 0),
                   "a message pointer is taken, but in the older layout");
    if (!s.pcb_old_layout) {
        FUZZ_CHECK(std::memcmp(s.users_raw, expected.data(), record_size) == 0,
                   "put-back writes each field at its place and nothing else");
        FUZZ_CHECK(s.users_dirty, "a put-back marks the record");
    } else {
        FUZZ_CHECK(!s.users_dirty && std::memcmp(s.users_raw, raw_read.data(), record_size) == 0,
                   "the older layout is never changed");
    }

    users_record_write_back();
    FUZZ_CHECK(!s.users_open, "the write-back closes the file");
    std::string after;
    FUZZ_CHECK(read_file("USERS", &after), "the users file stays");
    std::string want = file;
    if (!s.pcb_old_layout && record_number != 1) {
        if (want.size() < start + record_size) want.resize(start + record_size, '\0');
        want.replace(start, record_size, expected);
    }
    FUZZ_CHECK(after == want,
               "only the caller's record is written, never record 1 or the older layout");
    end_input();
}

}  // namespace zark_fuzz
