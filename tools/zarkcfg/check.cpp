// The dry run goes through the same steps as the door's start: the machine
// from the DOORPC_* settings, the record through DOS, the drop file through
// read_drop_file, the access check of the main menu. Only the opening of the
// port and the screens are left out, so that nothing reaches a caller.
#include "tools/zarkcfg/check.h"

#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/bulletins.h"
#include "app/config.h"
#include "app/main_menu.h"
#include "app/startup.h"
#include "app/zark_list.h"
#include "door/console/door_runtime.h"
#include "door/console/time_keeping.h"
#include "door/core/door_session.h"
#include "door/platform/machine.h"
#include "door/serial/com.h"
#include "door/session/drop_file.h"
#include "tools/zarkcfg/record_text.h"
#include "tools/zarkcfg/sample_drop.h"

extern char** environ;

namespace {

int problem_count = 0;
const char NO_START[] = "the door would end at once with status 1 and no message";
pc::MachineConfig machine_config;

// The caller's line behind each COM port, as DOORPC_COMn sets it. The check
// opens none of them: a listening one would wait for a caller, and the
// descriptor a DOOR32.SYS names is the BBS's to pass when it starts the
// door, so door32: lines are read here rather than by the machine.
struct LineSetting {
    std::string value;  // as set; empty when unset
    pc::host::ConnectionSpec wanted;
    bool door32 = false;
    std::string door32_path;  // host path of the DOOR32.SYS it names
};
LineSetting lines[pc::SERIAL_PORTS];

// --sample-drop: while the drop file is read, the drive of the drop path
// points at a temporary folder whose folders mirror the drop path's, with
// the file the BBS would write at the end of them; every other file is
// checked on the drives as they are.
struct Sample {
    bool on = false;
    SampleDrop drop;
    std::string folder;  // the temporary folder; removed at the end
    std::string file;    // the sample drop file in it
    char drive = 0;      // the drop path's drive letter
    std::string caller;  // in code page 437, as the BBS writes it
    bool default_caller = false;
};
Sample sample;

void heading(const char* text) { std::printf("\n%s\n", text); }

void item(const char* label, const std::string& text) {
    std::printf("  %-18s %s\n", label, text.c_str());
}

void problem(const std::string& text) {
    std::printf("  PROBLEM: %s\n", text.c_str());
    ++problem_count;
}

void notice(const std::string& text) { std::printf("  Notice: %s\n", text.c_str()); }

// Not in the way of the door's start, but a risk or a likely slip.
void warning(const std::string& text) { std::printf("  Warning: %s\n", text.c_str()); }

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// A text field of the door's records in the sysop's UTF-8.
std::string shown(const char* field, size_t width) { return cp437_to_utf8(field, width); }

// Drive letter of a DOS path, or 0 for a path without one.
char drive_of(const char* dos_path) {
    if (std::isalpha(static_cast<unsigned char>(dos_path[0])) && dos_path[1] == ':')
        return static_cast<char>(std::toupper(static_cast<unsigned char>(dos_path[0])));
    return 0;
}

// Why dos_map_path refused `dos_path` (`what` names it in the sentence).
std::string map_failure(const std::string& what, const char* dos_path, int rc) {
    char drive = drive_of(dos_path);
    std::string name = what + " " + dos_path;
    if (rc == pc::DOS_ERR_INVALID_DRIVE)
        return name + " is on drive " + drive + ":, which is not mapped: set DOORPC_DRIVE_" +
               drive + " to the host folder the BBS calls " + drive + ":";
    std::string text = "a folder on the way to " + name + " is missing, or is a file";
    if (drive != 0)
        text += std::string(" (drive ") + drive + ": is " +
                machine_config.drives[size_t(drive - 'A')] + ")";
    return text;
}

// Maps a DOS path the way every open of the door does; a problem when it
// cannot be mapped, `then` saying what follows from it.
bool map_path(const std::string& what, const char* dos_path, std::string* host,
              const std::string& then) {
    int rc = pc::dos_map_path(dos_path, host);
    if (rc != 0) {
        problem(map_failure(what, dos_path, rc) + "; " + then);
        return false;
    }
    return true;
}

std::string name_of(uid_t uid) {
    passwd* pw = getpwuid(uid);
    return pw != nullptr ? std::string(pw->pw_name) : "uid " + std::to_string(uid);
}

// The user this check runs as: the one the door's files must suit.
std::string user_name() { return name_of(geteuid()); }

// The user the door's nodes run as, as the door's folder tells it: its
// owner, whom the set-up page makes the BBS's user. A folder of root's
// tells nothing, and then it is taken to be the user of this check.
uid_t board_uid() {
    struct stat st;
    if (stat(".", &st) == 0 && st.st_uid != 0) return st.st_uid;
    return geteuid();
}

// Run by a user other than the board's (root aside), the check judges the
// files for a user the door does not run as. A folder shared through its
// group may be another user's; the door's user must be able to write it.
bool run_by_another_user() {
    return geteuid() != 0 && geteuid() != board_uid() && access(".", W_OK | X_OK) != 0;
}

std::string owner_and_mode(const struct stat& st) {
    passwd* pw = getpwuid(st.st_uid);
    std::string owner = pw != nullptr ? pw->pw_name : "uid " + std::to_string(st.st_uid);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
    return "owner " + owner + ", mode " + mode;
}

// Why the user of this check may not write an existing file, with the fix;
// a file the door would not miss (`removable`) may also go. A file of the
// board's user is as it should be when another user runs the check.
std::string not_writable(const std::string& host, const struct stat& st, bool removable = true) {
    bool another = run_by_another_user();
    std::string board = name_of(board_uid());
    if (another && st.st_uid == board_uid())
        return "the user " + user_name() + " (who runs this check) cannot write " + host + " (" +
               owner_and_mode(st) + "), which is " + board + "'s, the board's user's: run the " +
               "check as " + board + " (sudo -u " + board + " ...), as the door runs";
    return "the user " + user_name() + " (who runs this check, as the door would run) cannot " +
           "write " + host + " (" + owner_and_mode(st) + "), a leftover of a run as another " +
           "user: give it to the door's user (sudo chown " + (another ? board : user_name()) +
           ": " + host + ")" + (removable ? " or remove it" : "");
}

// What stands in the way of reading a host file, in a few words.
std::string why_unreadable(const std::string& host) {
    struct stat st;
    if (stat(host.c_str(), &st) != 0)
        return errno == ENOENT ? "there is no such file" : std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return "it is a folder";
    if (access(host.c_str(), R_OK) != 0)
        return std::string("it cannot be read: ") + std::strerror(errno);
    return "it cannot be opened";
}

// The door opens a drop file to read and to write (PCBOARD.SYS gets the
// caller's time back), so one it may only read is as good as missing.
std::string why_drop_unusable(const std::string& host) {
    struct stat st;
    if (stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return why_unreadable(host);
    bool reads = access(host.c_str(), R_OK) == 0;
    bool writes = access(host.c_str(), W_OK) == 0;
    if (reads && writes) return "it cannot be opened";
    return std::string("the door must read and write it; the user ") + user_name() + " may " +
           (reads    ? "only read it"
            : writes ? "only write it"
                     : "neither read nor write it") +
           ": " + owner_and_mode(st);
}

// An existing file in `host`'s folder whose name differs from it in
// capitals alone; empty when there is none.
std::string same_name_in_other_capitals(const std::string& host) {
    std::error_code ec;
    std::filesystem::path p(host);
    std::string name = p.filename();
    for (const auto& e : std::filesystem::directory_iterator(p.parent_path(), ec)) {
        std::string other = e.path().filename();
        if (other != name && strcasecmp(other.c_str(), name.c_str()) == 0) return e.path();
    }
    return std::string();
}

std::string folder_of(const std::string& host) {
    size_t slash = host.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return host.substr(0, slash);
}

std::string absolute(const std::string& host) {
    if (!host.empty() && host[0] == '/') return host;
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) return host;
    if (host == ".") return cwd;
    return std::string(cwd) + "/" + host;
}

// ---------------------------------------------------------------- the PC

// 1 to 4 for a DOORPC_COMn=... entry of the environment; 0 for any other.
int com_setting(const char* entry) {
    if (std::strncmp(entry, "DOORPC_COM", 10) != 0) return 0;
    if (entry[10] < '1' || entry[10] > '4' || entry[11] != '=') return 0;
    return entry[10] - '0';
}

// The process's environment without its door32: lines, which are kept in
// `lines`: the rest is read by the machine's own reader, as the door does.
std::vector<const char*> environment_for_machine() {
    std::vector<const char*> env;
    for (char** e = environ; *e != nullptr; ++e) {
        int n = com_setting(*e);
        const char* value = n != 0 ? *e + 12 : nullptr;
        if (value != nullptr && std::strncmp(value, "door32:", 7) == 0) {
            LineSetting& l = lines[n - 1];
            l.value = value;
            l.door32 = true;
            l.door32_path = value + 7;
            const std::string raw = "+raw";
            if (l.door32_path.size() > raw.size() &&
                l.door32_path.compare(l.door32_path.size() - raw.size(), raw.size(), raw) == 0)
                l.door32_path.resize(l.door32_path.size() - raw.size());
            continue;
        }
        env.push_back(*e);
    }
    env.push_back(nullptr);
    return env;
}

// A line that the door would put behind its port.
bool configured(const LineSetting& l) {
    return l.door32 || l.wanted.kind != pc::host::ConnectionKind::None;
}

std::string com_name(int n) { return "COM" + std::to_string(n); }

bool read_machine_settings() {
    for (LineSetting& l : lines) l = LineSetting{};
    machine_config = pc::MachineConfig{};
    std::vector<const char*> env = environment_for_machine();
    std::string err = pc::config_from_environment(env.data(), &machine_config);
    if (!err.empty()) {
        problem(err + "; the door would stop with this message");
        return false;
    }
    for (int i = 0; i < pc::SERIAL_PORTS; i++) {
        LineSetting& l = lines[i];
        if (!l.door32) {
            const char* value = std::getenv(("DOORPC_" + com_name(i + 1)).c_str());
            l.value = value != nullptr ? value : "";
            l.wanted = machine_config.com[i];
        }
        machine_config.com[i] = pc::host::ConnectionSpec{};
    }
    return true;
}

// The spy socket is the node's to make when it starts; what would stop
// that start is named here, and the path is left as it is.
void check_spy(const std::string& path) {
    if (path.empty()) return;
    item("Spy socket", path);
    const std::string stops = ": the door would stop before it starts (DOORPC_SPY)";
    const size_t longest = sizeof(sockaddr_un::sun_path) - 1;
    if (path.size() > longest) {
        problem("the spy socket's path " + path + " is longer than a socket's may be (" +
                std::to_string(longest) + " bytes)" + stops);
        return;
    }
    std::string folder = absolute(folder_of(path));
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        problem("the spy socket's folder " + folder + " is not there" + stops +
                "; make it (under /run, at every boot: the set-up page's tmpfiles.d line)");
        return;
    }
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        problem("the user " + user_name() + " cannot make the spy socket in " + folder + " (" +
                owner_and_mode(st) + ")" + stops);
        return;
    }
    if (lstat(path.c_str(), &st) != 0) return;
    if (!S_ISSOCK(st.st_mode))
        problem(path + " is there and is not a socket" + stops + "; choose another path");
    else if (st.st_uid != geteuid())
        problem(path + " is a socket of another user (" + owner_and_mode(st) + ")" + stops);
    else
        notice(path +
               " is there: one that a door left behind is replaced at the start, but one that a "
               "running door listens on stops this node (give each node its own path)");
}

