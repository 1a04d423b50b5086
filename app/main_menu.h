// The main menu: the menu screen, the command loop, the maintenance access
// check and the quit question.
#pragma once
#include <cstdint>

// Returns only when the session is found ending at the top of the loop.
void main_menu();

// The record number typed at "Enter Record Number > ", read as the C
// library's atol reads a decimal number (no digits reads as 0; too large a
// number saturates instead of overflowing).
long record_number_value(const char* text);

// Whether a caller of this name may go on to the password prompt.
bool maintenance_access_allowed(const char* caller_name);
