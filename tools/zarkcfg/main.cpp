// zarkcfg: writes and shows the door's 206-byte configuration record.
//
//   zarkcfg write FILE [--drop-path P] [--bbs-name N] [--sysop-name N]
//                      [--editor1 N] [--editor2 N] [--password P | --password-stdin]
//                      [--bulletin-path P]
//   zarkcfg show FILE
//
// The record holds the maintenance password, so the file is made readable
// by its owner only, and the password is never shown.
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/config.h"

namespace {

struct FieldOption {
    const char* option;    // without the leading dashes
    const char* label;     // as "show" prints it
    size_t offset;
    size_t width;          // bytes in the record, NUL included
};

const FieldOption field_options[] = {
    {"drop-path", "Drop file path", offsetof(ZarkConfig, drop_path), sizeof ZarkConfig::drop_path},
    {"bbs-name", "BBS name", offsetof(ZarkConfig, bbs_name), sizeof ZarkConfig::bbs_name},
    {"sysop-name", "Sysop name", offsetof(ZarkConfig, sysop_name), sizeof ZarkConfig::sysop_name},
    {"editor1", "Editor 1", offsetof(ZarkConfig, editor1), sizeof ZarkConfig::editor1},
    {"editor2", "Editor 2", offsetof(ZarkConfig, editor2), sizeof ZarkConfig::editor2},
    {"password", "Password", offsetof(ZarkConfig, edit_password), sizeof ZarkConfig::edit_password},
    {"bulletin-path", "Bulletin path", offsetof(ZarkConfig, bulletin_path),
     sizeof ZarkConfig::bulletin_path},
};
constexpr int PASSWORD_FIELD = 5;

void usage(FILE* out)
{
    std::fputs(
        "usage: zarkcfg write FILE [options]   write a configuration record\n"
        "       zarkcfg show FILE              show one (the password masked)\n"
        "\n"
        "options of write (a missing option leaves its field empty):\n"
        "  --drop-path PATH       drop file, e.g. C:\\PCB\\PCBOARD.SYS (at most 24)\n"
        "  --bbs-name NAME        name of the BBS (at most 62)\n"
        "  --sysop-name NAME      the sysop's name as the drop file has it (at most 25)\n"
        "  --editor1 NAME         a further name allowed to maintain the list, or ALL\n"
        "  --editor2 NAME         a second further name (both at most 25)\n"
        "  --password WORD        maintenance password, upper case (at most 8);\n"
        "                         visible to other users in the process list\n"
        "  --password-stdin       read the password from standard input instead\n"
        "  --bulletin-path PATH   plain bulletin file; the ANSI one gets \"g\" appended\n"
        "                         (at most 24)\n"
        "\n"
        "The file is created readable and writable by its owner only.\n",
        out);
}

const FieldOption* find_option(const char* name)
{
    for (const FieldOption& f : field_options)
        if (std::strcmp(f.option, name) == 0)
            return &f;
    return nullptr;
}

// Every field needs its NUL inside its width.
size_t value_limit(const FieldOption& f)
{
    return f.width - 1;
}

int check_value(const FieldOption& f, const std::string& value)
{
    if (value.size() > value_limit(f)) {
        std::fprintf(stderr, "zarkcfg: --%s (%s) holds at most %zu characters, got %zu\n",
                     f.option, f.label, value_limit(f), value.size());
        return 1;
    }
    if (&f == &field_options[PASSWORD_FIELD]) {
        for (unsigned char c : value)
            if (std::islower(c)) {
                std::fputs("zarkcfg: --password must not hold lower-case letters: the door "
                           "upper-cases what the caller types, so it could never match\n",
                           stderr);
                return 1;
            }
    }
    return 0;
}

// One line from standard input, without echo when it is a terminal.
int read_password_stdin(std::string* out)
{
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
    while ((c = std::getchar()) != EOF && c != '\n')
        out->push_back(static_cast<char>(c));
    if (tty) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputs("\n", stderr);
    }
    if (!out->empty() && out->back() == '\r')
        out->pop_back();
    if (c == EOF && std::ferror(stdin)) {
        std::fputs("zarkcfg: cannot read the password from standard input\n", stderr);
        return 1;
    }
    return 0;
}

