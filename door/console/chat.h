// The sysop's chat with the caller (F10): both sides type, both screens
// show it. Runs nested inside the key poll that was waiting.
#pragma once

// Returns when the sysop presses ESC or the session must end.
void door_chat();
