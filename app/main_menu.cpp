#include "app/main_menu.h"

#include <cstring>

#include "app/bulletins.h"
#include "app/closing_screen.h"
#include "app/config.h"
#include "app/list_views.h"
#include "app/maintenance_menu.h"
#include "app/screen_parts.h"
#include "app/session_end.h"
#include "app/session_log.h"
#include "app/sorting.h"
#include "app/zark_list.h"
#include "door/console/input.h"
#include "door/console/output.h"
#include "door/console/time_keeping.h"
#include "door/core/door_session.h"
#include "door/core/runtime_flags.h"
#include "door/text/text_rules.h"

struct MenuItem {
    char key;
    const char* text;  // with the blanks up to the next item
};

struct MenuRow {
    MenuItem left;
    MenuItem right;
};

// The gaps put every second "<" in column 44.
static const MenuRow menu_rows[4] = {
    {{'1', "> View All 'Zarks'             "}, {'5', "> Sort By Name"}},
    {{'2', "> View Condensed List          "}, {'6', "> Sort By Phone No."}},
    {{'3', "> View Single Record           "}, {'7', "> Sort By Date Entered"}},
    {{'4', "> Add/Edit Record(s)           "}, {'Q', "> Quit to BBS"}},
};

static void menu_item(const MenuItem& item) {
    char key[2] = {item.key, '\0'};
    door_set_color(10);
    door_puts("<");
    door_set_color(12);
    door_puts(key);
    door_set_color(10);
    door_puts(item.text);
}

static void menu_screen() {
    draw_title_heading();

    door_set_color(9);
    door_puts("\n\n\r                             M a i n   M e n u");
    door_set_color(15);
    draw_rule(29, 17);

    for (const MenuRow& row : menu_rows) {
        door_puts("\n\n\r          ");
        menu_item(row.left);
        menu_item(row.right);
    }
}

static void command_prompt() {
    door_set_color(14);
    door_goto_xy(22, 22);
    door_clear_eol();
    door_puts_list("Zark List Command? > ", nullptr);
    door_set_color(14);
}

long record_number_value(const char* text) { return parse_decimal(text); }

static void single_record() {
    door_set_color(15);
    door_goto_xy(22, 22);
    door_puts("Enter Record Number > ");
    door_input_upper();
    long number = record_number_value(door_input_buffer);
    if (number >= 1 && number <= zark_list.entry_count) view_entry(static_cast<int>(number));
}

bool maintenance_access_allowed(const char* caller) {
    const ZarkSettings& s = zark_settings;
    if (std::strcmp(s.editor1, "ALL") == 0) return true;
    if (std::strcmp(caller, "SYSOP ") == 0) return true;
    // An empty configured name is a slot left unused, not a name that a
    // caller without a name would match.
    const char* names[3] = {s.sysop_name, s.editor1, s.editor2};
    for (const char* name : names)
        if (name[0] != '\0' && std::strcmp(caller, name) == 0) return true;
    return false;
}

static void maintenance_access() {
    if (!maintenance_access_allowed(door_session.caller_full_name)) {
        door_set_color(12);
        door_goto_xy(22, 22);
        door_puts_ansi("\x1b[5m");
        door_puts_ansi(" Sorry, insufficient security!     ");
        door_puts_ansi("\x1b[0m");
        door_delay(2000);
        return;
    }
    door_clear_screen();
    door_goto_xy(12, 26);
    door_set_color(15);
    door_puts("Enter Password: **********");
    door_goto_xy(12, 42);
    door_set_color(12);
    door_input_mask = 1;
    door_input_upper();
    door_input_mask = 0;
    if (door_ending) return;
    if (std::strcmp(door_input_buffer, zark_settings.edit_password) == 0) {
        maintenance_menu();
        return;
    }
    session_log_wrong_password();
    door_goto_xy(15, 27);
    door_puts("SORRY, WRONG PASSWORD !!");
    door_delay(1500);
}

// The keys whose screens show, sort or change the list: they start from
// the list as zark.dat holds it now, other nodes' changes taken in (the
// maintenance menu does the same when it starts and at its list).
static bool reads_the_list(uint16_t key) {
    switch (key) {
    case '1':
    case '2':
    case '3':
    case '5':
    case '6':
    case '7':
        return true;
    default:
        return false;
    }
}

static void quit_question() {
    door_set_color(15);
    door_goto_xy(22, 22);
    door_puts("Quit to BBS? (Y/n) > ");
    door_input_upper();
    // A session ending while the answer was typed is not a yes: the loop
    // ends it with the reason that ended it.
    if (door_ending) return;
    if (door_input_buffer[0] == '\0' || door_input_buffer[0] == 'Y') {
        session_log_bulletins(write_bulletins());
        closing_screen();
    }
}

void main_menu() {
    menu_screen();
    while (!door_ending) {
        draw_time_line();
        command_prompt();
        uint16_t key = door_get_key();
        if (door_ending) end_door_program(1);
        if (reads_the_list(key)) zark_list_refresh();

        switch (key) {
        case '1':
            view_all();
            menu_screen();
            break;
        case '2':
            view_condensed();
            menu_screen();
            break;
        case '3':
            single_record();
            menu_screen();
            break;
        case '4':
            maintenance_access();
            menu_screen();
            break;
        case '5':
            sort_by_name();
            break;
        case '6':
            sort_by_phone();
            break;
        case '7':
            sort_by_date_prompt();
            break;
        case 'Q':
        case 'q':
            quit_question();
            break;
        default:
            door_set_color(12);
            door_puts(" Enter only from above list !! ");
            door_delay(1200);
            break;
        }
    }
}
