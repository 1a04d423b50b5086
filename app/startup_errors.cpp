#include "app/startup_errors.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/config.h"
#include "door/core/com_state.h"
#include "door/core/door_session.h"
#include "door/platform/dos/dos.h"
#include "door/platform/machine.h"
#include "door/session/drop_file.h"

namespace {

constexpr char PROGRAM[] = "zarkdoor: ";

// Outside text in quotes, its control and non-ASCII bytes written as \xNN,
// so that none reaches the sysop's terminal as a command.
std::string quoted(const char* text) {
    std::string out = "'";
    for (const char* p = text; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c >= 0x7F) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += char(c);
        }
    }
    return out + "'";
}

// A host path as the sysop would type it: a relative one from the folder
// the door was started in.
std::string absolute(const std::string& host) {
    if (!host.empty() && host[0] == '/') return host;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return host;
    std::string base = cwd;
    if (host.empty() || host == ".") return base;
    return base == "/" ? base + host : base + "/" + host;
}

bool host_folder(const std::string& host) {
    struct stat sb;
    return stat(host.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
}

bool host_exists(const std::string& host) {
    struct stat sb;
    return lstat(host.c_str(), &sb) == 0;
}

char drive_letter(const char* dos_path) {
    char c = dos_path[0];
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return (c >= 'A' && c <= 'Z' && dos_path[1] == ':') ? c : 0;
}

std::string unmapped_drive(char letter) {
    std::string d(1, letter);
    return "drive " + d + ": is not mapped to a host folder: set DOORPC_DRIVE_" + d +
           " to the folder that stands for " + d + ":\\";
}

// For "path not found": the first folder on the way that the host lacks.
std::string missing_folder(const char* dos_path) {
    if (char letter = drive_letter(dos_path)) {
        std::string root = std::string(1, letter) + ":\\";
        std::string host;
        if (pc::dos_map_path(root.c_str(), &host) == 0 && !host_folder(host))
            return "DOORPC_DRIVE_" + std::string(1, letter) + " names the host folder " +
                   absolute(host) + ", which does not exist";
    }
    std::string path(dos_path);
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '\\' && path[i] != '/') continue;
        if (i == 0 || (i == 2 && drive_letter(dos_path))) continue;  // the root itself
        std::string prefix = path.substr(0, i);
        std::string host;
        if (pc::dos_map_path(prefix.c_str(), &host) != 0)
            return "the part " + quoted(prefix.c_str()) +
                   " leads to no host folder (a '..' "
                   "may not climb above the drive's folder)";
        if (!host_folder(host)) {
            std::string where = absolute(host);
            return host_exists(where) ? "the host path " + where + " is not a folder"
                                      : "the host folder " + where + " does not exist";
        }
    }
    return "it leads to no host folder";
}

struct ErrorWords {
    int code;
    const char* words;
};

// What a failed open means to the sysop; "%" stands for the access wanted.
constexpr ErrorWords OPEN_ERRORS[] = {
    {pc::DOS_ERR_FILE_NOT_FOUND, "there is no such file"},
    {pc::DOS_ERR_ACCESS_DENIED, "this user may not % it (check its owner and permissions)"},
    {pc::DOS_ERR_SHARING_VIOLATION, "another program holds it open (another node, or the BBS)"},
    {pc::DOS_ERR_TOO_MANY_OPEN_FILES, "too many files are open"},
    {pc::DOS_ERR_INVALID_ACCESS, "this user may not % it"},
};

std::string open_error_words(int code, const char* access) {
    for (const ErrorWords& e : OPEN_ERRORS) {
        if (e.code != code) continue;
        std::string words = e.words;
        size_t at = words.find('%');
        if (at != std::string::npos) words.replace(at, 1, access);
        return words;
    }
    return "DOS error " + std::to_string(code);
}

// Why `dos_path` does not open with `mode`, as the machine finds it now;
// `access` says in words what the door wants to do with the file.
std::string open_failure(const char* dos_path, uint8_t mode, const char* access) {
    std::string host;
    int rc = pc::dos_map_path(dos_path, &host);
    if (rc == pc::DOS_ERR_INVALID_DRIVE) return unmapped_drive(drive_letter(dos_path));
    if (rc != 0) return missing_folder(dos_path);
    std::string where = "host path " + absolute(host);
    if (host_folder(host)) return where + " is a folder, not a file";
    uint16_t handle = 0;
    int err = pc::dos_open(dos_path, mode, &handle);
    if (err == 0) {
        pc::dos_close(handle);
        return where + " opens now: it was busy or missing a moment ago";
    }
    if (err == pc::DOS_ERR_PATH_NOT_FOUND) return missing_folder(dos_path);
    return where + ": " + open_error_words(err, access);
}

