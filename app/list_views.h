// The list views: every entry one per screen, the condensed list, one entry.
#pragma once
#include <cstddef>
#include <cstring>

struct ZarkEntry;

// The common entry screen for list slot `index`; the full view shows the
// total behind the entry number, the single-entry view does not.
void draw_entry_screen(int index, bool with_total);

void view_all();
// False when the caller stopped the list at a More prompt: the caller then
// goes to the main menu, also when the list was opened from maintenance.
bool view_condensed();
void view_entry(int number);  // 1-based, already checked

// The length of a field's text: it ends at its NUL or at its width,
// whichever comes first (a record read from disk need not hold the NUL).
template <size_t N>
int field_length(const char (&field)[N]) {
    return static_cast<int>(strnlen(field, N));
}

// "LAST, FIRST", the name column of the condensed list and the bulletins.
// At most 26 characters (two full fields without their NULs) and the NUL.
constexpr size_t ENTRY_NAME_SIZE = 12 + 2 + 12 + 1;
void entry_name(const ZarkEntry& entry, char (&name)[ENTRY_NAME_SIZE]);
