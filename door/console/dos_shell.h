// The sysop's shell (F5): the caller is asked to wait while the program that
// COMSPEC names runs on the sysop's console, then the session goes on.
#pragma once

// Returns when the program has ended (at once when there is none to run).
void door_shell();