// The length of a file through DOS, or -1 when it cannot be opened.
long file_size(const char* dos_path) {
    uint16_t handle = 0;
    if (pc::dos_open(dos_path, pc::DOS_READ | pc::DOS_DENY_NONE, &handle) != 0) return -1;
    uint32_t end = 0;
    int rc = pc::dos_seek(handle, 0, pc::DOS_SEEK_END, &end);
    pc::dos_close(handle);
    return rc == 0 ? long(end) : -1;
}

std::string host_path_of(const char* dos_path) {
    std::string host;
    if (pc::dos_map_path(dos_path, &host) != 0) return quoted(dos_path);
    return absolute(host);
}

bool names_pcboard_sys(const char* drop_path) {
    char kind_probe[64];
    std::snprintf(kind_probe, sizeof kind_probe, "%s", drop_path);
    return drop_file_recognise(kind_probe) == 0 && door_session.drop_kind == DROP_PCBOARD;
}

// The door opens a drop file for reading and writing, PCBOARD.SYS for
// itself alone (it writes the caller's time back at the end).
std::string drop_open_failure(const char* drop_path) {
    bool pcboard = names_pcboard_sys(drop_path);
    uint8_t mode = pc::DOS_READ_WRITE | (pcboard ? pc::DOS_DENY_ALL : pc::DOS_DENY_NONE);
    return std::string(PROGRAM) + "cannot open the drop file " + quoted(drop_path) +
           " named in the configuration file: " + open_failure(drop_path, mode, "read and write") +
           "\n";
}

std::string drop_read_failure(const char* drop_path) {
    std::string text = std::string(PROGRAM) + "cannot read the drop file " + quoted(drop_path) +
                       " (host path " + host_path_of(drop_path) + "): ";
    long size = file_size(drop_path);
    if (size == 0)
        text += "it is empty; the BBS writes the caller's details there before it starts the door";
    else if (size > 0 && names_pcboard_sys(drop_path))
        text +=
            "it holds no caller (its caller fields are blank, as the BBS leaves it between "
            "callers and the door after a hang-up), or it could not be read";
    else
        text += "it could not be read";
    return text + "\n";
}

std::string unknown_kind(const char* drop_path) {
    return std::string(PROGRAM) + "the drop path " + quoted(drop_path) +
           " in the configuration file names no drop file the door reads: its file name must be "
           "one of " +
           drop_kinds_accepted() +
           " (n the node number); write the configuration "
           "again with zarkcfg --drop-path\n";
}

// The door keeps the port argument in 13 characters (and its NUL).
constexpr size_t PORT_SPEC_KEPT = 13;

std::string port_text(const char* second_arg) {
    std::string text = quoted(second_arg);
    if (std::strlen(second_arg) > PORT_SPEC_KEPT)
        text += " (of which the door keeps the first " + std::to_string(PORT_SPEC_KEPT) +
                " characters)";
    return text;
}

std::string port_syntax(const char* second_arg) {
    return std::string(PROGRAM) + "the port specification " + port_text(second_arg) +
           " is not PORT:address:irq (a hex I/O address and an IRQ of 1 to 7, as PORT:3F8:4) "
           "nor PORT:F:n (the FOSSIL driver's port n, 1 to 9)\n";
}

std::string no_fossil(const char* second_arg) {
    return std::string(PROGRAM) + "the port specification " + port_text(second_arg) +
           " asks for a FOSSIL driver, and none answers on interrupt 14h: set DOORPC_FOSSIL=1 "
           "to install the machine's, or drive the UART directly with PORT:address:irq "
           "(as PORT:3F8:4)\n";
}

// The line's rate as the drop file gives it, for the words.
std::string rate_words() {
    std::string rate(door_session.connect_speed,
                     strnlen(door_session.connect_speed, sizeof door_session.connect_speed));
    while (!rate.empty() && rate.back() == ' ') rate.pop_back();
    return rate.empty() ? std::string() : " at " + rate + " bps";
}

const char SET_A_CONNECTION[] =
    " to the caller's line (stdio for standard input and output, door32:PATH for the "
    "descriptor a DOOR32.SYS names, tcp:HOST:PORT, fd:N and the others README.md lists)";

}  // namespace

