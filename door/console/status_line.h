// The sysop's two status rows (24 and 25) and the hot keys.
#pragma once
#include <cstdint>


void door_status_show();
void door_status_clear();
int16_t door_sysop_key(uint16_t key);   // 1 when the key was a hot key and was handled
