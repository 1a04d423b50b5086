// zarklist: the sysop keeps the door's list from the shell. Every change goes
// through the door's own code on the door's own PC: the list is loaded and
// saved as a node loads and saves it, under the same lock and merged with
// whatever the nodes saved meanwhile, so a running door's next save keeps
// what zarklist did, and zarklist keeps what the nodes did.
#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/bulletins.h"
#include "app/config.h"
#include "app/sorting.h"
#include "app/zark_list.h"
#include "door/console/door_runtime.h"
#include "door/console/time_keeping.h"
#include "door/core/door_session.h"
#include "door/platform/host/event_log.h"
#include "door/platform/machine.h"
#include "door/text/text_rules.h"
#include "tools/zarkcfg/record_text.h"
#include "tools/zarklist/entry_text.h"
#include "tools/zarklist/list_formats.h"
#include "zark_version.h"

extern char** environ;

namespace {

constexpr char USAGE[] =
    "usage: zarklist [--file PATH] [--as-me] COMMAND ...\n"
    "\n"
    "  show [FILE]                  the entries as a table, in the file's order\n"
    "  show N | --match KEY         one entry, every field\n"
    "  export --format csv|json     the list on standard output\n"
    "  import FILE --format csv|json|zark\n"
    "                               adds the entries of FILE the list lacks (same\n"
    "                               first name, last name and data phone)\n"
    "  add --FIELD VALUE ...        a new entry (entered_by SYSOP unless given, today's\n"
    "                               date; alias, phones, dl_number, bbs_id N/A if empty)\n"
    "  edit N | --match KEY --FIELD VALUE ...\n"
    "                               changes fields of one entry\n"
    "  delete N ... | --match KEY   deletes entries\n"
    "  bulletins CONFIG             writes both bulletins now, as the door does at quit\n"
    "  --help, -h                   this text\n"
    "  --version                    the version\n"
    "\n"
    "An entry is named by its number (as show gives it), by --match KEY, or by its\n"
    "number guarded with --expect KEY: KEY is LAST,FIRST or LAST,FIRST,DATA_PHONE,\n"
    "compared as the door stores them (upper case); none or several matching, or\n"
    "another entry at the number, refuses the command.\n"
    "\n"
    "zarklist acts as the user who owns zark.dat (the folder's owner while there\n"
    "is none), as the door's nodes do: root becomes that user, anybody else is\n"
    "refused; --as-me acts as the user running it all the same.\n"
    "\n"
    "--file PATH names the board's zark.dat (or its folder); without it, the one in\n"
    "the current folder. zarklist works in that folder as the door does in its own:\n"
    "the paths in CONFIG map through the DOORPC_DRIVE_x settings, those without a\n"
    "drive letter from that folder. FILE and CONFIG are paths of this system.\n"
    "\n"
    "FIELDs: first_name last_name alias data_phone home_phone dl_number entered_by\n"
    "bbs_id comment1 comment2 comment3 comment4 entry_date (first-name works too).\n"
    "add, edit and import upper-case a-z as the door's forms do (entered_by is kept\n"
    "as given: the door copies it from the BBS's user name); an entry_date is a real\n"
    "MM/DD/YY date; edit never changes entered_by. Text is UTF-8 here and code page\n"
    "437 in the record. Every change is appended to the door's log (DOORPC_LOG,\n"
    "default zark.log in the list's folder, none: no log), and so is every refusal.\n"
    "Exit status 0 when all was done, 1 when anything was refused or failed\n"
    "(nothing of it is then lost), 2 for a wrong command line.\n";

std::string program_user;             // "zarklist (NAME)" in the log
std::string command_words;            // the command and the entries it names, for the log
bool logging = false;                 // the door's log is open: refusals go there too
std::vector<std::string> given_args;  // the command line after the program's name

// Files a sysop gives zarklist to read: none comes near this in any format
// (a list of 100 entries takes well under 200 KiB even as JSON with every
// field full), so a bigger one is refused before a byte of it is parsed.
constexpr size_t IMPORT_LIMIT = 1 << 20;

// A message or a log line may quote what a file or a file name holds: its
// control bytes are shown, never sent to the sysop's terminal or let break
// the log's one line per change.
std::string printable(const std::string& text) {
    std::string shown;
    for (unsigned char c : text) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
        if (c < 0x20 || c == 0x7F)
            shown += escaped;
        else
            shown += char(c);
    }
    return shown;
}

int say(const std::string& text) {
    std::fprintf(stderr, "zarklist: %s\n", printable(text).c_str());
    return 1;
}

void log_change(const std::string& what);

// A command refused or failed: said, and written in the door's log once the
// board's log is known.
int refuse(const std::string& text) {
    say(text);
    if (logging) log_change("refused " + command_words + ": " + text);
    return 1;
}

// A value in a message without quotes while it is short, cut as quoted()
// cuts it when it is long.
std::string unquoted(const std::string& text) {
    std::string q = quoted(text);
    return q.size() == text.size() + 2 ? text : q;
}