std::string com_connection_warning(const char* drop_path) {
    if (door_session.local_mode) return std::string();
    std::string start =
        std::string(PROGRAM) + "the drop file " + quoted(drop_path) + " is for a caller";
    int port = 0;
    if (com_state.use_fossil) {
        port = door_session.com_port + 1;  // the driver numbers COM1 as 0
    } else if (com_state.custom_port) {
        char base[8];
        std::snprintf(base, sizeof base, "%Xh", unsigned(com_state.port_base));
        port = pc::com_port_at(com_state.port_base);
        if (port == 0)
            return start + rate_words() + " on the UART the port specification puts at " + base +
                   ", and the machine has none there: set DOORPC_COMn" + SET_A_CONNECTION +
                   "; that port's UART then answers at " + base +
                   " (a base below 100h is the system board's own)\n";
        if (pc::com_port_connected(port)) return std::string();
        // The port with the connection moves to the given base: the one
        // the drop file names is the one to set.
        int named = door_session.com_port;
        if (named < 1 || named > pc::SERIAL_PORTS) named = port;
        std::string com = "COM" + std::to_string(named);
        return start + " on " + com + rate_words() +
               ", on the UART the port specification puts at " + base +
               ", and no connection is configured: the door finds no carrier there and ends at "
               "once; set DOORPC_" +
               com + SET_A_CONNECTION + "; that port's UART then answers at " + base + "\n";
    } else {
        port = door_session.com_port;
        if (port < 1 || port > pc::SERIAL_PORTS)
            return start + " on COM" + std::to_string(port) +
                   ", which the machine does not have (COM1 to COM4): the door finds no carrier "
                   "and ends at once\n";
    }
    if (pc::com_port_connected(port)) return std::string();
    std::string com = "COM" + std::to_string(port);
    return start + " on " + com + rate_words() + ", and no connection is configured behind " + com +
           ": the door finds no carrier there and ends at once; set DOORPC_" + com +
           SET_A_CONNECTION + "\n";
}

std::string usage_text() {
    return "usage: zarkdoor CONFIG [PORTSPEC]\n"
           "  CONFIG    the door's 206-byte configuration file (write one with zarkcfg write)\n"
           "  PORTSPEC  PORT:address:irq (as PORT:3F8:4) or PORT:F:n for a FOSSIL driver's port "
           "n;\n"
           "            without it the port comes from the drop file\n"
           "The virtual PC is set up from DOORPC_* variables (DOORPC_DRIVE_C and so on: the host\n"
           "folders behind the DOS drives); see README.md.\n";
}

std::string config_failure_text(const char* path) {
    return std::string(PROGRAM) + "cannot read the configuration file " + quoted(path) + ": " +
           open_failure(path, pc::DOS_READ | pc::DOS_DENY_NONE, "read") + "\n";
}

std::string config_size_warning(const char* path) {
    long size = file_size(path);
    if (size < 0 || size == long(ZARK_CONFIG_SIZE)) return std::string();
    std::string text = std::string(PROGRAM) + "warning: the configuration file " + quoted(path) +
                       " is " + std::to_string(size) + " bytes long, not " +
                       std::to_string(ZARK_CONFIG_SIZE) + ": ";
    // set fills in what a short record lacks and keeps what it has; a long
    // one is made anew, as write would refuse to replace it unasked.
    if (size < long(ZARK_CONFIG_SIZE))
        return text + "the fields past byte " + std::to_string(size) +
               " are taken as empty; give them with zarkcfg set\n";
    return text + "only its first " + std::to_string(ZARK_CONFIG_SIZE) +
           " bytes are read; write it anew with zarkcfg write --force\n";
}

std::string door_init_failure_text(int code, const char* drop_path, const char* second_arg) {
    switch (code) {
    case 1:
        return drop_open_failure(drop_path);
    case 2:
        return drop_read_failure(drop_path);
    case 3:
        return unknown_kind(drop_path);
    case 4:
    case 5:
    case 6:
        return std::string(PROGRAM) + "the users file " + quoted(second_arg) +
               " (the second argument) could not be " +
               (code == 4   ? "opened"
                : code == 5 ? "read at the caller's record"
                            : "read") +
               "\n";
    case 7:
        return port_syntax(second_arg);
    case 8:
        return no_fossil(second_arg);
    case 9:
        return std::string(PROGRAM) + "out of memory while reading the drop file\n";
    default:
        return std::string();
    }
}

std::string no_console_notice(bool in_is_terminal, bool out_is_terminal) {
    if (in_is_terminal && out_is_terminal) return std::string();
    const char* which = out_is_terminal ? "standard input" : "standard output";
    return std::string(PROGRAM) + "notice: " + which +
           " is not a terminal, so there is no local console: the door's screen is not shown "
           "and no sysop keys are read here (DOORPC_CONSOLE=none says so and keeps this quiet)\n";
}
