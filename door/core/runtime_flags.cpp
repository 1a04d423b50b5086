#include "door/core/runtime_flags.h"

#include "door/platform/cpu/cpu.h"

volatile int16_t door_ending = 0;
volatile uint8_t exit_reason = 0;
volatile int16_t carrier_lost = 0;
volatile int16_t break_ending = 0;
volatile int16_t tx_stalled = 0;
volatile int16_t abort_enabled = 0;
volatile int16_t abort_seen = 0;
volatile int16_t carrier_watch = 0;
volatile int16_t dtr_state = 0;
volatile int16_t dsr_state = 0;
volatile int16_t dcd_state = 0;
volatile uint16_t drain_unit = 100;

volatile int16_t timer_busy = 0;
volatile int16_t inactivity_timeout = 0;
volatile uint8_t idle_minutes = 0;
volatile uint8_t idle_seconds = 0;

volatile int16_t status_refresh = 0;
volatile int16_t status_drawing = 0;

void door_idle_reset() {
    bool was = pc::save_flags_cli();
    idle_seconds = 0;
    idle_minutes = 0;
    pc::restore_flags(was);
}

void runtime_flags_reset() {
    bool was = pc::save_flags_cli();
    door_ending = 0;
    exit_reason = 0;
    carrier_lost = 0;
    break_ending = 0;
    tx_stalled = 0;
    abort_enabled = 0;
    abort_seen = 0;
    carrier_watch = 0;
    dtr_state = 0;
    dsr_state = 0;
    dcd_state = 0;
    drain_unit = 100;
    timer_busy = 0;
    inactivity_timeout = 0;
    idle_minutes = 0;
    idle_seconds = 0;
    status_refresh = 0;
    status_drawing = 0;
    pc::restore_flags(was);
}