int usage_error(const std::string& text) {
    std::fprintf(stderr, "zarklist: %s (zarklist --help tells more)\n", text.c_str());
    return 2;
}

// ----------------------------------------------------------- the command line

struct Options {
    std::string file;  // --file
    std::string format;
    bool as_me = false;             // --as-me: act as the user running zarklist, not as the board
    std::string match;              // --match KEY
    std::string expect;             // --expect KEY
    std::vector<std::string> args;  // after the command
    std::vector<std::pair<std::string, std::string>> fields;  // --FIELD VALUE
};

bool is_number(const std::string& text) {
    return !text.empty() && text.size() < 4 &&
           text.find_first_not_of("0123456789") == std::string::npos;
}

// Options anywhere after the command; a value that starts with "--" is given
// as --option=VALUE.
bool parse_options(int argc, char** argv, int from, Options* o, std::string* why) {
    for (int i = from; i < argc; i++) {
        std::string arg = argv[i];
        if (arg.rfind("--", 0) != 0) {
            o->args.push_back(arg);
            continue;
        }
        if (arg == "--as-me") {
            o->as_me = true;
            continue;
        }
        std::string name = arg.substr(2), value;
        size_t eq = name.find('=');
        bool inline_value = eq != std::string::npos;
        if (inline_value) {
            value = name.substr(eq + 1);
            name.erase(eq);
        } else if (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0) {
            value = argv[++i];
        } else {
            *why = "--" + name + " needs a value (one that starts with \"--\" is given as --" +
                   name + "=VALUE)";
            return false;
        }
        if (name == "file")
            o->file = value;
        else if (name == "format")
            o->format = value;
        else if (name == "match")
            o->match = value;
        else if (name == "expect")
            o->expect = value;
        else if (find_entry_field(name) != nullptr)
            o->fields.emplace_back(name, value);
        else {
            *why = "unknown option --" + name;
            return false;
        }
    }
    return true;
}

