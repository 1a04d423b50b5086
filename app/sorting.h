// Sorting the list in memory; zark.dat keeps its order until the next save.
#pragma once
#include <cstdint>

// The fields the list can be sorted on.
enum SortKey : int16_t {
    SORT_LAST_NAME,
    SORT_DATA_PHONE,
    SORT_ENTRY_DATE,  // the MM/DD/YY text as it stands, not a calendar date
};

enum SortDirection : int16_t {
    SORT_ASCENDING,
    SORT_DESCENDING,
};

// Reorders the whole list by one field, compared byte by byte as strcmp
// does. An exchange sort: where entries with equal keys end up follows from
// its order of comparisons, and callers see that order.
void sort_list(SortKey key, SortDirection direction);

// The main menu's keys 5, 6 and 7: the feedback on row 22, then the sort.
void sort_by_name();
void sort_by_phone();
void sort_by_date_prompt();  // asks the direction first
