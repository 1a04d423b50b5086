// The door's normal way out.
#pragma once

// Thanks the caller, ends the session and the program (status 0).
[[noreturn]] void closing_screen();
