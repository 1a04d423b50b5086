// zarksample [--force] FILE: writes a small zark.dat of made-up entries for
// trying the door, through the door's own entry layout. A list that is
// already there is somebody's work: it is replaced only when asked.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/zark_list.h"
#include "zark_version.h"

namespace {

// Each member points at text in the program, so a Sample owns nothing and its text may have any
// length; fitting it to a field of the entry is left to copy_text. The rows of the table are
// filled by position, so a member added or moved here must be added or moved in every row too.
struct Sample {
    const char* first_name;
    const char* last_name;
    const char* alias;
    const char* data_phone;
    const char* home_phone;
    const char* dl_number;
    const char* entered_by;
    const char* bbs_id;
    const char* comments[4];
    const char* entry_date;
};

// Invented people and numbers; the phone fields hold no dialable number.
const Sample samples[] = {
    {"QUENTIN",
     "ZARKOVSKY",
     "THE UPLOADER",
     "000-000-0001",
     "N/A",
     "N/A",
     "THE SYSOP",
     "DEMO",
     {"UPLOADS RENAMED COPIES OF OTHER PEOPLE'S FILES.", "CREDIT RATIO FARMING.", "", ""},
     "07/14/91"},
    {"MILDRED",
     "BLOOP",
     "N/A",
     "000-000-0002",
     "000-000-0102",
     "DL-4417",
     "DEMO CALLER",
     "DEMO",
     {"LEAVES 40 EMPTY MESSAGES A DAY.", "", "", ""},
     "08/01/91"},
    {"ALARIC",
     "QUIMBY",
     "CAPTAIN NOISE",
     "000-000-0003",
     "N/A",
     "N/A",
     "THE SYSOP",
     "N/A",
     {"TRIES EVERY DOOR PASSWORD IN TURN.", "LOCKED OUT TWICE.", "ASKED TO CALL VOICE FIRST.", ""},
     "06/30/91"},
    {"BERTHA",
     "ZOOMWELL",
     "N/A",
     "000-000-0004",
     "N/A",
     "N/A",
     "DEMO CALLER",
     "DEMO",
     {"CHAT REQUESTS AT 4 IN THE MORNING.", "", "", ""},
     "08/20/91"},
};

// The stream is the caller's choice: help that was asked for goes to standard output, while a call
// without FILE gets the same text on standard error.
void usage(FILE* out) {
    std::fputs(
        "usage: zarksample [--force] FILE   write a sample zark.dat of made-up entries\n"
        "\n"
        "  --force     replace FILE when it exists (it may be a board's real list)\n"
        "  -h, --help  this text\n"
        "  --version   the program's version\n"
        "\n"
        "A file whose name starts with '-' is given as ./NAME.\n",
        out);
}

// Cuts text to width - 1 characters and leaves zeros behind it, so the field ends in a zero byte
// even when the text is too long. With width 9, "07/14/91" fits whole; with width 8 it would
// become "07/14/9". Width must be at least 1, since 0 - 1 wraps to a huge size.
void copy_text(char* field, size_t width, const char* text) {
    std::memset(field, 0, width);
    std::strncpy(field, text, width - 1);
}

ZarkEntry entry_of(const Sample& s) {
    ZarkEntry e;
    // The entry goes to the file as raw bytes, so whatever the copies below don't set must be zero
    // rather than leftovers from the stack.
    std::memset(&e, 0, sizeof e);
    copy_text(e.first_name, sizeof e.first_name, s.first_name);
    copy_text(e.last_name, sizeof e.last_name, s.last_name);
    copy_text(e.alias, sizeof e.alias, s.alias);
    copy_text(e.data_phone, sizeof e.data_phone, s.data_phone);
    copy_text(e.home_phone, sizeof e.home_phone, s.home_phone);
    copy_text(e.dl_number, sizeof e.dl_number, s.dl_number);
    copy_text(e.entered_by, sizeof e.entered_by, s.entered_by);
    copy_text(e.bbs_id, sizeof e.bbs_id, s.bbs_id);
    // The 4 has to agree with the size of comments in Sample; an unused comment is "" there and
    // becomes a field of zeros.
    for (int i = 0; i < 4; i++) copy_text(e.comments[i], sizeof e.comments[i], s.comments[i]);
    copy_text(e.entry_date, sizeof e.entry_date, s.entry_date);
    return e;
}

// This program by its full path: sudo looks a bare name up in its own
// secure_path alone, which need not hold the prefix it was installed under.
std::string own_path() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, size_t(n)) : std::string("zarksample");
}

int write_samples(const char* path, bool force) {
    // Run through sudo, a new list would be root's, and the door's user
    // could show it but never save to it.
    const char* sudo_user = std::getenv("SUDO_USER");
    bool roots =
        geteuid() == 0 && sudo_user != nullptr && sudo_user[0] != '\0' && access(path, F_OK) != 0;
    // Without --force the file is created only when nothing has the name,
    // so an existing list (or a link to one) is never opened at all.
    int flags = O_WRONLY | O_CREAT | (force ? O_TRUNC : O_EXCL);
    int fd = open(path, flags, 0644);
    if (fd < 0) {
        if (errno == EEXIST)
            std::fprintf(stderr,
                         "zarksample: %s exists and may be a board's real list; it is left "
                         "as it is (give --force to replace it)\n",
                         path);
        else
            std::fprintf(stderr, "zarksample: cannot create %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    int rc = 0;
    for (const Sample& s : samples) {
        ZarkEntry e = entry_of(s);
        if (write(fd, &e, sizeof e) != static_cast<ssize_t>(sizeof e)) {
            std::fprintf(stderr, "zarksample: cannot write %s: %s\n", path,
                         errno != 0 ? std::strerror(errno) : "disk full");
            rc = 1;
            break;
        }
    }
    if (close(fd) != 0 && rc == 0) {
        std::fprintf(stderr, "zarksample: cannot write %s: %s\n", path, std::strerror(errno));
        rc = 1;
    }
    if (rc == 0 && roots)
        std::fprintf(stderr,
                     "zarksample: warning: %s is root's, so a door run as the BBS's user "
                     "cannot save to it: write it as that user (sudo -u bbs %s %s) or give it "
                     "to them (chown bbs: %s)\n",
                     path, own_path().c_str(), path, path);
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    bool force = false;
    const char* path = nullptr;
    // Arguments take effect from left to right: --help before an unknown option exits with 0,
    // after it the option has already ended the run with 2. --force may stand on either side of
    // FILE, since nothing is opened until the loop is done.
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            usage(stdout);
            return 0;
        }
        if (std::strcmp(arg, "--version") == 0) {
            std::printf("zarksample %s\n", ZARK_VERSION);
            return 0;
        }
        if (std::strcmp(arg, "--force") == 0) {
            force = true;
        } else if (arg[0] == '-') {
            std::fprintf(stderr,
                         "zarksample: unknown option %s (a file whose name starts "
                         "with '-' is given as ./%s)\n",
                         arg, arg);
            return 2;
        } else if (path != nullptr) {
            std::fprintf(stderr, "zarksample: one FILE only, got %s and %s\n", path, arg);
            return 2;
        } else {
            path = arg;
        }
    }
    if (path == nullptr) {
        usage(stderr);
        return 2;
    }
    return write_samples(path, force);
}
