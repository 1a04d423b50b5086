// Drop-file kind recognition and the PCBOARD.SYS reader (both layouts).
#include "door/session/drop_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "door/platform/dos/dos.h"
#include "door/session/text_drop_file.h"
#include "door/text/text_rules.h"

namespace {

struct KindName {
    const char* name;
    DropKind kind;
};

// Searched in this order; the first name found in the path decides, so a
// folder called DOOR.SYS under a CALLINFO.BBS path does not confuse it.
// DOOR32.SYS came last and goes last, leaving the older kinds' order as it
// was ("DOOR32.SYS" does not contain "DOOR.SYS", so neither hides the other).
const KindName kind_names[] = {
    {"PCBOARD.SYS", DROP_PCBOARD}, {"CALLINFO.BBS", DROP_CALLINFO}, {"DORINFO", DROP_DORINFO},
    {"DOOR.SYS", DROP_DOORSYS},    {"GENERIC.SYS", DROP_GENERIC},   {"DOOR32.SYS", DROP_DOOR32},
};

uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

void put16(uint8_t* p, int16_t v) {
    p[0] = uint8_t(uint16_t(v) & 0xFF);
    p[1] = uint8_t(uint16_t(v) >> 8);
}

int16_t flag_text(const uint8_t* p) { return int16_t(p[0] & 1); }

// Copies up to the first blank or the field's end; dst holds width + 1.
void text_to_blank(char* dst, const uint8_t* src, int width) {
    int n = 0;
    while (n < width && src[n] != ' ' && src[n] != 0) {
        dst[n] = char(src[n]);
        ++n;
    }
    dst[n] = 0;
}

void raw_copy(char* dst, const uint8_t* src, int width) {
    std::memcpy(dst, src, size_t(width));
    dst[width] = 0;
}

// The full name in at most three parts, each part that ended at a blank and
// is not the third followed by one blank: the BBS's own padding rule, which
// the application's name comparisons rely on ("SYSOP ").
void name_in_parts(char* dst, const uint8_t* src, int width) {
    int in = 0, out = 0;
    for (int part = 1; part <= 3; ++part) {
        while (in < width && src[in] != ' ') dst[out++] = char(src[in++]);
        if (in >= width) break;
        ++in;  // the blank that ended the part
        if (part < 3) dst[out++] = ' ';
    }
    dst[out] = 0;
}

bool all_blank(const uint8_t* p, int width) {
    for (int i = 0; i < width; ++i)
        if (p[i] != ' ') return false;
    return true;
}

// Two characters only: nodes 0 to 99 as decimal text, larger nodes as "**"
// so that node 123 is never shown as node 23 on a board that has both.
void store_node_number(uint8_t node) {
    if (node > 99)
        std::memcpy(door_session.node_text, "**", 3);
    else
        std::snprintf(door_session.node_text, sizeof door_session.node_text, "%d", node);
}

void read_current_layout(const uint8_t* b) {
    DoorSession& s = door_session;
    s.error_corrected = flag_text(b + 9);
    if (b[11] == '7') {
        s.seven_bit = 1;
    } else {
        s.ansi_enabled = int16_t(b[11] & 1);
        s.ansi_screen |= s.ansi_enabled;
    }
    raw_copy(s.node_chat_status, b + 12, 1);
    text_to_blank(s.dte_speed, b + 13, 5);
    text_to_blank(s.connect_speed, b + 18, 5);
    s.user_record_number = int16_t(get16(b + 23));
    text_to_blank(s.caller_password, b + 40, 12);
    s.logon_minute = int16_t(get16(b + 52));
    s.time_used_today = int16_t(-int32_t(int16_t(get16(b + 54))));
    raw_copy(s.logon_time_text, b + 56, 5);
    s.time_allowed = int16_t(get16(b + 61));
    s.download_k_allowed = int16_t(get16(b + 63));
    s.conference = b[65];
    raw_copy(s.conf_joined, b + 66, 5);
    raw_copy(s.conf_scanned, b + 71, 5);
    s.conf_add_time = int16_t(get16(b + 76));
    s.time_credit = int16_t(get16(b + 78));
    text_to_blank(s.language, b + 80, 4);
    name_in_parts(s.caller_full_name, b + 84, 25);
    s.minutes_left = int16_t(get16(b + 109));
    store_node_number(b[111]);
    text_to_blank(s.event_time, b + 112, 5);
    s.event_active = flag_text(b + 117);
    s.event_slide = flag_text(b + 119);
    std::memcpy(s.memo_msg_number, b + 121, 4);
    store_port_digit(char(b[125]));
    s.ansi_screen |= int16_t(b[128] & 1);
    s.ansi_capable |= int16_t(b[128] & 1);
}

void read_old_layout(const uint8_t* b) {
    DoorSession& s = door_session;
    s.pcb_old_layout = 1;
    text_to_blank(s.connect_speed, b + 10, 4);
    if (s.connect_speed[0] == 'L') {
        std::memcpy(s.connect_speed, "Local", 6);
        s.com_port = 0;
    } else {
        s.com_port = 1;
    }
    name_in_parts(s.caller_full_name, b + 14, 25);
    if (b[56] == '7' && b[57] == 0) {
        s.seven_bit = 1;
    } else {
        s.ansi_enabled = int16_t(b[56] & 1);
        s.ansi_screen |= s.ansi_enabled;
    }
    text_to_blank(s.caller_password, b + 58, 12);
    s.user_record_number = int16_t(get16(b + 70));
    s.logon_minute = clamp_i16(mbf_to_whole(b + 72) / 60);
    s.time_allowed = clamp_i16(mbf_to_whole(b + 76) / 60);
    raw_copy(s.logon_time_text, b + 84, 5);
    s.conference = int16_t(get16(b + 89));
    s.conf_add_time = int16_t(get16(b + 109));
    s.time_credit = int16_t(get16(b + 119));
    text_to_blank(s.language, b + 121, 4);
    s.error_corrected = int16_t(b[125] & 1);
    raw_copy(s.node_chat_status, b + 127, 1);
}

// A failed read gives nothing back: the file is closed and the image freed,
// so that a refused PCBOARD.SYS is not held deny-all against the BBS.
int seek_start(uint16_t handle) {
    uint32_t position = 0;
    return pc::dos_seek(handle, 0, pc::DOS_SEEK_SET, &position);
}

int pcboard_fail(int code) {
    pc::dos_close(door_session.drop_handle);
    door_session.drop_open = 0;
    std::free(door_session.drop_image);
    door_session.drop_image = nullptr;
    door_session.drop_image_size = 0;
    return code;
}

}  // namespace

