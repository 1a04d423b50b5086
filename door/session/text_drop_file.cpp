// The text drop files: the file is read whole, split into lines in place
// (CR LF or LF), and each kind's line map fills DoorSession and the user
// image.
#include "door/session/text_drop_file.h"

#include "door/text/text_rules.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "door/core/door_session.h"
#include "door/platform/dos/dos.h"
#include "door/session/drop_file.h"

namespace {

constexpr uint16_t READ_BUFFER_SIZE = 4095;
constexpr int MAX_LINES = 64;      // the longest map, DOOR.SYS, has 52
constexpr uint16_t MIN_IMAGE = 9;  // the status keys write bytes 0 to 8 of any image

struct Lines {
    const char* start[MAX_LINES];
    int count;  // lines found
    int ends;   // line ends counted, CR LF and LF alike
};
Lines lines;

// Line n, 1-based; lines missing at the end of a short file read as empty.
const char* L(int n) { return n >= 1 && n <= lines.count ? lines.start[n - 1] : ""; }

// A line ends at CR LF or at LF alone (a BBS on Linux writes LF, and a file
// edited by hand may mix both): the LF, and the CR just before it, become
// NULs. A CR not followed by LF and an end-of-file byte stay part of their
// line. The buffer has a NUL after the data, which ends the last line.
void split_lines(char* data, uint16_t length) {
    lines.count = 0;
    lines.ends = 0;
    lines.start[lines.count++] = data;
    for (uint16_t i = 0; i < length; ++i) {
        if (data[i] != '\n') continue;
        data[i] = 0;
        if (i > 0 && data[i - 1] == '\r') data[i - 1] = 0;
        ++lines.ends;
        if (lines.count < MAX_LINES) lines.start[lines.count++] = data + i + 1;
    }
}

// Text(n): the first n characters into a field of width n + 1.
void text(char* dst, int n, const char* line) {
    int k = 0;
    while (k < n && line[k]) {
        dst[k] = line[k];
        ++k;
    }
    dst[k] = 0;
}

// Number(n): the first n characters (0: the whole line) as the standard
// string-to-integer conversion reads them, saturating instead of
// overflowing on a line of many digits.
int32_t number(const char* line, int n = 0) {
    long v = parse_decimal(line, size_t(n));
    return int32_t(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v);
}

// The session's 16-bit and 8-bit fields take a five-digit number saturated
// rather than wrapped: 99999 minutes left must not become a negative count.
int16_t to_i16(int32_t v) { return clamp_i16(v); }
uint16_t to_u16(int32_t v) { return uint16_t(v > 65535 ? 65535 : v < 0 ? 0 : v); }
uint8_t to_u8(int32_t v) { return uint8_t(v > 255 ? 255 : v < 0 ? 0 : v); }

// A record number is never saturated: 32767 would be another caller's
// record, read and written back in place. One beyond the field's range
// becomes 0, which the users-record reader refuses.
int16_t record_number(int32_t v) { return int16_t(v > 32767 ? 0 : to_i16(v)); }

int16_t flag(const char* line) { return int16_t(static_cast<unsigned char>(line[0]) & 1); }

// Port: the fourth character is the digit (COM1:, COM1). A line without a
// digit there is taken as port 0, a local session, rather than a port
// number made from whatever character stands there.
void port(const char* line) { store_port_digit(std::strlen(line) >= 4 ? line[3] : 0); }

void set_local_speed() { std::memcpy(door_session.connect_speed, "Local", 6); }

// Port with its speed line (DOOR.SYS, DORINFOn.DEF).
void port_and_speed(const char* port_line, const char* speed_line) {
    port(port_line);
    if (door_session.com_port == 0)
        set_local_speed();
    else
        text(door_session.connect_speed, 5, speed_line);
}

// Date: MM-DD-YY as YYMMDD. A line too short to hold a date leaves the
// field empty rather than a date made of parts of one.
void date(char* dst, const char* line) {
    if (std::strlen(line) < 8) {
        dst[0] = 0;
        return;
    }
    const char yymmdd[7] = {line[6], line[7], line[0], line[1], line[3], line[4], 0};
    std::memcpy(dst, yymmdd, 7);
}

// Joined(n): two lines with one blank between them, then Text(n).
void joined(char* dst, int n, const char* first, const char* second) {
    char both[2 * 128];
    std::snprintf(both, sizeof both, "%.127s %.127s", first, second);
    text(dst, n, both);
}

void first_word() {
    const char* name = door_session.caller_full_name;
    int k = 0;
    while (k < 14 && name[k] && name[k] != ' ') {
        door_session.caller_first_name[k] = name[k];
        ++k;
    }
    door_session.caller_first_name[k] = 0;
}

void minutes_left_line(const char* line) {
    text(door_session.minutes_left_text, 5, line);
    door_session.minutes_left = to_i16(number(door_session.minutes_left_text));
}

void security_line(const char* line) {
    door_session.user.security_level = uint8_t(number(line, 5) & 0xFF);
    text(door_session.security_text, 5, line);
}

int store_conf_registered(const char* line) {
    size_t n = std::strlen(line) + 1;
    char* copy = static_cast<char*>(std::malloc(n));
    if (!copy) return 9;
    std::memcpy(copy, line, n);
    std::free(door_session.conf_registered);
    door_session.conf_registered = copy;
    return 0;
}

int read_door_sys() {
    DoorSession& s = door_session;
    UserRecord& u = s.user;
    port_and_speed(L(1), L(2));
    s.parity_char = static_cast<unsigned char>(L(3)[0]);
    text(s.node_text, 2, L(4));
    text(s.dte_speed, 5, L(5));
    s.screen_display = flag(L(6));
    s.printer_on = flag(L(7));
    s.page_bell = flag(L(8));
    s.caller_alarm = flag(L(9));
    text(s.caller_full_name, 25, L(10));
    text(u.user_name, 25, L(10));
    first_word();
    text(u.city, 24, L(11));
    text(u.voice_phone, 13, L(12));
    text(u.business_phone, 13, L(13));
    text(s.caller_password, 12, L(14));
    text(u.user_password, 12, L(14));
    security_line(L(15));
    u.times_on = to_u16(number(L(16), 5));
    date(u.last_date_on, L(17));
    text(s.seconds_left_text, 5, L(18));
    minutes_left_line(L(19));
    // GR, NG or 7E, told apart by the second character alone. A line too
    // short to hold it gives plain text: no ANSI, no 7-bit.
    const char* graphics = L(20);
    if (std::strlen(graphics) >= 2) {
        unsigned char c = static_cast<unsigned char>(graphics[1]);
        s.ansi_enabled = int16_t((c & 1) != ('G' & 1));
        s.seven_bit = int16_t(((c >> 1) & 1) ^ 1);
    } else {
        s.ansi_enabled = 0;
        s.seven_bit = 0;
    }
    s.ansi_screen |= s.ansi_enabled;
    s.page_length = to_u8(number(L(21), 3));
    u.user_page_length = s.page_length;
    s.expert_mode = flag(L(22));
    text(u.expert_flag, 1, L(22));
    if (store_conf_registered(L(23)) != 0) return 9;
    s.conference = to_i16(number(L(24), 3));
    u.last_conference = uint8_t(s.conference & 0xFF);
    date(u.expiry_date, L(25));
    s.user_record_number = record_number(number(L(26), 5));
    text(u.protocol_letter, 1, L(27));
    text(s.protocol, 15, L(27));
    text(s.total_uploads, 5, L(28));
    text(s.total_downloads, 5, L(29));
    text(s.daily_download_k, 5, L(30));
    s.download_k_allowed = to_i16(number(L(31), 5));
    if (lines.ends == 31) return 0;  // the short form ends here
    text(s.birth_date, 8, L(32));
    text(s.main_dir, 81, L(33));
    text(s.gen_dir, 81, L(34));
    text(s.bbs_sysop_name, 15, L(35));
    text(s.caller_alias, 15, L(36));
    text(s.event_time, 5, L(37));
    s.error_corrected = flag(L(38));
    s.ansi_capable |= flag(L(39));
    s.ansi_screen |= flag(L(39));
    s.record_locking = flag(L(40));
    text(s.default_color, 2, L(41));
    s.time_credit = to_i16(number(L(42), 5));
    text(s.last_scan_date, 8, L(43));
    text(s.logon_time_text, 5, L(44));
    text(s.last_call_time, 5, L(45));
    text(u.last_time_on, 5, L(45));
    text(s.max_daily_files, 5, L(46));
    text(s.files_today, 4, L(47));
    text(s.total_k_up, 10, L(48));
    text(s.total_k_down, 10, L(49));
    text(u.comment1, 30, L(50));
    text(s.doors_opened, 5, L(51));
    text(s.messages_left, 5, L(52));
    return 0;
}

void read_dorinfo() {
    DoorSession& s = door_session;
    text(s.bbs_name, 63, L(1));
    joined(s.bbs_sysop_name, 25, L(2), L(3));
    port_and_speed(L(4), L(5));
    text(s.caller_first_name, 15, L(7));
    joined(s.caller_full_name, 25, L(7), L(8));
    text(s.user.city, 24, L(9));
    // 0 plain 7-bit, 1 plain, 2 and 3 ANSI.
    uint32_t graphics = uint32_t(number(L(10)));
    if (graphics == 0) s.seven_bit = 1;
    s.ansi_enabled = int16_t((graphics >> 1) & 1);
    s.ansi_screen |= s.ansi_enabled;
    security_line(L(11));
    minutes_left_line(L(12));
}

// Speed codes 0 to 5; another code leaves the speed empty (a remote line
// on the port of line 30) instead of guessing a rate.
const char* const callinfo_speeds[] = {"2400", "300", "1200", "9600", "19200", "Local"};

int read_callinfo() {
    DoorSession& s = door_session;
    UserRecord& u = s.user;
    text(s.caller_full_name, 25, L(1));
    text(u.user_name, 25, L(1));
    first_word();
    char code = L(2)[0];
    if (code >= '0' && code <= '5') {
        std::snprintf(s.connect_speed, sizeof s.connect_speed, "%s", callinfo_speeds[code - '0']);
        if (code == '5') {
            s.local_mode = 1;
            s.com_port = 0;
        }
    }
    text(u.city, 24, L(3));
    security_line(L(4));
    minutes_left_line(L(5));
    text(s.color_mode_text, 5, L(6));
    // COLOR against MONO: bit 1 of (first letter - 'M'); an empty line is mono.
    if (s.color_mode_text[0])
        s.ansi_enabled =
            int16_t(((unsigned(static_cast<unsigned char>(s.color_mode_text[0])) - 77u) >> 1) & 1);
    else
        s.ansi_enabled = 0;
    s.ansi_screen |= s.ansi_enabled;
    text(s.caller_password, 12, L(7));
    text(u.user_password, 12, L(7));
    s.user_record_number = record_number(number(L(8), 5));
    u.times_on = to_u16(number(L(9), 5));
    text(s.logon_time_text, 5, L(10));
    if (store_conf_registered(L(12)) != 0) return 9;
    text(s.max_daily_files, 5, L(13));
    text(s.callinfo_text14, 5, L(14));
    text(s.daily_download_k, 5, L(15));
    s.download_k_allowed = to_i16(number(L(16), 5));
    text(u.voice_phone, 13, L(17));
    s.expert_mode = flag(L(19));
    text(s.protocol, 15, L(20));
    text(s.last_scan_date, 8, L(21));
    u.times_on = to_u16(number(L(22), 5));
    s.page_length = to_u8(number(L(23), 3));
    u.user_page_length = s.page_length;
    text(s.callinfo_text24, 10, L(24));
    text(s.total_uploads, 5, L(25));
    text(s.total_downloads, 5, L(26));
    s.parity_char = static_cast<unsigned char>(L(27)[0]);
    if (L(29)[0] == 'L') {
        s.local_mode = 1;
        set_local_speed();
    } else {
        s.local_mode = 0;
    }
    port(L(30));
    text(s.birth_date, 8, L(31));
    text(s.dte_speed, 5, L(32));
    s.callinfo_flag33 = int16_t(L(33)[0] != 'F');
    s.error_corrected = flag(L(34));
    text(s.node_text, 2, L(37));
    text(s.callinfo_text38, 5, L(38));
    return 0;
}

void read_generic() {
    DoorSession& s = door_session;
    text(s.bbs_sysop_name, 15, L(1));
    port(L(2));
    if (s.com_port == 0) set_local_speed();
    minutes_left_line(L(3));
}

// DOOR32.SYS line 1: serial (1) and telnet (2) both reach the caller
// through the door's port 1, the connection the BBS hands over; 0 and any
// type the door does not know are a local session, as a port line without
// its digit is. The one rate the file gives is both the line's speed and
// the port's.
void door32_connection(const char* type_line, const char* rate_line) {
    DoorSession& s = door_session;
    int32_t type = number(type_line);
    s.door32_comm_type = type == 1 ? DOOR32_SERIAL : type == 2 ? DOOR32_TELNET : DOOR32_LOCAL;
    store_port_digit(s.door32_comm_type == DOOR32_LOCAL ? '0' : '1');
    text(s.dte_speed, 5, rate_line);
    if (s.com_port == 0)
        set_local_speed();
    else
        text(s.connect_speed, 5, rate_line);
}

// Nodes in decimal, and above 99 as "**" as for PCBOARD.SYS: two characters
// cut from "123" would show another node's number. A line without a number
// is kept as text.
void door32_node(const char* line) {
    char* node = door_session.node_text;
    int32_t n = number(line);
    if (!std::strpbrk(line, "0123456789") || n < 0)
        text(node, 2, line);
    else if (n > 99)
        std::memcpy(node, "**", 3);
    else
        std::snprintf(node, sizeof door_session.node_text, "%d", int(n));
}

void read_door32() {
    DoorSession& s = door_session;
    door32_connection(L(1), L(3));
    s.door32_handle = number(L(2));
    text(s.door32_bbs_software, 40, L(4));
    // The whole line: five digits of "123456" would be another caller.
    s.user_record_number = record_number(number(L(5)));
    text(s.caller_full_name, 25, L(6));
    text(s.user.user_name, 25, L(6));
    first_word();
    text(s.caller_alias, 15, L(7));
    security_line(L(8));
    minutes_left_line(L(9));
    // 0 plain text, 1 ANSI; 2 to 4 are richer emulations whose terminals
    // take ANSI as well. A number the door does not know gets plain text.
    int32_t emulation = number(L(10));
    int16_t ansi = int16_t(emulation >= 1 && emulation <= 4);
    s.ansi_enabled = ansi;
    s.ansi_capable |= ansi;
    s.ansi_screen |= ansi;
    door32_node(L(11));
}

int read_fail(int code, uint8_t* image) {
    std::free(image);
    std::free(door_session.conf_registered);
    door_session.conf_registered = nullptr;
    return code;
}

}  // namespace

