// The door's first screen.
#pragma once

// Title screen with the list load; waits for a key.
void title_screen();
