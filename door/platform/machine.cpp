#include "door/platform/machine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "door/platform/bios/keyboard.h"
#include "door/platform/bios/timer.h"
#include "door/platform/bios/video.h"
#include "door/platform/com_links.h"
#include "door/platform/cpu/cpu.h"
#include "door/platform/cpu/notice.h"
#include "door/platform/cpu/ports.h"
#include "door/platform/dev/line.h"
#include "door/platform/dev/pic.h"
#include "door/platform/dev/pit.h"
#include "door/platform/dev/uart.h"
#include "door/platform/dos/dos.h"
#include "door/platform/fossil/fossil.h"
#include "door/platform/host/event_log.h"
#include "door/platform/host/file_owner.h"
#include "door/platform/host/host.h"
#include "door/platform/host/spy_socket.h"

namespace pc {

namespace {

struct ComPort {
    uint16_t base;
    int irq;
};
constexpr ComPort COM_PORTS[SERIAL_PORTS] = {{0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}};

struct MachineState {
    bool booted = false;
    bool console_on = false;
    bool scripted_console = false;
    int moved_port = 0;  // the COM port whose UART is not in its place
    std::string screen_dump;
    std::unique_ptr<VirtualClock> virtual_clock;
    MachineConfig cfg;          // as booted: the console may start later
    bool lines_unused = false;  // the door's session drives no COM port
    // Standard error reaches the caller: the sysop's words go to the log only.
    bool stderr_callers = false;
};

MachineState machine;

static_assert(sizeof(Cell) == 2, "the console reads cells as (character, attribute) byte pairs");

const uint8_t* console_cells() { return reinterpret_cast<const uint8_t*>(video_cells()); }
bool console_push_key(uint16_t key) { return keyboard_push(key); }

// Held keys fed to the keyboard buffer are input: the wait ends at once.
bool present_on_idle(void*) { return host::console_present(); }

void (*node_report_fill)(NodeReport*) = nullptr;

// One line of tab-separated fields for zarkspy --list; the caller's name in
// UTF-8, its control bytes shown as the PC's pictures, never as controls.
std::string node_report_line() {
    NodeReport r;
    bool known = node_report_fill != nullptr;
    if (known) node_report_fill(&r);
    std::string caller;
    for (unsigned char b : r.caller) host::append_utf8(caller, host::cp437_glyph(b));
    std::string line = "node=" + host::spy_printable(r.node) + "\tcaller=" + caller;
    line += known ? "\tleft=" + std::to_string(r.minutes_left) +
                        "\tidle=" + std::to_string(r.idle_seconds)
                  : std::string("\tleft=\tidle=");
    line += std::string("\tsysop=") + (machine.console_on     ? "console"
                                       : host::spy_attached() ? "attached"
                                                              : "free");
    return line;
}

bool own_console() { return machine.console_on; }

host::ConsoleIo console_io(const MachineConfig& cfg) {
    host::ConsoleIo io{console_cells, video_cursor, video_generation, video_bell_count,
                       console_push_key};
    io.charset = cfg.console_charset == ConsoleCharset::Cp437  ? host::TerminalCharset::Cp437
                 : cfg.console_charset == ConsoleCharset::Utf8 ? host::TerminalCharset::Utf8
                                                               : host::locale_charset();
    return io;
}

// Each line of the text in the log, and the text on standard error unless
// the caller would read it there.
void tell_sysop(const std::string& text, bool deferred) {
    if (text.empty()) return;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (end > at) host::event_log_write(std::string_view(text).substr(at, end - at));
        at = end + 1;
    }
    if (machine.stderr_callers) return;
    if (deferred)
        host::console_warn(text);
    else
        std::fputs(text.c_str(), stderr);
}

// What stops the program before the door starts: told, and exit status 1.
[[noreturn]] void stop_program(const std::string& err) {
    tell_sysop(err + "\n", false);
    std::exit(1);
}

// A spy socket that cannot be made ends the program before the door starts,
// like a connection that cannot be opened.
void open_spy(const MachineConfig& cfg) {
    host::SpyHooks hooks{console_io(cfg), own_console, node_report_line};
    std::string err = host::spy_open(cfg.spy_path, hooks);
    if (!err.empty()) stop_program(err);
}

// Interrupt 28h: a program with nothing to do lets the machine wait.
void dos_idle_service(Regs&) { idle(); }

// Interrupt 23h as DOS leaves it: Ctrl-Break ends the program.
void dos_default_break(Regs&) { std::exit(1); }

// The value of `name` in an environ-style list; null when it is not there.
const char* env_value(const char* const* env, const char* name) {
    size_t len = std::strlen(name);
    for (; env && *env; ++env)
        if (std::strncmp(*env, name, len) == 0 && (*env)[len] == '=') return *env + len + 1;
    return nullptr;
}

// A whole decimal number, saturated just above `most` so that no count of
// digits can overflow; -1 when the text is not digits alone.
long whole_number(const char* text, long most) {
    if (!*text) return -1;
    long v = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return -1;
        if (v <= most) v = v * 10 + (*p - '0');
    }
    return v > most ? most + 1 : v;
}

