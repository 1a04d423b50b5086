#include "line_flags.h"

volatile int16_t door_ending = 0;
volatile uint8_t exit_reason = 0;
volatile int16_t carrier_lost = 0;
volatile int16_t tx_stalled = 0;
volatile int16_t abort_enabled = 0;
volatile int16_t abort_seen = 0;
volatile int16_t carrier_watch = 0;
volatile int16_t dtr_state = 0;
volatile int16_t dsr_state = 0;
volatile int16_t dcd_state = 0;
volatile uint16_t drain_unit = 100;