// At most `limit` bytes of a file: a bigger one is refused by its size
// before it is read (and a pipe or device that gives more, once it has).
bool read_host_file(const std::string& path, size_t limit, std::string* bytes, std::string* why) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        *why = path + " is a folder";
        return false;
    }
    auto too_big = [&](const std::string& size) {
        *why = path + " is " + size + " bytes, more than the " + std::to_string(limit) +
               " that any such file of the board needs; it was not read";
        return false;
    };
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && size_t(st.st_size) > limit)
        return too_big(std::to_string(st.st_size));
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        *why = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    bytes->clear();
    char chunk[65536];
    size_t n;
    while (bytes->size() <= limit && (n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes->append(chunk, n);
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        *why = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    if (bytes->size() > limit) return too_big("more than " + std::to_string(limit));
    return true;
}

// ------------------------------------------------------------ the door's PC

// The folder the door works in: --file's, or this one. The door's list is
// always zark.dat in its folder, so a list of another name is no board's.
bool enter_list_folder(const std::string& file, std::string* why) {
    if (file.empty()) return true;
    struct stat st;
    std::string folder = file;
    if (stat(file.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        size_t slash = file.rfind('/');
        std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
        folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
        if (strcasecmp(name.c_str(), ZARK_DATA_FILE) != 0) {
            *why = "--file " + file +
                   (access(file.c_str(), F_OK) != 0 ? ": there is no such folder" : ": no folder") +
                   ", and the door's list is always named zark.dat in the folder the door runs "
                   "in; give that file or its folder";
            return false;
        }
    }
    if (chdir(folder.c_str()) != 0) {
        *why = "--file " + file + ": cannot enter " + folder + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

std::string name_of(uid_t uid) {
    const passwd* pw = getpwuid(uid);
    return pw != nullptr ? pw->pw_name : "uid " + std::to_string(uid);
}

std::string user_name() {
    std::string name = name_of(getuid());
    const char* sudo = std::getenv("SUDO_USER");
    if (getuid() == 0 && sudo != nullptr && *sudo != '\0')
        name += " by sudo from " + std::string(sudo);
    return name;
}

std::string current_folder() {
    char cwd[4096];
    return getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".";
}

std::string log_path() {
    const char* log = std::getenv("DOORPC_LOG");
    return log != nullptr && *log != '\0' ? log : "zark.log";
}

// ------------------------------------------------------- the board's user

// The nodes run as the board's user and every file they share (the list,
// its lock files, the log, the bulletins) is that user's. A tool run as
// root or as the sysop's own login would leave files behind that the nodes
// may no longer replace, so zarklist takes the same user: the owner of
// zark.dat, or of the folder while there is no list yet.
struct BoardUser {
    uid_t uid;
    gid_t gid;         // the file's group, for a user the system has no entry for
    std::string what;  // the file that says so
};

// zark.dat as the door finds it: its name in any case.
std::string list_file_name() {
    std::string found;
    if (DIR* d = opendir(".")) {
        while (const dirent* de = readdir(d))
            if (strcasecmp(de->d_name, ZARK_DATA_FILE) == 0) {
                found = de->d_name;
                if (found == ZARK_DATA_FILE) break;
            }
        closedir(d);
    }
    return found;
}

bool board_user(BoardUser* u, std::string* why) {
    struct stat st;
    std::string list = list_file_name();
    if (!list.empty() && stat(list.c_str(), &st) == 0) {
        u->what = list + " in " + current_folder();
    } else if (stat(".", &st) == 0) {
        u->what = "the folder " + current_folder() + " (it holds no zark.dat yet)";
    } else {
        *why = "cannot look at " + current_folder() + ": " + std::strerror(errno);
        return false;
    }
    u->uid = st.st_uid;
    u->gid = st.st_gid;
    return true;
}

// This program by its full path: sudo runs a bare name only from its
// secure_path, which need not hold the folder zarklist is in.
std::string own_path() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "zarklist";
    return std::string(path, size_t(n));
}

std::string sudo_command(uid_t uid) {
    const passwd* pw = getpwuid(uid);
    std::string command =
        "sudo -u " +
        (pw != nullptr ? zark_shell_word(pw->pw_name) : "'#" + std::to_string(uid) + "'") + " " +
        zark_shell_word(own_path());
    for (const std::string& a : given_args) command += " " + zark_shell_word(a);
    return command;
}

// Root becomes the board's user as sudo -u does: its group, its groups,
// then the user, each step checked, and root cannot be taken back.
bool become(const BoardUser& u, std::string* why) {
    const passwd* pw = getpwuid(u.uid);
    gid_t gid = pw != nullptr ? pw->pw_gid : u.gid;
    std::string step;
    if (setgid(gid) != 0)
        step = "setgid";
    else if (pw != nullptr ? initgroups(pw->pw_name, gid) != 0 : setgroups(1, &gid) != 0)
        step = pw != nullptr ? "initgroups" : "setgroups";
    else if (setuid(u.uid) != 0)
        step = "setuid";
    if (!step.empty()) {
        *why = "cannot become " + name_of(u.uid) + ", who owns " + u.what + " (" + step + ": " +
               std::strerror(errno) + "); nothing was done";
        return false;
    }
    if (getuid() != u.uid || geteuid() != u.uid || getgid() != gid || getegid() != gid ||
        setuid(0) == 0) {
        *why = "became " + name_of(u.uid) + " only in part; nothing was done";
        return false;
    }
    return true;
}

// The refusal goes into the log only where the log is there already: a log
// file this user created would be one more file the nodes may not write.
void log_if_present(const std::string& line) {
    std::string path = log_path();
    if (path == "none" || access(path.c_str(), F_OK) != 0) return;
    event_log_configure(path, 0);
    log_change(line);
}

bool act_as_board(bool as_me, std::string* why) {
    BoardUser u;
    if (!board_user(&u, why)) return false;
    if (as_me || geteuid() == u.uid) return true;
    if (geteuid() == 0) {
        if (!become(u, why)) return false;
        program_user.insert(program_user.size() - 1, " as " + name_of(u.uid));
        return true;
    }
    *why = u.what + " belongs to " + name_of(u.uid) +
           ", the board's user; run as that user: " + sudo_command(u.uid) +
           " (or give --as-me to act as " + name_of(geteuid()) + " all the same); nothing was done";
    log_if_present("refused " + command_words + ": " + *why);
    return false;
}

// The PC the door runs on, from the same DOORPC_* settings, without the
// sysop's terminal, a caller's line or the spy socket, on the host's clock
// so that waiting for another node's lock is real waiting.
bool boot_machine(std::string* why) {
    pc::MachineConfig cfg;
    std::string err = pc::config_from_environment(environ, &cfg);
    if (!err.empty()) {
        *why = err;
        return false;
    }
    cfg.console = pc::ConsoleMode::None;
    cfg.virtual_clock = false;
    cfg.screen_dump.clear();
    cfg.spy_path.clear();
    for (auto& com : cfg.com) com = pc::host::ConnectionSpec{};
    cfg.new_files_owner_from = ZARK_DATA_FILE;
    pc::boot(cfg);
    door_runtime_reset();
    door_take_start_time();
    event_log_configure(log_path(), 0);
    return true;
}

// The list as a node loads it; false (and said why) when it cannot be read,
// as a door then refuses to save over it.
bool open_list(const Options& o, std::string* why) {
    if (!enter_list_folder(o.file, why)) return false;
    program_user = "zarklist (" + user_name() + ")";
    if (!act_as_board(o.as_me, why) || !boot_machine(why)) return false;
    logging = true;
    zark_list_load();
    if (zark_list_is_loaded()) return true;
    *why = zark_list_read_failure();
    return false;
}

void log_change(const std::string& what) { event_log_write(printable(program_user + ": " + what)); }

std::string entry_label(int index) {
    return "entry " + std::to_string(index + 1) + " (" + entry_name(zark_list.entries[index]) + ")";
}

std::string save_failure(ZarkSaveResult result) {
    if (zark_list_is_damaged()) return zark_list_damage();
    if (result == ZARK_SAVE_FULL)
        return "the list holds 100 entries (nodes added meanwhile), the most it can";
    // The save's own words for what stopped it, rather than a guess.
    return "zark.dat in " + current_folder() + " could not be saved: " + zark_list_save_failure();
}

// The slot of an entry by its bytes after a save, which may have merged the
// list with another node's.
int slot_of(const ZarkEntry& e) {
    for (int i = 0; i < zark_list.entry_count; i++)
        if (std::memcmp(&zark_list.entries[i], &e, sizeof e) == 0) return i;
    return -1;
}

// ------------------------------------------------------ naming one entry

// LAST,FIRST[,DATA_PHONE] as the sysop names an entry: taken as the door's
// forms store what is typed (a-z upper-cased) and compared byte for byte up
// to the fields' NULs. "DOE, JOHN" as show writes it works too: one blank
// after a comma belongs to the comma.
struct EntryKey {
    std::string shown;               // as the door stores it, in UTF-8: "DOE, JOHN"
    std::string last, first, phone;  // code page 437
    bool has_phone = false;
};

bool parse_key(const std::string& option, const std::string& text, EntryKey* k, std::string* why) {
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] != ',' || parts.size() == 3) {
            parts.back() += ascii_upper(text[i]);
            continue;
        }
        parts.emplace_back();
        if (i + 1 < text.size() && text[i + 1] == ' ') i++;
    }
    if (parts.size() < 2) {
        *why = "--" + option + " " + quoted(text) +
               " is not LAST,FIRST or LAST,FIRST,DATA_PHONE (a comma between the names)";
        return false;
    }
    std::string* into[] = {&k->last, &k->first, &k->phone};
    for (size_t i = 0; i < parts.size(); i++) {
        std::string bad = utf8_to_cp437(parts[i], into[i]);
        if (!bad.empty()) {
            *why = "--" + option + " " + quoted(text) + " " + bad;
            return false;
        }
    }
    k->has_phone = parts.size() == 3;
    k->shown.clear();
    for (const std::string& p : parts) k->shown += (k->shown.empty() ? "" : ", ") + p;
    k->shown = unquoted(k->shown);
    return true;
}

