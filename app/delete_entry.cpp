#include "app/delete_entry.h"

#include <cstring>

#include "app/entry_owner.h"
#include "app/main_menu.h"
#include "app/session_end.h"
#include "app/session_log.h"
#include "app/zark_list.h"
#include "door/console/input.h"
#include "door/console/output.h"
#include "door/core/runtime_flags.h"

namespace {

void take_off(int index) {
    ZarkEntry* slot = &zark_list.entries[index];
    std::memmove(slot, slot + 1, size_t(zark_list.entry_count - index - 1) * sizeof(ZarkEntry));
    zark_list.entry_count--;
}

void put_back(int index, const ZarkEntry& entry) {
    ZarkEntry* slot = &zark_list.entries[index];
    std::memmove(slot + 1, slot, size_t(zark_list.entry_count - index) * sizeof(ZarkEntry));
    *slot = entry;
    zark_list.entry_count++;
}

}  // namespace

void delete_entry() {
    door_set_color(15);
    door_goto_xy(22, 22);
    door_puts("Enter Record # To Delete > ");
    door_input_upper();
    if (door_ending) end_door_program(1);

    long number = record_number_value(door_input_buffer);
    if (number < 1 || number > zark_list.entry_count) {
        door_goto_xy(22, 22);
        door_set_color(12);
        door_puts("  Record doesn't exist...       ");
        door_delay(1500);
        return;
    }
    int index = int(number - 1);
    if (!caller_may_change(zark_list.entries[index])) {
        door_erase_chars(1);
        door_set_color(12);
        door_puts("Delete only YOUR records !! ");
        door_delay(2000);
        return;
    }

    door_set_color(12);
    door_goto_xy(22, 22);
    door_puts(" Deleting record ........>");
    door_delay(1500);

    ZarkChange change{};
    change.kind = ZARK_CHANGE_DELETE;
    change.index = int16_t(index);
    change.entry = zark_list.entries[index];
    take_off(index);
    ZarkSaveResult result = zark_list_save(change);
    if (result == ZARK_SAVE_OK) {
        session_log_saved();
        return;
    }
    session_log_save_failed(change, result);
    put_back(index, change.entry);
}
