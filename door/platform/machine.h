// The whole virtual PC: resets every part, installs the BIOS and DOS handlers
// on their vectors, wires the 8259, the PIT, the UARTs and the host bridges,
// and takes them down again. The binary reads its configuration once from
// the DOORPC_* variables of its environment; tests build the record.
#pragma once
#include <string>
#include <vector>

#include "door/platform/cpu/clock.h"
#include "door/platform/dev/line.h"
#include "door/platform/dev/uart.h"
#include "door/platform/dos/dos.h"
#include "door/platform/host/caller_charset.h"
#include "door/platform/host/connection.h"

namespace pc {

enum class ConsoleMode {
    Auto,
    Tty,
    None
};
// What the sysop's terminal takes: UTF-8, or code page 437 shown by the
// terminal itself; Locale: as the process's locale says (UTF-8 by default).
enum class ConsoleCharset {
    Locale,
    Utf8,
    Cp437
};

struct MachineConfig {
    bool virtual_clock = false;  // tests: time moves only while waiting
    DateTime start;              // virtual clock's date and time at boot
    double time_scale = 1.0;     // host clock speed factor
    // Host clock only: while the door waits, timer ticks on which nothing
    // shows wait for the host wake-up of the tick the door next acts on
    // (set_guest_due_hook; each still runs, in order, just late), and up to
    // this many wait for a later one where the door has not said or a line's
    // carrier needs sampling on time. 0 keeps every tick on time. Waking the
    // host 18.2 times a second costs more than the door's own work.
    int idle_tick_batch = 18;
    ConsoleMode console = ConsoleMode::Auto;
    // A caller's connection on standard input and output keeps them from
    // the console; when the door's session leaves that line unused (a local
    // logon), they become the console after all. Set where the console was
    // left to choose.
    bool console_if_stdio_unused = false;
    ConsoleCharset console_charset = ConsoleCharset::Locale;
    std::string screen_dump;  // file for the 25 rows at shutdown
    UartModel uart = UartModel::Ns16550A;
    bool fossil = false;
    DriveFolders drives;   // host folders behind the drive letters
    bool notices = false;  // report guest misuse of a device on stderr
    // The caller's connection behind COM1..COM4 (none: no carrier), and the
    // rate that paces each line (0: as fast as the connection takes bytes).
    host::ConnectionSpec com[SERIAL_PORTS];
    uint32_t com_bps[SERIAL_PORTS] = {};
    // The character set each caller's terminal takes (the door's bytes
    // are code page 437 whatever it is).
    host::CallerCharset com_charset[SERIAL_PORTS] = {};
    // A UART set where a port specification (PORT:address:irq) says instead
    // of its standard place: the card of the port that has the caller's
    // connection (that one among them whose standard base it is, when
    // several have one). Base 0: all four stay where a PC has them; a base
    // among the system board's ports (below 100h) is not taken.
    uint16_t custom_uart_base = 0;
    int custom_uart_irq = 0;
    // Tests: a script types at the local keyboard and stands for the sysop's
    // console, though no terminal is attached.
    bool scripted_console = false;
    // Unix socket where zarkspy lends a headless node the sysop's terminal.
    std::string spy_path;
    // The sysop's log (DOORPC_LOG): a host path, "none" for no log.
    std::string log_path = "zark.log";
    // The file whose owner and group the files made in its folder take
    // (host/file_owner.h); empty: the folder's.
    std::string new_files_owner_from;
    // What DOORPC_COMn said, for the log's words about the connection.
    std::string com_text[SERIAL_PORTS];
};

// This node as a sysop's list of nodes shows it. The door fills the record
// when asked (from inside a wait: it reads its records, it calls no
// service); before the door has a session nothing is filled.
struct NodeReport {
    std::string node;    // as the status rows show it
    std::string caller;  // code page 437
    int minutes_left = 0;
    int idle_seconds = 0;  // since the caller or the sysop last typed
};
void set_node_report(void (*fill)(NodeReport* report));

// The DOORPC_* variables of `env` (NAME=value texts up to a null pointer, as
// `environ` holds them) over the record's defaults; an unset or empty
// variable keeps its default. Returns an empty text, or what is wrong with
// the first value that cannot be used, in words for the sysop.
std::string config_from_environment(const char* const* env, MachineConfig* cfg);

// The names config_from_environment reads, for the documentation's check:
// the settings of its table, then DOORPC_DRIVE_x, DOORPC_COMn,
// DOORPC_COMn_BPS and DOORPC_COMn_CHARSET as the documentation writes the
// families.
std::vector<std::string> setting_names();

// For the program's entry: the process's own environment, the sysop's log
// set up from it (DOORPC_LOG). A value that cannot be used ends the program
// before anything starts, with the message in the log and on standard error
// (unless that is the caller's line), and exit status 1.
MachineConfig config_from_env();

// Opens the configured connections first (a listening one waits for its
// caller); one that cannot be opened ends the program with its message on
// standard error and exit status 1.
void boot(const MachineConfig& cfg);
void shutdown();  // dump the screen, give the terminal and the lines back; idempotent

// Words for the sysop: each line in the log, and the text on standard
// error. While the sysop's terminal shows the door and standard error is
// that terminal, they wait there until it is given back, so that no redraw
// wipes them unread. When standard error is the caller's line (a COM port
// on standard input or output, or on the same terminal or socket), they go
// to the log only: the caller never reads them.
void sysop_message(const std::string& text);

// Standard error is the caller's line (see sysop_message).
bool stderr_is_callers_line();

// The door's session drives no COM port (its drop file is for a local
// logon), so every configured connection goes unused: a SIGHUP is then no
// hang-up of a line but a break, as SIGTERM is, and a connection on
// standard input and output gives them back: they become the local console
// as they would have been without it (both terminals, and DOORPC_CONSOLE
// not none). Once; nothing before boot.
void leave_lines_unused();

// COM n (1..4) had a connection that leave_lines_unused left unused.
bool com_port_unused(int n);

// COM n's connection as DOORPC_COMn named it; "none" without one.
std::string com_connection_text(int n);

// The last SIGINT, SIGTERM or SIGHUP that asked the program to end (its
// name, as "SIGTERM"); empty when none came.
std::string ending_signal();

// A sysop sits at this machine: the host terminal is its console, or one a
// sysop lent through the spy socket (or a test script types for the sysop). Without one, nothing
// local may be started that would need the sysop's terminal.
bool local_console_present();

// The COM port (1..4) whose UART answers at `base`; 0 when none does.
int com_port_at(uint16_t base);

// COM n (1..4) has a caller's connection behind it.
bool com_port_connected(int n);

}  // namespace pc
