// The bare chips of the virtual PC for tests that drive them by hand: no
// BIOS, no DOS, no host bridge, time on a virtual clock that moves only when
// the test or a busy-wait lets it.
#pragma once

#include "door/platform/cpu/clock.h"
#include "door/platform/cpu/cpu.h"
#include "door/platform/cpu/notice.h"
#include "door/platform/cpu/ports.h"
#include "door/platform/dev/pic.h"

namespace chips {

// The one clock the chip tests run on; set_clock keeps a pointer to it.
inline pc::VirtualClock& test_clock() {
    static pc::VirtualClock clock{pc::DateTime{}};
    return clock;
}

// Interrupt flag clear and an empty vector table, nothing on the port bus,
// no timed work, no notices seen, the clock at zero (at `start`), and the
// 8259 as the BIOS leaves it.
inline pc::VirtualClock& power_on(pc::DateTime start = {}) {
    pc::cpu_reset();
    pc::ports_reset();
    pc::clock_reset();
    pc::notice_reset();
    pc::VirtualClock& clock = test_clock();
    clock = pc::VirtualClock{start};
    pc::set_clock(&clock);
    pc::pic_reset();
    return clock;
}

// power_on with every 8259 line open, for tests that raise IRQs themselves.
inline pc::VirtualClock& power_on_unmasked(pc::DateTime start = {}) {
    pc::VirtualClock& clock = power_on(start);
    pc::pic.imr = 0x00;
    return clock;
}

}  // namespace chips
