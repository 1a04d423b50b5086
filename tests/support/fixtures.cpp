#include "tests/support/fixtures.h"

#include <dirent.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace fixture {
namespace {

void put_text(std::string* b, size_t offset, size_t width, const std::string& text, char pad) {
    for (size_t i = 0; i < width; ++i) (*b)[offset + i] = i < text.size() ? text[i] : pad;
}

void put16(std::string* b, size_t offset, int16_t v) {
    (*b)[offset] = char(uint16_t(v) & 0xFF);
    (*b)[offset + 1] = char(uint16_t(v) >> 8);
}

std::string lines(const std::vector<std::string>& l) {
    std::string s;
    for (const std::string& x : l) s += x + "\r\n";
    return s;
}

}  // namespace

std::string config_record(const Config& c) {
    std::string b(206, '\0');
    auto field = [&](size_t off, size_t width, const std::string& t) {
        std::memcpy(&b[off], t.data(), t.size() < width - 1 ? t.size() : width - 1);
    };
    field(0, 25, c.drop_path);
    field(25, 63, c.bbs_name);
    field(88, 26, c.sysop_name);
    field(114, 26, c.editor1);
    field(140, 26, c.editor2);
    field(166, 9, c.password);
    field(175, 25, c.bulletin_path);
    return b;
}

std::string door_sys(const DoorSys& d) {
    std::vector<std::string> l(52);
    l[0] = d.port_line;
    l[1] = d.speed;
    l[2] = "8";
    l[3] = "1";
    l[4] = "2400";
    l[5] = "Y";  // screen display
    l[6] = "N";
    l[7] = "N";
    l[8] = "N";
    l[9] = d.caller;
    l[10] = "TESTVILLE";
    l[13] = "PASSWORD";
    l[14] = "20";
    l[15] = "1";
    l[16] = "01-01-91";
    l[17] = std::to_string(d.minutes_left * 60);
    l[18] = std::to_string(d.minutes_left);
    l[19] = d.graphics;
    l[20] = "23";
    l[21] = "N";
    l[25] = "2";
    l[36] = "00:00";
    l[37] = "N";
    l[38] = "Y";
    return lines(l);
}

std::string pcboard_sys(const PcboardSys& p) {
    std::string b(129, ' ');
    put_text(&b, 0, 2, "-1", ' ');  // display on
    put_text(&b, 2, 2, " 0", ' ');
    put_text(&b, 4, 2, " 0", ' ');
    put_text(&b, 6, 2, " 0", ' ');
    b[8] = ' ';
    put_text(&b, 9, 2, " 0", ' ');  // not error corrected
    b[11] = 'Y';                    // graphics
    b[12] = 'A';
    put_text(&b, 13, 5, "2400", ' ');
    put_text(&b, 18, 5, p.connect_speed, ' ');
    put16(&b, 23, 2);  // users record
    put_text(&b, 25, 15, p.first_name, ' ');
    put_text(&b, 40, 12, "PASSWORD", ' ');
    put16(&b, 52, 14 * 60);
    put16(&b, 54, -5);
    put_text(&b, 56, 5, "14:00", ' ');
    put16(&b, 61, 90);
    put16(&b, 63, 1000);
    b[65] = 0;
    put_text(&b, 66, 10, std::string(10, '\0'), '\0');
    put16(&b, 76, 0);
    put16(&b, 78, p.credit);
    put_text(&b, 80, 4, "", ' ');
    put_text(&b, 84, 25, p.full_name, ' ');
    put16(&b, 109, p.minutes_left);
    b[111] = 1;                          // node 1
    put_text(&b, 112, 5, "23:59", ' ');  // event time; b[114] is its colon
    put_text(&b, 117, 2, " 0", ' ');     // no event
    put_text(&b, 119, 2, " 0", ' ');
    put_text(&b, 121, 4, std::string(4, '\0'), '\0');
    b[125] = p.com_digit;
    b[128] = 1;  // ANSI capable
    return b;
}

std::string generic_sys(const std::string& sysop, const std::string& port_line, int minutes_left) {
    return lines({sysop, port_line, std::to_string(minutes_left)});
}

void local_session(scenario::Scenario& s, const Config& c, const DoorSys& d) {
    s.file("ZARK.CFG", config_record(c));
    s.file(c.drop_path, door_sys(d));
}

void remote_session(scenario::Scenario& s, const Config& c, uint32_t rate_bps) {
    DoorSys d;
    d.port_line = "COM1:";
    d.speed = "2400";
    local_session(s, c, d);
    s.caller_on(rate_bps);
}

int count_on_screen(const scenario::Screen& screen, const std::string& text) {
    int n = 0;
    for (int r = 1; r <= scenario::ROWS; ++r) {
        std::string row = screen.text(r, 1, scenario::COLS);
        for (size_t at = row.find(text); at != std::string::npos; at = row.find(text, at + 1)) ++n;
    }
    return n;
}

int16_t le16(const std::string& bytes, size_t offset) {
    if (offset + 2 > bytes.size()) return 0;
    return int16_t(uint8_t(bytes[offset]) | uint8_t(bytes[offset + 1]) << 8);
}

void as_unprivileged_user() {
    if (geteuid() != 0) return;
    if (chown(".", NOBODY, NOBODY) != 0) _exit(90);
    // The files of the folder itself (the drop file the door writes back
    // among them); what lies in its subfolders stays as the test made it.
    if (DIR* d = opendir(".")) {
        while (dirent* e = readdir(d)) {
            struct stat sb;
            if (lstat(e->d_name, &sb) == 0 && S_ISREG(sb.st_mode) &&
                chown(e->d_name, NOBODY, NOBODY) != 0)
                _exit(90);
        }
        closedir(d);
    }
    if (setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0) _exit(90);
}

}  // namespace fixture
