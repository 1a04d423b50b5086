#include "tests/support/scenario.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "door/platform/bios/keyboard.h"
#include "door/platform/bios/video.h"
#include "door/platform/cpu/clock.h"
#include "door/platform/cpu/cpu.h"
#include "door/platform/host/event_log.h"
#include "door/platform/machine.h"
#include "tests/support/caller_line.h"
#include "tests/support/terminal_screen.h"

namespace scenario {
namespace {

constexpr uint32_t MAGIC = 0x5A4B5343;  // "ZKSC"

// ---- key names --------------------------------------------------------

// Scan codes of the PC keyboard for the printable keys, by character.
struct ScanEntry {
    const char* chars;  // unshifted and shifted character
    uint8_t scan;
};
const ScanEntry SCANS[] = {
    {"1!", 0x02},  {"2@", 0x03}, {"3#", 0x04}, {"4$", 0x05}, {"5%", 0x06},  {"6^", 0x07},
    {"7&", 0x08},  {"8*", 0x09}, {"9(", 0x0A}, {"0)", 0x0B}, {"-_", 0x0C},  {"=+", 0x0D},
    {"qQ", 0x10},  {"wW", 0x11}, {"eE", 0x12}, {"rR", 0x13}, {"tT", 0x14},  {"yY", 0x15},
    {"uU", 0x16},  {"iI", 0x17}, {"oO", 0x18}, {"pP", 0x19}, {"[{", 0x1A},  {"]}", 0x1B},
    {"aA", 0x1E},  {"sS", 0x1F}, {"dD", 0x20}, {"fF", 0x21}, {"gG", 0x22},  {"hH", 0x23},
    {"jJ", 0x24},  {"kK", 0x25}, {"lL", 0x26}, {";:", 0x27}, {"'\"", 0x28}, {"`~", 0x29},
    {"\\|", 0x2B}, {"zZ", 0x2C}, {"xX", 0x2D}, {"cC", 0x2E}, {"vV", 0x2F},  {"bB", 0x30},
    {"nN", 0x31},  {"mM", 0x32}, {",<", 0x33}, {".>", 0x34}, {"/?", 0x35},  {"  ", 0x39},
};

uint8_t scan_of(uint8_t ch) {
    for (const ScanEntry& e : SCANS)
        if (uint8_t(e.chars[0]) == ch || uint8_t(e.chars[1]) == ch) return e.scan;
    return 0;
}

struct NamedKey {
    const char* name;
    uint16_t word;
};
const NamedKey NAMED[] = {
    {"Enter", 0x1C0D}, {"Esc", 0x011B},  {"Backspace", 0x0E08}, {"Tab", 0x0F09},
    {"Space", 0x3920}, {"Up", 0x4800},   {"Down", 0x5000},      {"Left", 0x4B00},
    {"Right", 0x4D00}, {"Home", 0x4700}, {"End", 0x4F00},       {"PgUp", 0x4900},
    {"PgDn", 0x5100},  {"Ins", 0x5200},  {"Del", 0x5300},       {"F11", 0x8500},
    {"F12", 0x8600},
};

// ---- script text ------------------------------------------------------

bool parse_duration(const std::string& t, uint64_t* ns) {
    size_t i = 0;
    uint64_t n = 0;
    while (i < t.size() && std::isdigit(uint8_t(t[i]))) n = n * 10 + uint64_t(t[i++] - '0');
    if (i == 0) return false;
    std::string unit = t.substr(i);
    uint64_t ms;
    if (unit.empty() || unit == "ms")
        ms = n;
    else if (unit == "s")
        ms = n * 1000;
    else if (unit == "min")
        ms = n * 60000;
    else
        return false;
    *ns = ms * pc::NS_PER_MS;
    return true;
}

// "R C" of an await step: a row and a column on the screen, 1-based.
bool place(const std::string& r, const std::string& c, int* row, int* col) {
    char* end = nullptr;
    long rv = std::strtol(r.c_str(), &end, 10);
    if (r.empty() || *end) return false;
    long cv = std::strtol(c.c_str(), &end, 10);
    if (c.empty() || *end) return false;
    if (rv < 1 || rv > ROWS || cv < 1 || cv > COLS) return false;
    *row = int(rv);
    *col = int(cv);
    return true;
}

// Splits a line into words; a quoted word keeps its blanks and C escapes.
// A '#' at the start of a word begins a comment.
bool split_words(const std::string& line, std::vector<std::string>* words,
                 std::vector<bool>* quoted) {
    size_t i = 0;
    while (i < line.size()) {
        if (std::isspace(uint8_t(line[i]))) {
            ++i;
            continue;
        }
        if (line[i] == '#') break;
        std::string w;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c != '\\' || i >= line.size()) {
                    w += c;
                    continue;
                }
                char e = line[i++];
                switch (e) {
                case 'r':
                    w += '\r';
                    break;
                case 'n':
                    w += '\n';
                    break;
                case 't':
                    w += '\t';
                    break;
                case 'a':
                    w += '\a';
                    break;
                case 'b':
                    w += '\b';
                    break;
                case 'e':
                    w += '\x1b';
                    break;
                case 'x': {
                    int v = 0, k = 0;
                    while (k < 2 && i < line.size() && std::isxdigit(uint8_t(line[i]))) {
                        v = v * 16 + (std::isdigit(uint8_t(line[i]))
                                          ? line[i] - '0'
                                          : (std::tolower(line[i]) - 'a' + 10));
                        ++i, ++k;
                    }
                    if (k == 0) return false;
                    w += char(v);
                    break;
                }
                default:
                    w += e;
                    break;
                }
            }
            if (!closed) return false;
            words->push_back(w);
            quoted->push_back(true);
        } else {
            while (i < line.size() && !std::isspace(uint8_t(line[i]))) w += line[i++];
            words->push_back(w);
            quoted->push_back(false);
        }
    }
    return true;
}

