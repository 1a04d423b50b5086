// The resident serial driver on interrupt 14h, for a machine configured with
// one. It drives the same lines as the UARTs (port index n is COM n+1): while
// a port is initialised the driver, not the UART, is the device on its line,
// with its own receive and transmit buffers; deinitialising gives the line
// back to the UART.
//
// Functions (AH), port index in DX:
//   01h transmit AL, waiting for room     02h receive, waiting (FFFFh: none, no carrier)
//   03h status: AH line, AL modem         04h / 1Ch initialise: AX = 1954h
//   05h / 1Dh deinitialise                06h DTR: AL 0 lower, 1 raise
//   08h flush output (wait until sent)    0Ah purge input
//   0Ch peek: AX = FFFFh when nothing waits, else the character
//   10h Ctrl-C/Ctrl-K check: AL bit 0 on/off, bit 1 purges the output;
//       AX = 1 when one arrived since the last call
#pragma once
#include <cstdint>

namespace pc {

constexpr uint16_t FOSSIL_SIGNATURE = 0x1954;
constexpr int FOSSIL_BUFFER_SIZE = 1024;

// Puts the driver on vector 14h, every port closed.
// `ending`, when given, says that the program is to end now (the host told
// it to): the driver's waits for room, for input and for a flush then give
// up at once, as it would drop characters on a dead line.
void fossil_install(bool (*ending)() = nullptr);

}  // namespace pc
