// The two bulletin files written when a caller leaves through the menu.
#pragma once

void write_bulletins();
