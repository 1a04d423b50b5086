// Pieces that several of the door's screens draw the same way.
#pragma once

// A new line, then a rule of `length` horizontal-line characters after
// `indent` blanks (the line under a heading).
void draw_rule(int indent, int length);

// Colour 15, a cleared screen, the door's name in colour 12 on row 4 and
// its rule of 35 in colour 15 on row 5.
void draw_title_heading();

// Row 22 from column 3: "( N used, N left)", the session's minutes with
// the BBS's own count and credit added.
void draw_time_line();
