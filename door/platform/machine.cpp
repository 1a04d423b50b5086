#include "machine.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "bios/keyboard.h"
#include "bios/timer.h"
#include "bios/video.h"
#include "cpu/cpu.h"
#include "cpu/notice.h"
#include "cpu/ports.h"
#include "dev/line.h"
#include "dev/pic.h"
#include "dev/pit.h"
#include "dev/uart.h"
#include "dos/dos.h"
#include "host/host.h"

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
    std::string screen_dump;
    std::unique_ptr<VirtualClock> virtual_clock;
};

MachineState machine;

static_assert(sizeof(Cell) == 2, "the console reads cells as (character, attribute) byte pairs");

const uint8_t* console_cells() { return reinterpret_cast<const uint8_t*>(video_cells()); }
bool console_push_key(uint16_t key) { return keyboard_push(key); }

bool present_on_idle(void*) {
    host::console_present();
    return false;
}

// Interrupt 28h: a program with nothing to do lets the machine wait.
void dos_idle_service(Regs&) { idle(); }

// Interrupt 23h as DOS leaves it: Ctrl-Break ends the program.
void dos_default_break(Regs&) { std::exit(1); }

bool env_is(const char* name, const char* value) {
    const char* v = std::getenv(name);
    return v && std::strcmp(v, value) == 0;
}

void stop_console() {
    if (machine.console_on) host::console_stop();
    machine.console_on = false;
}

void wire_serial_ports(UartModel model) {
    for (int n = 1; n <= SERIAL_PORTS; ++n) {
        Line* line = serial_line(n);
        line_reset(*line);     // no connection behind the port: no carrier
        uart_init(*serial_uart(n), model, COM_PORTS[n - 1].base, COM_PORTS[n - 1].irq, line);
    }
}

// The resident serial driver arrives with the serial work; until then a
// configured FOSSIL is reported, and interrupt 14h stays an IRET (the door
// then finds no driver and says so).
void install_fossil_driver() { notice_once("FOSSIL driver requested but not part of this machine yet"); }

}  // namespace

MachineConfig config_from_env() {
    MachineConfig cfg;
    if (env_is("DOORPC_CONSOLE", "tty"))
        cfg.console = ConsoleMode::Tty;
    else if (env_is("DOORPC_CONSOLE", "none"))
        cfg.console = ConsoleMode::None;
    if (const char* dump = std::getenv("DOORPC_SCREEN_DUMP")) cfg.screen_dump = dump;
    if (const char* scale = std::getenv("DOORPC_TIME_SCALE")) {
        char* end = nullptr;
        double v = std::strtod(scale, &end);
        if (end != scale && *end == '\0' && v > 0) cfg.time_scale = v;
    }
    if (env_is("DOORPC_UART", "8250")) cfg.uart = UartModel::Ns8250;
    cfg.fossil = env_is("DOORPC_FOSSIL", "1");
    cfg.idle_tick_batch = 3;
    if (const char* batch = std::getenv("DOORPC_IDLE_TICKS")) {
        char* end = nullptr;
        long v = std::strtol(batch, &end, 10);
        if (end != batch && *end == '\0' && v >= 0 && v <= 18) cfg.idle_tick_batch = int(v);
    }
    return cfg;
}

void boot(const MachineConfig& cfg) {
    stop_console();
    cpu_reset();
    ports_reset();
    clock_reset();
    notice_reset();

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

    wire_serial_ports(cfg.uart);
    if (cfg.fossil) install_fossil_driver();

    video_reset();
    keyboard_reset();
    dos_reset();

    bool tty = cfg.console == ConsoleMode::Tty ||
               (cfg.console == ConsoleMode::Auto && isatty(0) && isatty(1));
    if (tty) {
        host::ConsoleIo io{console_cells, video_cursor, video_generation, video_bell_count,
                           console_push_key};
        machine.console_on = host::console_start(io, 0, 1);
        if (machine.console_on) {
            add_idle_hook(present_on_idle, nullptr);
            dos_set_exec_hooks(ExecHooks{host::console_suspend, host::console_resume});
        }
    }
    host::install_signal_handlers();
    dos_set_break_source(host::take_break_request);

    machine.scripted_console = cfg.scripted_console;
    machine.screen_dump = cfg.screen_dump;
    machine.booted = true;
    sti();
}

bool local_console_present() { return machine.booted && (machine.console_on || machine.scripted_console); }

void shutdown() {
    if (!machine.booted) return;
    machine.booted = false;
    stop_console();
    if (!machine.screen_dump.empty())
        host::write_screen_dump(machine.screen_dump.c_str(), console_cells());
}

}  // namespace pc