// Each setting takes a non-empty value into the record, or says in a few
// words why it cannot (the variable's name and the value go in front).
using TakeValue = std::string (*)(const char* value, MachineConfig& cfg);

std::string take_console(const char* v, MachineConfig& cfg) {
    if (std::strcmp(v, "tty") == 0)
        cfg.console = ConsoleMode::Tty;
    else if (std::strcmp(v, "none") == 0)
        cfg.console = ConsoleMode::None;
    else
        return "is not a console mode (tty or none)";
    return std::string();
}

std::string take_console_charset(const char* v, MachineConfig& cfg) {
    if (std::strcmp(v, "utf8") == 0)
        cfg.console_charset = ConsoleCharset::Utf8;
    else if (std::strcmp(v, "cp437") == 0)
        cfg.console_charset = ConsoleCharset::Cp437;
    else
        return "is not a terminal charset (utf8 or cp437)";
    return std::string();
}

std::string take_screen_dump(const char* v, MachineConfig& cfg) {
    cfg.screen_dump = v;
    return std::string();
}

// The scaled clock turns real nanoseconds into virtual ones in 64 bits: a
// bound keeps a long run far from overflowing (end-to-end tests use 20).
constexpr double MAX_TIME_SCALE = 1000.0;

std::string take_time_scale(const char* v, MachineConfig& cfg) {
    char* end = nullptr;
    double scale = std::strtod(v, &end);
    if (end == v || *end != '\0' || !std::isfinite(scale) || scale <= 0 || scale > MAX_TIME_SCALE)
        return "is not a speed factor (a number above 0, at most 1000)";
    cfg.time_scale = scale;
    return std::string();
}

std::string take_uart(const char* v, MachineConfig& cfg) {
    if (std::strcmp(v, "16550A") == 0)
        cfg.uart = UartModel::Ns16550A;
    else if (std::strcmp(v, "8250") == 0)
        cfg.uart = UartModel::Ns8250;
    else
        return "is not a UART model (16550A or 8250)";
    return std::string();
}

std::string take_fossil(const char* v, MachineConfig& cfg) {
    if (std::strcmp(v, "1") == 0)
        cfg.fossil = true;
    else if (std::strcmp(v, "0") == 0)
        cfg.fossil = false;
    else
        return "is not 1 (install the FOSSIL driver) or 0 (do not)";
    return std::string();
}

// At most about a second's ticks may wait for one wake-up.
constexpr long MAX_IDLE_TICKS = 18;

std::string take_idle_ticks(const char* v, MachineConfig& cfg) {
    long n = whole_number(v, MAX_IDLE_TICKS);
    if (n < 0 || n > MAX_IDLE_TICKS) return "is not a number of timer ticks (0 to 18)";
    cfg.idle_tick_batch = int(n);
    return std::string();
}

std::string take_notices(const char*, MachineConfig& cfg) {
    cfg.notices = true;
    return std::string();
}

std::string take_spy(const char* v, MachineConfig& cfg) {
    cfg.spy_path = v;
    return std::string();
}

std::string take_log(const char* v, MachineConfig& cfg) {
    cfg.log_path = v;
    return std::string();
}

struct Setting {
    const char* name;
    TakeValue take;
};

