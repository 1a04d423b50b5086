// BIOS keyboard (interrupt 16h): a buffer of key words (scan code x 256 +
// character) filled only by the local console (or a test's script), read
// with services 00h (wait and read) and 01h (is a key waiting).
#pragma once
#include <cstdint>

#include "door/platform/cpu/cpu.h"

namespace pc {

constexpr int KEYBOARD_BUFFER_KEYS = 15;  // as the BIOS's 32-byte ring

// Services: 00h (and 10h) wait for a key and return it in AX, idling while
// the buffer is empty; 01h (and 11h) look without removing: the real BIOS
// answers in ZF, here carry stands for it: carry clear and AX = the key word
// when one is waiting, carry set and AX = 0 when the buffer is empty;
// 02h shift flags: AL = 0 (no shift state is modelled).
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