int write_record(const char* path, const ZarkConfig& record)
{
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) {
        std::fprintf(stderr, "zarkcfg: cannot create %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    // An existing file keeps its old mode through open(); the password in it
    // must not stay readable by others.
    int rc = 0;
    if (fchmod(fd, 0600) != 0) {
        std::fprintf(stderr, "zarkcfg: cannot restrict %s: %s\n", path, std::strerror(errno));
        rc = 1;
    }
    if (rc == 0 && write(fd, &record, sizeof record) != static_cast<ssize_t>(sizeof record)) {
        std::fprintf(stderr, "zarkcfg: cannot write %s: %s\n", path, std::strerror(errno));
        rc = 1;
    }
    if (close(fd) != 0 && rc == 0) {
        std::fprintf(stderr, "zarkcfg: cannot write %s: %s\n", path, std::strerror(errno));
        rc = 1;
    }
    return rc;
}

int command_write(int argc, char** argv)
{
    if (argc < 3) {
        usage(stderr);
        return 2;
    }
    const char* path = argv[2];
    ZarkConfig record;
    std::memset(&record, 0, sizeof record);
    bool password_given = false;
    bool password_from_stdin = false;

    for (int i = 3; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--password-stdin") {
            password_from_stdin = true;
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
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            std::fprintf(stderr, "zarkcfg: %s needs a value\n", argv[i]);
            return 2;
        }
        const FieldOption* f = find_option(name.c_str());
        if (f == nullptr) {
            std::fprintf(stderr, "zarkcfg: unknown option --%s\n", name.c_str());
            return 2;
        }
        if (check_value(*f, value) != 0)
            return 1;
        if (f == &field_options[PASSWORD_FIELD])
            password_given = true;
        char* field = reinterpret_cast<char*>(&record) + f->offset;
        std::memset(field, 0, f->width);
        std::memcpy(field, value.data(), value.size());
    }

    if (password_from_stdin) {
        if (password_given) {
            std::fputs("zarkcfg: give either --password or --password-stdin\n", stderr);
            return 2;
        }
        std::string value;
        if (read_password_stdin(&value) != 0)
            return 1;
        const FieldOption& f = field_options[PASSWORD_FIELD];
        if (check_value(f, value) != 0)
            return 1;
        std::memcpy(reinterpret_cast<char*>(&record) + f.offset, value.data(), value.size());
    }
    return write_record(path, record);
}

// Shows a field as the door reads it: up to its NUL or its width, with
// control bytes escaped so that a damaged file cannot drive the terminal.
void show_field(const char* label, const char* field, size_t width)
{
    std::printf("%-15s ", label);
    size_t n = strnlen(field, width);
    for (size_t i = 0; i < n; i++) {
        unsigned char c = static_cast<unsigned char>(field[i]);
        if (c < 0x20 || c == 0x7F)
            std::printf("\\x%02X", c);
        else
            std::putchar(c);
    }
    std::putchar('\n');
}

int command_show(int argc, char** argv)
{
    if (argc != 3) {
        usage(stderr);
        return 2;
    }
    FILE* f = std::fopen(argv[2], "rb");
    if (f == nullptr) {
        std::fprintf(stderr, "zarkcfg: cannot open %s: %s\n", argv[2], std::strerror(errno));
        return 1;
    }
    ZarkConfig record;
    std::memset(&record, 0, sizeof record);
    size_t got = std::fread(&record, 1, sizeof record, f);
    bool failed = std::ferror(f);
    std::fclose(f);
    if (failed) {
        std::fprintf(stderr, "zarkcfg: cannot read %s\n", argv[2]);
        return 1;
    }
    for (int i = 0; i < static_cast<int>(sizeof field_options / sizeof field_options[0]); i++) {
        const FieldOption& opt = field_options[i];
        const char* field = reinterpret_cast<const char*>(&record) + opt.offset;
        if (i == PASSWORD_FIELD)
            show_field(opt.label, field[0] != '\0' ? "********" : "(none)", 8);
        else
            show_field(opt.label, field, opt.width);
    }
    if (got < sizeof record)
        std::printf("(the file holds only %zu of %zu bytes; the missing fields read as empty)\n",
                    got, sizeof record);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        usage(stdout);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "write") == 0)
        return command_write(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "show") == 0)
        return command_show(argc, argv);
    usage(stderr);
    return 2;
}