bool boot_machine() {
    heading("The door's PC");
    if (!read_machine_settings()) return false;
    // Nothing of the sysop's terminal is taken over, and the clock is the
    // host's time of day without running on by itself.
    machine_config.console = pc::ConsoleMode::None;
    machine_config.virtual_clock = true;
    machine_config.screen_dump.clear();
    // The running node's spy socket is not the check's to take or replace.
    const std::string spy = machine_config.spy_path;
    machine_config.spy_path.clear();
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    machine_config.start = pc::date_time_from_tm(local, 0);
    pc::boot(machine_config);

    bool any = false;
    for (int i = 0; i < pc::DOS_DRIVES; i++) {
        const std::string& folder = machine_config.drives[size_t(i)];
        if (folder.empty()) continue;
        any = true;
        std::string label = std::string("Drive ") + char('A' + i) + ":";
        item(label.c_str(), folder);
        struct stat st;
        if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            problem(std::string("DOORPC_DRIVE_") + char('A' + i) + " names " + folder +
                    ", which is not a folder: nothing on drive " + char('A' + i) +
                    ": can be reached");
    }
    if (!any)
        item("Drives",
             "none mapped (DOORPC_DRIVE_C and so on): only paths without a drive "
             "letter can be reached");
    if (sample.on) {
        std::string d = std::string(1, sample.drive) + ":";
        notice("while the drop file is read, drive " + d + " is the sample's temporary folder " +
               sample.folder + "; every other file is checked on the drives above");
        if (machine_config.drives[size_t(sample.drive - 'A')].empty())
            notice(d + " is not mapped here (DOORPC_DRIVE_" + sample.drive +
                   "): the node's launch line must map it to the folder where the BBS writes "
                   "the drop file");
    }
    item("Current folder", absolute("."));
    // Root may write every file, so a leftover that stops the door's user
    // would pass unseen.
    std::string board = board_uid() != geteuid() ? name_of(board_uid()) : std::string("bbs");
    if (geteuid() == 0)
        notice(
            "this check runs as root, who may read and write every file: run it as the user "
            "the BBS runs the door as (sudo -u " +
            board + " ...) to see what the door may");
    else if (run_by_another_user())
        warning("this check runs as " + user_name() + ", who cannot write the door's folder, " +
                "and it belongs to " + board + ", the user the BBS runs the door as: what " +
                "follows is what " + user_name() + " may, not the door; run it as " + board +
                " (sudo -u " + board + " ...)");
    const char* comspec = std::getenv("COMSPEC");
    if (comspec != nullptr && comspec[0] != '\0')
        warning(std::string("COMSPEC is set (") + comspec +
                "): F5 on the sysop's console runs it as a shell; keep COMSPEC unset on a BBS "
                "node (env -u COMSPEC in the node's launch line)");
    bool any_line = false;
    for (int i = 0; i < pc::SERIAL_PORTS; i++) {
        if (!configured(lines[i])) continue;
        any_line = true;
        std::string label = "Line on " + com_name(i + 1);
        item(label.c_str(), "DOORPC_" + com_name(i + 1) + "=" + lines[i].value);
    }
    if (!any_line) item("Lines", "none (no DOORPC_COMn): no port has a caller's line");
    check_spy(spy);
    return true;
}

