// The dry run goes through the same steps as the door's start: the machine
// from the DOORPC_* settings, the record through DOS, the drop file through
// read_drop_file, the access check of the main menu. Only the opening of the
// port and the screens are left out, so that nothing reaches a caller.
#include "tools/zarkcfg/check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "app/config.h"
#include "app/main_menu.h"
#include "app/startup.h"
#include "door/console/door_runtime.h"
#include "door/console/time_keeping.h"
#include "door/core/door_session.h"
#include "door/platform/machine.h"
#include "door/serial/com.h"
#include "door/session/drop_file.h"
#include "tools/zarkcfg/record_text.h"

extern char** environ;

namespace {

int problem_count = 0;
const char NO_START[] = "the door would end at once with status 1 and no message";
pc::MachineConfig machine_config;

void heading(const char* text) { std::printf("\n%s\n", text); }

void item(const char* label, const std::string& text) {
    std::printf("  %-18s %s\n", label, text.c_str());
}

void problem(const std::string& text) {
    std::printf("  PROBLEM: %s\n", text.c_str());
    ++problem_count;
}

void notice(const std::string& text) { std::printf("  Notice: %s\n", text.c_str()); }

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

bool boot_machine() {
    heading("The door's PC");
    std::string err = pc::config_from_environment(environ, &machine_config);
    if (!err.empty()) {
        problem(err + "; the door would stop with this message");
        return false;
    }
    // Nothing of the sysop's terminal is taken over, and the clock is the
    // host's time of day without running on by itself.
    machine_config.console = pc::ConsoleMode::None;
    machine_config.virtual_clock = true;
    machine_config.screen_dump.clear();
    // The running node's spy socket is not the check's to take or replace.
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
    item("Current folder", absolute("."));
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
                    " of 206 bytes: the fields it lacks read as empty; write it again "
                    "with zarkcfg write");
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
        return "the drop file cannot be opened (" + why_unreadable(host) +
               "); the BBS writes it before it starts the door";
    case 2:
        return "the drop file is empty, cannot be read, or names no caller";
    default:
        return "the drop file cannot be read into memory";
    }
}

// Equal but for capitals and trailing blanks: the near misses worth naming.
bool loosely_equal(const char* a, const char* b) {
    size_t na = std::strlen(a), nb = std::strlen(b);
    while (na > 0 && a[na - 1] == ' ') --na;
    while (nb > 0 && b[nb - 1] == ' ') --nb;
    return na == nb && strncasecmp(a, b, na) == 0;
}

// Why a caller of this name may or may not reach the password prompt; the
// verdict itself is the main menu's own check.
void report_access(const char* caller) {
    const ZarkSettings& s = zark_settings;
    if (maintenance_access_allowed(caller)) {
        const char* why = std::strcmp(s.editor1, "ALL") == 0       ? "editor 1 is ALL"
                          : std::strcmp(caller, s.sysop_name) == 0 ? "the sysop name"
                          : std::strcmp(caller, s.editor1) == 0    ? "editor 1"
                          : std::strcmp(caller, s.editor2) == 0    ? "editor 2"
                                                                   : "the name SYSOP";
        item("Maintenance", std::string("may try the password (") + why + ")");
        return;
    }
    item("Maintenance", "no");
    const char* names[] = {s.sysop_name, s.editor1, s.editor2};
    for (const char* name : names)
        if (name[0] != '\0' && loosely_equal(name, caller)) {
            notice("the caller's name differs from " + quoted(shown(name, 26)) +
                   " only in capitals or trailing blanks: names are matched exactly as the "
                   "BBS writes them, as shown above");
            return;
        }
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

void report_line(const char* port_spec) {
    DoorSession& s = door_session;
    if (std::strchr(s.connect_speed, 'L') != nullptr) {
        item("Port", "none: a local session, no caller line");
        if (port_spec != nullptr && port_spec[0] != '\0')
            notice("the port specification is not used in a local session");
        return;
    }
    std::string port = "COM" + std::to_string(s.com_port) + " at " + s.connect_speed;
    if (s.dte_speed[0] != '\0') port += std::string(" (DTE rate ") + s.dte_speed + ")";
    item("Port and rate", port);
    if (port_spec == nullptr || port_spec[0] == '\0') return;
    // The door keeps 13 characters of the argument.
    char port_arg[14];
    copy_field(port_arg, port_spec, sizeof port_arg - 1);
    item("Port specification", port_arg);
    int rc = parse_port_spec("", port_arg);
    if (rc != 0) problem("the port specification is refused: " + door_stops_with(rc, "", port_arg));
}

void report_caller(const char* drop_path, const char* port_spec) {
    DoorSession& s = door_session;
    item("Kind", kind_text(drop_path));
    if (s.drop_kind == DROP_GENERIC)
        item("Caller", "typed by the caller when the door starts (GENERIC.SYS names none)");
    else
        item("Caller", quoted(shown(s.caller_full_name, sizeof s.caller_full_name)));
    report_time();
    std::string node(s.node_text, strnlen(s.node_text, sizeof s.node_text));
    while (!node.empty() && node.back() == ' ') node.pop_back();
    item("Node", node.empty() ? "(none)" : node);
    report_line(port_spec);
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
    std::string host;
    if (!map_path("the drop file", drop_path, &host, door_stops_with(1, drop_path, port_spec)))
        return;
    item("Host file", absolute(host));
    rc = read_drop_file(drop_path);
    if (rc != 0)
        problem(drop_failure(rc, host) + "; " + door_stops_with(rc, drop_path, port_spec));
    else
        report_caller(drop_path, port_spec);
    // PCBOARD.SYS stays open deny-all after a read; the BBS needs it back.
    door_session_reset();
}

// ------------------------------------------------------- files it writes

// A bulletin that stands and may be written is written in place where its
// folder takes no new file; the list always needs a new file beside it.
void check_written_file(const char* label, const char* what, const char* dos_path,
                        bool in_place = false) {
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
            problem(absolute(host) + " cannot be written: " + std::strerror(errno));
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

void check_written_files() {
    heading("Files the door writes");
    check_written_file("List", "the list", "zark.dat");
    check_written_file("Bulletin", "the bulletin", zark_settings.bulletin_path, true);
    if (zark_settings.bulletin_path[0] != '\0')
        check_written_file("ANSI bulletin", "the ANSI bulletin", zark_settings.bulletin_ansi_path,
                           true);
}

}  // namespace

int command_check(const char* config_path, const char* port_spec) {
    problem_count = 0;
    if (boot_machine() && read_configuration(config_path)) {
        read_caller(port_spec);
        check_written_files();
    }
    pc::shutdown();
    std::printf("\n");
    if (problem_count == 0) {
        std::printf("The door would start.\n");
        return 0;
    }
    std::printf("%d problem%s: the door would not start, or could not write its files.\n",
                problem_count, problem_count == 1 ? "" : "s");
    return 1;
}
