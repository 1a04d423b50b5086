// zarkcfg: writes, shows and checks the door's 206-byte configuration record.
//
//   zarkcfg write FILE [options]
//   zarkcfg set FILE [options]
//   zarkcfg show FILE
//   zarkcfg check [--sample-drop KIND [--caller NAME]] CONFIG [PORTSPEC]
//
// The record holds the maintenance password, so a new file is made readable
// by its owner only (one written again keeps the mode and owner the sysop
// gave it), and the password is never shown. Text is code page 437
// in the record and UTF-8 on the sysop's terminal.
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/config.h"
#include "tools/zarkcfg/check.h"
#include "tools/zarkcfg/record_text.h"
#include "tools/zarkcfg/sample_drop.h"
#include "zark_version.h"

namespace {

struct FieldOption {
    const char* option;  // without the leading dashes
    const char* label;   // as "show" prints it
    size_t offset;
    size_t width;  // bytes in the record, NUL included
    bool is_name;  // compared with the caller's name
};

const FieldOption field_options[] = {
    {"drop-path", "Drop file path", offsetof(ZarkConfig, drop_path), sizeof ZarkConfig::drop_path,
     false},
    {"bbs-name", "BBS name", offsetof(ZarkConfig, bbs_name), sizeof ZarkConfig::bbs_name, false},
    {"sysop-name", "Sysop name", offsetof(ZarkConfig, sysop_name), sizeof ZarkConfig::sysop_name,
     true},
    {"editor1", "Editor 1", offsetof(ZarkConfig, editor1), sizeof ZarkConfig::editor1, true},
    {"editor2", "Editor 2", offsetof(ZarkConfig, editor2), sizeof ZarkConfig::editor2, true},
    {"password", "Password", offsetof(ZarkConfig, edit_password), sizeof ZarkConfig::edit_password,
     false},
    {"bulletin-path", "Bulletin path", offsetof(ZarkConfig, bulletin_path),
     sizeof ZarkConfig::bulletin_path, false},
};
constexpr int FIELD_COUNT = sizeof field_options / sizeof field_options[0];
constexpr int PASSWORD_FIELD = 5;
constexpr int EDITOR1_FIELD = 3;

// This program by its full path: sudo looks a bare name up in its own
// secure_path alone, which need not hold the prefix it was installed under.
std::string own_path() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, size_t(n)) : std::string("zarkcfg");
}

void usage(FILE* out) {
    std::fprintf(
        out,
        "usage: zarkcfg write FILE [options]      write a new configuration record\n"
        "       zarkcfg set FILE [options]        change the fields given, keep the rest\n"
        "       zarkcfg show FILE                 show one (the password masked)\n"
        "       zarkcfg check [--sample-drop KIND [--caller NAME]] CONFIG [PORTSPEC]\n"
        "                                         what the door would see when started\n"
        "                                         with these arguments, from this folder\n"
        "       zarkcfg --help                    this text (also -h)\n"
        "       zarkcfg --version                 the program's version\n"
        "\n"
        "options of write and set (write leaves a missing option's field empty, set\n"
        "leaves it as it is):\n"
        "  --drop-path PATH       drop file, e.g. D:\\DOOR.SYS (at most 24)\n"
        "  --bbs-name NAME        name of the BBS (at most 62)\n"
        "  --sysop-name NAME      the sysop's name as the drop file has it (at most 25)\n"
        "  --editor1 NAME         a further name allowed to maintain the list, or ALL\n"
        "                         (upper case) to let every caller try the password\n"
        "  --editor2 NAME         a second further name (both at most 25)\n"
        "  --password WORD        maintenance password, upper case (at most 8);\n"
        "                         visible to other users in the process list\n"
        "  --password-stdin       read the password from standard input instead\n"
        "  --no-password          leave the password empty on purpose: anyone allowed\n"
        "                         in reaches list maintenance by pressing Enter\n"
        "  --bulletin-path PATH   plain bulletin file; the ANSI one gets \"g\" appended\n"
        "                         (at most 24)\n"
        "  --force                write only: replace a record that is there already\n"
        "One of --password, --password-stdin and --no-password is needed by write;\n"
        "set keeps the password unless one of them is given.\n"
        "A value that starts with \"--\" is given as --option=VALUE.\n"
        "\n"
        "Text is taken as UTF-8 and stored in code page 437, the PC's own characters;\n"
        "the limits count those characters. Names are compared with the caller's name\n"
        "exactly, capitals and blanks included, as the BBS writes it into the drop file\n"
        "(zarkcfg check shows it, and the line it is on).\n"
        "A new file is readable and writable by its owner only; a file written again\n"
        "or set keeps its mode and owner. Run write and set as the user the BBS runs\n"
        "the door as (sudo -u bbs, at the end of this text), so that the door can read it.\n"
        "\n"
        "check boots the door's PC with the DOORPC_* settings of its environment (the\n"
        "drives, the caller's line DOORPC_COMn: set what the node's launch line sets),\n"
        "reads the record and the drop file through the door's own readers and names\n"
        "every problem; exit status 0 only when the door would start and could write\n"
        "its files. Run it from the folder the BBS starts the door in.\n"
        "--sample-drop KIND checks against the drop file that BBS would write for a\n"
        "caller, made where the drop path points under a temporary folder that stands\n"
        "for its drive while the drop file is read, and removed afterwards: for a node\n"
        "no caller has used yet. KIND is one of %s.\n"
        "--caller NAME is the caller's name as typed at sign-up (at most 25); without\n"
        "it the caller is neither the sysop nor an editor.\n",
        sample_bbs_kinds());
    std::fprintf(out,
                 "\nUnder sudo, give the program's full path (sudo looks for a bare name only\n"
                 "in its secure_path):\n"
                 "  sudo -u bbs %s write FILE ...\n",
                 own_path().c_str());
}