// The drive letters (DOORPC_DRIVE_A to _Z) are read after these. The log
// comes first, so that a value found wrong later is logged too.
constexpr Setting SETTINGS[] = {
    {"DOORPC_LOG", take_log},
    {"DOORPC_CONSOLE", take_console},
    {"DOORPC_CONSOLE_CHARSET", take_console_charset},
    {"DOORPC_SCREEN_DUMP", take_screen_dump},
    {"DOORPC_TIME_SCALE", take_time_scale},
    {"DOORPC_UART", take_uart},
    {"DOORPC_FOSSIL", take_fossil},
    {"DOORPC_IDLE_TICKS", take_idle_ticks},
    {"DOORPC_NOTICES", take_notices},
    {"DOORPC_SPY", take_spy},
};

void stop_console() {
    if (machine.console_on) host::console_stop();
    machine.console_on = false;
}

// The lowest and highest line rates a port is paced at.
constexpr long MIN_LINE_BPS = 50;
constexpr long MAX_LINE_BPS = 1000000;

// DOORPC_COMn, DOORPC_COMn_BPS and DOORPC_COMn_CHARSET, n = 1..4.
std::string take_com_ports(const char* const* env, MachineConfig& cfg) {
    for (int i = 0; i < SERIAL_PORTS; ++i) {
        std::string name = "DOORPC_COM" + std::to_string(i + 1);
        const char* value = env_value(env, name.c_str());
        if (value && *value) {
            std::string err = host::parse_connection(value, &cfg.com[size_t(i)]);
            if (!err.empty()) return name + ": '" + value + "' " + err;
            cfg.com_text[size_t(i)] = value;
        }
        std::string bps_name = name + "_BPS";
        const char* bps = env_value(env, bps_name.c_str());
        if (bps && *bps) {
            long n = whole_number(bps, MAX_LINE_BPS);
            if (n < MIN_LINE_BPS || n > MAX_LINE_BPS)
                return bps_name + ": '" + bps +
                       "' is not a line rate (bits per second, 50 to 1000000)";
            cfg.com_bps[size_t(i)] = uint32_t(n);
        }
        std::string charset_name = name + "_CHARSET";
        const char* charset = env_value(env, charset_name.c_str());
        if (charset && *charset &&
            !host::parse_caller_charset(charset, &cfg.com_charset[size_t(i)]))
            return charset_name + ": '" + charset +
                   "' is not a caller's character set (cp437, utf8 or auto)";
    }
    return std::string();
}

// The COM port whose connection is on standard input or output; 0: none.
int stdio_port(const MachineConfig& cfg) {
    for (int i = 0; i < SERIAL_PORTS; ++i)
        if (host::connection_uses_stdio(cfg.com[size_t(i)])) return i + 1;
    return 0;
}

// The port whose UART goes where the port specification says; 0: none.
int moved_port(const MachineConfig& cfg) {
    if (cfg.custom_uart_base < 0x100 || cfg.custom_uart_base > 0xFFF8) return 0;
    int first = 0;
    for (int n = SERIAL_PORTS; n >= 1; --n) {
        if (cfg.com[size_t(n - 1)].kind == host::ConnectionKind::None) continue;
        if (COM_PORTS[n - 1].base == cfg.custom_uart_base) return n;
        first = n;
    }
    return first;
}

void wire_serial_ports(const MachineConfig& cfg) {
    int moved = moved_port(cfg);
    machine.moved_port = moved;
    for (int n = 1; n <= SERIAL_PORTS; ++n) {
        if (n == moved) continue;
        Line* line = serial_line(n);
        line_reset(*line);  // no connection behind the port: no carrier
        line->rate_bps = cfg.com_bps[n - 1];
        if (!cfg.virtual_clock) line->batch_chars = HOST_PACED_BATCH;
        uart_init(*serial_uart(n), cfg.uart, COM_PORTS[n - 1].base, COM_PORTS[n - 1].irq, line);
    }
    // Last, so that where it shares a standard port's addresses it is the
    // card that answers there (one card per address, as on a real bus).
    if (moved) {
        Line* line = serial_line(moved);
        line_reset(*line);
        line->rate_bps = cfg.com_bps[moved - 1];
        if (!cfg.virtual_clock) line->batch_chars = HOST_PACED_BATCH;
        uart_init(*serial_uart(moved), cfg.uart, cfg.custom_uart_base, cfg.custom_uart_irq & 7,
                  line);
    }
}

