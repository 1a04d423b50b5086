// A virtual PC booted in-process with the door's runtime hooked on it, and a
// stand-in caller line: what the door sends is collected in `sent`, what the
// caller types is queued in `incoming`, and the carrier is a function the
// test may replace.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "door/console/input.h"
#include "door/console/output.h"
#include "door/console/status_line.h"
#include "door/console/time_keeping.h"
#include "door/platform/bios/keyboard.h"
#include "door/platform/bios/timer.h"
#include "door/platform/bios/video.h"
#include "door/platform/cpu/clock.h"
#include "door/platform/cpu/cpu.h"
#include "door/platform/dos/dos.h"
#include "door/platform/machine.h"
#include "door/serial/com.h"
#include "support/door_start.h"
#include "door/core/runtime_flags.h"
#include "door/core/door_session.h"

namespace door_test {

inline std::string sent;
inline std::string incoming;
inline int16_t carrier_now = 1;

inline void line_send(uint8_t ch) { sent.push_back(char(ch)); }
inline uint16_t line_rx_count() { return uint16_t(incoming.size()); }
inline uint8_t line_read() {
    uint8_t b = uint8_t(incoming[0]);
    incoming.erase(0, 1);
    return b;
}
inline int16_t line_carrier() { return carrier_now; }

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
// (start values, start time, vectors hooked), with a remote caller on the
// stand-in line unless `local` is asked for. The test's pushed keys are the
// sysop's console unless `no_console` is asked for.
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
    sent.clear();
    incoming.clear();
    carrier_now = 1;
    com_test_line = ComTestLine{line_carrier, line_rx_count, line_read, line_send};
    start_door_runtime(local);
    if (!local) com_state.port_active = 1;   // the stand-in line is the port
}

inline void shutdown_door() {
    com_close();
    com_test_line = ComTestLine{nullptr, nullptr, nullptr, nullptr};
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