bool wants_help(const char* arg) {
    return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0;
}

// A file name in the place of FILE; an option there is a mistake, never a
// file to create.
bool take_file_argument(int argc, char** argv, const char* command) {
    if (argc < 3) {
        std::fprintf(stderr, "zarkcfg %s: FILE is missing\n", command);
        usage(stderr);
        return false;
    }
    if (argv[2][0] == '-') {
        std::fprintf(stderr,
                     "zarkcfg %s: '%s' is an option, not a file name; the file comes first "
                     "(a file whose name starts with '-' is given as ./%s)\n",
                     command, argv[2], argv[2]);
        return false;
    }
    return true;
}

const FieldOption* find_option(const std::string& name) {
    for (const FieldOption& f : field_options)
        if (name == f.option) return &f;
    return nullptr;
}

// Every field needs its NUL inside its width.
size_t value_limit(const FieldOption& f) { return f.width - 1; }

bool has_lower_case(const std::string& text) {
    for (unsigned char c : text)
        if (std::islower(c)) return true;
    return false;
}

bool equal_ignoring_case(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The value in code page 437 into *stored, or a message and 1.
int check_value(const FieldOption& f, const std::string& value, std::string* stored) {
    std::string why = utf8_to_cp437(value, stored);
    if (!why.empty()) {
        std::fprintf(stderr, "zarkcfg: --%s (%s) %s\n", f.option, f.label, why.c_str());
        return 1;
    }
    if (stored->size() > value_limit(f)) {
        std::fprintf(stderr, "zarkcfg: --%s (%s) holds at most %zu characters, got %zu\n", f.option,
                     f.label, value_limit(f), stored->size());
        return 1;
    }
    if (&f == &field_options[PASSWORD_FIELD] && has_lower_case(*stored)) {
        std::fputs(
            "zarkcfg: --password must not hold lower-case letters: the door "
            "upper-cases what the caller types, so it could never match\n",
            stderr);
        return 1;
    }
    return 0;
}

// Names that are legal but will likely not do what the sysop meant.
void warn_about_name(const FieldOption& f, const std::string& value) {
    if (!f.is_name || value.empty()) return;
    bool editor1 = &f == &field_options[EDITOR1_FIELD];
    if (equal_ignoring_case(value, "ALL")) {
        if (editor1 && value != "ALL")
            std::fprintf(stderr,
                         "zarkcfg: warning: --editor1 '%s' is not the keyword ALL, which must "
                         "be in capitals to let every caller try the password; as written it "
                         "is only a caller's name, matched exactly as the BBS writes it\n",
                         value.c_str());
        else if (!editor1)
            std::fprintf(stderr,
                         "zarkcfg: warning: --%s '%s' is only a caller's name, matched exactly "
                         "as the BBS writes it; the keyword ALL works in --editor1 alone\n",
                         f.option, value.c_str());
        return;
    }
    if (value.front() == ' ' || value.back() == ' ')
        std::fprintf(stderr,
                     "zarkcfg: warning: --%s '%s' begins or ends with a blank, which the "
                     "caller's name must then have too\n",
                     f.option, value.c_str());
}

// One line from standard input, without echo when it is a terminal.
int read_password_stdin(std::string* out) {
    bool tty = isatty(STDIN_FILENO);
    termios saved{};
    if (tty) {
        std::fputs("Password: ", stderr);
        if (tcgetattr(STDIN_FILENO, &saved) == 0) {
            termios quiet = saved;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        }
    }
    out->clear();
    int c;
    while ((c = std::getchar()) != EOF && c != '\n') out->push_back(static_cast<char>(c));
    if (tty) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputs("\n", stderr);
    }
    if (!out->empty() && out->back() == '\r') out->pop_back();
    if (c == EOF && std::ferror(stdin)) {
        std::fputs("zarkcfg: cannot read the password from standard input\n", stderr);
        return 1;
    }
    return 0;
}