// ------------------------------------------------------- the configuration

bool read_configuration(const char* path) {
    heading("Configuration");
    item("File", path);
    std::string host;
    if (!map_path("the configuration file", path, &host, NO_START)) return false;
    item("Host file", absolute(host));
    ZarkConfig record;
    if (config_read(path, &record) != 0) {
        problem("the configuration file cannot be read (" + why_unreadable(host) + "); " +
                NO_START);
        return false;
    }
    struct stat st;
    if (stat(host.c_str(), &st) == 0) {
        if (st.st_size < off_t(ZARK_CONFIG_SIZE))
            problem("the configuration file holds only " + std::to_string(st.st_size) +
                    " of 206 bytes: the fields it lacks read as empty; give them with "
                    "zarkcfg set, which keeps the ones it has");
        else if (st.st_size > off_t(ZARK_CONFIG_SIZE))
            notice("the configuration file is " + std::to_string(st.st_size) +
                   " bytes: the door reads the first 206 and ignores the rest");
    }
    config_apply(record);

    const ZarkSettings& s = zark_settings;
    item("BBS name", shown(door_session.bbs_name, sizeof door_session.bbs_name));
    item("Sysop name", quoted(shown(s.sysop_name, sizeof s.sysop_name)));
    item("Editor 1", quoted(shown(s.editor1, sizeof s.editor1)));
    item("Editor 2", quoted(shown(s.editor2, sizeof s.editor2)));
    item("Password", s.edit_password[0] != '\0' ? "set" : "(none)");

    if (std::strcmp(s.editor1, "ALL") == 0)
        notice("editor 1 is ALL: every caller may try the maintenance password");
    else if (strcasecmp(s.editor1, "ALL") == 0)
        notice(quoted(s.editor1) +
               " in editor 1 is not the keyword ALL (capitals only): it "
               "is taken as a caller's name");
    if (s.edit_password[0] == '\0')
        notice(
            "no maintenance password is set: a caller allowed in reaches list "
            "maintenance by pressing Enter");
    return true;
}