int read_text_drop_file(const char* path) {
    DoorSession& s = door_session;
    uint8_t* buffer = static_cast<uint8_t*>(std::malloc(READ_BUFFER_SIZE));
    if (!buffer) return 9;
    uint16_t handle = 0;
    if (pc::dos_open(path, pc::DOS_READ_WRITE | pc::DOS_DENY_NONE, &handle) != 0) {
        std::free(buffer);
        return 1;
    }
    uint16_t got = 0;
    int rc = pc::dos_read(handle, buffer, READ_BUFFER_SIZE, &got);
    pc::dos_close(handle);
    if (rc != 0 || got == 0) {
        std::free(buffer);
        return 2;
    }
    // Room for the NUL after the data, and never less than the bytes the
    // status keys write.
    uint16_t size = uint16_t(got + 1 > MIN_IMAGE ? got + 1 : MIN_IMAGE);
    uint8_t* image = static_cast<uint8_t*>(std::calloc(size, 1));
    if (!image) {
        std::free(buffer);
        return 9;
    }
    std::memcpy(image, buffer, got);
    std::free(buffer);
    split_lines(reinterpret_cast<char*>(image), got);

    s.screen_display = 1;
    s.pcb_old_layout = 0;
    switch (s.drop_kind) {
    case DROP_DOORSYS:
        if (read_door_sys() != 0) return read_fail(9, image);
        break;
    case DROP_DORINFO:
        read_dorinfo();
        s.read_users_file = 0;
        break;
    case DROP_CALLINFO:
        if (read_callinfo() != 0) return read_fail(9, image);
        s.read_users_file = 0;
        break;
    case DROP_GENERIC:
        read_generic();
        s.read_users_file = 0;
        break;
    case DROP_DOOR32:
        read_door32();  // the users file as for DOOR.SYS: the record number is there
        break;
    default:
        return read_fail(2, image);  // not a text kind: nothing this reader knows
    }

    pc::DateTime now = pc::dos_get_date_time();
    const char hhmm[6] = {char('0' + now.hour / 10 % 10),   char('0' + now.hour % 10),   ':',
                          char('0' + now.minute / 10 % 10), char('0' + now.minute % 10), 0};
    std::memcpy(s.logon_time_text, hhmm, sizeof hhmm);
    std::free(s.drop_image);
    s.drop_image = image;
    s.drop_image_size = got;
    s.drop_closed = 1;
    return 0;
}
