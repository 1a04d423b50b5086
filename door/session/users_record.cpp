// The caller's users-file record: raw record <-> image, driven by one table
// of fields so that reading and putting back cannot disagree on a layout.
#include "door/session/users_record.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "door/core/door_session.h"
#include "door/platform/dos/dos.h"

namespace {

enum FieldKind : uint8_t {
    TEXT,   // blank padded, trailing blanks removed in the image
    BYTES,  // copied byte for byte (letters, dates, raw bitmaps)
    U8,
    U16,  // little-endian
};

struct UsersField {
    uint16_t image_offset;
    uint16_t image_width;
    uint16_t raw_offset;
    uint16_t raw_width;
    FieldKind kind;
};

#define FIELD(name, raw, width, kind) \
    { offsetof(UserRecord, name), sizeof(UserRecord::name), raw, width, kind }

// Current layout, in record order.
const UsersField users_fields[] = {
    FIELD(user_name, 0, 25, TEXT),
    FIELD(city, 25, 24, TEXT),
    FIELD(user_password, 49, 12, TEXT),
    FIELD(business_phone, 61, 13, TEXT),
    FIELD(voice_phone, 74, 13, TEXT),
    FIELD(last_date_on, 87, 6, BYTES),
    FIELD(last_time_on, 93, 5, BYTES),
    FIELD(expert_flag, 98, 1, BYTES),
    FIELD(protocol_letter, 99, 1, BYTES),
    FIELD(packed_flags, 100, 1, U8),
    FIELD(last_dir_scan, 101, 6, BYTES),
    FIELD(security_level, 107, 1, U8),
    FIELD(times_on, 108, 2, U16),
    FIELD(user_page_length, 110, 1, U8),
    FIELD(files_uploaded, 111, 2, U16),
    FIELD(files_downloaded, 113, 2, U16),
    FIELD(bytes_today, 115, 8, BYTES),
    FIELD(comment1, 123, 30, TEXT),
    FIELD(comment2, 153, 30, TEXT),
    FIELD(elapsed_on, 183, 2, U16),
    FIELD(expiry_date, 185, 6, BYTES),
    FIELD(expired_security, 191, 1, U8),
    FIELD(last_conference, 192, 1, U8),
    FIELD(conf_flags, 193, 5, BYTES),
    FIELD(expired_conf_flags, 198, 5, BYTES),
    FIELD(selected_conf_flags, 203, 5, BYTES),
    FIELD(total_dl_bytes, 208, 8, BYTES),
    FIELD(total_ul_bytes, 216, 8, BYTES),
    FIELD(delete_flag, 224, 1, BYTES),
};

// Older layout: only the leading fields, shifted by its longer date.
const UsersField old_users_fields[] = {
    FIELD(user_name, 0, 25, TEXT),
    FIELD(city, 25, 24, TEXT),
    FIELD(user_password, 49, 12, TEXT),
    FIELD(business_phone, 61, 13, TEXT),
    FIELD(voice_phone, 74, 13, TEXT),
    // last_date_on: MM-DD-YY at 87, converted apart
    FIELD(last_time_on, 95, 5, BYTES),
    FIELD(expert_flag, 100, 1, BYTES),
    FIELD(protocol_letter, 101, 1, BYTES),
    FIELD(packed_flags, 102, 1, U8),
};

#undef FIELD

constexpr uint16_t MSG_POINTERS_RAW = 225;
constexpr uint16_t MSG_POINTERS_SIZE = 160;
uint16_t users_record_size = USERS_RECORD_SIZE;  // as read_users_record was asked

uint8_t* image_bytes() { return reinterpret_cast<uint8_t*>(&door_session.user); }

void field_to_image(const UsersField& f, const uint8_t* raw) {
    uint8_t* dst = image_bytes() + f.image_offset;
    const uint8_t* src = raw + f.raw_offset;
    switch (f.kind) {
    case TEXT: {
        int n = f.raw_width;
        while (n > 0 && src[n - 1] == ' ') --n;
        if (n == 0) {
            dst[0] = ' ';  // an all-blank field keeps one blank
            n = 1;
        } else {
            std::memcpy(dst, src, size_t(n));
        }
        dst[n] = 0;
        break;
    }
    case BYTES:
        std::memcpy(dst, src, f.raw_width);
        if (f.image_width > f.raw_width) dst[f.raw_width] = 0;
        break;
    case U8:
        dst[0] = src[0];
        break;
    case U16: {
        uint16_t v = uint16_t(src[0] | (src[1] << 8));
        std::memcpy(dst, &v, 2);
        break;
    }
    }
}

void field_to_raw(const UsersField& f, uint8_t* raw) {
    const uint8_t* src = image_bytes() + f.image_offset;
    uint8_t* dst = raw + f.raw_offset;
    switch (f.kind) {
    case TEXT: {
        size_t n = strnlen(reinterpret_cast<const char*>(src), f.raw_width);
        std::memcpy(dst, src, n);
        std::memset(dst + n, ' ', f.raw_width - n);
        break;
    }
    case BYTES:
    case U8:
        std::memcpy(dst, src, f.raw_width);
        break;
    case U16: {
        uint16_t v;
        std::memcpy(&v, src, 2);
        dst[0] = uint8_t(v & 0xFF);
        dst[1] = uint8_t(v >> 8);
        break;
    }
    }
}

void release_raw() {
    std::free(door_session.users_raw);
    door_session.users_raw = nullptr;
}

}  // namespace

