// The PC's text page as the BIOS keeps it and the host bridges show it:
// 25 rows of 80 (character, attribute) cells, row after row.
#pragma once

namespace pc {

constexpr int SCREEN_ROWS = 25;
constexpr int SCREEN_COLS = 80;

}  // namespace pc
