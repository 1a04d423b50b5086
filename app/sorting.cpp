#include "app/sorting.h"

#include <cstddef>
#include <cstring>

#include "app/zark_list.h"
#include "door/console/input.h"
#include "door/console/output.h"

namespace {

// A field's text ends at its NUL or at the end of its width, whichever
// comes first; a record loaded from disk need not hold the NUL.
struct KeyField {
    size_t offset;
    size_t width;
};

const KeyField key_fields[] = {
    {offsetof(ZarkEntry, last_name), sizeof(ZarkEntry::last_name)},
    {offsetof(ZarkEntry, data_phone), sizeof(ZarkEntry::data_phone)},
    {offsetof(ZarkEntry, entry_date), sizeof(ZarkEntry::entry_date)},
};

const char* key_of(const ZarkEntry& entry, const KeyField& field) {
    return reinterpret_cast<const char*>(&entry) + field.offset;
}

// strncmp compares as unsigned characters and stops at a NUL, so within
// the width it is strcmp on the field's text.
bool out_of_order(const ZarkEntry& earlier, const ZarkEntry& later, const KeyField& field,
                  SortDirection direction) {
    int order = std::strncmp(key_of(earlier, field), key_of(later, field), field.width);
    return direction == SORT_ASCENDING ? order > 0 : order < 0;
}

void sort_feedback(const char* text) {
    door_set_color(12);
    door_goto_xy(22, 22);
    door_puts(text);
}

}  // namespace

void sort_list(SortKey key, SortDirection direction) {
    const KeyField& field = key_fields[key];
    int count = zark_list.entry_count;
    if (count > ZARK_LIST_CAPACITY) count = ZARK_LIST_CAPACITY;
    for (int i = 0; i < count - 1; i++)
        for (int j = i + 1; j < count; j++)
            if (out_of_order(zark_list.entries[i], zark_list.entries[j], field, direction))
                zark_list_swap(i, j);
}

void sort_by_name() {
    sort_feedback(" Sorting By Name .....   ");
    door_delay(1000);
    sort_list(SORT_LAST_NAME, SORT_ASCENDING);
}

void sort_by_phone() {
    sort_feedback(" Sorting By Data Phone No. .....");
    sort_list(SORT_DATA_PHONE, SORT_ASCENDING);
    door_delay(1000);
}

void sort_by_date_prompt() {
    door_goto_xy(22, 22);
    door_set_color(15);
    door_puts("<");
    door_set_color(12);
    door_puts("A");
    door_set_color(15);
    door_puts(">scending or <");
    door_set_color(12);
    door_puts("D");
    door_set_color(15);
    door_puts(">scending? > ");
    uint16_t key = door_get_key();
    sort_feedback(" Sorting By Date......       ");
    door_delay(1000);
    bool ascending = key == 'a' || key == 'A';
    sort_list(SORT_ENTRY_DATE, ascending ? SORT_ASCENDING : SORT_DESCENDING);
}
