// What each BBS writes was seen under that BBS on Linux: the case of the
// file's name, its line ends, line 1 of DOOR.SYS and of DOOR32.SYS, and the
// user's name it writes. The other lines only have to read as a caller's.
#include "tools/zarkcfg/sample_drop.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

struct SampleBbs {
    const char* kind;  // as --sample-drop takes it
    const char* name;
    bool upper_case_names;
    bool crlf;
    const char* door_sys_port;  // line 1 of DOOR.SYS for a caller on the line
    int door32_type;            // line 1 of DOOR32.SYS
    int door32_handle;          // line 2
    bool door32_seconds;        // line 9 in seconds, not minutes
    const char* name_note;
};

namespace {

const SampleBbs bbses[] = {
    {"synchronet", "Synchronet", true, false, "COM1:", 2, 5, false,
     "Synchronet writes the name the user is known by on the board (the alias where the board "
     "allows aliases), in the capitals the user gave it"},
    {"enigma", "ENiGMA\xC2\xBD", true, true, "COM1:", 2, -1, false,
     "ENiGMA\xC2\xBD writes the user's real name, as given at sign-up, not the login name"},
    {"mystic", "Mystic", false, false, "COM1:", 2, 5, false,
     "Mystic writes the user's real name on line 6 of DOOR32.SYS (the door's) and the handle "
     "on line 7"},
    {"wwiv", "WWIV", false, true, "COM1:", 0, 0, true,
     "WWIV writes the user's name as the board keeps it, in capitals"},
};

std::string upper(std::string text) {
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string joined(const std::vector<std::string>& lines, bool crlf) {
    std::string text;
    for (const std::string& line : lines) text += line + (crlf ? "\r\n" : "\n");
    return text;
}

// The 52 lines of the newer layout; a remote caller on COM1 with an hour.
std::string door_sys(const SampleBbs& bbs, const std::string& caller) {
    std::vector<std::string> lines = {
        bbs.door_sys_port,
        "38400",
        "8",
        "1",
        "38400",
        "Y",
        "Y",
        "Y",
        "Y",
        caller,
        "SOMEWHERE",
        "000-000-0000",
        "000-000-0000",
        "",
        "50",
        "12",
        "12/24/26",
        "3600",
        "60",
        "GR",
        "24",
        "N",
        "",
        "1",
        "01/01/99",
        "1",
        "Z",
        "0",
        "0",
        "0",
        "9999",
    };
    lines.resize(52);
    return joined(lines, bbs.crlf);
}

std::string door32_sys(const SampleBbs& bbs, const std::string& caller) {
    std::vector<std::string> lines = {
        std::to_string(bbs.door32_type),
        std::to_string(bbs.door32_handle),
        "38400",
        std::string(bbs.name) + " (sample)",
        "1",
        caller,
        caller,
        "50",
        bbs.door32_seconds ? "3600" : "60",
        "1",
        "1",
    };
    return joined(lines, bbs.crlf);
}

}  // namespace

const SampleBbs* sample_bbs(const std::string& kind) {
    for (const SampleBbs& b : bbses)
        if (kind == b.kind) return &b;
    return nullptr;
}

const char* sample_bbs_kinds() { return "synchronet, enigma, mystic, wwiv"; }

bool sample_drop(const SampleBbs& bbs, const std::string& drop_name, const std::string& caller,
                 SampleDrop* out) {
    *out = SampleDrop{};
    out->bbs = bbs.name;
    out->name_note = bbs.name_note;
    std::string kind = upper(drop_name);
    out->file_name = bbs.upper_case_names ? kind : lower(kind);
    std::string how = std::string(bbs.name) + " writes it: " +
                      (bbs.upper_case_names ? "the name in capitals" : "the name in lower case") +
                      ", " + (bbs.crlf ? "CR LF" : "LF") + " line ends, ";
    if (kind == "DOOR.SYS") {
        out->bytes = door_sys(bbs, caller);
        out->written_as = how + "a remote caller on " + bbs.door_sys_port;
        return true;
    }
    if (kind == "DOOR32.SYS") {
        out->bytes = door32_sys(bbs, caller);
        const char* types[] = {"local", "serial", "telnet"};
        out->written_as = how + "line 1 " + std::to_string(bbs.door32_type) + " (" +
                          types[bbs.door32_type] + "), handle " + std::to_string(bbs.door32_handle);
        if (bbs.door32_type == 0)
            out->problem = std::string(bbs.name) +
                           " writes line 1 of DOOR32.SYS as 0 (local) for every caller, and "
                           "line 9 in seconds: the door would run a local session with no "
                           "line to the caller; name D:\\DOOR.SYS instead, which " +
                           bbs.name + " writes beside it with COM1";
        return true;
    }
    out->problem = "the sample has no " + drop_name + " for " + bbs.name +
                   ": it writes DOOR.SYS and DOOR32.SYS, the files the set-up page's recipes use";
    return false;
}
