// The BIOS's own timer handler on vector 08h: counts ticks in the BIOS data
// area and sends the end-of-interrupt to the 8259. The door's timer handler
// chains to it.
#pragma once
#include <cstdint>

#include "door/platform/cpu/cpu.h"

namespace pc {
void bios_timer_service(Regs& r);
uint32_t bios_tick_count();  // 0040:006Ch, ticks since midnight of boot
void bios_timer_reset();
}  // namespace pc
