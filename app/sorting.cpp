#include "app/sorting.h"

// Not built yet: the sorts arrive with the next piece of work; until then
// the list keeps the order of zark.dat.
void sort_by_name() {}
void sort_by_phone() {}
void sort_by_date_prompt() {}
void sort_by_date(bool) {}
