// The list views: every entry one per screen, the condensed list, one entry.
#pragma once

void view_all_entries();
void view_condensed_list();
void view_single_entry(int number);   // 1-based, already checked
