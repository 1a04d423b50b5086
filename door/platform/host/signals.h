// Inside the host bridges: what the console tells the signal handlers.
#pragma once

namespace pc::host {

// While a DOS shell has the terminal, the interrupt key typed there belongs
// to the child: a SIGINT sent by the terminal driver is then not
// a break request for the door (one sent by kill still is).
void set_terminal_interrupts_for_child(bool child);

// The console's own break key: the terminal in raw mode sends no SIGINT, and
// it has no Break key, so its Ctrl-C stands for the PC's Ctrl-Break.
void request_break();

// How many SIGINT, SIGTERM and SIGHUP have arrived so far: the clock's wait
// compares it, so that one that came while the program was busy is never
// slept through.
unsigned signals_caught();

}  // namespace pc::host