bool key_matches(const EntryKey& k, const ZarkEntry& e) {
    return field_is(e, *find_entry_field("last_name"), k.last) &&
           field_is(e, *find_entry_field("first_name"), k.first) &&
           (!k.has_phone || field_is(e, *find_entry_field("data_phone"), k.phone));
}

std::vector<int> matching(const EntryKey& k) {
    std::vector<int> found;
    for (int i = 0; i < zark_list.entry_count; i++)
        if (key_matches(k, zark_list.entries[i])) found.push_back(i);
    return found;
}

std::string numbers_of(const std::vector<int>& indexes) {
    std::string text;
    for (int i : indexes) text += (text.empty() ? "" : ", ") + std::to_string(i + 1);
    return text;
}

// The one entry --match names.
bool matched_entry(const std::string& text, int* index, std::string* why) {
    EntryKey k;
    if (!parse_key("match", text, &k, why)) return false;
    std::vector<int> found = matching(k);
    if (found.size() == 1) {
        *index = found[0];
        return true;
    }
    if (found.empty())
        *why = "no entry is " + k.shown + " (zarklist show lists them)";
    else
        *why = std::to_string(found.size()) + " entries are " + k.shown + ": numbers " +
               numbers_of(found) +
               (k.has_phone ? "; name one by its number with --expect"
                            : "; add the data phone (LAST,FIRST,DATA_PHONE) or name one by "
                              "its number with --expect");
    return false;
}

// Entry numbers as "show" gives them; a message naming a wrong one.
bool entry_numbers(const std::vector<std::string>& args, std::vector<int>* indexes,
                   std::string* why) {
    std::set<int> seen;
    for (const std::string& a : args) {
        int n = is_number(a) ? std::atoi(a.c_str()) : 0;
        if (n < 1 || n > zark_list.entry_count) {
            *why = "there is no entry " + unquoted(a) + "; the list holds " +
                   std::to_string(zark_list.entry_count) + " (zarklist show numbers them)";
            return false;
        }
        if (seen.insert(n - 1).second) indexes->push_back(n - 1);
    }
    return true;
}

// The entries a command names: numbers, one number guarded by --expect, or
// --match (naming_error has checked the combination).
bool chosen_entries(const Options& o, std::vector<int>* indexes, std::string* why) {
    if (!o.match.empty()) {
        int index;
        if (!matched_entry(o.match, &index, why)) return false;
        indexes->push_back(index);
        return true;
    }
    if (!entry_numbers(o.args, indexes, why)) return false;
    if (o.expect.empty()) return true;
    EntryKey k;
    if (!parse_key("expect", o.expect, &k, why)) return false;
    int at = (*indexes)[0];
    if (key_matches(k, zark_list.entries[at])) return true;
    *why = "entry " + std::to_string(at + 1) + " is " + entry_name(zark_list.entries[at]) +
           ", not " + k.shown + " as --expect says: the list has changed since it was shown";
    std::vector<int> found = matching(k);
    if (!found.empty()) *why += "; " + k.shown + " is now number " + numbers_of(found);
    return false;
}

