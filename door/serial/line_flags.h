// Runtime flags shared between the main flow and the interrupt handlers.
// Each is one word written in one store; there are no locks.
#pragma once
#include <cstdint>

extern volatile int16_t door_ending;     // the session must end
extern volatile uint8_t exit_reason;     // 1 carrier, 2 keyboard, 3 sysop, 4 time, 5 goodbye
extern volatile int16_t carrier_lost;
extern volatile int16_t tx_stalled;
extern volatile int16_t abort_enabled;
extern volatile int16_t abort_seen;
extern volatile int16_t carrier_watch;
extern volatile int16_t dtr_state;
extern volatile int16_t dsr_state;
extern volatile int16_t dcd_state;
extern volatile uint16_t drain_unit;