// The whole of `bytes` from the file's start, then the file cut to them.
bool write_all(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return ftruncate(fd, off_t(bytes.size())) == 0;
}

// A file that is there already is written in place, so it keeps the mode
// and owner the sysop gave it (a group the BBS reads it through, say); a
// new one is the owner's alone, as it holds the password.
int write_record(const char* path, const std::string& bytes) {
    struct stat st;
    bool existed = stat(path, &st) == 0;
    if (existed && !S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "zarkcfg: %s is not a file\n", path);
        return 1;
    }
    int fd = existed ? open(path, O_WRONLY) : open(path, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        std::fprintf(stderr, "zarkcfg: cannot %s %s: %s\n", existed ? "write" : "create", path,
                     std::strerror(errno));
        return 1;
    }
    int rc = 0;
    // The process's umask may have taken the owner's own write bit.
    if (!existed && fchmod(fd, 0600) != 0) {
        std::fprintf(stderr, "zarkcfg: cannot restrict %s: %s\n", path, std::strerror(errno));
        rc = 1;
    }
    if (rc == 0 && !write_all(fd, bytes)) {
        std::fprintf(stderr, "zarkcfg: cannot write %s: %s\n", path, std::strerror(errno));
        rc = 1;
    }
    if (close(fd) != 0 && rc == 0) {
        std::fprintf(stderr, "zarkcfg: cannot write %s: %s\n", path, std::strerror(errno));
        rc = 1;
    }
    if (rc != 0) return rc;
    if (existed && (st.st_mode & S_IROTH) != 0)
        std::fprintf(stderr,
                     "zarkcfg: warning: %s keeps its mode %04o, so every user of this machine "
                     "can read the maintenance password in it (chmod o-r %s)\n",
                     path, unsigned(st.st_mode & 07777), path);
    // Run through sudo, the file would be root's; the door runs as the BBS's user.
    const char* sudo_user = std::getenv("SUDO_USER");
    if (!existed && geteuid() == 0 && sudo_user != nullptr && sudo_user[0] != '\0')
        std::fprintf(stderr,
                     "zarkcfg: warning: %s is root's and readable by root alone, so a door "
                     "run as the BBS's user cannot read it: write it as that user (sudo -u bbs "
                     "%s write ...) or give it to them (chown bbs: %s)\n",
                     path, own_path().c_str(), path);
    return 0;
}

