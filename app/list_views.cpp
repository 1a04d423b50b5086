#include "app/list_views.h"

#include <cstdio>

#include "app/screen_parts.h"
#include "app/zark_list.h"
#include "door/console/input.h"
#include "door/console/output.h"

namespace {

enum PagerMode {
    PAGER_ASKING,
    PAGER_NONSTOP
};

// door_more_prompt's answers.
constexpr int MORE_NONSTOP = 0;
constexpr int MORE_STOP = 2;

// Rows of the condensed list before which it asks (the first page holds 14
// rows below its heading, every later one 22).
const int condensed_page_breaks[] = {14, 36, 58, 80};

template <size_t N>
void put_field(const char (&field)[N]) {
    door_printf("%.*s", field_length(field), field);
}

template <size_t N>
void labelled_field(int row, int col, const char* label, const char (&value)[N]) {
    door_goto_xy(row, col);
    door_set_color(10);
    door_puts(label);
    door_set_color(15);
    put_field(value);
}

// A line of `length` horizontal-line characters at the cursor.
void put_line(int length) {
    char line[80 + 1];
    std::memset(line, 0xC4, length);
    line[length] = '\0';
    door_puts(line);
}

// "Press <any key> to continue..." at (row, 26), the two words blinking,
// and the wait for that key.
void any_key_wait(int row) {
    door_set_color(11);
    door_goto_xy(row, 26);
    door_puts("Press <");
    door_set_color(12);
    door_puts_ansi("\x1b[5m");
    door_puts_ansi("any key");
    door_puts_ansi("\x1b[0m");
    door_set_color(11);
    door_puts("> to continue...");
    while (door_get_key() == 0) {
    }
}

bool is_page_break(int index) {
    for (int row : condensed_page_breaks)
        if (index == row) return true;
    return false;
}

void condensed_heading() {
    draw_title_heading();
    door_puts("\n\n\r");
    door_set_color(10);
    door_puts(" NO.  NAME                  DATE      DATA PHONE    HOME PHONE     BBS ID\n\r");
    door_set_color(15);
    put_line(76);
    door_newline();
}

void condensed_row(int index) {
    const ZarkEntry& e = zark_list.entries[index];
    char name[ENTRY_NAME_SIZE];
    entry_name(e, name);
    door_set_color(6);
    door_printf("%3d   ", index + 1);
    door_set_color(13);
    door_printf("%-22s", name);
    door_set_color(4);
    door_printf("%-9.*s", field_length(e.entry_date), e.entry_date);
    door_set_color(2);
    door_printf(" %-12.*s", field_length(e.data_phone), e.data_phone);
    door_set_color(3);
    door_printf(" %-12.*s", field_length(e.home_phone), e.home_phone);
    door_set_color(9);
    door_printf(" %-8.*s", field_length(e.bbs_id), e.bbs_id);
    door_newline();
}

}  // namespace

void entry_name(const ZarkEntry& entry, char (&name)[ENTRY_NAME_SIZE]) {
    std::snprintf(name, sizeof name, "%.*s, %.*s", field_length(entry.last_name), entry.last_name,
                  field_length(entry.first_name), entry.first_name);
}

void draw_entry_screen(int index, bool with_total) {
    const ZarkEntry& e = zark_list.entries[index];
    draw_title_heading();

    door_goto_xy(8, 3);
    door_set_color(10);
    door_puts("Record No.  ");
    door_set_color(15);
    door_printf("%d", index + 1);
    if (with_total) {
        door_set_color(10);
        door_puts(" of ");
        door_set_color(15);
        door_printf("%d", zark_list.entry_count);
    }
    labelled_field(8, 40, "Entry Date: ", e.entry_date);
    labelled_field(10, 3, "User Name:  ", e.first_name);
    door_puts(" ");
    put_field(e.last_name);
    labelled_field(10, 40, "Alias Name: ", e.alias);
    labelled_field(11, 3, "Data Phone: ", e.data_phone);
    labelled_field(11, 40, "Home Phone: ", e.home_phone);
    labelled_field(12, 3, "D/L Number: ", e.dl_number);
    labelled_field(12, 40, "Entered By: ", e.entered_by);

    door_set_color(10);
    door_goto_xy(14, 3);
    door_puts("Comments");
    door_set_color(15);
    door_goto_xy(15, 3);
    put_line(69);
    door_set_color(14);
    for (int line = 0; line < 4; line++) {
        door_goto_xy(16 + line, 3);
        put_field(e.comments[line]);
    }
    door_set_color(15);
    door_goto_xy(20, 3);
    put_line(69);
}

void view_all() {
    if (zark_list.entry_count <= 0) {
        draw_title_heading();
        door_puts("\n\n\rEmpty List.\n");
        door_delay(1200);
        return;
    }
    PagerMode mode = PAGER_ASKING;
    for (int i = 0; i < zark_list.entry_count; i++) {
        draw_entry_screen(i, true);
        if (mode != PAGER_ASKING) continue;
        door_goto_xy(22, 1);
        int answer = door_more_prompt();
        if (answer == MORE_STOP) return;
        if (answer == MORE_NONSTOP) mode = PAGER_NONSTOP;
    }
}

bool view_condensed() {
    condensed_heading();
    PagerMode mode = PAGER_ASKING;
    for (int i = 0; i < zark_list.entry_count; i++) {
        if (mode == PAGER_ASKING && is_page_break(i)) {
            door_goto_xy(23, 1);
            int answer = door_more_prompt();
            if (answer == MORE_STOP) return false;
            if (answer == MORE_NONSTOP) mode = PAGER_NONSTOP;
        }
        condensed_row(i);
    }
    door_newline();
    any_key_wait(23);
    return true;
}

void view_entry(int number) {
    if (number < 1 || number > zark_list.entry_count) return;
    draw_entry_screen(number - 1, false);
    any_key_wait(22);
}
