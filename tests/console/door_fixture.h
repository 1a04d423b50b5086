// A virtual PC booted in-process with the door's runtime hooked on it and,
// for a remote session, a caller on COM1 driven through the real serial
// driver.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "door/console/input.h"
#include "door/console/output.h"
#include "door/console/status_line.h"
#include "door/console/time_keeping.h"
#include "door/core/door_session.h"
#include "door/core/runtime_flags.h"
#include "door/platform/bios/keyboard.h"
#include "door/platform/bios/timer.h"
#include "door/platform/bios/video.h"
#include "door/platform/cpu/clock.h"
#include "door/platform/cpu/cpu.h"
#include "door/platform/dos/dos.h"
#include "door/platform/machine.h"
#include "door/serial/com.h"
#include "tests/support/caller_line.h"
#include "tests/support/door_start.h"

namespace door_test {

// The caller on COM1: what the door sends arrives in `sent`, and what the
// caller types goes through the UART and the door's own interrupt handler.
inline scenario::CallerLine caller;
inline std::string& sent = caller.sent_bytes();

// Screen row (1-based) as text, trailing blanks kept.
inline std::string screen_row(int row) {
    std::string s;
    for (int c = 0; c < pc::SCREEN_COLS; ++c) s.push_back(char(pc::video_cell(row - 1, c).ch));
    return s;
}

inline std::string screen_text() {
    std::string s;
    for (int r = 1; r <= pc::SCREEN_ROWS; ++r) s += screen_row(r) + "\n";
    return s;
}

inline void push_keys(const char* text) {
    for (const char* p = text; *p; ++p) pc::keyboard_push(uint16_t(uint8_t(*p)));
}

// Boot at the given time of day, start the session the way door_init does
// (start values, start time, vectors hooked), with a remote caller on COM1
// unless `local` is asked for. The test's pushed keys are the sysop's
// console unless `no_console` is asked for.
inline void boot_door(int hour = 14, int minute = 0, int second = 0, bool local = false,
                      bool no_console = false) {
    pc::MachineConfig cfg;
    cfg.virtual_clock = true;
    cfg.console = pc::ConsoleMode::None;
    cfg.scripted_console = !no_console;
    cfg.start.hour = hour;
    cfg.start.minute = minute;
    cfg.start.second = second;
    pc::boot(cfg);
    caller.detach();
    caller.reset();
    if (!local) caller.attach(1);
    start_door_runtime(local, 60, local ? 0 : 1);
}

inline void shutdown_door() {
    com_close();
    caller.detach();
    pc::shutdown();
}

struct DoorTest : ::testing::Test {
    void SetUp() override { boot_door(); }
    void TearDown() override { shutdown_door(); }
};

struct LocalDoorTest : ::testing::Test {
    void SetUp() override { boot_door(14, 0, 0, true); }
    void TearDown() override { shutdown_door(); }
};

}  // namespace door_test