void open_connections(const MachineConfig& cfg) {
    std::string err = com_links_open(cfg);
    if (!err.empty()) stop_program(err);
}

bool same_file(int a, int b) {
    struct stat sa {};
    struct stat sb {};
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Standard error is the terminal or socket of a caller's connection (as a
// BBS that runs doors on the caller's pty leaves it).
bool stderr_on_a_line(const MachineConfig& cfg) {
    for (const host::ConnectionSpec& c : cfg.com) {
        if (c.kind == host::ConnectionKind::Stdio && (same_file(2, 0) || same_file(2, 1)))
            return true;
        if (c.kind == host::ConnectionKind::Fd && same_file(2, c.fd)) return true;
    }
    return false;
}

void console_hooks(const MachineConfig& cfg) {
    if (!machine.console_on && cfg.spy_path.empty()) return;
    remove_idle_hook(present_on_idle, nullptr);
    add_idle_hook(present_on_idle, nullptr);
    dos_set_exec_hooks(
        ExecHooks{host::console_suspend, host::console_resume, host::console_lent_fd});
}

}  // namespace

std::string config_from_environment(const char* const* env, MachineConfig* cfg) {
    for (const Setting& setting : SETTINGS) {
        const char* value = env_value(env, setting.name);
        if (!value || !*value) continue;
        std::string err = setting.take(value, *cfg);
        if (!err.empty()) return std::string(setting.name) + ": '" + value + "' " + err;
    }
    for (int i = 0; i < DOS_DRIVES; ++i) {
        std::string name = "DOORPC_DRIVE_";
        name += char('A' + i);
        const char* value = env_value(env, name.c_str());
        if (value) cfg->drives[size_t(i)] = value;
    }
    std::string err = take_com_ports(env, *cfg);
    if (!err.empty()) return err;
    // The caller's bytes must never reach the local keyboard: a console on
    // the caller's standard input is refused, and by default there is none.
    if (int n = stdio_port(*cfg)) {
        if (cfg->console == ConsoleMode::Tty)
            return "DOORPC_CONSOLE: 'tty' cannot share standard input and output with the caller's "
                   "line (DOORPC_COM" +
                   std::to_string(n) + ")";
        cfg->console_if_stdio_unused = cfg->console == ConsoleMode::Auto;
        cfg->console = ConsoleMode::None;
    }
    return std::string();
}

std::vector<std::string> setting_names() {
    std::vector<std::string> names;
    for (const Setting& setting : SETTINGS) names.push_back(setting.name);
    names.insert(names.end(),
                 {"DOORPC_DRIVE_x", "DOORPC_COMn", "DOORPC_COMn_BPS", "DOORPC_COMn_CHARSET"});
    return names;
}

MachineConfig config_from_env() {
    MachineConfig cfg;
    std::string err = config_from_environment(environ, &cfg);
    host::event_log_configure(cfg.log_path, 0);
    if (!err.empty()) {
        // The lines are read after the first wrong value only to know
        // whether standard error reaches a caller.
        MachineConfig lines;
        take_com_ports(environ, lines);
        machine.stderr_callers = stderr_on_a_line(lines);
    } else {
        machine.stderr_callers = stderr_on_a_line(cfg);
    }
    host::event_log_notice_on_stderr(!machine.stderr_callers);
    if (!err.empty()) stop_program(err);
    return cfg;
}