// The command line's way of naming entries, before the list is read.
std::string naming_error(const Options& o, const char* command, bool several) {
    if (!o.match.empty() && !o.args.empty())
        return std::string(command) + " takes an entry number or --match, not both";
    if (!o.match.empty() && !o.expect.empty())
        return "--expect guards an entry number; --match names the entry itself";
    if (o.match.empty() && o.args.empty())
        return std::string(command) + " needs an entry number or --match LAST,FIRST";
    if (!several && o.args.size() > 1) return std::string(command) + " takes one entry number";
    if (!o.expect.empty() && o.args.size() > 1)
        return "--expect guards one entry number; give one number with it";
    return std::string();
}

// --------------------------------------------------------------- show

// Padded to `width` columns, counting characters, not bytes.
std::string padded(const std::string& text, size_t width) {
    size_t columns = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) columns++;
    return columns >= width ? text : text + std::string(width - columns, ' ');
}

void show_table(const ZarkEntry* entries, int count) {
    std::printf("%3s  %s %s %s %s %s %s\n", "NO.", padded("NAME", 24).c_str(),
                padded("DATE", 8).c_str(), padded("DATA PHONE", 12).c_str(),
                padded("HOME PHONE", 12).c_str(), padded("BBS ID", 8).c_str(), "ENTERED BY");
    for (int i = 0; i < count; i++) {
        const ZarkEntry& e = entries[i];
        auto f = [&](const char* name, size_t width) {
            return padded(field_shown(e, *find_entry_field(name)), width);
        };
        std::printf("%3d  %s %s %s %s %s %s\n", i + 1, padded(entry_name(e), 24).c_str(),
                    f("entry_date", 8).c_str(), f("data_phone", 12).c_str(),
                    f("home_phone", 12).c_str(), f("bbs_id", 8).c_str(),
                    f("entered_by", 0).c_str());
    }
    std::printf("%d entr%s\n", count, count == 1 ? "y" : "ies");
}

void show_entry(const ZarkEntry& e, int number) {
    std::printf("Entry %d (%s)\n", number, entry_name(e).c_str());
    for (const EntryField& f : entry_fields)
        std::printf("  %-12s %s\n", f.label, field_shown(e, f).c_str());
}

int command_show(const Options& o) {
    if (o.args.size() > 1) return usage_error("show takes one FILE or one entry number");
    std::string why;
    bool one =
        !o.match.empty() || !o.expect.empty() || (o.args.size() == 1 && is_number(o.args[0]));
    if (o.args.size() == 1 && !one) {
        // Another file of records, read as it is.
        std::string bytes;
        if (!read_host_file(o.args[0], IMPORT_LIMIT, &bytes, &why)) return say(why);
        std::vector<ZarkEntry> entries(bytes.size() / ZARK_ENTRY_SIZE);
        if (!entries.empty())
            std::memcpy(entries.data(), bytes.data(), entries.size() * ZARK_ENTRY_SIZE);
        show_table(entries.data(), int(entries.size()));
        if (bytes.size() % ZARK_ENTRY_SIZE != 0)
            say("warning: " + o.args[0] + " ends in " +
                std::to_string(bytes.size() % ZARK_ENTRY_SIZE) +
                " bytes that are no whole record; the door ignores them");
        return 0;
    }
    if (one) {
        why = naming_error(o, "show", false);
        if (!why.empty()) return usage_error(why);
    }
    if (!open_list(o, &why)) return refuse(why);
    if (zark_list_is_damaged()) say("warning: " + zark_list_damage());
    if (!one) {
        show_table(zark_list.entries, zark_list.entry_count);
        return 0;
    }
    std::vector<int> index;
    if (!chosen_entries(o, &index, &why)) return refuse(why);
    show_entry(zark_list.entries[index[0]], index[0] + 1);
    return 0;
}

// ------------------------------------------------------- export and import

int command_export(const Options& o) {
    if (!o.args.empty()) return usage_error("export takes no FILE: it writes to standard output");
    if (o.format != "csv" && o.format != "json")
        return usage_error("export needs --format csv or json");
    std::string why;
    if (!open_list(o, &why)) return refuse(why);
    // An export of a damaged list lacks its tail: the sysop repairing the
    // list from it must know.
    if (zark_list_is_damaged()) say("warning: " + zark_list_damage());
    std::string text = o.format == "csv" ? list_csv(zark_list) : list_json(zark_list);
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        return refuse(std::string("cannot write the export: ") + std::strerror(errno));
    return 0;
}

// Left empty on adding, these say so, as on the door's add screen.
bool na_when_empty(const EntryField& f) {
    for (const char* name : {"alias", "data_phone", "home_phone", "dl_number", "bbs_id"})
        if (is_field(f, name)) return true;
    return false;
}

// A value as the door's forms store what is typed: a-z upper-cased. The
// door copies entered_by from the BBS's user name, in its case, and an
// entry's owner is found by that name exactly.
std::string as_typed(const EntryField& f, const std::string& value) {
    if (is_field(f, "entered_by")) return value;
    std::string upper = value;
    for (char& c : upper) c = ascii_upper(c);
    return upper;
}

