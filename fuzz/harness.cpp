#include "fuzz/harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "door/console/door_runtime.h"
#include "door/core/door_session.h"
#include "door/platform/cpu/clock.h"
#include "door/platform/dev/line.h"
#include "door/platform/machine.h"
#include "door/serial/com.h"
#include "door/session/door_init.h"
#include "tests/support/door_start.h"

namespace zark_fuzz {

uint8_t Input::byte() { return pos_ < size_ ? data_[pos_++] : 0; }

uint16_t Input::u16() {
    uint16_t lo = byte();
    return uint16_t(lo | (byte() << 8));
}

std::string Input::text(size_t max_len) {
    std::string s;
    while (pos_ < size_ && s.size() < max_len) {
        char c = char(data_[pos_++]);
        if (c == '\0') break;
        s.push_back(c);
    }
    return s;
}

std::string Input::rest() {
    std::string s(reinterpret_cast<const char*>(data_) + pos_, size_ - pos_);
    pos_ = size_;
    return s;
}

namespace {

std::string folder;
std::string sent;
std::string incoming;

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
    ::remove(path);
    return 0;
}

void remove_folder() {
    if (!folder.empty()) nftw(folder.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

// Everything inside the folder goes, the folder stays.
void empty_folder() {
    DIR* d = opendir(folder.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        std::string p = folder + "/" + e->d_name;
        nftw(p.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    }
    closedir(d);
}

void make_folder_once() {
    if (!folder.empty()) return;
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/zark_fuzz_XXXXXX";
    if (!mkdtemp(tmpl.data())) {
        std::perror("zark fuzz: scratch folder");
        std::abort();
    }
    folder = tmpl;
    std::atexit(remove_folder);
}

// The caller's end of COM1: what the door transmits is collected, what the
// caller types goes into the UART as it takes bytes, and the modem lines are
// up, so the real serial driver carries both ways.
void caller_transmit(void*, uint8_t ch) { sent.push_back(char(ch)); }

bool caller_pump() {
    pc::Line& line = *pc::serial_line(1);
    size_t taken = 0;
    while (taken < incoming.size() && pc::line_rx_room(line) > 0)
        pc::line_push(line, uint8_t(incoming[taken++]));
    incoming.erase(0, taken);
    return taken > 0;
}

void caller_room(void*) { caller_pump(); }
bool caller_idle(void*) { return caller_pump(); }

void attach_caller() {
    pc::Line& line = *pc::serial_line(1);
    line.conn = pc::LineConnection{caller_transmit, nullptr, caller_room, nullptr};
    pc::line_set_inputs(line, pc::LineInputs{true, true, true, false});
    pc::add_idle_hook(caller_idle, nullptr);
}

}  // namespace

std::string drive_d_folder;

void begin_input(int hour, int minute) {
    make_folder_once();
    door_session_reset();
    pc::MachineConfig cfg;
    cfg.virtual_clock = true;
    cfg.console = pc::ConsoleMode::None;
    cfg.start.hour = hour;
    cfg.start.minute = minute;
    cfg.drives['C' - 'A'] = folder;
    cfg.drives['D' - 'A'] = drive_d_folder;
    pc::boot(cfg);
    door_options_reset();
    door_runtime_reset();
    sent.clear();
    incoming.clear();
    attach_caller();
    empty_folder();
}

void end_input() {
    com_close();
    door_session_reset();
}

// The inactivity limits it sets are the ones begin_input's options reset
// left, so a target sees the runtime the tests see.
void start_runtime(bool local) { door_test::start_door_runtime(local, 60, local ? 0 : 1); }

const std::string& drive_folder() {
    make_folder_once();
    return folder;
}

std::string host_path(const std::string& name) { return drive_folder() + "/" + name; }

void write_file(const std::string& name, const std::string& bytes) {
    std::ofstream f(host_path(name), std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
}

bool read_file(const std::string& name, std::string* bytes) {
    std::ifstream f(host_path(name), std::ios::binary);
    if (!f) return false;
    bytes->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

std::string& line_sent() { return sent; }
std::string& line_incoming() { return incoming; }

InDriveFolder::InDriveFolder() {
    saved_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (saved_ < 0 || chdir(drive_folder().c_str()) != 0) {
        std::perror("zark fuzz: into the scratch folder");
        std::abort();
    }
}

InDriveFolder::~InDriveFolder() {
    if (fchdir(saved_) != 0) {
        std::perror("zark fuzz: back from the scratch folder");
        std::abort();
    }
    close(saved_);
}

void fail(const char* target, const char* what, const std::string& detail) {
    std::fprintf(stderr, "\nzark fuzz: %s: invariant broken: %s", target, what);
    if (!detail.empty()) std::fprintf(stderr, " (%s)", detail.c_str());
    std::fprintf(stderr, "\n");
    std::fflush(stderr);
    std::abort();
}

bool terminated(const char* field, size_t width) { return std::memchr(field, 0, width) != nullptr; }

}  // namespace zark_fuzz