// --------------------------------------------------------------- drop file

struct KindName {
    DropKind kind;
    const char* name;
};

const KindName kind_names[] = {
    {DROP_PCBOARD, "PCBOARD.SYS"},   {DROP_DOORSYS, "DOOR.SYS"},    {DROP_DORINFO, "DORINFOn.DEF"},
    {DROP_CALLINFO, "CALLINFO.BBS"}, {DROP_GENERIC, "GENERIC.SYS"}, {DROP_DOOR32, "DOOR32.SYS"},
};

// The kind the reader found; a kind this table does not know yet is named
// by the drop file's own name.
std::string kind_text(const char* drop_path) {
    // The n of DORINFOn.DEF is the node: shown as the path has it.
    const char* dorinfo = std::strstr(drop_path, "DORINFO");
    if (door_session.drop_kind == DROP_DORINFO && dorinfo != nullptr)
        return std::string(dorinfo, strnlen(dorinfo, 12));
    for (const KindName& k : kind_names)
        if (k.kind == door_session.drop_kind) return k.name;
    const char* name = std::strrchr(drop_path, '\\');
    return name != nullptr ? name + 1 : drop_path;
}

// The kinds by name, for the message about a name that is none of them.
std::string kind_list() { return drop_kinds_accepted(); }

std::string door_stops_with(int rc, const char* drop_path, const char* port_spec) {
    char text[STARTUP_MESSAGE_SIZE];
    return "the door would stop with \"" +
           std::string(startup_message(rc, drop_path, port_spec ? port_spec : "", text)) + "\"";
}

std::string drop_failure(int rc, const std::string& host) {
    switch (rc) {
    case 1:
        return "the drop file cannot be opened (" + why_drop_unusable(host) +
               "); the BBS writes it before it starts the door";
    case 2:
        return "the drop file is empty, cannot be read, or names no caller";
    default:
        return "the drop file cannot be read into memory";
    }
}

// Equal but for capitals and blanks: the near misses worth naming.
bool loosely_equal(const char* a, const char* b) {
    std::string x, y;
    for (const char* p = a; *p; ++p)
        if (*p != ' ') x += char(std::toupper(static_cast<unsigned char>(*p)));
    for (const char* p = b; *p; ++p)
        if (*p != ' ') y += char(std::toupper(static_cast<unsigned char>(*p)));
    return !x.empty() && x == y;
}

// Why a caller of this name may or may not reach the password prompt; the
// verdict itself is the main menu's own check. A configured name that
// misses the caller's by capitals or blanks alone is named either way:
// the door compares them exactly.
void report_access(const char* caller) {
    const ZarkSettings& s = zark_settings;
    bool allowed = maintenance_access_allowed(caller);
    if (allowed) {
        const char* why = std::strcmp(s.editor1, "ALL") == 0       ? "editor 1 is ALL"
                          : std::strcmp(caller, s.sysop_name) == 0 ? "the sysop name"
                          : std::strcmp(caller, s.editor1) == 0    ? "editor 1"
                          : std::strcmp(caller, s.editor2) == 0    ? "editor 2"
                                                                   : "the name SYSOP";
        item("Maintenance", std::string("editor: may try the password (") + why + ")");
    } else {
        item("Maintenance", "not an editor: no list maintenance");
    }
    const char* names[] = {s.sysop_name, s.editor1, s.editor2};
    for (const char* name : names)
        if (std::strcmp(name, caller) == 0) return;
    for (const char* name : names)
        if (name[0] != '\0' && loosely_equal(name, caller)) {
            notice("the caller's name differs from " + quoted(shown(name, 26)) +
                   " only in capitals or blanks: names are matched exactly as the BBS writes "
                   "them, as shown above");
            return;
        }
    if (!allowed)
        notice(
            "the caller is neither the sysop nor an editor, so cannot reach list "
            "maintenance");
}