// The entry a row describes: what it does not give is what adding gives.
// A row of text (CSV, JSON) is taken as the add form takes what is typed;
// a record of another board's zark.dat is what a door stored already.
std::string entry_of_row(const ImportRow& row, bool typed, ZarkEntry* e) {
    std::memset(e, 0, sizeof *e);
    for (int i = 0; i < ENTRY_FIELD_COUNT; i++) {
        const EntryField& f = entry_fields[i];
        std::string value;
        if (row.texts[size_t(i)]) {
            value = *row.texts[size_t(i)];
            if (typed) value = as_typed(f, value);
            if (typed && value.empty() && na_when_empty(f)) value = "N/A";
        } else if (is_field(f, "entered_by")) {
            value = "SYSOP";
        } else if (is_field(f, "entry_date")) {
            value = door_session.start_date_text;
        } else if (na_when_empty(f)) {
            value = "N/A";
        }
        std::string why = store_field(e, f, value);
        if (!why.empty()) return why;
    }
    return std::string();
}

// " (LAST, FIRST)" as the row gives them, for naming it.
std::string row_name(const ImportRow& row) {
    const auto& first = row.texts[size_t(find_entry_field("first_name") - entry_fields)];
    const auto& last = row.texts[size_t(find_entry_field("last_name") - entry_fields)];
    if (!first && !last) return std::string();
    return " (" + unquoted(last.value_or("")) + ", " + unquoted(first.value_or("")) + ")";
}

int command_import(const Options& o) {
    if (o.args.size() != 1) return usage_error("import takes one FILE");
    if (o.format != "csv" && o.format != "json" && o.format != "zark")
        return usage_error("import needs --format csv, json or zark");
    if (!o.fields.empty() || !o.match.empty() || !o.expect.empty())
        return usage_error("import takes no field or entry options");
    const std::string& path = o.args[0];
    // The file is read before zarklist enters the board's folder (a path
    // from here) and as the user who named it; it is parsed once the log
    // can tell of a refusal.
    std::string bytes, file_error, why;
    read_host_file(path, IMPORT_LIMIT, &bytes, &file_error);
    if (!open_list(o, &why)) return refuse(why + "; nothing was imported");
    if (!file_error.empty()) return refuse(file_error + "; nothing was imported");
    std::vector<ImportRow> rows;
    why = o.format == "csv"    ? read_csv_rows(bytes, &rows)
          : o.format == "json" ? read_json_rows(bytes, &rows)
                               : read_zark_rows(bytes, &rows);
    if (!why.empty())
        return refuse(path + " cannot be imported: " + why + "; nothing was imported");

    // Every row is checked before the first is added: an import is taken
    // whole or not at all.
    std::vector<std::pair<int, ZarkEntry>> adding;
    int refused = 0, known = 0, repeated = 0;
    for (const ImportRow& row : rows) {
        ZarkEntry e;
        std::string error =
            row.error.empty() ? entry_of_row(row, o.format != "zark", &e) : row.error;
        if (!error.empty()) {
            say(path + " row " + std::to_string(row.number) + row_name(row) + ": " + error);
            refused++;
            continue;
        }
        bool held = false, again = false;
        for (int i = 0; i < zark_list.entry_count && !held; i++)
            held = same_person(zark_list.entries[i], e);
        for (size_t i = 0; i < adding.size() && !held && !again; i++)
            again = same_person(adding[i].second, e);
        if (held)
            known++;
        else if (again)
            repeated++;
        else
            adding.emplace_back(row.number, e);
    }
    if (refused > 0)
        return refuse(std::to_string(refused) + " row" + (refused == 1 ? " " : "s ") + "of " +
                      path + (refused == 1 ? " does" : " do") +
                      " not fit the record; nothing was imported");
    if (zark_list.entry_count + int(adding.size()) > ZARK_LIST_CAPACITY)
        return refuse(path + " has " + std::to_string(adding.size()) + " new entries, the list " +
                      std::to_string(zark_list.entry_count) + " of at most " +
                      std::to_string(ZARK_LIST_CAPACITY) + "; nothing was imported");

    int added = 0;
    for (const auto& [number, e] : adding) {
        ZarkSaveResult result = zark_list_add(e);
        if (result != ZARK_SAVE_OK)
            return refuse(path + " row " + std::to_string(number) +
                          " and the rows after it were not added: " + save_failure(result) + "; " +
                          std::to_string(added) + " were added before it");
        int at = slot_of(e);
        log_change("imported row " + std::to_string(number) + " of " + path + " as " +
                   entry_label(at) + "; after " + entry_json(e));
        added++;
    }
    std::printf("zarklist: %d entr%s added, %d already in the list", added,
                added == 1 ? "y" : "ies", known);
    if (repeated > 0) std::printf(", %d repeated in the file", repeated);
    std::printf("\n");
    return 0;
}

// ---------------------------------------------------------- add, edit, delete

