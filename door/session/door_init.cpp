// Start and end of the door session. The order of the steps matters: every
// failure of door_init comes before com_open, so a failed start has hooked
// no vector and opened no port, and door_exit writes the files back before
// the farewell and restores the vectors last.
#include "door/session/door_init.h"

#include <cstring>

#include "door/console/door_runtime.h"
#include "door/console/input.h"
#include "door/console/node_report.h"
#include "door/console/output.h"
#include "door/console/status_line.h"
#include "door/console/time_keeping.h"
#include "door/core/door_session.h"
#include "door/core/runtime_flags.h"
#include "door/platform/cpu/cpu.h"
#include "door/platform/machine.h"
#include "door/serial/com.h"
#include "door/session/drop_file.h"
#include "door/session/text_drop_file.h"
#include "door/session/users_record.h"

const char* const default_exit_messages[EXIT_REASON_COUNT] = {
    "Returning to system, Please wait...      \r\n",
    "\r\n\aCARRIER LOST!!",
    "\r\n\aAutomatic disconnect, Keyboard Timeout!",
    "\r\n\aSysop has requested your return to the board...",
    "\r\n\a Returning to system, time Expired!",
    "Thanks for calling ...                   \r\n",
};

int16_t hangup_on_carrier_loss = 0;
const char* const* exit_messages = default_exit_messages;
int16_t exit_color = 13;

namespace {

// Set between a successful door_init and door_exit, so a second door_exit
// (or one without a start) cannot say farewell twice or restore vectors it
// never saved.
int16_t session_running = 0;

constexpr int GENERIC_NAME_MAX = 25;
constexpr int FIRST_NAME_MAX = 14;
constexpr int16_t NAME_PROMPT_COLUMNS = 45;
const char NAME_PROMPT[] = "Please enter first and last name (MAX 25) -> ";

// GENERIC.SYS carries no caller name: the caller types it.
void ask_caller_name() {
    door_newline();
    door_puts(NAME_PROMPT);
    door_input_and_erase(NAME_PROMPT_COLUMNS);

    DoorSession& s = door_session;
    size_t length = strnlen(door_input_buffer, GENERIC_NAME_MAX);
    std::memcpy(s.caller_full_name, door_input_buffer, length);
    s.caller_full_name[length] = '\0';
    std::memcpy(s.user.user_name, s.caller_full_name, sizeof s.user.user_name);

    size_t word = std::strcspn(s.caller_full_name, " ");
    if (word > FIRST_NAME_MAX) word = FIRST_NAME_MAX;
    std::memcpy(s.caller_first_name, s.caller_full_name, word);
    s.caller_first_name[word] = '\0';
}

const char* text_or_empty(const char* p) { return p ? p : ""; }

// The farewell for the reason in force; a reason outside the table (only
// six entries exist) falls back to the normal end rather than reading past it.
const char* farewell_text() {
    const char* const* table = exit_messages ? exit_messages : default_exit_messages;
    uint8_t reason = exit_reason;
    const char* text = table[reason < EXIT_REASON_COUNT ? reason : uint8_t(EXIT_NORMAL)];
    return text ? text : "";
}

}  // namespace

int door_init(char* drop_path, const char* second, const char* third) {
    door_runtime_reset();
    DoorSession& s = door_session;

    int rc = read_drop_file(drop_path);
    if (rc != 0) return rc;

    // The text readers switch the option off for the kinds that have no
    // users file; only PCBOARD.SYS and DOOR.SYS sessions read it.
    if (s.read_users_file) {
        rc = read_users_record(text_or_empty(second), USERS_RECORD_SIZE);
        if (rc != 0) return rc;
    }

    if (std::strchr(s.connect_speed, 'L')) {
        s.local_mode = 1;
    } else {
        s.local_mode = 0;
        rc = parse_port_spec(text_or_empty(third), text_or_empty(second));
        if (rc != 0) return rc;
    }
    // A local logon drives no port: the machine's lines stay unused, and a
    // line on standard input and output gives them to the local console.
    if (s.local_mode) pc::leave_lines_unused();

    door_take_start_time();
    com_open(s.com_port);
    session_running = 1;

    if (s.drop_kind == DROP_GENERIC) ask_caller_name();

    door_status_clear();
    std::memset(door_input_buffer, 0, sizeof door_input_buffer);
    status_drawing = 0;
    door_status_show();

    door_event_adjust();
    door_newline();
    if (s.pcb_old_layout) door_old_layout_minutes();
    door_node_report_install();
    return 0;
}

void door_exit() {
    if (!session_running) return;
    session_running = 0;
    DoorSession& s = door_session;

    if (s.drop_kind == DROP_PCBOARD && !s.drop_closed) {
        if (exit_reason == EXIT_GOODBYE) {
            pcboard_blank_caller();
        } else {
            s.time_credit_start = int16_t(s.time_credit_start + s.time_credit);
            s.time_credit = 0;
            pcboard_store_credit(s.time_credit_start);
        }
        pcboard_write_back();
    }

    // The helper writes only for the current layout and closes the file in
    // every case, so the older layout leaves no handle open either.
    users_record_write_back();

    if (tx_stalled) {
        pc::cli();
        com_purge_tx();
        com_state.xoff_received = 0;
        pc::sti();
    }

    bool to_caller = !carrier_lost;
    if (to_caller) {
        door_newline();
        if (s.ansi_enabled) door_set_color(exit_color);
    } else if (!tx_stalled) {
        exit_reason = EXIT_CARRIER_LOST;
        s.screen_display = 1;
        // After a break the program is to end now; the BBS sees to its line.
        if (hangup_on_carrier_loss && !break_ending) com_hangup();
    }

    for (const char* p = farewell_text(); *p; ++p) {
        if (to_caller)
            door_putc(uint8_t(*p));
        else if (s.screen_display)
            local_putc(uint8_t(*p));
    }

    int16_t ending = door_ending;
    door_ending = 0;
    com_close();
    door_ending = ending;
}

void door_options_reset() {
    hangup_on_carrier_loss = 0;
    exit_messages = default_exit_messages;
    exit_color = 13;
    door_program_name = nullptr;
    door_session.read_users_file = 0;
    door_set_inactivity(2, 5);
}