std::string record_bytes(const ZarkConfig& record) {
    return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

void store_field(ZarkConfig* record, const FieldOption& f, const std::string& value) {
    char* field = reinterpret_cast<char*>(record) + f.offset;
    std::memset(field, 0, f.width);
    std::memcpy(field, value.data(), value.size());
}

// Where the password comes from; at most one source may be named.
struct PasswordChoice {
    bool given = false;
    bool from_stdin = false;
    bool none = false;
    std::string value;
};

int take_password(PasswordChoice& p, std::string* stored) {
    int sources = int(p.given) + int(p.from_stdin) + int(p.none);
    if (sources > 1) {
        std::fputs("zarkcfg: give one of --password, --password-stdin and --no-password\n", stderr);
        return 2;
    }
    if (p.from_stdin && read_password_stdin(&p.value) != 0) return 1;
    if ((p.given || p.from_stdin) && p.value.empty()) {
        std::fputs(
            "zarkcfg: the password is empty: a caller allowed in would reach list "
            "maintenance by pressing Enter; give --no-password to leave it empty on "
            "purpose\n",
            stderr);
        return 1;
    }
    if (sources == 0) {
        std::fputs(
            "zarkcfg: no password option: give --password-stdin (or --password WORD), or "
            "--no-password to leave the password empty on purpose (a caller allowed in then "
            "reaches list maintenance by pressing Enter)\n",
            stderr);
        return 1;
    }
    return check_value(field_options[PASSWORD_FIELD], p.value, stored);
}

// The field options of write and set, from argv[3] on, into *record and
// given[] (by field); the password's source into *password, --force
// (write's alone) into *force. Returns -1 when help was asked for and
// shown, 0, or the exit status.
int take_field_options(int argc, char** argv, ZarkConfig* record, bool given[FIELD_COUNT],
                       PasswordChoice* password, bool* force) {
    for (int i = 3; i < argc; i++) {
        std::string arg = argv[i];
        if (wants_help(argv[i])) {
            usage(stdout);
            return -1;
        }
        if (arg == "--password-stdin") {
            password->from_stdin = true;
            continue;
        }
        if (arg == "--no-password") {
            password->none = true;
            continue;
        }
        if (arg == "--force" && force != nullptr) {
            *force = true;
            continue;
        }
        if (arg.rfind("--", 0) != 0) {
            std::fprintf(stderr, "zarkcfg: unexpected argument %s\n", argv[i]);
            return 2;
        }
        std::string name = arg.substr(2);
        std::string value;
        size_t eq = name.find('=');
        if (eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.erase(eq);
        }
        const FieldOption* f = find_option(name);
        if (f == nullptr) {
            std::fprintf(stderr, "zarkcfg: unknown option --%s\n", name.c_str());
            return 2;
        }
        if (eq == std::string::npos) {
            // The next option is not a value: "--bbs-name --sysop-name X"
            // would otherwise name the board "--sysop-name".
            if (i + 1 >= argc || std::strncmp(argv[i + 1], "--", 2) == 0) {
                std::fprintf(stderr,
                             "zarkcfg: --%s needs a value (one that starts with "
                             "\"--\" is given as --%s=VALUE)\n",
                             f->option, f->option);
                return 2;
            }
            value = argv[++i];
        }
        given[f - field_options] = true;
        if (f == &field_options[PASSWORD_FIELD]) {
            password->given = true;
            password->value = value;
            continue;
        }
        std::string stored;
        if (check_value(*f, value, &stored) != 0) return 1;
        warn_about_name(*f, stored);
        store_field(record, *f, stored);
    }
    return 0;
}

bool password_named(const PasswordChoice& p) { return p.given || p.from_stdin || p.none; }

int command_write(int argc, char** argv) {
    if (argc >= 3 && wants_help(argv[2])) {
        usage(stdout);
        return 0;
    }
    if (!take_file_argument(argc, argv, "write")) return 2;
    const char* path = argv[2];
    ZarkConfig record;
    std::memset(&record, 0, sizeof record);
    PasswordChoice password;
    bool force = false;
    bool given[FIELD_COUNT] = {};
    int rc = take_field_options(argc, argv, &record, given, &password, &force);
    if (rc != 0) return rc < 0 ? 0 : rc;
    // write makes a whole record: over an existing one it would empty every
    // field not given, the password among them.
    struct stat st;
    if (!force && lstat(path, &st) == 0) {
        std::fprintf(stderr,
                     "zarkcfg write: %s is there already, and write would empty every field "
                     "not given; change fields with zarkcfg set %s --FIELD VALUE, or give "
                     "--force to write a whole new record over it\n",
                     path, path);
        return 1;
    }

    std::string stored_password;
    rc = take_password(password, &stored_password);
    if (rc != 0) return rc;
    store_field(&record, field_options[PASSWORD_FIELD], stored_password);
    return write_record(path, record_bytes(record));
}

// The record's bytes as the file holds them, every byte after the record
// kept; a short file is made whole with the NULs the door reads there.
int read_record_file(const char* path, std::string* bytes) {
    struct stat st;
    if (stat(path, &st) != 0) {
        std::fprintf(stderr, "zarkcfg set: cannot open %s: %s%s\n", path, std::strerror(errno),
                     errno == ENOENT ? " (make a new record with zarkcfg write)" : "");
        return 1;
    }
    if (!S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "zarkcfg set: %s is not a file\n", path);
        return 1;
    }
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
        std::fprintf(stderr, "zarkcfg set: cannot open %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    bytes->clear();
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes->append(buf, n);
    bool failed = std::ferror(f);
    std::fclose(f);
    if (failed) {
        std::fprintf(stderr, "zarkcfg set: cannot read %s\n", path);
        return 1;
    }
    if (bytes->size() < ZARK_CONFIG_SIZE) {
        std::fprintf(stderr,
                     "zarkcfg set: warning: %s held only %zu of %zu bytes; the fields it lacked "
                     "are written as empty, as the door read them\n",
                     path, bytes->size(), size_t(ZARK_CONFIG_SIZE));
        bytes->resize(ZARK_CONFIG_SIZE, '\0');
    }
    return 0;
}

int command_set(int argc, char** argv) {
    if (argc >= 3 && wants_help(argv[2])) {
        usage(stdout);
        return 0;
    }
    if (!take_file_argument(argc, argv, "set")) return 2;
    const char* path = argv[2];
    // The options are taken before the file is read, so that a mistake in
    // them is named first and nothing is read or written.
    ZarkConfig changes;
    std::memset(&changes, 0, sizeof changes);
    PasswordChoice password;
    bool given[FIELD_COUNT] = {};
    int rc = take_field_options(argc, argv, &changes, given, &password, nullptr);
    if (rc != 0) return rc < 0 ? 0 : rc;
    bool any = password_named(password);
    for (bool g : given) any |= g;
    if (!any) {
        std::fprintf(stderr,
                     "zarkcfg set: no field to change: give --FIELD VALUE, the options of "
                     "write (zarkcfg --help)\n");
        return 2;
    }
    std::string bytes;
    rc = read_record_file(path, &bytes);
    if (rc != 0) return rc;
    ZarkConfig record;
    std::memcpy(&record, bytes.data(), sizeof record);
    // Only the fields named change; the password has its own sources.
    for (int i = 0; i < FIELD_COUNT; i++) {
        const FieldOption& f = field_options[i];
        if (!given[i] || i == PASSWORD_FIELD) continue;
        std::memcpy(reinterpret_cast<char*>(&record) + f.offset,
                    reinterpret_cast<const char*>(&changes) + f.offset, f.width);
    }
    if (password_named(password)) {
        std::string stored_password;
        rc = take_password(password, &stored_password);
        if (rc != 0) return rc;
        store_field(&record, field_options[PASSWORD_FIELD], stored_password);
    }
    bytes.replace(0, sizeof record, record_bytes(record));
    return write_record(path, bytes);
}

void show_line(const char* label, const std::string& text) {
    std::printf("%-15s %s\n", label, text.c_str());
}

// The first field the bytes do not hold whole, for the short-file warning.
const char* first_field_cut(size_t got) {
    for (const FieldOption& f : field_options)
        if (f.offset + f.width > got) return f.label;
    return "the reserved bytes";
}

int command_show(int argc, char** argv) {
    if (argc >= 3 && wants_help(argv[2])) {
        usage(stdout);
        return 0;
    }
    if (!take_file_argument(argc, argv, "show")) return 2;
    if (argc > 3) {
        std::fprintf(stderr, "zarkcfg show: unexpected argument %s\n", argv[3]);
        return 2;
    }
    const char* path = argv[2];
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
        std::fprintf(stderr, "zarkcfg: cannot open %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    struct stat st;
    bool sized = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
    unsigned char bytes[ZARK_CONFIG_SIZE];
    size_t got = std::fread(bytes, 1, sizeof bytes, f);
    bool failed = std::ferror(f);
    std::fclose(f);
    if (failed) {
        std::fprintf(stderr, "zarkcfg: cannot read %s: %s\n", path,
                     sized ? "read error" : "not a file");
        return 1;
    }
    // The door's own reading of the bytes: a short file leaves fields empty.
    ZarkConfig record;
    config_from_bytes(bytes, got, &record);
    for (int i = 0; i < FIELD_COUNT; i++) {
        const FieldOption& opt = field_options[i];
        const char* field = reinterpret_cast<const char*>(&record) + opt.offset;
        if (i == PASSWORD_FIELD)
            show_line(opt.label, field[0] != '\0' ? "********" : "(none)");
        else
            show_line(opt.label, cp437_to_utf8(field, opt.width));
    }
    if (got < sizeof record)
        std::fprintf(stderr,
                     "zarkcfg: warning: %s holds only %zu of %zu bytes: %s and the fields "
                     "after it read as empty; give them with zarkcfg set, which keeps the rest\n",
                     path, got, sizeof record, first_field_cut(got));
    else if (sized && st.st_size > off_t(sizeof record))
        std::fprintf(stderr,
                     "zarkcfg: warning: %s is %lld bytes, not %zu: the door reads the first "
                     "%zu and ignores the rest; is it the door's configuration file?\n",
                     path, static_cast<long long>(st.st_size), sizeof record, sizeof record);
    return 0;
}

}  // namespace

// An option of check, --NAME VALUE or --NAME=VALUE, at argv[*i]: true and
// *i past it when it is that option; *value null when no value follows.
bool check_option(int argc, char** argv, int* i, const char* name, const char** value) {
    const char* arg = argv[*i];
    size_t n = std::strlen(name);
    if (std::strncmp(arg, "--", 2) != 0 || std::strncmp(arg + 2, name, n) != 0) return false;
    const char* rest = arg + 2 + n;
    if (*rest == '=') {
        *value = rest + 1;
        *i += 1;
        return true;
    }
    if (*rest != '\0') return false;
    *value = *i + 1 < argc ? argv[*i + 1] : nullptr;
    *i += *value != nullptr ? 2 : 1;
    return true;
}

// check [--sample-drop KIND [--caller NAME]] CONFIG [PORTSPEC]
int command_check_arguments(int argc, char** argv) {
    if (argc >= 3 && wants_help(argv[2])) {
        usage(stdout);
        return 0;
    }
    const char* sample_kind = nullptr;
    const char* caller = nullptr;
    int first = 2;
    while (first < argc) {
        if (check_option(argc, argv, &first, "sample-drop", &sample_kind)) {
            if (sample_kind == nullptr || sample_bbs(sample_kind) == nullptr) {
                std::fprintf(stderr, "zarkcfg check: --sample-drop takes one of %s, not '%s'\n",
                             sample_bbs_kinds(), sample_kind != nullptr ? sample_kind : "");
                return 2;
            }
        } else if (check_option(argc, argv, &first, "caller", &caller)) {
            if (caller == nullptr) {
                std::fputs("zarkcfg check: --caller needs the caller's name\n", stderr);
                return 2;
            }
        } else {
            break;
        }
    }
    std::string caller_cp437;
    if (caller != nullptr) {
        if (sample_kind == nullptr) {
            std::fputs(
                "zarkcfg check: --caller names the caller of a sample drop file; give "
                "--sample-drop KIND with it (a real drop file names its own caller)\n",
                stderr);
            return 2;
        }
        std::string why = utf8_to_cp437(caller, &caller_cp437);
        if (why.empty() && (caller_cp437.empty() || caller_cp437.size() > 25))
            why = "holds " + std::to_string(caller_cp437.size()) +
                  " characters: a caller's name has 1 to 25, as the door reads it";
        if (!why.empty()) {
            std::fprintf(stderr, "zarkcfg check: --caller %s\n", why.c_str());
            return 2;
        }
    }
    // The file argument is checked as for the other commands: the shift
    // puts CONFIG where take_file_argument looks.
    char** rest = argv + (first - 2);
    if (!take_file_argument(argc - (first - 2), rest, "check")) return 2;
    if (argc > first + 2) {
        std::fprintf(stderr, "zarkcfg check: unexpected argument %s\n", argv[first + 2]);
        return 2;
    }
    return command_check(argv[first], argc == first + 2 ? argv[first + 1] : nullptr, sample_kind,
                         caller != nullptr ? caller_cp437.c_str() : nullptr);
}

int main(int argc, char** argv) {
    if (argc >= 2 && (wants_help(argv[1]) || std::strcmp(argv[1], "help") == 0)) {
        usage(stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("zarkcfg %s\n", ZARK_VERSION);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "write") == 0) return command_write(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "set") == 0) return command_set(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "show") == 0) return command_show(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "check") == 0) return command_check_arguments(argc, argv);
    if (argc >= 2) std::fprintf(stderr, "zarkcfg: unknown command %s\n", argv[1]);
    usage(stderr);
    return 2;
}