// The options' values into the entry, as the door's forms take what is typed.
std::string apply_fields(const Options& o, ZarkEntry* e) {
    for (const auto& [name, value] : o.fields) {
        const EntryField& f = *find_entry_field(name);
        std::string why = store_field(e, f, as_typed(f, value));
        if (!why.empty()) return "--" + why;
    }
    return std::string();
}

int command_add(const Options& o) {
    if (!o.args.empty()) return usage_error("add takes only --FIELD VALUE options");
    if (o.fields.empty()) return usage_error("add needs at least one --FIELD VALUE");
    if (!o.match.empty() || !o.expect.empty())
        return usage_error("add makes a new entry: it takes no --match or --expect");
    std::string why;
    if (!open_list(o, &why)) return refuse(why + "; nothing was added");
    ZarkEntry e;
    ImportRow defaults{0, {}, {}};
    entry_of_row(defaults, false, &e);
    why = apply_fields(o, &e);
    if (!why.empty()) return refuse(why + "; nothing was added");
    for (const EntryField& f : entry_fields)
        if (na_when_empty(f) && field_columns(e, f) == 0) store_field(&e, f, "N/A");
    if (zark_list.entry_count >= ZARK_LIST_CAPACITY)
        return refuse("the list holds 100 entries, the most it can; nothing was added");
    for (int i = 0; i < zark_list.entry_count; i++)
        if (same_person(zark_list.entries[i], e))
            say("warning: " + entry_label(i) + " has the same name and data phone");
    ZarkSaveResult result = zark_list_add(e);
    if (result != ZARK_SAVE_OK) return refuse(save_failure(result) + "; nothing was added");
    int at = slot_of(e);
    log_change("added " + entry_label(at) + "; after " + entry_json(e));
    std::printf("zarklist: added %s\n", entry_label(at).c_str());
    return 0;
}

int command_edit(const Options& o) {
    std::string why = naming_error(o, "edit", false);
    if (!why.empty()) return usage_error(why);
    if (o.fields.empty()) return usage_error("edit needs at least one --FIELD VALUE");
    if (!open_list(o, &why)) return refuse(why + "; nothing was changed");
    for (const auto& f : o.fields)
        if (is_field(*find_entry_field(f.first), "entered_by"))
            return refuse("--" + f.first +
                          " names who may change the entry: it is set when the entry is added "
                          "and never edited; nothing was changed");
    std::vector<int> index;
    if (!chosen_entries(o, &index, &why)) return refuse(why + "; nothing was changed");
    ZarkEntry before = zark_list.entries[index[0]], after = before;
    why = apply_fields(o, &after);
    if (!why.empty()) return refuse(why + "; nothing was changed");
    zark_list.entries[index[0]] = after;
    ZarkSaveResult result = zark_list_save_edit(index[0]);
    if (result != ZARK_SAVE_OK) return refuse(save_failure(result) + "; nothing was changed");
    int at = slot_of(after);
    log_change("edited " + entry_label(at) + "; before " + entry_json(before) + "; after " +
               entry_json(after));
    std::printf("zarklist: edited %s\n", entry_label(at).c_str());
    return 0;
}

int command_delete(const Options& o) {
    std::string why = naming_error(o, "delete", true);
    if (!why.empty()) return usage_error(why);
    if (!o.fields.empty()) return usage_error("delete takes no field options");
    if (!open_list(o, &why)) return refuse(why + "; nothing was deleted");
    std::vector<int> indexes;
    if (!chosen_entries(o, &indexes, &why)) return refuse(why + "; nothing was deleted");
    // The last first, so that the numbers given stay the entries' numbers.
    std::sort(indexes.rbegin(), indexes.rend());
    std::vector<ZarkEntry> doomed;
    for (int i : indexes) doomed.push_back(zark_list.entries[i]);
    int deleted = 0;
    for (const ZarkEntry& e : doomed) {
        // A save may have merged the list with a node's, which moves entries.
        int at = slot_of(e);
        if (at < 0) {
            say("warning: " + entry_name(e) +
                " is no longer in the list (a node deleted or edited it)");
            continue;
        }
        std::string label = entry_label(at);
        ZarkSaveResult result = zark_list_delete(at);
        if (result != ZARK_SAVE_OK)
            return refuse(save_failure(result) + "; " + label +
                          " and those after it were not deleted, " + std::to_string(deleted) +
                          " were");
        log_change("deleted " + label + "; before " + entry_json(e));
        std::printf("zarklist: deleted %s\n", label.c_str());
        deleted++;
    }
    return 0;
}

// ----------------------------------------------------------------- bulletins

// The door tells of a bulletin it could not write on its screen only, and
// its second screen wipes the first: what it wrote is found by the change
// time, which both a new file taking the name and a write in place set. The
// coarse clock is the one the file system stamps with.
timespec coarse_now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now;
}

bool written_since(const std::string& dos_path, const timespec& since, std::string* host) {
    if (pc::dos_map_path(dos_path.c_str(), host) != 0) {
        *host = "on an unmapped drive, or a folder on the way is missing";
        return false;
    }
    if (!host->empty() && (*host)[0] != '/') *host = current_folder() + "/" + *host;
    struct stat st;
    if (stat(host->c_str(), &st) != 0) return false;
    const timespec& c = st.st_ctim;
    return c.tv_sec > since.tv_sec || (c.tv_sec == since.tv_sec && c.tv_nsec >= since.tv_nsec);
}

