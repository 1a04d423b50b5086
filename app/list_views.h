// The list views: every entry one per screen, the condensed list, one entry.
#pragma once

// The common entry screen for list slot `index`; the full view shows the
// total behind the entry number, the single-entry view does not.
void draw_entry_screen(int index, bool with_total);

void view_all();
// False when the caller stopped the list at a More prompt: the caller then
// goes to the main menu, also when the list was opened from maintenance.
bool view_condensed();
void view_entry(int number);   // 1-based, already checked