void report_time() {
    DoorSession& s = door_session;
    door_take_start_time();
    int16_t before = s.minutes_left;
    door_event_adjust();
    int16_t adjusted = s.minutes_left;
    if (s.pcb_old_layout) door_old_layout_minutes();
    std::string text = std::to_string(s.minutes_left);
    if (adjusted != before)
        text += std::string(" (shortened for the BBS event at ") + s.event_time + ")";
    item("Minutes left", text);
    if (s.minutes_left < 1)
        notice(
            "the caller has no time left: the door would end at once, or within "
            "the first minute");
}

// The rate the drop file gives, without its padding.
std::string rate_text() {
    const DoorSession& s = door_session;
    std::string rate(s.connect_speed, strnlen(s.connect_speed, sizeof s.connect_speed));
    while (!rate.empty() && rate.back() == ' ') rate.pop_back();
    return rate;
}

// The COM port whose line the door would use for a remote caller: the
// drop file's, or the one a port specification moves or names (0: none).
int port_in_use(const char* port_arg) {
    PortSpec port;
    if (port_arg == nullptr || read_port_spec(nullptr, port_arg, &port) != 1)
        return door_session.com_port;
    if (port.fossil) return port.fossil_index + 1;
    // As the machine places the card: the port with a line whose standard
    // address it is, else the first port with a line.
    int at = pc::com_port_at(port.base);
    int first = 0;
    for (int n = pc::SERIAL_PORTS; n >= 1; --n) {
        if (!configured(lines[n - 1])) continue;
        if (n == at) return n;
        first = n;
    }
    return first;
}

// Line 1 (the type) and line 2 (the handle) of a DOOR32.SYS.
bool read_door32_head(const std::string& host, long* type, long* handle) {
    std::ifstream f(host);
    std::string first, second;
    if (!f || !std::getline(f, first)) return false;
    std::getline(f, second);
    *type = std::strtol(first.c_str(), nullptr, 10);
    *handle = std::strtol(second.c_str(), nullptr, 10);
    return true;
}

// A door32: line: the DOOR32.SYS it names must give the caller's socket.
void check_door32_line(const LineSetting& l, const std::string& name,
                       const std::string& drop_host) {
    std::string path = l.door32_path;
    if (sample.on) {
        if (strcasecmp(sample.drop.file_name.c_str(), "DOOR32.SYS") != 0) {
            notice(name + " names a DOOR32.SYS, and the sample is " + sample.drop.file_name +
                   ": that line is not checked");
            return;
        }
        std::string given = std::filesystem::path(path).filename();
        if (given != sample.drop.file_name) {
            problem(name + "=" + l.value + " names the file " + given + ", and " + sample.drop.bbs +
                    " writes " + sample.drop.file_name +
                    ": host paths are matched with their capitals, so the door would find no "
                    "such file; give the drop file's path as the BBS itself gives it (for "
                    "Synchronet, door32:%f)");
            return;
        }
        path = drop_host;
    }
    long type = 0, handle = 0;
    if (!read_door32_head(path, &type, &handle)) {
        std::string other = same_name_in_other_capitals(path);
        if (!other.empty()) {
            problem(name + "=" + l.value + " names " + path + ", and the BBS wrote " + other +
                    ": host paths are matched with their capitals, so the door would find no "
                    "such file; give the drop file's path as the BBS itself gives it (for "
                    "Synchronet, door32:%f)");
            return;
        }
        notice(name + "=" + l.value + " names " + path +
               ", which is not there now: the BBS must write it at exactly that path, capitals "
               "included, before it starts the door (check with --sample-drop)");
        return;
    }
    if (type != 1 && type != 2) {
        problem("the DOOR32.SYS that " + name + " names says line 1 " + std::to_string(type) +
                " (local): there is no line to the caller, so the door finds no carrier and "
                "ends at once");
        return;
    }
    if (handle < 0) {
        problem("the DOOR32.SYS that " + name + " names gives the handle " +
                std::to_string(handle) +
                ", which is no descriptor: this BBS passes no socket in it; set " + name +
                " to the line the BBS gives the door instead (stdio, or tcp:127.0.0.1:PORT)");
        return;
    }
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        rlim_t(handle) >= limit.rlim_cur) {
        problem("the DOOR32.SYS that " + name + " names gives the handle " +
                std::to_string(handle) + ", and no program of this user can hold a descriptor " +
                "above " + std::to_string(limit.rlim_cur - 1) +
                " (ulimit -n): the door cannot have inherited it");
        return;
    }
    item("Socket", "descriptor " + std::to_string(handle) +
                       " from the DOOR32.SYS (the BBS must pass it to the door, open)");
}

// Lines set up behind ports the door does not use; not a problem, but not
// what the launch line meant either. `used` is 0 in a local session.
void report_unused_lines(int used) {
    for (int n = 1; n <= pc::SERIAL_PORTS; n++) {
        const LineSetting& l = lines[n - 1];
        if (!configured(l) || n == used) continue;
        std::string text = "DOORPC_" + com_name(n) + "=" + l.value + " is set, but " +
                           (used == 0 ? std::string("the drop file says local")
                                      : "the door uses " + com_name(used)) +
                           ": that line goes unused";
        if (used == 0 && l.wanted.kind == pc::host::ConnectionKind::Stdio)
            text +=
                ", and standard input and output are the door's local console with the "
                "sysop's keys (right for a sysop's local logon; a BBS that writes a local drop "
                "file for its callers needs another drop file)";
        notice(text);
    }
}

