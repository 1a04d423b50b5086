// The "Add A New Zark User" screen.
#pragma once

enum class AddResult {
    saved,
    abandoned,    // not confirmed, a duplicate name declined, or the list full
    save_failed,  // zark.dat could not be written; the list as it was
};

// Types a new entry and appends it to the list and zark.dat. Only while the
// list has room (the maintenance menu checks).
AddResult add_entry();
