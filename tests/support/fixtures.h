// Files a BBS and a sysop leave for the door, built byte by byte for tests:
// the configuration record and the drop files.
#pragma once
#include <cstdint>
#include <string>

#include "tests/support/scenario.h"

namespace fixture {

struct Config {
    std::string drop_path = "DOOR.SYS";
    std::string bbs_name = "The Test Board";
    std::string sysop_name = "JOHN SYSOP";
    std::string editor1;
    std::string editor2;
    std::string password = "SECRET";
    std::string bulletin_path = "BLT";
};
std::string config_record(const Config& c);  // 206 bytes

// DOOR.SYS of 52 lines. port_line is line 1 ("COM0:" for a local session),
// speed line 2.
struct DoorSys {
    std::string port_line = "COM0:";
    std::string speed = "0";
    std::string caller = "JANE CALLER";
    int minutes_left = 60;
    std::string graphics = "GR";
};
std::string door_sys(const DoorSys& d);

// PCBOARD.SYS in the current layout: 128 bytes (with the ANSI byte, 129).
struct PcboardSys {
    std::string connect_speed = "Local";    // offset 18, 5 bytes
    std::string first_name = "JANE";        // offset 25, 15 bytes
    std::string full_name = "JANE CALLER";  // offset 84, 25 bytes
    int16_t credit = 0;                     // offset 78
    int16_t minutes_left = 60;              // offset 109
    char com_digit = '0';                   // offset 125
};
std::string pcboard_sys(const PcboardSys& p);

// GENERIC.SYS: sysop name, port line, minutes left.
std::string generic_sys(const std::string& sysop, const std::string& port_line, int minutes_left);

// ZARK.CFG and a local DOOR.SYS in the scenario's working directory; run it
// with s.run_zark({"ZARK.CFG"}).
void local_session(scenario::Scenario& s, const Config& c = {}, const DoorSys& d = {});

// The same with a remote DOOR.SYS caller on COM1 at 2400 on node 1, the
// caller's line paced at rate_bps (0: unpaced).
void remote_session(scenario::Scenario& s, const Config& c = {}, uint32_t rate_bps = 0);

// Number of times a text shows on a screen (rows searched one by one).
int count_on_screen(const scenario::Screen& screen, const std::string& text);

// In a scenario's child: root may write any file, so a child that must be
// refused what a sysop's door user is refused goes on as nobody, and its
// working folder and the files in it (not its subfolders) become nobody's,
// their permissions as they are. Nothing changes for another user.
constexpr unsigned NOBODY = 65534;
void as_unprivileged_user();

// 16-bit little-endian integer at an offset of a byte string.
int16_t le16(const std::string& bytes, size_t offset);

}  // namespace fixture
