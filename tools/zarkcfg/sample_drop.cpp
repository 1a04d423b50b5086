// What each BBS writes was seen under that BBS on Linux: the case of the
// file's name, its line ends, line 1 of DOOR.SYS and of DOOR32.SYS, the
// minutes and the rate, and which of the user's names it writes on which
// line. The other lines only have to read as a caller's.
#include "tools/zarkcfg/sample_drop.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

struct SampleBbs {
    const char* kind;  // as --sample-drop takes it
    const char* name;
    bool upper_case_file_names;  // DOOR.SYS, not door.sys
    bool crlf;
    const char* minutes;  // the caller's time left
    const char* rate;     // the caller's line rate
    int door32_type;      // line 1 of DOOR32.SYS
    int door32_handle;    // line 2
    bool door32_seconds;  // line 9 in seconds, not minutes
    // The drop files the set-up page's recipes for this BBS name.
    const char* recipe_files[2];
    const char* name_note;
};

namespace {

const SampleBbs bbses[] = {
    {"synchronet",
     "Synchronet",
     true,
     false,
     "60",
     "38400",
     2,
     5,
     false,
     {"DOOR.SYS", "DOOR32.SYS"},
     "Synchronet writes the user's real name on line 6 of DOOR32.SYS and the alias on line 7, "
     "whatever its \"Use Real Names\" says; DOOR.SYS line 10 holds the name as the user typed "
     "it, in mixed case: the real name with \"Use Real Names\" Yes, else the alias"},
    {"enigma",
     "ENiGMA\xC2\xBD",
     true,
     true,
     "256",
     "57600",
     2,
     -1,
     false,
     {"DOOR.SYS", nullptr},
     "ENiGMA\xC2\xBD writes the user's real name as typed at sign-up (line 10 of DOOR.SYS), "
     "not the login name"},
    {"mystic",
     "Mystic",
     false,
     false,
     "60",
     "38400",
     2,
     5,
     false,
     {"DOOR32.SYS", nullptr},
     "Mystic writes the user's real name on line 6 of DOOR32.SYS (the one the door reads) and "
     "the handle on line 7"},
    {"wwiv",
     "WWIV",
     false,
     false,
     "60",
     "38400",
     0,
     0,
     true,
     {"DOOR.SYS", nullptr},
     "WWIV writes the user's real name as typed (line 10 of DOOR.SYS), not in capitals"},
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

// The alias a board gives a user who signed up as `caller`: the first word.
std::string alias_of(const std::string& caller) { return caller.substr(0, caller.find(' ')); }

// The 52 lines of the newer layout; a remote caller on COM1. Line 14, the
// user's password, is one no door should read: the sample leaves it empty.
std::string door_sys(const SampleBbs& bbs, const std::string& caller) {
    std::vector<std::string> lines = {
        "COM1:",
        bbs.rate,
        "8",
        "1",
        bbs.rate,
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
        std::to_string(std::atoi(bbs.minutes) * 60),
        bbs.minutes,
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
        bbs.rate,
        std::string(bbs.name) + " (sample)",
        "1",
        caller,
        alias_of(caller),
        "50",
        bbs.door32_seconds ? std::to_string(std::atoi(bbs.minutes) * 60) : bbs.minutes,
        "1",
        "1",
    };
    return joined(lines, bbs.crlf);
}

bool in_recipe(const SampleBbs& bbs, const std::string& kind) {
    for (const char* file : bbs.recipe_files)
        if (file != nullptr && kind == file) return true;
    return false;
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
    out->file_name = bbs.upper_case_file_names ? kind : lower(kind);
    if (!in_recipe(bbs, kind)) out->other_recipe = bbs.recipe_files[0];
    std::string how = std::string(bbs.name) + " writes it: the file name " +
                      (bbs.upper_case_file_names ? "in capitals" : "in lower case") + ", " +
                      (bbs.crlf ? "CR LF" : "LF") + " line ends, ";
    if (kind == "DOOR.SYS") {
        out->bytes = door_sys(bbs, caller);
        out->written_as = how + "a remote caller on COM1: at " + bbs.rate + " bps with " +
                          bbs.minutes + " minutes, the name on line 10";
        return true;
    }
    if (kind == "DOOR32.SYS") {
        out->bytes = door32_sys(bbs, caller);
        const char* types[] = {"local", "serial", "telnet"};
        out->written_as =
            how + "line 1 " + std::to_string(bbs.door32_type) + " (" + types[bbs.door32_type] +
            "), handle " + std::to_string(bbs.door32_handle) + ", " + bbs.rate + " bps, " +
            (bbs.door32_seconds ? std::to_string(std::atoi(bbs.minutes) * 60) + " seconds on line 9"
                                : std::string(bbs.minutes) + " minutes") +
            ", the real name on line 6 and the alias on line 7";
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