// ---- the child --------------------------------------------------------

struct Child {
    std::vector<Step> steps;
    size_t next = 0;
    bool deadline_set = false;
    uint64_t deadline = 0;
    std::map<std::string, Screen> snaps;
    int result_fd = -1;
    int out_fd = -1;  // the file behind standard output
    timespec wall_start{};
    int wall_limit_s = 10;
    bool finishing = false;
    bool failed_before = false;    // the test had failed before the fork
    CallerLine* caller = nullptr;  // on COM1 when the scenario has one
    std::map<std::string, Screen> caller_snaps;
    size_t caller_shown = SIZE_MAX;  // bytes behind caller_screen
    Screen caller_screen;
};
Child* child = nullptr;

// The caller's screen, rendered again only when more bytes arrived.
const Screen& caller_screen_now() {
    const std::string& sent = child->caller->sent();
    if (child->caller_shown != sent.size()) {
        child->caller_screen = terminal_screen(sent);
        child->caller_shown = sent.size();
    }
    return child->caller_screen;
}

Screen take_screen() {
    Screen s;
    const pc::Cell* cells = pc::video_cells();
    for (int r = 0; r < ROWS; ++r)
        for (int c = 0; c < COLS; ++c) {
            s.ch[r][c] = cells[r * COLS + c].ch;
            s.attr[r][c] = cells[r * COLS + c].attr;
        }
    int row = 0, col = 0;
    pc::video_cursor(&row, &col);
    s.cursor_row = row + 1;
    s.cursor_col = col + 1;
    return s;
}

void put_bytes(std::string* b, const void* p, size_t n) {
    b->append(static_cast<const char*>(p), n);
}
template <class T>
void put(std::string* b, T v) {
    put_bytes(b, &v, sizeof v);
}
void put_str(std::string* b, const std::string& s) {
    put<uint32_t>(b, uint32_t(s.size()));
    b->append(s);
}
void put_screen(std::string* b, const Screen& s) { put_bytes(b, &s, sizeof s); }

