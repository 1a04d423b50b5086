// The handlers com_open puts on the timer, video, DOS and break vectors. The
// console fills the record when it starts, so the serial layer hooks them
// without knowing whose they are.
#pragma once

#include "door/platform/cpu/cpu.h"

struct DoorHandlers {
    pc::IntHandler timer;  // 08h
    pc::IntHandler video;  // 10h
    pc::IntHandler dos;    // 21h
    pc::IntHandler brk;    // 23h
    // The local keyboard polled (sysop hot keys included) while the serial
    // layer waits on the line, so the sysop keeps control of a stuck send.
    void (*poll_keys)();
};

extern DoorHandlers door_handlers;