void report_line(const char* port_spec, const std::string& drop_host) {
    DoorSession& s = door_session;
    if (std::strchr(s.connect_speed, 'L') != nullptr) {
        item("Port", "none: a local session, no caller line");
        if (port_spec != nullptr && port_spec[0] != '\0')
            notice("the port specification is not used in a local session");
        report_unused_lines(0);
        return;
    }
    std::string port = com_name(s.com_port) + " at " + s.connect_speed;
    if (s.dte_speed[0] != '\0') port += std::string(" (DTE rate ") + s.dte_speed + ")";
    item("Port and rate", port);
    // The door keeps 13 characters of the argument.
    char port_arg[14] = "";
    if (port_spec != nullptr && port_spec[0] != '\0') {
        copy_field(port_arg, port_spec, sizeof port_arg - 1);
        item("Port specification", port_arg);
        int rc = parse_port_spec("", port_arg);
        if (rc != 0) {
            problem("the port specification is refused: " + door_stops_with(rc, "", port_arg));
            return;
        }
    }
    int used = port_in_use(port_arg[0] != '\0' ? port_arg : nullptr);
    std::string caller =
        "the drop file is for a caller on " + com_name(s.com_port) + " at " + rate_text() + " bps";
    if (used < 1 || used > pc::SERIAL_PORTS) {
        problem(caller +
                (used == 0 ? ", and no DOORPC_COMn gives a line for the UART "
                             "the port argument places"
                           : ", a port the machine does not have (COM1 to COM4)") +
                ": the door finds no carrier and ends at once");
    } else if (!configured(lines[used - 1])) {
        std::string name = "DOORPC_" + com_name(used);
        problem(caller + ", and no connection is configured behind " + com_name(used) + " (no " +
                name + "): the door finds no carrier there and ends at once; set " + name +
                " as the node's launch line sets it (stdio, door32:PATH, tcp:HOST:PORT and the "
                "others README.md lists)");
    } else {
        const LineSetting& l = lines[used - 1];
        std::string name = "DOORPC_" + com_name(used);
        item("Caller's line", name + "=" + l.value);
        if (l.door32) check_door32_line(l, name, drop_host);
    }
    report_unused_lines(used);
}

// Where in the drop file the door takes the caller's name from.
std::string name_place() {
    switch (door_session.drop_kind) {
    case DROP_PCBOARD:
        return door_session.pcb_old_layout ? "PCBOARD.SYS bytes 15 to 39"
                                           : "PCBOARD.SYS bytes 85 to 109";
    case DROP_DOORSYS:
        return "DOOR.SYS line 10";
    case DROP_DOOR32:
        return "DOOR32.SYS line 6";
    case DROP_DORINFO:
        return "DORINFOn.DEF lines 7 and 8";
    case DROP_CALLINFO:
        return "CALLINFO.BBS line 1";
    default:
        return "";
    }
}

void report_caller(const char* drop_path, const char* port_spec, const std::string& drop_host) {
    DoorSession& s = door_session;
    item("Kind", kind_text(drop_path));
    if (s.drop_kind == DROP_GENERIC)
        item("Caller", "typed by the caller when the door starts (GENERIC.SYS names none)");
    else
        item("Caller", quoted(shown(s.caller_full_name, sizeof s.caller_full_name)) + " (" +
                           name_place() + ")");
    report_time();
    std::string node(s.node_text, strnlen(s.node_text, sizeof s.node_text));
    while (!node.empty() && node.back() == ' ') node.pop_back();
    item("Node", node.empty() ? "(none)" : node);
    report_line(port_spec, drop_host);
    item("ANSI", s.ansi_screen ? "yes: colour and cursor positioning"
                               : "no: colour only, the screens are not positioned");
    if (s.drop_kind == DROP_GENERIC)
        notice("who may reach list maintenance depends on the name the caller types");
    else
        report_access(s.caller_full_name);
}

void read_caller(const char* port_spec) {
    heading("Drop file");
    // door_init upper-cases the path in place; the record's copy stays.
    char drop_path[sizeof zark_settings.drop_path];
    std::strcpy(drop_path, zark_settings.drop_path);
    if (drop_path[0] == '\0') {
        problem("no drop-file path is set: give zarkcfg write --drop-path");
        return;
    }
    door_runtime_reset();
    door_session.read_users_file = 0;
    // The kind comes from the name alone, before the file is looked for.
    int rc = drop_file_recognise(drop_path);
    item("File", drop_path);
    if (rc != 0) {
        problem("the file name is none of the drop-file kinds the door reads (" +
                std::string(kind_list()) + "); " + door_stops_with(rc, drop_path, port_spec));
        return;
    }
    if (sample.on) {
        pc::DriveFolders drives = machine_config.drives;
        drives[size_t(sample.drive - 'A')] = sample.folder;
        pc::dos_reset(drives);
    }
    std::string host;
    if (map_path("the drop file", drop_path, &host, door_stops_with(1, drop_path, port_spec))) {
        item("Host file", absolute(host));
        rc = read_drop_file(drop_path);
        if (rc != 0)
            problem(drop_failure(rc, host) + "; " + door_stops_with(rc, drop_path, port_spec));
        else
            report_caller(drop_path, port_spec, absolute(host));
    }
    // PCBOARD.SYS stays open deny-all after a read; the BBS needs it back.
    door_session_reset();
    if (sample.on) pc::dos_reset(machine_config.drives);
}

