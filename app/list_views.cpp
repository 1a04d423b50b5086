#include "list_views.h"

// Not built yet: the views arrive with the next piece of work. Until then
// the menu's keys 1, 2 and 3 come straight back to the menu.
void view_all_entries() {}
void view_condensed_list() {}
void view_single_entry(int) {}
