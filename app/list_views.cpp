#include "app/list_views.h"

// Not built yet: the views arrive with the next piece of work. Until then
// the menu's keys 1, 2 and 3 come straight back to the menu.
void draw_entry_screen(int, bool) {}
void view_all() {}
bool view_condensed() { return true; }
void view_entry(int) {}