std::string captured_stdout() {
    std::fflush(stdout);
    std::string out;
    if (child->out_fd < 0) return out;
    off_t end = lseek(child->out_fd, 0, SEEK_END);
    if (end <= 0) return out;
    out.resize(size_t(end));
    ssize_t got = pread(child->out_fd, out.data(), out.size(), 0);
    out.resize(got > 0 ? size_t(got) : 0);
    return out;
}

[[noreturn]] void finish(Ended how, int status) {
    child->finishing = true;
    std::string b;
    put<uint32_t>(&b, MAGIC);
    put<uint32_t>(&b, 0);  // the length that follows, set below
    put<uint8_t>(&b, uint8_t(how));
    put<int32_t>(&b, status);
    // A check that failed inside the body would die with the child.
    put<uint8_t>(&b, !child->failed_before && ::testing::Test::HasFailure());
    put<uint64_t>(&b, pc::now());
    put<uint32_t>(&b, pc::video_bell_count());
    put<int32_t>(&b, int32_t(child->next));
    put_str(&b, child->next < child->steps.size() ? child->steps[child->next].source : "");
    put_screen(&b, take_screen());
    put<uint32_t>(&b, uint32_t(child->snaps.size()));
    for (const auto& [name, s] : child->snaps) {
        put_str(&b, name);
        put_screen(&b, s);
    }
    put_str(&b, captured_stdout());
    put_str(&b, child->caller ? child->caller->sent() : std::string());
    put<uint32_t>(&b, uint32_t(child->caller_snaps.size()));
    for (const auto& [name, s] : child->caller_snaps) {
        put_str(&b, name);
        put_screen(&b, s);
    }
    uint32_t length = uint32_t(b.size() - 8);
    std::memcpy(&b[4], &length, sizeof length);
    const char* p = b.data();
    size_t left = b.size();
    while (left > 0) {
        ssize_t n = write(child->result_fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        p += n;
        left -= size_t(n);
    }
    close(child->result_fd);
    _exit(0);
}

// The parent of a real program sees only the low eight bits.
void on_process_exit(int status, void*) {
    if (!child->finishing) finish(Ended::Exit, status & 0xFF);
}

void on_time_limit(void*) { finish(Ended::TimeLimit, -1); }
void on_deadline(void*) {}

bool wall_expired() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec - child->wall_start.tv_sec >= child->wall_limit_s;
}

// Runs the script from the door's idle calls. True when it made a key
// available, so the idle wait returns at once.
bool script_hook(void*) {
    if (wall_expired()) finish(Ended::WallLimit, -1);
    while (child->next < child->steps.size()) {
        const Step& st = child->steps[child->next];
        switch (st.kind) {
        case Step::Key:
            if (pc::keyboard_count() != 0) return false;
            pc::keyboard_push(st.key);
            ++child->next;
            return true;
        case Step::Wait:
        case Step::At:
            if (!child->deadline_set) {
                child->deadline = st.kind == Step::Wait ? pc::now() + st.ns : st.ns;
                child->deadline_set = true;
                pc::schedule_at(child->deadline, on_deadline, nullptr);
            }
            if (pc::now() < child->deadline) return false;
            child->deadline_set = false;
            ++child->next;
            break;
        case Step::Await: {
            Screen s = take_screen();
            bool seen = st.row ? s.shows(st.row, st.col, st.text) : s.shows(st.text);
            if (!seen) return false;
            ++child->next;
            break;
        }
        case Step::Snap:
            child->snaps[st.text] = take_screen();
            if (child->caller) child->caller_snaps[st.text] = caller_screen_now();
            ++child->next;
            break;
        case Step::CallerType:
            if (child->caller->pending() != 0) return false;  // the last bytes first
            child->caller->type(st.text);
            ++child->next;
            return true;
        case Step::Carrier:
            child->caller->set_carrier(st.on);
            ++child->next;
            break;
        case Step::Cts:
            child->caller->set_cts(st.on);
            ++child->next;
            break;
        case Step::AwaitCaller:
            if (!caller_screen_now().shows(st.text)) return false;
            ++child->next;
            break;
        case Step::Break: {
            ++child->next;
            pc::Regs r;
            pc::int86(0x23, r);
            break;
        }
        case Step::Replace: {
            std::string temp = st.text + ".replacing";
            write_file(temp, st.bytes);
            if (std::rename(temp.c_str(), st.text.c_str()) != 0) _exit(97);
            ++child->next;
            break;
        }
        case Step::Stop:
            ++child->next;
            finish(Ended::Stopped, -1);
        }
    }
    return false;
}

