// The serial driver on a booted virtual PC with a caller on a COM port's
// line: the UART model (or the resident FOSSIL driver) and the door's own
// handlers, nothing of the console above them.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "door/core/com_state.h"
#include "door/core/door_handlers.h"
#include "door/core/door_session.h"
#include "door/core/runtime_flags.h"
#include "door/platform/cpu/clock.h"
#include "door/platform/cpu/cpu.h"
#include "door/platform/dev/pic.h"
#include "door/platform/dev/uart.h"
#include "door/platform/dev/uart_regs.h"
#include "door/platform/machine.h"
#include "door/serial/com.h"
#include "tests/support/caller_line.h"

namespace serial_test {

// What the console would put on the vectors: handlers that pass every call
// on to what com_open found there.
inline void chain_timer(pc::Regs& r) { com_state.saved_timer_vector(r); }
inline void chain_video(pc::Regs& r) { com_state.saved_video_vector(r); }
inline void chain_dos(pc::Regs& r) { com_state.saved_dos_vector(r); }

struct Port {
    pc::UartModel model = pc::UartModel::Ns16550A;
    bool fossil = false;
    int com = 1;
    uint32_t rate_bps = 0;
    bool carrier = true;
};

struct SerialTest : ::testing::Test {
    scenario::CallerLine caller;

    // Boots, puts the caller on the line and starts the door's side the way
    // door_init does for a remote session on COM `p.com`.
    void boot(const Port& p = {}) {
        pc::MachineConfig cfg;
        cfg.virtual_clock = true;
        cfg.console = pc::ConsoleMode::None;
        cfg.uart = p.model;
        cfg.fossil = p.fossil;
        pc::boot(cfg);
        door_session_reset();
        com_state_reset();
        runtime_flags_reset();
        door_handlers = DoorHandlers{chain_timer, chain_video, chain_dos, break_handler, nullptr};
        caller.reset();
        caller.attach(p.com, p.rate_bps);
        if (!p.carrier) caller.set_carrier(false);
        door_session.local_mode = 0;
        door_session.screen_display = 1;
        door_session.com_port = int16_t(p.com);
    }
    void open(const Port& p = {}) {
        boot(p);
        if (p.fossil) {
            std::string argument = "PORT:F:" + std::to_string(p.com);
            ASSERT_EQ(parse_port_spec(argument.c_str(), nullptr), 0);
        }
        com_open(int16_t(p.com));
    }
    void TearDown() override {
        com_close();
        caller.detach();
        pc::shutdown();
    }

    // Lets the machine run for a moment: interrupts, the line's events.
    static void settle(uint32_t ms = 1) { pc::delay_ms(ms); }

    static std::string read_all() {
        std::string got;
        while (com_rx_count()) got.push_back(char(com_read_char()));
        return got;
    }
};

}  // namespace serial_test
