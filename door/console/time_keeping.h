// Clock arithmetic on the BBS's minute counts, the time check of every key
// poll, the event adjustment at start, and the timer interrupt handler that
// watches the carrier and the keyboard.
#pragma once
#include <cstdint>

#include "door/platform/cpu/cpu.h"

extern volatile uint16_t tick_count;
extern volatile uint16_t carrier_countdown;
extern volatile uint16_t no_carrier_count;
extern volatile uint8_t warn_minutes;
extern volatile uint8_t timeout_minutes;
extern volatile uint8_t refresh_seconds;

int16_t time_text_minutes(const char* text);  // "HH:MM" or "HH:MM:SS"
int16_t door_time_used();
int16_t door_time_left();
void door_time_check();
void door_set_inactivity(uint8_t warn, uint8_t end);
void door_event_adjust();
void door_old_layout_minutes();  // older PCBOARD.SYS: minutes left from logon time
void timer_tick(pc::Regs& r);

// Fills start_date_text, start_time_text and now_time_text from DOS.
void door_take_start_time();
// Reads the time of day into now_time_text.
void door_read_now();

// The timer handler's counters to their start values; the inactivity limits
// are an option of the application and stay as set.
void door_time_reset();
