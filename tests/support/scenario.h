// Whole-session scenarios: door code on the virtual PC with the virtual
// clock, run in a forked child so that exit, atexit and the global records
// behave as in the real program and every scenario starts clean.
//
// Usage:
//
//   scenario::Scenario s;
//   s.start_at(1991, 8, 22, 14, 0, 0);            // virtual date and time at boot
//   s.file("ZARK.CFG", cfg_bytes);                // fixtures in the working dir
//   s.script(R"(
//       await "any key"                           # anywhere on the screen
//       key Enter
//       await 22 22 "Zark List Command? > "       # at row 22, column 22 (1-based)
//       key x
//       snap invalid                              # screen now, kept as "invalid"
//       wait 1200ms                               # virtual time passes
//       snap after
//   )");
//   scenario::Result r = s.run_zark({"ZARK.CFG"});  // zark_main(argc, argv)
//   // or: s.run([] { return some_door_code(); });  (the return value is the
//   //     exit status, as if main returned it)
//   EXPECT_EQ(r.status, 0) << r.dump();
//   EXPECT_EQ(r.snap("invalid").row(22), "...");
//   EXPECT_EQ(r.file("PCBOARD.SYS").substr(78, 2), std::string("\x0f\x00", 2));
//
// Script lines (one step each, run in order from the door's idle calls, that
// is whenever it polls an empty keyboard or pauses):
//
//   key NAME          one key: a character (x, 4, ' ' as Space), Enter, Esc,
//                     Backspace, Tab, Space, F1..F10, Alt-A..Alt-Z, Ctrl-A..
//                     Ctrl-Z, Up, Down, Left, Right, Home, End, PgUp, PgDn,
//                     Ins, Del, or a raw word 0x1C0D. Pushed once the keyboard
//                     buffer is empty (the previous key was taken).
//   type "text"       each character as a key (C escapes \r \n \t \\ \" \xNN)
//   wait 1500ms       the next step runs no earlier than 1500 ms from now
//                     (also: 2s, 3min)
//   at 90s            the next step runs no earlier than that virtual time
//                     since boot
//   await "text"      until the text shows anywhere on the screen
//   await R C "text"  until the text shows at row R, column C
//   snap NAME         keep a copy of the screen now under NAME
//   break             a DOS break now (interrupt 23h, as Ctrl-Break)
//   stop              end the scenario now (no exit handlers run)
//
// The builder's replace_file(name, bytes) is a step too (no script word):
// another program saves the file now, writing it beside and renaming it
// over the name in one step, as another node's save does.
//
// With a caller on the line (caller_on, or any caller step below), a
// modem on COM1 raises DCD, CTS and DSR from boot, collects what the door
// transmits and shows it on the caller's screen, a terminal emulator that
// the door's code page 437 bytes are fed to:
//
//   caller "Y\r"      the caller types these bytes (C escapes as for type);
//                     they go in as the port takes them, never through the
//                     local keyboard
//   carrier off|on    the modem's carrier detect
//   cts off|on        the modem's clear to send
//   await caller "text"   until the text shows on the caller's screen
//
// Result::caller_sent holds every byte the door sent, caller_screen the
// caller's screen at the end, and each snap keeps the caller's screen too
// (Result::caller_snap).
//
// The builder has the same steps as member functions (key, type, wait_ms,
// at_ms, await, snap, brk, stop). The child ends at the body's exit (the
// exit handlers, the door's among them, run first), at the virtual-time
// limit (time_limit_ms, default 2 hours) or at the wall-clock guard
// (wall_limit_s, default 10 s, checked when the door idles; a child that
// never idles is killed a second later and reports nothing but Crashed or
// WallLimit); Result::ended says which. A sanitizer report or a signal in
// the child shows as Crashed with the raw wait status. The exit status is
// its low eight bits, as a BBS sees it. A gtest check that fails inside the
// body fails the test (its message is in Result::out). The child dies with
// the test program, and whatever it started is killed when it ends.
#pragma once
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace scenario {

constexpr int ROWS = 25;
constexpr int COLS = 80;

struct Screen {
    uint8_t ch[ROWS][COLS] = {};
    uint8_t attr[ROWS][COLS] = {};
    int cursor_row = 0, cursor_col = 0;  // 1-based

    // Rows and columns are 1-based.
    // Off the screen: "" and 0.
    std::string row(int r) const;                 // trailing blanks trimmed
    std::string text(int r, int c, int n) const;  // n cells as they are
    uint8_t attr_at(int r, int c) const { return attr[r - 1][c - 1]; }
    uint8_t char_at(int r, int c) const { return ch[r - 1][c - 1]; }
    bool shows(const std::string& t) const;                // anywhere
    bool shows(int r, int c, const std::string& t) const;  // at (r, c)
    int find_row(const std::string& t) const;              // 1-based, 0 if absent
    int find_col(int r, const std::string& t) const;       // 1-based, 0 if absent
    std::string dump() const;                              // 25 numbered rows
};

enum class Ended {
    Exit,       // exit() or the body's return: status is the exit status
    TimeLimit,  // the virtual-time limit ran out
    WallLimit,  // the wall-clock guard fired (the child idled too long)
    Stopped,    // a script "stop" step
    Crashed,    // the child died without reporting (signal, sanitizer)
};

struct Result {
    Ended ended = Ended::Crashed;
    int status = -1;  // exit status (Exit), or the raw wait status
    Screen screen;    // final screen
    std::map<std::string, Screen> snaps;
    std::string caller_sent;  // bytes the door sent to the caller (COM1)
    Screen caller_screen;     // the caller's terminal at the end
    std::map<std::string, Screen> caller_snaps;
    uint64_t virtual_ns = 0;                   // virtual time at the end, since boot
    uint32_t bells = 0;                        // BELs sounded on the local screen
    std::string out;                           // what the child wrote to standard output
    std::map<std::string, std::string> files;  // working dir after the run
    int steps_done = 0;                        // script steps completed
    std::string pending_step;                  // the step that was waiting at the end

    const Screen& snap(const std::string& name) const;  // fails the test if absent
    const Screen& caller_snap(const std::string& name) const;
    std::string file(const std::string& name) const;  // "" if absent
    bool has_file(const std::string& name) const { return files.count(name) != 0; }
    uint64_t virtual_ms() const { return virtual_ns / 1000000ull; }
    std::string dump() const;  // ending, status, pending step, screen
};

struct Step {
    enum Kind {
        Key,
        Wait,
        At,
        Await,
        Snap,
        Break,
        Stop,
        CallerType,
        Carrier,
        Cts,
        AwaitCaller,
        Replace
    };
    Kind kind = Key;
    uint16_t key = 0;
    uint64_t ns = 0;
    int row = 0, col = 0;  // Await: 0 = anywhere
    bool on = false;       // Carrier, Cts
    std::string text;      // Await text, Snap name, CallerType bytes
    std::string source;    // for messages
    std::string bytes;     // Replace: the file's new content (text: its name)
};

class Scenario {
public:
    Scenario();
    ~Scenario();
    Scenario(const Scenario&) = delete;
    Scenario& operator=(const Scenario&) = delete;

    Scenario& start_at(int year, int month, int day, int hour, int minute, int second);
    Scenario& file(const std::string& name, const std::string& bytes);
    Scenario& env(const std::string& name, const std::string& value);
    Scenario& time_limit_ms(uint64_t ms);
    Scenario& wall_limit_s(int s);
    // The sysop's log in the working directory under this name, as the
    // program's DOORPC_LOG would set it (by default a scenario has none).
    Scenario& log(const std::string& name);

    Scenario& script(const std::string& text);  // fails the test on a bad line
    Scenario& key(const std::string& name);
    Scenario& type(const std::string& text);
    Scenario& wait_ms(uint64_t ms);
    Scenario& at_ms(uint64_t ms);
    Scenario& await(const std::string& text);
    Scenario& await(int row, int col, const std::string& text);
    Scenario& snap(const std::string& name);
    Scenario& brk();
    Scenario& stop();
    Scenario& replace_file(const std::string& name, const std::string& bytes);
    // The caller's side (COM1); any of these puts the caller on the line.
    Scenario& caller_on(uint32_t rate_bps = 0);
    Scenario& caller(const std::string& bytes);
    Scenario& carrier(bool on);
    Scenario& cts(bool on);
    Scenario& await_caller(const std::string& text);

    const std::string& dir() const { return dir_; }  // the working directory

    Result run(const std::function<int()>& body);
    // zark_main with argv[0] "ZARKDOOR" followed by args.
    Result run_zark(std::initializer_list<std::string> args);

private:
    std::string dir_;
    int start_[6] = {1991, 8, 22, 14, 0, 0};
    std::vector<std::pair<std::string, std::string>> env_;
    uint64_t time_limit_ns_;
    int wall_limit_s_ = 10;
    std::string log_path_;
    bool caller_on_ = false;
    uint32_t caller_rate_ = 0;
    std::vector<Step> steps_;
};

// BIOS key word for a key name (see the script's key step); 0 if unknown.
uint16_t key_word(const std::string& name);
// Key word for one character as the PC keyboard gives it.
uint16_t char_key(uint8_t ch);

// Fixture helpers.
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

}  // namespace scenario