void boot(const MachineConfig& cfg) {
    host::new_files_owner_from(cfg.new_files_owner_from);
    stop_console();
    com_links_close();
    // Before the wait for a caller, so that a break signal can end it; and
    // before the clock starts, so that the wait costs the door no time.
    host::install_signal_handlers();
    open_connections(cfg);
    cpu_reset();
    ports_reset();
    clock_reset();
    notice_reset(cfg.notices);

    if (cfg.virtual_clock) {
        // The old clock stays alive until the new one is installed.
        auto fresh = std::make_unique<VirtualClock>(cfg.start);
        set_clock(fresh.get());
        machine.virtual_clock = std::move(fresh);
    } else {
        set_clock(host::host_clock(cfg.time_scale));
    }

    pic_reset();
    pit_reset();
    if (!cfg.virtual_clock) pit_set_idle_slack(Nanos(cfg.idle_tick_batch) * pit_tick_offset(1));
    bios_timer_reset();
    set_vector(0x08, bios_timer_service);
    set_vector(0x10, bios_video_service);
    set_vector(0x16, bios_keyboard_service);
    set_vector(0x21, dos_service);
    set_vector(0x23, dos_default_break);
    set_vector(0x28, dos_idle_service);

    wire_serial_ports(cfg);
    com_links_attach();
    if (cfg.fossil) fossil_install(host::told_to_end_now);

    video_reset();
    keyboard_reset();
    dos_reset(cfg.drives);

    bool tty = !stdio_port(cfg) && (cfg.console == ConsoleMode::Tty ||
                                    (cfg.console == ConsoleMode::Auto && isatty(0) && isatty(1)));
    if (tty) machine.console_on = host::console_start(console_io(cfg), 0, 1);
    if (!cfg.spy_path.empty()) open_spy(cfg);
    console_hooks(cfg);
    host::install_signal_handlers();
    dos_set_break_source(host::take_break_request);

    machine.scripted_console = cfg.scripted_console;
    machine.screen_dump = cfg.screen_dump;
    machine.cfg = cfg;
    machine.lines_unused = false;
    machine.booted = true;
    sti();
}

void sysop_message(const std::string& text) { tell_sysop(text, true); }

bool stderr_is_callers_line() { return machine.stderr_callers; }

void leave_lines_unused() {
    if (!machine.booted || machine.lines_unused) return;
    machine.lines_unused = true;
    host::set_hangup_drops_carrier(false);
    const MachineConfig& cfg = machine.cfg;
    bool on_stdio = false;
    for (int n = 1; n <= SERIAL_PORTS; ++n) {
        if (!host::connection_uses_stdio(cfg.com[size_t(n - 1)])) continue;
        com_link_release(n);
        on_stdio = true;
    }
    if (!on_stdio) return;
    // Standard error is the sysop's now, wherever it leads.
    machine.stderr_callers = false;
    host::event_log_notice_on_stderr(true);
    if (cfg.console_if_stdio_unused && !machine.console_on && isatty(0) && isatty(1)) {
        machine.console_on = host::console_start(console_io(cfg), 0, 1);
        console_hooks(cfg);
    }
}

bool com_port_unused(int n) {
    return machine.lines_unused && n >= 1 && n <= SERIAL_PORTS &&
           machine.cfg.com[size_t(n - 1)].kind != host::ConnectionKind::None;
}

std::string com_connection_text(int n) {
    if (n < 1 || n > SERIAL_PORTS) return "none";
    const std::string& text = machine.cfg.com_text[size_t(n - 1)];
    return text.empty() || machine.cfg.com[size_t(n - 1)].kind == host::ConnectionKind::None
               ? std::string("none")
               : text;
}

std::string ending_signal() {
    switch (host::last_break_signal()) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return std::string();
    }
}

bool local_console_present() {
    return machine.booted &&
           (machine.console_on || machine.scripted_console || host::spy_attached());
}

void set_node_report(void (*fill)(NodeReport* report)) { node_report_fill = fill; }

int com_port_at(uint16_t base) {
    // The moved card answers at its addresses, over a standard one there.
    if (machine.moved_port && serial_uart(machine.moved_port)->base == base)
        return machine.moved_port;
    for (int n = 1; n <= SERIAL_PORTS; ++n)
        if (serial_uart(n)->base == base) return n;
    return 0;
}

bool com_port_connected(int n) { return com_link_modem(n) != nullptr; }

void shutdown() {
    if (!machine.booted) return;
    machine.booted = false;
    stop_console();
    com_links_close();
    if (!machine.screen_dump.empty())
        host::write_screen_dump(machine.screen_dump.c_str(), console_cells());
}

}  // namespace pc
