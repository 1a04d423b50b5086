// Keys from the local keyboard and the caller through one poll, which also
// keeps the session alive (time check, status refresh, sysop hot keys), and
// the line editor built on it.
#pragma once
#include <cstdint>

extern char door_input_buffer[128];
extern char door_param[128];
extern int16_t key_source;  // 0 none, 1 local, 2 caller
extern uint16_t local_key;
extern int16_t local_ext_key;
extern int16_t remote_nul_pending;
extern int16_t door_input_mask;

uint16_t door_poll_key();
// The caller's side of the poll alone: one byte from the line as a key (the
// NUL-prefix rule applied), 0 when none. Never a hot key: those are the
// local keyboard's only.
uint16_t door_caller_key();
uint16_t door_get_key();
int16_t door_key_is(uint16_t key);
// A line of up to max_len characters, ended by Enter; Backspace (and DEL
// from the caller, which many terminals send for it) takes one back.
void door_input_line(char* buffer, uint16_t max_len);
void door_input_upper();
void door_input_and_erase(int16_t extra);
void door_prompt_pair(const char* first, const char* second);
int16_t door_next_param();
int16_t door_more_prompt();
int16_t local_key_poll();

// Gives the rest of this moment away when a poll found nothing (the DOS
// idle call), so a waiting door costs no CPU.
void door_idle_wait();

// Pause of the given milliseconds; events and interrupts keep running. A
// break (a termination signal) cuts it short.
void door_delay(uint32_t ms);

void door_input_reset();
