// The maintenance screens' three changes without the screens, for a program
// that keeps the list outside a session (zarklist): each is made in memory
// and saved as the door's own add, edit and delete are, under the lock and
// merged with whatever other nodes saved meanwhile. On anything but
// ZARK_SAVE_OK the list in memory is as it was before the call.
#pragma once
#include "app/zark_list.h"

// Appends the entry (the list has room for it).
ZarkSaveResult zark_list_add_entry(const ZarkEntry& entry);

// Replaces the entry at `index` (0-based, in the list) with `edited`.
ZarkSaveResult zark_list_edit_entry(int index, const ZarkEntry& edited);

// Takes the entry at `index` off the list.
ZarkSaveResult zark_list_delete_entry(int index);
