// The whole virtual PC: resets every part, installs the BIOS and DOS handlers
// on their vectors, wires the 8259, the PIT, the UARTs and the host bridges,
// and takes them down again. Read once from the environment for the binary;
// tests build the configuration themselves.
#pragma once
#include <string>

#include "cpu/clock.h"
#include "dev/uart.h"

namespace pc {

enum class ConsoleMode { Auto, Tty, None };

struct MachineConfig {
    bool virtual_clock = false;     // tests: time moves only while waiting
    DateTime start;                 // virtual clock's date and time at boot
    double time_scale = 1.0;        // host clock speed factor
    // Host clock only: while the door waits, up to this many timer ticks
    // share one wake-up (each still runs, in order, just late). Waking the
    // host 18.2 times a second costs more than the door's own work.
    int idle_tick_batch = 0;
    ConsoleMode console = ConsoleMode::Auto;
    std::string screen_dump;        // file for the 25 rows at shutdown
    UartModel uart = UartModel::Ns16550A;
    bool fossil = false;
    // Tests: a script types at the local keyboard and stands for the sysop's
    // console, though no terminal is attached.
    bool scripted_console = false;
};

MachineConfig config_from_env();    // DOORPC_* variables
void boot(const MachineConfig& cfg);
void shutdown();                     // dump the screen, give the terminal back; idempotent

// A sysop sits at this machine: the host terminal is its console (or a test
// script types for the sysop). Without one, nothing local may be started
// that would need the sysop's terminal.
bool local_console_present();

}  // namespace pc
