// Runtime flags shared between the main flow and the interrupt handlers.
// Each is one word written in one store; there are no locks.
#pragma once
#include <cstdint>

// Line and session end.
extern volatile int16_t door_ending;  // the session must end
extern volatile uint8_t exit_reason;  // 1 carrier, 2 keyboard, 3 sysop, 4 time, 5 goodbye
extern volatile int16_t carrier_lost;
// A break (a termination signal, Ctrl-Break) ended the session: it ends at
// once, with no pause left to run and no time for the modem's hang-up.
extern volatile int16_t break_ending;
extern volatile int16_t tx_stalled;
extern volatile int16_t abort_enabled;
extern volatile int16_t abort_seen;
extern volatile int16_t carrier_watch;
extern volatile int16_t dtr_state;
extern volatile int16_t dsr_state;
extern volatile int16_t dcd_state;
extern volatile uint16_t drain_unit;

// Timer handler and inactivity.
extern volatile int16_t timer_busy;
extern volatile int16_t inactivity_timeout;
extern volatile uint8_t idle_minutes;
extern volatile uint8_t idle_seconds;

// Status line.
extern volatile int16_t status_refresh;
extern volatile int16_t status_drawing;

// The exit reasons a session can end with.
enum ExitReason : uint8_t {
    EXIT_NORMAL = 0,
    EXIT_CARRIER_LOST = 1,
    EXIT_KEYBOARD_TIMEOUT = 2,
    EXIT_SYSOP_RETURN = 3,
    EXIT_TIME_EXPIRED = 4,
    EXIT_GOODBYE = 5,
};
constexpr int EXIT_REASON_COUNT = 6;

// Restarts the inactivity clock: the caller or the sysop did something.
void door_idle_reset();

// Every flag to its start value (drain_unit 100, all others 0).
void runtime_flags_reset();