// What a file given as CONFIG holds, when it is no configuration record: the
// door's record is 206 bytes and begins with the drop file's path. Anything
// else (the list, a bulletin) would be read as one and name bulletin files
// from whatever its bytes happen to be.
std::string not_a_config(const std::string& path, const std::string& bytes) {
    const std::string what =
        "; give the door's configuration file (zarkcfg show tells what one "
        "holds, zarkcfg write makes one)";
    if (bytes.size() != ZARK_CONFIG_SIZE)
        return path + " is " + std::to_string(bytes.size()) +
               " bytes, and a configuration record " + std::to_string(ZARK_CONFIG_SIZE) + what;
    size_t length = strnlen(bytes.data(), sizeof ZarkConfig::drop_path);
    bool path_text = length > 0;
    for (size_t i = 0; i < length; i++) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x20 || c == 0x7F) path_text = false;
    }
    if (!path_text)
        return path + " begins with no drop-file path, as a configuration record does" + what;
    return std::string();
}

int command_bulletins(const Options& o) {
    if (o.args.size() != 1) return usage_error("bulletins takes the door's CONFIG file");
    if (!o.fields.empty() || !o.match.empty() || !o.expect.empty())
        return usage_error("bulletins takes no field or entry options");
    std::string bytes, config_error, why;
    if (read_host_file(o.args[0], IMPORT_LIMIT, &bytes, &config_error))
        config_error = not_a_config(o.args[0], bytes);
    if (!open_list(o, &why)) return refuse(why + "; the bulletins were left as they are");
    if (!config_error.empty())
        return refuse(config_error + "; the bulletins were left as they are");
    ZarkConfig record;
    config_from_bytes(bytes.data(), bytes.size(), &record);
    if (zark_list_is_damaged())
        return refuse(zark_list_damage() + "; the bulletins were left as they are");
    config_apply(record);
    if (zark_settings.bulletin_path[0] == '\0')
        return refuse(o.args[0] + " names no bulletin path (zarkcfg write --bulletin-path)");
    // The quit's own steps: the list by date, then both files.
    sort_list(SORT_ENTRY_DATE, SORT_ASCENDING);
    timespec started = coarse_now();
    write_bulletins();
    std::string count = std::to_string(zark_list.entry_count);
    bool all = true;
    for (const char* path : {zark_settings.bulletin_path, zark_settings.bulletin_ansi_path}) {
        std::string host;
        if (written_since(path, started, &host)) {
            log_change(std::string("wrote the bulletin ") + path + " from " + count + " entries");
            std::printf("zarklist: %s\n",
                        printable(std::string("wrote ") + path + " (" + host + ")").c_str());
        } else {
            refuse(std::string("could not write ") + path + " (" + host +
                   "); the previous bulletin is left as it was (zarkcfg check names what stands "
                   "in the way)");
            all = false;
        }
    }
    return all ? 0 : 1;
}

struct Command {
    const char* name;
    int (*run)(const Options&);
};

const Command commands[] = {
    {"show", command_show},           {"export", command_export},
    {"import", command_import},       {"add", command_add},
    {"edit", command_edit},           {"delete", command_delete},
    {"bulletins", command_bulletins},
};

}  // namespace

int main(int argc, char** argv) {
    // A write past a file-size limit is a short write, as a full disk is.
    signal(SIGXFSZ, SIG_IGN);
    int at = 1;
    std::string file;
    bool as_me = false;
    for (int i = 1; i < argc; i++) given_args.push_back(argv[i]);
    for (; at < argc; at++) {
        std::string arg = argv[at];
        if (arg == "--help" || arg == "-h") {
            std::fputs(USAGE, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("zarklist %s\n", ZARK_VERSION);
            return 0;
        }
        if (arg == "--file" && at + 1 < argc) {
            file = argv[++at];
        } else if (arg.rfind("--file=", 0) == 0) {
            file = arg.substr(7);
        } else if (arg == "--as-me") {
            as_me = true;
        } else {
            break;
        }
    }
    if (at >= argc) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    for (int i = at + 1; i < argc; i++)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(USAGE, stdout);
            return 0;
        }
    for (const Command& c : commands) {
        if (std::strcmp(argv[at], c.name) != 0) continue;
        Options o;
        o.file = file;
        o.as_me = as_me;
        std::string why;
        if (!parse_options(argc, argv, at + 1, &o, &why)) return usage_error(why);
        command_words = c.name;
        for (const std::string& a : o.args) command_words += " " + unquoted(a);
        if (!o.match.empty()) command_words += " --match " + quoted(o.match);
        if (!o.expect.empty()) command_words += " --expect " + quoted(o.expect);
        int rc = c.run(o);
        pc::shutdown();
        return rc;
    }
    return usage_error(std::string("unknown command ") + argv[at]);
}
