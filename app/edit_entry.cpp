#include "app/edit_entry.h"

#include <cstring>

#include "app/entry_form.h"
#include "app/entry_owner.h"
#include "app/main_menu.h"
#include "app/screen_parts.h"
#include "app/session_end.h"
#include "app/session_log.h"
#include "app/zark_list.h"
#include "door/console/input.h"
#include "door/console/output.h"
#include "door/core/runtime_flags.h"

namespace {

struct FieldKey {
    EntryFormIndex field;
    char key;            // upper case; the lower-case letter works too
    const char* before;  // the line break in front of "<"
    const char* label;   // behind the key
};

// The comment labels after the first follow the "]" in column 80 of the
// line above; the wrap puts them at the start of their own rows.
const FieldKey field_keys[FORM_FIELD_COUNT] = {
    {FORM_FIRST_NAME, 'F', "\n\n\r<", ">  FIRST name:      "},
    {FORM_LAST_NAME, 'L', "\n\r<", ">  LAST name:   "},
    {FORM_ALIAS, 'A', "\n\r<", ">  Known Alias: "},
    {FORM_DATA_PHONE, 'D', "\n\r<", ">  Data Phone:  "},
    {FORM_HOME_PHONE, 'H', "\n\r<", ">  Home Phone:  "},
    {FORM_DL_NUMBER, 'N', "\n\r<", ">  D/L  Number: "},
    {FORM_BBS_ID, 'B', "\n\r<", ">  BBS ID:      "},
    {FORM_COMMENT1, '1', "\n\n\r<", "> Cmt1"},
    {FORM_COMMENT2, '2', "<", "> Cmt2"},
    {FORM_COMMENT3, '3', "<", "> Cmt3"},
    {FORM_COMMENT4, '4', "<", "> Cmt4"},
};

void edit_screen() {
    draw_title_heading();
    door_set_color(9);
    door_puts("\n\n\r                           Edit A New Zark User");
    door_set_color(15);
    draw_rule(27, 20);

    for (const FieldKey& k : field_keys) {
        char key[2] = {k.key, '\0'};
        door_set_color(10);
        door_puts(k.before);
        door_set_color(12);
        door_puts(key);
        door_set_color(10);
        door_puts(k.label);
        if (k.field >= FORM_COMMENT1) form_draw_brackets(entry_form[k.field]);
    }
}

// The form field a command key retypes, or -1.
int field_for_key(uint16_t key) {
    if (key >= 'a' && key <= 'z') key = uint16_t(key - 'a' + 'A');
    for (const FieldKey& k : field_keys)
        if (key == uint16_t(uint8_t(k.key))) return k.field;
    return -1;
}

void show_entry(const ZarkEntry& entry) {
    for (int i = 0; i < FORM_FIELD_COUNT; i++) {
        const EntryFormField& field = entry_form[i];
        // The comment lines' brackets stand from the screen's own drawing.
        if (i < FORM_COMMENT1) form_draw_brackets(field);
        form_show_value(entry, field);
    }
}

// Yes writes the list now; no keeps the changes in memory only.
void save_question(int index) {
    door_goto_xy(23, 1);
    door_set_color(14);
    door_puts("Save Record? (Y/n) >  ");
    door_clear_eol();
    door_input_upper();
    if (door_ending) end_door_program(1);
    char answer = door_input_buffer[0];
    if (answer != '\0' && answer != 'Y') return;
    ZarkChange change{};
    change.kind = ZARK_CHANGE_EDIT;
    change.index = int16_t(index);
    change.entry = zark_list.entries[index];
    // A failure has been shown; the changes stay in the list for a later save.
    ZarkSaveResult result = zark_list_save(change);
    if (result == ZARK_SAVE_OK)
        session_log_saved();
    else
        session_log_save_failed(change, result);
}

}  // namespace

void edit_entry_lines(int number) {
    int index = number - 1;
    ZarkEntry& entry = zark_list.entries[index];
    for (;;) {
        show_entry(entry);
        door_set_color(9);
        door_goto_xy(23, 1);
        door_puts("Enter Line to Edit (Q to Quit) >  ");
        door_clear_eol();
        uint16_t key = door_get_key();
        if (door_ending) end_door_program(1);
        door_set_color(15);

        if (key == 'Q' || key == 'q') {
            save_question(index);
            return;
        }
        int field = field_for_key(key);
        if (field < 0) {
            door_set_color(12);
            door_puts(" Enter only above selections ");
            door_delay(1500);
            continue;
        }
        if (!form_input_field(entry_form[field], FORM_EDIT_SCREEN)) end_door_program(1);
        form_store(entry, entry_form[field], door_input_buffer);
    }
}

void edit_entry() {
    for (;;) {
        edit_screen();
        door_set_color(2);
        door_goto_xy(23, 1);
        door_puts("Enter Record to Edit (Q to Quit): >  ");
        door_input_upper();
        if (door_ending) end_door_program(1);
        if (std::strcmp(door_input_buffer, "Q") == 0) return;

        long number = record_number_value(door_input_buffer);
        if (number < 1 || number > zark_list.entry_count) {
            door_set_color(12);
            door_puts("  Record doesn't exist...   ");
            door_delay(1500);
            continue;
        }
        if (caller_may_change(zark_list.entries[number - 1])) {
            edit_entry_lines(int(number));
            continue;
        }
        door_erase_chars(1);
        door_set_color(12);
        door_puts("Edit only YOUR records !! ");
        door_delay(2000);
    }
}