// ------------------------------------------------------- files it writes

// A bulletin that stands and may be written is written in place where its
// folder takes no new file; the list always needs a new file beside it.
void check_written_file(const char* label, const char* what, const char* dos_path,
                        bool in_place = false, bool removable = true) {
    if (dos_path[0] == '\0') {
        item(label, "(not set)");
        problem(std::string("no bulletin path is set: give zarkcfg write --bulletin-path"));
        return;
    }
    std::string host;
    if (!map_path(what, dos_path, &host, std::string("the door cannot write it"))) return;
    item(label, std::string(dos_path) + " -> " + absolute(host));
    struct stat st;
    if (stat(host.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            problem(absolute(host) + " is a folder, not a file: the door cannot write it");
            return;
        }
        if (access(host.c_str(), W_OK) != 0) {
            problem(not_writable(absolute(host), st, removable));
            return;
        }
        if (in_place) return;
    }
    std::string folder = absolute(folder_of(host));
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        problem(folder + " is not a folder: the door cannot write " + dos_path);
    else if (access(folder.c_str(), W_OK | X_OK) != 0)
        problem("the folder " + folder + " is not writable (" + std::strerror(errno) +
                "): the door cannot write " + dos_path);
}

// A list of the wrong length is never written over: every change the door
// or zarklist would make to it is refused until it is repaired.
void check_list_whole() {
    std::string host;
    struct stat st;
    if (pc::dos_map_path("zark.dat", &host) != 0 || stat(host.c_str(), &st) != 0 ||
        !S_ISREG(st.st_mode))
        return;
    std::string damage = zark_list_damage_text(absolute(host), uint64_t(st.st_size));
    if (!damage.empty()) problem(damage);
}

// A lock file the door takes turns under: one left by a run as another
// user, which the door's user may not open to write, stops every save.
void check_lock_file(const std::string& dos_path) {
    std::string host;
    if (pc::dos_map_path(dos_path.c_str(), &host) != 0) return;
    struct stat st;
    if (stat(host.c_str(), &st) != 0) return;
    if (access(host.c_str(), W_OK) != 0) problem(not_writable(absolute(host), st));
}