[[noreturn]] void run_child(const std::string& dir, const int start[6],
                            const std::vector<std::pair<std::string, std::string>>& env,
                            uint64_t time_limit_ns, int wall_limit_s, bool caller_on,
                            uint32_t caller_rate, const std::vector<Step>& steps,
                            const std::function<int()>& body, int result_fd, pid_t parent) {
    // Dies with the test program, and takes what it started along when the
    // parent kills it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(121);
    setpgid(0, 0);
    static Child c;
    child = &c;
    c.failed_before = ::testing::Test::HasFailure();
    c.steps = steps;
    c.result_fd = result_fd;
    c.wall_limit_s = wall_limit_s;
    clock_gettime(CLOCK_MONOTONIC, &c.wall_start);

    if (chdir(dir.c_str()) != 0) _exit(120);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);

    // Standard output goes to a file outside the working directory.
    std::string out_path = std::filesystem::path(dir).parent_path() /
                           (std::filesystem::path(dir).filename().string() + ".out");
    c.out_fd = open(out_path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (c.out_fd >= 0) {
        unlink(out_path.c_str());
        std::fflush(stdout);
        dup2(c.out_fd, 1);
    }
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) {
        dup2(devnull, 0);
        close(devnull);
    }

    pc::MachineConfig cfg;
    cfg.virtual_clock = true;
    cfg.console = pc::ConsoleMode::None;
    cfg.drives['C' - 'A'] = dir;
    cfg.scripted_console = true;            // the script is the sysop at the keyboard
    cfg.new_files_owner_from = "zark.dat";  // as the door's own entry has it
    cfg.start.year = start[0];
    cfg.start.month = start[1];
    cfg.start.day = start[2];
    cfg.start.hour = start[3];
    cfg.start.minute = start[4];
    cfg.start.second = start[5];
    std::tm tm{};
    tm.tm_year = start[0] - 1900;
    tm.tm_mon = start[1] - 1;
    tm.tm_mday = start[2];
    std::time_t t = timegm(&tm);
    std::tm out{};
    gmtime_r(&t, &out);
    cfg.start.weekday = out.tm_wday;
    pc::boot(cfg);
    if (caller_on) {
        static CallerLine line;
        line.attach(1, caller_rate);
        c.caller = &line;
    }

    pc::add_idle_hook(script_hook, nullptr);
    pc::schedule_at(time_limit_ns, on_time_limit, nullptr);
    on_exit(on_process_exit, nullptr);
    std::exit(body());
}

Step make_step(Step::Kind k) {
    Step s;
    s.kind = k;
    return s;
}

Ended ended_from(uint8_t v) { return v <= uint8_t(Ended::Crashed) ? Ended(v) : Ended::Crashed; }

const char* ended_name(Ended e) {
    switch (e) {
    case Ended::Exit:
        return "exit";
    case Ended::TimeLimit:
        return "virtual-time limit";
    case Ended::WallLimit:
        return "wall-clock guard";
    case Ended::Stopped:
        return "stop step";
    case Ended::Crashed:
        return "crashed (no report)";
    }
    return "?";
}

