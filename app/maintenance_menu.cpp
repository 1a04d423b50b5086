#include "app/maintenance_menu.h"

#include <cstdint>
#include <cstring>

#include "app/add_entry.h"
#include "app/delete_entry.h"
#include "app/edit_entry.h"
#include "app/list_views.h"
#include "app/screen_parts.h"
#include "app/session_end.h"
#include "app/zark_list.h"
#include "door/console/input.h"
#include "door/console/output.h"
#include "door/core/runtime_flags.h"

namespace {

struct MaintenanceItem {
    char key;
    const char* text;
};

const MaintenanceItem maintenance_items[] = {
    {'1', "Add New Record"}, {'2', "Edit Record"},       {'3', "Delete Record"},
    {'4', "List Users"},     {'Q', "Quit to Main Menu"},
};

void maintenance_screen() {
    draw_title_heading();
    door_set_color(9);
    door_puts("\n\n\r                            Add/Edit Zark Users");
    door_set_color(15);
    draw_rule(28, 19);

    for (const MaintenanceItem& item : maintenance_items) {
        char key[] = "\n\n\r                            <?> ";
        *std::strchr(key, '?') = item.key;
        door_set_color(12);
        door_puts(key);
        door_set_color(10);
        door_puts(item.text);
    }

    draw_time_line();
    door_goto_xy(22, 22);
    door_set_color(10);
    door_puts("Add/Edit Command? > ");
}

// False when the caller is to go on to the main menu.
bool add_command() {
    if (zark_list.entry_count >= ZARK_LIST_CAPACITY) {
        door_set_color(12);
        door_puts(" You've reached 100 Zarks.  ");
        door_delay(1500);
        return true;
    }
    return add_entry() != AddResult::save_failed;
}

}  // namespace

// The list is taken in anew where the caller starts to look at it: here,
// and at the list of key 4. Between a look and the number the caller then
// gives to edit or delete it stays as shown, so that the number still
// names the entry the caller saw; the save finds that entry in the file
// whatever other nodes did to the numbers meanwhile.
void maintenance_menu() {
    zark_list_refresh();
    for (;;) {
        maintenance_screen();
        uint16_t key = door_get_key();
        if (door_ending) end_door_program(1);

        switch (key) {
        case '1':
        case 'A':
        case 'a':
            if (!add_command()) return;
            break;
        case '2':
        case 'E':
        case 'e':
            edit_entry();
            break;
        case '3':
        case 'D':
        case 'd':
            delete_entry();
            break;
        case '4':
        case 'L':
        case 'l':
            zark_list_refresh();
            if (!view_condensed()) return;
            break;
        case 'Q':
        case 'q':
            return;
        default:
            break;
        }
    }
}