// The log is opened for appending, one line at a time; the door goes on
// without it, so a sysop would learn of it only from standard error.
void check_log() {
    const std::string& path = machine_config.log_path;
    if (path == "none") {
        item("Log", "none (DOORPC_LOG=none)");
        return;
    }
    std::string host = absolute(path);
    item("Log", host);
    const std::string without = ": the door would run without its log; ";
    struct stat st;
    if (stat(host.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            problem("the log " + host + " is not a file" + without +
                    "set DOORPC_LOG to a file, or to none");
        else if (access(host.c_str(), W_OK) != 0)
            problem(not_writable(host, st));
        return;
    }
    std::string folder = folder_of(host);
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        problem("the log's folder " + folder + " is not there" + without +
                "set DOORPC_LOG to a file in a folder that is");
    else if (access(folder.c_str(), W_OK | X_OK) != 0)
        problem("the user " + user_name() + " cannot create the log " + host + " (" +
                std::strerror(errno) + ")" + without +
                "make the folder the door's user's, or set DOORPC_LOG");
}

void check_written_files() {
    heading("Files the door writes");
    // Removed, the list would be lost.
    check_written_file("List", "the list", "zark.dat", false, false);
    check_list_whole();
    check_lock_file(ZARK_LOCK_FILE);
    check_written_file("Bulletin", "the bulletin", zark_settings.bulletin_path, true);
    if (zark_settings.bulletin_path[0] != '\0') {
        check_written_file("ANSI bulletin", "the ANSI bulletin", zark_settings.bulletin_ansi_path,
                           true);
        check_lock_file(std::string(zark_settings.bulletin_path) + BULLETIN_LOCK_SUFFIX);
        check_lock_file(std::string(zark_settings.bulletin_ansi_path) + BULLETIN_LOCK_SUFFIX);
    }
    check_log();
}

// ------------------------------------------------------ the sample drop

// What the sample needs of the record, read quietly on a machine of its
// own: the sections after it say what is wrong with the record, if anything.
struct RecordPeek {
    std::string drop_path;
    std::string names[3];  // the sysop, editor 1, editor 2
};

std::string field_text(const char* field, size_t width) {
    return std::string(field, strnlen(field, width));
}

bool peek_record(const char* config_path, RecordPeek* out) {
    std::vector<const char*> env = environment_for_machine();
    pc::MachineConfig cfg;
    if (!pc::config_from_environment(env.data(), &cfg).empty()) return false;
    for (pc::host::ConnectionSpec& c : cfg.com) c = pc::host::ConnectionSpec{};
    cfg.console = pc::ConsoleMode::None;
    cfg.virtual_clock = true;
    cfg.screen_dump.clear();
    cfg.spy_path.clear();
    pc::boot(cfg);
    ZarkConfig record;
    bool read = config_read(config_path, &record) == 0;
    pc::shutdown();
    if (!read) return false;
    out->drop_path = field_text(record.drop_path, sizeof record.drop_path);
    out->names[0] = field_text(record.sysop_name, sizeof record.sysop_name);
    out->names[1] = field_text(record.editor1, sizeof record.editor1);
    out->names[2] = field_text(record.editor2, sizeof record.editor2);
    return true;
}

// A caller who is neither the sysop nor an editor, so that the answer is
// what an ordinary caller gets.
std::string ordinary_caller(const RecordPeek& record) {
    for (const char* name : {"Sample Caller", "Other Caller", "Third Caller", "Fourth Caller"}) {
        bool taken = false;
        for (const std::string& n : record.names) taken |= n == name;
        if (!taken) return name;
    }
    return "Fifth Caller";
}

// The folders between the drive and the file, as the drop path gives them
// ("C:\BBS\NODE1\DOOR.SYS": BBS and NODE1); false for a path that climbs.
bool folders_of(const std::string& dos_path, std::vector<std::string>* folders) {
    folders->clear();
    std::string rest = dos_path.substr(2);
    size_t at = 0;
    while (true) {
        size_t slash = rest.find('\\', at);
        if (slash == std::string::npos) return true;
        std::string part = rest.substr(at, slash - at);
        if (part == "..") return false;
        if (!part.empty() && part != ".") folders->push_back(part);
        at = slash + 1;
    }
}

// Writes the drop file `bbs` would write into a new temporary folder, in
// the folders the drop path names under its drive, for read_caller to read
// through that drive.
bool prepare_sample(const char* config_path, const SampleBbs& bbs, const char* caller_arg) {
    heading("Sample drop file");
    RecordPeek record;
    if (!peek_record(config_path, &record) || record.drop_path.empty()) {
        problem("no drop path can be read from " + std::string(config_path) +
                ", so no sample is written (the sections below say why)");
        return true;
    }
    char drive = drive_of(record.drop_path.c_str());
    if (drive == 0) {
        problem("the drop path " + record.drop_path +
                " has no drive letter: a sample is written behind the drive the node's launch "
                "line maps to the node's folder (D: in the set-up page's recipes)");
        return false;
    }
    std::vector<std::string> folders;
    if (!folders_of(record.drop_path, &folders)) {
        problem("the drop path " + record.drop_path +
                " climbs out of a folder (..): no sample is written for it");
        return false;
    }
    std::string name = record.drop_path.substr(2);
    size_t slash = name.rfind('\\');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    sample.default_caller = caller_arg == nullptr;
    sample.caller = caller_arg != nullptr ? caller_arg : ordinary_caller(record);
    if (!sample_drop(bbs, name, sample.caller, &sample.drop)) {
        problem(sample.drop.problem);
        return false;
    }
    std::string templ = (std::filesystem::temp_directory_path() / "zarkcfg-sample-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) {
        problem(std::string("no temporary folder for the sample: ") + std::strerror(errno));
        return false;
    }
    sample.folder = templ;
    std::string folder = sample.folder;
    for (const std::string& f : folders) folder += "/" + f;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    sample.file = folder + "/" + sample.drop.file_name;
    std::ofstream out(sample.file, std::ios::binary);
    out << sample.drop.bytes;
    out.close();
    if (ec || !out) {
        problem("the sample cannot be written at " + sample.file);
        return false;
    }
    sample.on = true;
    sample.drive = drive;
    item("BBS", sample.drop.bbs);
    item("File", sample.file + " (removed after the check)");
    item("Written as", sample.drop.written_as);
    item("Caller", quoted(shown(sample.caller.c_str(), sample.caller.size() + 1)) +
                       (sample.default_caller ? " (neither the sysop nor an editor: what an "
                                                "ordinary caller gets; --caller NAME for another)"
                                              : ""));
    notice(sample.drop.name_note + "; the names in the configuration must be that name exactly");
    if (!sample.drop.other_recipe.empty())
        warning(sample.drop.bbs + "'s recipe on the set-up page has the door read " +
                sample.drop.other_recipe + ", and the drop path names " + name +
                ": make sure the BBS is set to write that file, or give --drop-path 'D:\\" +
                sample.drop.other_recipe + "' as the recipe does");
    if (!sample.drop.problem.empty()) problem(sample.drop.problem);
    return true;
}

}  // namespace

int command_check(const char* config_path, const char* port_spec, const char* sample_kind,
                  const char* caller) {
    problem_count = 0;
    sample = Sample{};
    bool go_on = true;
    if (sample_kind != nullptr) {
        const SampleBbs* bbs = sample_bbs(sample_kind);
        go_on = bbs != nullptr && prepare_sample(config_path, *bbs, caller);
    }
    if (go_on && boot_machine() && read_configuration(config_path)) {
        read_caller(port_spec);
        check_written_files();
    }
    pc::shutdown();
    if (!sample.folder.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(sample.folder, ec);
    }
    std::printf("\n");
    if (problem_count == 0) {
        std::printf("The door would start.\n");
        return 0;
    }
    std::printf("%d problem%s: the door would not start, or could not write its files.\n",
                problem_count, problem_count == 1 ? "" : "s");
    return 1;
}