struct Reader {
    const std::string& b;
    size_t at = 0;
    bool ok = true;
    bool take(void* p, size_t n) {
        if (!ok || at + n > b.size()) return ok = false;
        std::memcpy(p, b.data() + at, n);
        at += n;
        return true;
    }
    template <class T>
    T get() {
        T v{};
        take(&v, sizeof v);
        return v;
    }
    std::string str() {
        uint32_t n = get<uint32_t>();
        if (!ok || at + n > b.size()) {
            ok = false;
            return {};
        }
        std::string s = b.substr(at, n);
        at += n;
        return s;
    }
};

}  // namespace

// ---- Screen -----------------------------------------------------------

namespace {
// Rows and columns off the screen read as nothing, never past the cells.
bool on_screen(int r, int c) { return r >= 1 && r <= ROWS && c >= 1 && c <= COLS; }
}  // namespace

std::string Screen::row(int r) const {
    if (!on_screen(r, 1)) return {};
    std::string s(reinterpret_cast<const char*>(ch[r - 1]), COLS);
    size_t end = s.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

std::string Screen::text(int r, int c, int n) const {
    if (!on_screen(r, c) || n <= 0) return {};
    if (c + n - 1 > COLS) n = COLS - c + 1;
    return std::string(reinterpret_cast<const char*>(&ch[r - 1][c - 1]), size_t(n));
}

bool Screen::shows(int r, int c, const std::string& t) const {
    if (r < 1 || r > ROWS || c < 1 || c + int(t.size()) - 1 > COLS) return false;
    return text(r, c, int(t.size())) == t;
}

bool Screen::shows(const std::string& t) const { return find_row(t) != 0; }

int Screen::find_row(const std::string& t) const {
    for (int r = 1; r <= ROWS; ++r)
        if (find_col(r, t)) return r;
    return 0;
}

int Screen::find_col(int r, const std::string& t) const {
    if (!on_screen(r, 1) || t.empty()) return 0;
    std::string s(reinterpret_cast<const char*>(ch[r - 1]), COLS);
    size_t at = s.find(t);
    return at == std::string::npos ? 0 : int(at) + 1;
}

std::string Screen::dump() const {
    std::ostringstream o;
    for (int r = 1; r <= ROWS; ++r) {
        char num[8];
        std::snprintf(num, sizeof num, "%2d|", r);
        o << num << row(r) << "\n";
    }
    o << "cursor " << cursor_row << "," << cursor_col << "\n";
    return o.str();
}

// ---- Result -----------------------------------------------------------

const Screen& Result::snap(const std::string& name) const {
    static const Screen empty;
    auto it = snaps.find(name);
    if (it == snaps.end()) {
        ADD_FAILURE() << "no snapshot \"" << name << "\" (the script stopped before it)\n"
                      << dump();
        return empty;
    }
    return it->second;
}

const Screen& Result::caller_snap(const std::string& name) const {
    static const Screen empty;
    auto it = caller_snaps.find(name);
    if (it == caller_snaps.end()) {
        ADD_FAILURE() << "no caller snapshot \"" << name
                      << "\" (no caller, or the script stopped before it)\n"
                      << dump();
        return empty;
    }
    return it->second;
}

std::string Result::file(const std::string& name) const {
    auto it = files.find(name);
    return it == files.end() ? std::string() : it->second;
}

std::string Result::dump() const {
    std::ostringstream o;
    o << "ended by " << ended_name(ended) << ", status " << status << ", at " << virtual_ms()
      << " ms virtual, " << steps_done << " steps done";
    if (!pending_step.empty()) o << ", waiting at: " << pending_step;
    o << "\n" << screen.dump();
    if (!out.empty()) o << "stdout: [" << out << "]\n";
    return o.str();
}

// ---- Scenario ---------------------------------------------------------

Scenario::Scenario() : time_limit_ns_(2ull * 3600 * pc::NS_PER_SEC) {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/zark_scenario_XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) ADD_FAILURE() << "cannot make a working directory";
    dir_ = buf.data();
}

Scenario::~Scenario() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

Scenario& Scenario::start_at(int year, int month, int day, int hour, int minute, int second) {
    int v[6] = {year, month, day, hour, minute, second};
    std::memcpy(start_, v, sizeof v);
    return *this;
}