// A byte that is not a digit counts as port 0 rather than becoming a port
// number nobody asked for.
void store_port_digit(char ch) {
    if (ch < '0' || ch > '9') ch = '0';
    door_session.com_port_text[0] = ch;
    door_session.com_port_text[1] = 0;
    door_session.com_port = int16_t(ch - '0');
}

int32_t mbf_to_whole(const uint8_t bytes[4]) {
    int exponent = bytes[3];
    if (exponent == 0) return 0;
    // 24-bit mantissa with its hidden leading one: value = m * 2^(e - 152).
    uint32_t mantissa =
        0x800000u | (uint32_t(bytes[2] & 0x7F) << 16) | (uint32_t(bytes[1]) << 8) | bytes[0];
    int shift = exponent - 152;
    uint32_t whole;
    if (shift >= 0)
        whole = shift > 7 ? 0x7FFFFFFFu : mantissa << shift;  // 2^31 and up saturate
    else
        whole = -shift >= 32 ? 0 : mantissa >> -shift;
    if (whole > 0x7FFFFFFFu) whole = 0x7FFFFFFFu;
    return (bytes[2] & 0x80) ? -int32_t(whole) : int32_t(whole);
}

const char* drop_kinds_accepted() {
    return "PCBOARD.SYS, DOOR.SYS, DOOR32.SYS, DORINFOn.DEF, CALLINFO.BBS, GENERIC.SYS";
}

int drop_file_recognise(char* path) {
    for (char* p = path; *p; ++p) *p = ascii_upper(*p);
    for (const KindName& k : kind_names) {
        const char* at = std::strstr(path, k.name);
        if (!at) continue;
        door_session.drop_kind = k.kind;
        if (k.kind == DROP_DORINFO) door_session.node_text[0] = at[7];  // the n of DORINFOn.DEF
        return 0;
    }
    return 3;
}

int read_drop_file(char* path) {
    int rc = drop_file_recognise(path);
    if (rc != 0) return rc;
    if (door_session.drop_kind == DROP_PCBOARD) return read_pcboard_sys(path);
    return read_text_drop_file(path);
}

int read_pcboard_sys(const char* path) {
    DoorSession& s = door_session;
    // Zeroed, so that the bytes a short file lacks read as zeros.
    uint8_t* image = static_cast<uint8_t*>(std::calloc(PCBOARD_IMAGE_SIZE, 1));
    if (!image) return 9;
    s.drop_kind = DROP_PCBOARD;
    s.drop_image = image;
    s.drop_image_size = 0;
    if (pc::dos_open(path, pc::DOS_READ_WRITE | pc::DOS_DENY_ALL, &s.drop_handle) != 0) {
        std::free(image);
        s.drop_image = nullptr;
        return 1;
    }
    s.drop_open = 1;
    uint16_t got = 0;
    if (seek_start(s.drop_handle) != 0 ||
        pc::dos_read(s.drop_handle, image, PCBOARD_IMAGE_SIZE, &got) != 0 || got == 0)
        return pcboard_fail(2);
    s.drop_image_size = got;
    if (seek_start(s.drop_handle) != 0) return pcboard_fail(2);
    if (all_blank(image + 9, 20))
        return pcboard_fail(2);  // blanked by the BBS or a goodbye ending: no caller

    s.screen_display = flag_text(image + 0);
    s.printer_on = flag_text(image + 2);
    s.page_bell = flag_text(image + 4);
    s.caller_alarm = flag_text(image + 6);
    raw_copy(s.sysop_next, image + 8, 1);

    const bool current = image[114] == ':';
    const uint8_t* first_name = image + (current ? 25 : 41);
    // An empty first name (a file cut short) is no caller either.
    if (first_name[0] == ' ' || first_name[0] == 0) return pcboard_fail(2);
    text_to_blank(s.caller_first_name, first_name, 15);
    if (current)
        read_current_layout(image);
    else
        read_old_layout(image);
    return 0;
}

void pcboard_blank_caller() {
    if (door_session.drop_image && door_session.drop_open)
        std::memset(door_session.drop_image + 9, ' ', 119);
}

void pcboard_store_credit(int16_t minutes) {
    if (!door_session.drop_image || !door_session.drop_open) return;
    uint16_t at = door_session.pcb_old_layout ? PCBOARD_OLD_CREDIT_OFFSET : PCBOARD_CREDIT_OFFSET;
    put16(door_session.drop_image + at, minutes);
}

void pcboard_write_back() {
    DoorSession& s = door_session;
    if (!s.drop_open) return;
    uint16_t written = 0;
    if (seek_start(s.drop_handle) == 0)
        pc::dos_write(s.drop_handle, s.drop_image, s.drop_image_size, &written);
    pc::dos_close(s.drop_handle);
    s.drop_open = 0;
}
