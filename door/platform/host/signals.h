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

}  // namespace pc::host