Scenario& Scenario::file(const std::string& name, const std::string& bytes) {
    std::filesystem::path p = std::filesystem::path(dir_) / name;
    std::filesystem::create_directories(p.parent_path());
    write_file(p.string(), bytes);
    return *this;
}

Scenario& Scenario::env(const std::string& name, const std::string& value) {
    env_.emplace_back(name, value);
    return *this;
}

Scenario& Scenario::time_limit_ms(uint64_t ms) {
    time_limit_ns_ = ms * pc::NS_PER_MS;
    return *this;
}

Scenario& Scenario::log(const std::string& name) {
    log_path_ = name;
    return *this;
}

Scenario& Scenario::wall_limit_s(int s) {
    wall_limit_s_ = s;
    return *this;
}

Scenario& Scenario::script(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::vector<std::string> w;
        std::vector<bool> q;
        if (!split_words(line, &w, &q)) {
            ADD_FAILURE() << "script line " << number << ": unclosed quote: " << line;
            continue;
        }
        if (w.empty()) continue;
        const std::string& op = w[0];
        size_t before = steps_.size();
        uint64_t ns = 0;
        int row = 0, col = 0;
        if (op == "key" && w.size() == 2)
            key(w[1]);
        else if (op == "type" && w.size() == 2)
            type(w[1]);
        else if (op == "wait" && w.size() == 2 && parse_duration(w[1], &ns))
            wait_ms(ns / pc::NS_PER_MS);
        else if (op == "at" && w.size() == 2 && parse_duration(w[1], &ns))
            at_ms(ns / pc::NS_PER_MS);
        else if (op == "await" && w.size() == 2 && q[1])
            await(w[1]);
        else if (op == "await" && w.size() == 4 && q[3] && place(w[1], w[2], &row, &col))
            await(row, col, w[3]);
        else if (op == "snap" && w.size() == 2)
            snap(w[1]);
        else if (op == "break" && w.size() == 1)
            brk();
        else if (op == "caller" && w.size() == 2 && q[1])
            caller(w[1]);
        else if (op == "carrier" && w.size() == 2 && (w[1] == "on" || w[1] == "off"))
            carrier(w[1] == "on");
        else if (op == "cts" && w.size() == 2 && (w[1] == "on" || w[1] == "off"))
            cts(w[1] == "on");
        else if (op == "await" && w.size() == 3 && w[1] == "caller" && q[2])
            await_caller(w[2]);
        else if (op == "stop" && w.size() == 1)
            stop();
        else {
            ADD_FAILURE() << "script line " << number << ": not understood: " << line;
            continue;
        }
        std::string src = line.substr(line.find_first_not_of(" \t"));
        for (size_t i = before; i < steps_.size(); ++i)
            steps_[i].source = "line " + std::to_string(number) + ": " + src;
    }
    return *this;
}

Scenario& Scenario::key(const std::string& name) {
    uint16_t k = key_word(name);
    if (k == 0) ADD_FAILURE() << "unknown key name: " << name;
    Step s = make_step(Step::Key);
    s.key = k;
    s.source = "key " + name;
    steps_.push_back(s);
    return *this;
}

Scenario& Scenario::type(const std::string& text) {
    for (unsigned char c : text) {
        Step s = make_step(Step::Key);
        s.key = char_key(c);
        s.source = "type \"" + text + "\"";
        steps_.push_back(s);
    }
    return *this;
}

Scenario& Scenario::wait_ms(uint64_t ms) {
    Step s = make_step(Step::Wait);
    s.ns = ms * pc::NS_PER_MS;
    s.source = "wait " + std::to_string(ms) + "ms";
    steps_.push_back(s);
    return *this;
}

Scenario& Scenario::at_ms(uint64_t ms) {
    Step s = make_step(Step::At);
    s.ns = ms * pc::NS_PER_MS;
    s.source = "at " + std::to_string(ms) + "ms";
    steps_.push_back(s);
    return *this;
}

