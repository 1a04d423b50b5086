// BIOS keyboard (interrupt 16h): a buffer of key words (scan code x 256 +
// character) filled only by the local console (or a test's script), read
// with services 00h (wait and read) and 01h (is a key waiting).
#pragma once
#include <cstdint>

#include "../cpu/cpu.h"

namespace pc {

constexpr int KEYBOARD_BUFFER_KEYS = 15;   // as the BIOS's 32-byte ring

void bios_keyboard_service(Regs& r);

// Wrappers. bios_key_waiting does not remove the key; bios_read_key waits
// (idling) until one is there.
bool bios_key_waiting(uint16_t* key);
uint16_t bios_read_key();

// Producer side. False (and the key is lost, with a notice) when full.
bool keyboard_push(uint16_t key);
int keyboard_count();
void keyboard_reset();

}  // namespace pc