int read_users_record(const char* path, uint16_t record_size) {
    DoorSession& s = door_session;
    if (record_size < USERS_RECORD_SIZE)
        record_size = USERS_RECORD_SIZE;  // the conversions read up to byte 385
    // Zeroed: a record cut short by the file's end reads as zeros, never as
    // whatever the heap held.
    uint8_t* raw = static_cast<uint8_t*>(std::calloc(record_size, 1));
    if (!raw) return 9;
    std::free(s.users_raw);
    s.users_raw = raw;
    if (pc::dos_open(path, pc::DOS_READ_WRITE | pc::DOS_DENY_NONE, &s.users_handle) != 0) {
        release_raw();
        return 4;
    }
    s.users_dirty = 0;
    const int32_t stride = s.pcb_old_layout ? USERS_OLD_RECORD_SIZE : record_size;
    const int32_t record_start = (int32_t(s.user_record_number) - 1) * stride;
    uint32_t position = 0;
    // Record numbers start at 1; 0 or less would position before the file.
    if (s.user_record_number < 1 ||
        pc::dos_seek(s.users_handle, record_start, pc::DOS_SEEK_SET, &position) != 0) {
        pc::dos_close(s.users_handle);
        release_raw();
        return 5;
    }
    uint16_t got = 0;
    if (pc::dos_read(s.users_handle, raw, record_size, &got) != 0 || got == 0) {
        pc::dos_close(s.users_handle);
        release_raw();
        return 6;
    }
    // Back to the record's start for the write-back. Positioned absolutely:
    // stepping back a whole record from a short read would land inside the
    // record before it.
    if (pc::dos_seek(s.users_handle, record_start, pc::DOS_SEEK_SET, &position) != 0) {
        pc::dos_close(s.users_handle);
        release_raw();
        return 5;
    }
    s.users_open = 1;
    users_record_size = record_size;

    UserRecord& u = s.user;
    if (s.pcb_old_layout) {
        for (const UsersField& f : old_users_fields) field_to_image(f, raw);
        const uint8_t* d = raw + 87;  // MM-DD-YY
        const char yymmdd[7] = {char(d[6]), char(d[7]), char(d[0]), char(d[1]),
                                char(d[3]), char(d[4]), 0};
        std::memcpy(u.last_date_on, yymmdd, 7);
    } else {
        for (const UsersField& f : users_fields) field_to_image(f, raw);
        std::memcpy(u.msg_pointers, raw + MSG_POINTERS_RAW, MSG_POINTERS_SIZE);
    }
    if (s.user_record_number == 1) std::memcpy(u.user_name, "SYSOP", 6);
    std::memcpy(s.protocol, u.protocol_letter, sizeof u.protocol_letter);
    if (!s.pcb_old_layout) s.page_length = u.user_page_length;
    return 0;
}

int put_users_field(void* field_address) {
    DoorSession& s = door_session;
    if (s.pcb_old_layout) {
        s.users_dirty = 0;
        return 1;
    }
    if (!s.users_raw) return 1;
    const uint8_t* at = static_cast<const uint8_t*>(field_address);
    const uint8_t* base = image_bytes();
    if (at < base || at >= base + sizeof(UserRecord)) return 1;
    const size_t offset = size_t(at - base);
    const size_t msg_offset = offsetof(UserRecord, msg_pointers);
    if (offset >= msg_offset && offset < msg_offset + MSG_POINTERS_SIZE) {
        // The 4-byte pointer that starts here, cut at the table's end so an
        // address in the last three bytes cannot reach past the image.
        size_t distance = offset - msg_offset;
        size_t n = MSG_POINTERS_SIZE - distance < 4 ? MSG_POINTERS_SIZE - distance : 4;
        std::memcpy(s.users_raw + MSG_POINTERS_RAW + distance, at, n);
        s.users_dirty = 1;
        return 0;
    }
    for (const UsersField& f : users_fields) {
        if (f.image_offset == offset) {
            field_to_raw(f, s.users_raw);
            s.users_dirty = 1;
            return 0;
        }
    }
    return 1;
}

void users_record_write_back() {
    DoorSession& s = door_session;
    if (!s.users_open) return;
    if (s.read_users_file && !s.pcb_old_layout && s.users_dirty && s.user_record_number != 1) {
        uint32_t position = 0;
        uint16_t written = 0;
        int32_t record_start = (int32_t(s.user_record_number) - 1) * users_record_size;
        if (pc::dos_seek(s.users_handle, record_start, pc::DOS_SEEK_SET, &position) == 0)
            pc::dos_write(s.users_handle, s.users_raw, users_record_size, &written);
    }
    pc::dos_close(s.users_handle);
    s.users_open = 0;
}