Scenario& Scenario::await(const std::string& text) { return await(0, 0, text); }

Scenario& Scenario::await(int row, int col, const std::string& text) {
    Step s = make_step(Step::Await);
    s.row = row;
    s.col = col;
    s.text = text;
    s.source = "await " +
               (row ? std::to_string(row) + " " + std::to_string(col) + " " : std::string()) +
               "\"" + text + "\"";
    steps_.push_back(s);
    return *this;
}

Scenario& Scenario::snap(const std::string& name) {
    Step s = make_step(Step::Snap);
    s.text = name;
    s.source = "snap " + name;
    steps_.push_back(s);
    return *this;
}

Scenario& Scenario::brk() {
    Step s = make_step(Step::Break);
    s.source = "break";
    steps_.push_back(s);
    return *this;
}

Scenario& Scenario::caller_on(uint32_t rate_bps) {
    caller_on_ = true;
    caller_rate_ = rate_bps;
    return *this;
}

Scenario& Scenario::caller(const std::string& bytes) {
    caller_on_ = true;
    Step s = make_step(Step::CallerType);
    s.text = bytes;
    s.source = "caller \"" + bytes + "\"";
    steps_.push_back(s);
    return *this;
}

Scenario& Scenario::carrier(bool on) {
    caller_on_ = true;
    Step s = make_step(Step::Carrier);
    s.on = on;
    s.source = std::string("carrier ") + (on ? "on" : "off");
    steps_.push_back(s);
    return *this;
}

Scenario& Scenario::cts(bool on) {
    caller_on_ = true;
    Step s = make_step(Step::Cts);
    s.on = on;
    s.source = std::string("cts ") + (on ? "on" : "off");
    steps_.push_back(s);
    return *this;
}

Scenario& Scenario::await_caller(const std::string& text) {
    caller_on_ = true;
    Step s = make_step(Step::AwaitCaller);
    s.text = text;
    s.source = "await caller \"" + text + "\"";
    steps_.push_back(s);
    return *this;
}

Scenario& Scenario::replace_file(const std::string& name, const std::string& bytes) {
    Step s = make_step(Step::Replace);
    s.text = name;
    s.bytes = bytes;
    s.source = "replace_file " + name;
    steps_.push_back(s);
    return *this;
}

Scenario& Scenario::stop() {
    Step s = make_step(Step::Stop);
    s.source = "stop";
    steps_.push_back(s);
    return *this;
}

