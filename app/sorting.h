// Sorting the list in memory.
#pragma once

void sort_by_name();
void sort_by_phone();
void sort_by_date_prompt();           // asks the direction
void sort_by_date(bool ascending);    // no prompt, no messages