Result Scenario::run(const std::function<int()>& body_only) {
    std::string log = log_path_;
    std::function<int()> body = body_only;
    if (!log.empty())
        body = [log, body_only] {
            pc::host::event_log_configure(log, 0);
            return body_only();
        };
    Result res;
    int fds[2];
    // Close-on-exec: a program the door runs must not hold the report open.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return res;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return res;
    }
    if (pid == 0) {
        close(fds[0]);
        run_child(dir_, start_, env_, time_limit_ns_, wall_limit_s_, caller_on_, caller_rate_,
                  steps_, body, fds[1], parent);
    }
    close(fds[1]);
    setpgid(pid, pid);  // also here, so the group exists before any kill

    // Read the report; a child that neither reports nor ends is killed. The
    // report is complete at its length: a process the body forked may hold
    // the pipe open long after.
    std::string data;
    timespec begin{};
    clock_gettime(CLOCK_MONOTONIC, &begin);
    const int hard_limit_ms = (wall_limit_s_ + 1) * 1000;
    bool killed = false;
    for (;;) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        long spent = (now.tv_sec - begin.tv_sec) * 1000 + (now.tv_nsec - begin.tv_nsec) / 1000000;
        if (spent >= hard_limit_ms) {
            killed = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        int n = poll(&p, 1, int(hard_limit_ms - spent));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        if (n == 0) continue;
        char buf[65536];
        ssize_t got = read(fds[0], buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        data.append(buf, size_t(got));
        uint32_t length = 0;
        if (data.size() >= 8) std::memcpy(&length, data.data() + 4, sizeof length);
        if (data.size() >= 8 && data.size() - 8 >= length) break;
    }
    close(fds[0]);
    // Whatever the child started goes with it, whether it reported or not.
    kill(-pid, SIGKILL);
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }

    Reader rd{data};
    if (rd.get<uint32_t>() == MAGIC && rd.get<uint32_t>() == data.size() - 8) {
        res.ended = ended_from(rd.get<uint8_t>());
        res.status = rd.get<int32_t>();
        bool body_failed = rd.get<uint8_t>() != 0;
        res.virtual_ns = rd.get<uint64_t>();
        res.bells = rd.get<uint32_t>();
        res.steps_done = rd.get<int32_t>();
        res.pending_step = rd.str();
        rd.take(&res.screen, sizeof res.screen);
        uint32_t nsnaps = rd.get<uint32_t>();
        for (uint32_t i = 0; i < nsnaps && rd.ok; ++i) {
            std::string name = rd.str();
            rd.take(&res.snaps[name], sizeof(Screen));
        }
        res.out = rd.str();
        res.caller_sent = rd.str();
        uint32_t ncaller = rd.get<uint32_t>();
        for (uint32_t i = 0; i < ncaller && rd.ok; ++i) {
            std::string name = rd.str();
            rd.take(&res.caller_snaps[name], sizeof(Screen));
        }
        res.caller_screen = terminal_screen(res.caller_sent);
        if (rd.ok && body_failed)
            ADD_FAILURE() << "a check inside the scenario body failed:\n" << res.out;
    }
    if (!rd.ok) {
        res = Result{};
        res.ended = killed ? Ended::WallLimit : Ended::Crashed;
        res.status = wstatus;
    }

    // The working directory as the run left it.
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        std::string rel = std::filesystem::relative(it->path(), dir_).string();
        res.files[rel] = read_file(it->path().string());
    }
    return res;
}

// ---- keys and files ---------------------------------------------------

uint16_t char_key(uint8_t ch) {
    switch (ch) {
    case '\r':
        return 0x1C0D;
    case '\n':
        return 0x1C0A;
    case '\b':
        return 0x0E08;
    case '\t':
        return 0x0F09;
    case 0x1B:
        return 0x011B;
    default:
        break;
    }
    if (ch >= 1 && ch <= 26) return uint16_t(scan_of(uint8_t('a' + ch - 1)) << 8 | ch);
    return uint16_t(scan_of(ch) << 8 | ch);
}

uint16_t key_word(const std::string& name) {
    if (name.size() == 1) return char_key(uint8_t(name[0]));
    for (const NamedKey& k : NAMED)
        if (name == k.name) return k.word;
    if (name.size() >= 2 && name[0] == 'F' && std::isdigit(uint8_t(name[1]))) {
        int n = std::atoi(name.c_str() + 1);
        if (n >= 1 && n <= 10) return uint16_t((0x3A + n) << 8);
    }
    if (name.size() == 5 && name.compare(0, 4, "Alt-") == 0) {
        uint8_t c = uint8_t(name[4]);
        if (std::isalpha(c)) return uint16_t(scan_of(uint8_t(std::tolower(c))) << 8);
        if (c >= '1' && c <= '9') return uint16_t((0x78 + c - '1') << 8);
        if (c == '0') return 0x8100;
    }
    if (name.size() == 6 && name.compare(0, 5, "Ctrl-") == 0 && std::isalpha(uint8_t(name[5]))) {
        uint8_t c = uint8_t(std::tolower(uint8_t(name[5])));
        return uint16_t(scan_of(c) << 8 | (c - 'a' + 1));
    }
    if (name.size() > 2 && name.compare(0, 2, "0x") == 0)
        return uint16_t(std::strtoul(name.c_str() + 2, nullptr, 16));
    return 0;
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream o;
    o << f.rdbuf();
    return o.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
    if (!f) ADD_FAILURE() << "cannot write fixture " << path;
}

}  // namespace scenario
