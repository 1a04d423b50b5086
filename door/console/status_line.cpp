#include "door/console/status_line.h"

#include <cstdio>
#include <cstring>

#include "door/console/chat.h"
#include "door/console/dos_shell.h"
#include "door/console/output.h"
#include "door/console/time_keeping.h"
#include "door/core/com_state.h"
#include "door/core/door_session.h"
#include "door/core/runtime_flags.h"
#include "door/platform/bios/video.h"
#include "door/serial/com.h"

uint16_t status_page = STATUS_CALLER;
uint16_t next_letter = 0;
char status_row_text[2][81];
const char* door_program_name = nullptr;

namespace {

constexpr uint8_t ATTR_NODE = 0x0B;    // light cyan on black
constexpr uint8_t ATTR_STATUS = 0x70;  // black on light grey
constexpr uint8_t ATTR_BLINK = 0xF0;   // blinking black on light grey

constexpr int ROW_WIDTH = 80;
constexpr int TIME_COLUMN = 69;       // current time on row 24
constexpr int LETTER_COLUMN = 74;     // sysop-next letter on row 24
constexpr int HELP_HINT_COLUMN = 46;  // "ALT-H=Help" on row 25
constexpr int NAME_END_COLUMN = 79;   // the door's name ends here on row 25

// Where the drop image keeps the on/off flags, and the sysop-next byte.
constexpr uint16_t FLAG_DISPLAY = 0;
constexpr uint16_t FLAG_PRINTER = 2;
constexpr uint16_t FLAG_PAGE_BELL = 4;
constexpr uint16_t FLAG_CALLER_ALARM = 6;
constexpr uint16_t SYSOP_NEXT_BYTE = 8;

const char HELP_ROW_24[] = " Alt ->  N=Next X=DOS H=Com port status";
const char HELP_ROW_25[] =
    " F3=Print F4=Page F5=Shell F7=CallAlarm F8=Exit Door F9=Screen F10=Chat";
const char DISPLAY_ON[] = "<Screen Display On>";

// A text of at most 80 characters built up in one of the row buffers.
struct RowText {
    char* text;
    int length = 0;
    explicit RowText(char* buffer) : text(buffer) { text[0] = 0; }
    void add(const char* s, int max = ROW_WIDTH) {
        for (int i = 0; s[i] && i < max && length < ROW_WIDTH; ++i) text[length++] = s[i];
        text[length] = 0;
    }
    void pad_to(int columns) {
        while (length < columns && length < ROW_WIDTH) text[length++] = ' ';
        text[length] = 0;
    }
};

bool image_has(uint16_t offset, uint16_t bytes) {
    const DoorSession& s = door_session;
    return s.drop_image && uint32_t(offset) + bytes <= s.drop_image_size;
}

bool letter_shown() { return door_session.screen_display && !door_session.drop_closed; }

// The node field comes first on both rows' line: the node text and a blank.
int node_field_width() {
    size_t n = std::strlen(door_session.node_text);
    return n ? int(n) + 1 : 0;
}

void draw_node_field() {
    const DoorSession& s = door_session;
    local_goto(24, 1);
    local_set_attr(s.pcb_old_layout || s.drop_kind == DROP_GENERIC ? ATTR_STATUS : ATTR_NODE);
    local_puts(s.node_text);
    if (s.node_text[0]) local_puts(" ");
    local_set_attr(ATTR_STATUS);
}

void show_letter(uint8_t letter) {
    local_goto(24, LETTER_COLUMN);
    if (letter != ' ') local_set_attr(ATTR_BLINK);
    local_putc(letter);
}

void toggle_sysop_next() {
    if (!letter_shown() || !image_has(SYSOP_NEXT_BYTE, 1)) return;
    local_goto(24, LETTER_COLUMN);
    uint8_t shown = 0, attr = 0;
    pc::bios_read_char_attr(&shown, &attr);
    uint8_t letter = next_letter ? 'X' : 'N';
    uint8_t value = shown == letter ? ' ' : letter;
    door_session.drop_image[SYSOP_NEXT_BYTE] = value;
    show_letter(value);
}

void security_level(RowText& row) {
    const DoorSession& s = door_session;
    if (s.drop_kind == DROP_GENERIC || s.pcb_old_layout) return;
    if (s.drop_kind == DROP_PCBOARD && !s.read_users_file) return;
    row.add("  Sec=");
    if (s.drop_kind == DROP_CALLINFO || s.drop_kind == DROP_DOORSYS || s.drop_kind == DROP_DOOR32 ||
        s.drop_kind == DROP_DORINFO) {
        row.add(s.security_text);
    } else {
        char level[4];
        std::snprintf(level, sizeof level, "%u", unsigned(s.user.security_level));
        row.add(level);
    }
}

void build_caller_row_24(RowText& row) {
    const DoorSession& s = door_session;
    if (s.drop_kind != DROP_GENERIC) {
        row.add("(");
        row.add(s.connect_speed);
        row.add(s.error_corrected && !s.local_mode ? "E) " : ") ");
    }
    row.add(s.user_record_number == 1 ? "SYSOP" : s.caller_full_name);
    if (s.user.city[0]) {
        row.add(" - ");
        row.add(s.user.city);
    }
    // The time stays in its column whatever the node field's width, an
    // empty node text included.
    row.pad_to(TIME_COLUMN - 1 - node_field_width());
    row.add(s.now_time_text, 5);
    row.add(" ");
    // Exactly five columns, so the row is exactly 80 and row 25 begins in
    // its first column.
    int start = row.length;
    row.add(s.logon_time_text, 5);
    row.pad_to(start + 5);
    row.add(" ");
}

void build_caller_row_25(RowText& row) {
    const DoorSession& s = door_session;
    row.add(s.start_date_text);
    security_level(row);
    row.add("          ");
    if (s.drop_kind == DROP_PCBOARD || s.drop_kind == DROP_GENERIC) {
        if (s.caller_alarm) row.add("(A)");
        if (s.page_bell) row.add("(B)");
        if (s.printer_on) row.add("(P)");
    }
    row.pad_to(HELP_HINT_COLUMN - 1);
    row.add("ALT-H=Help");
    const char* name = door_program_name ? door_program_name : "";
    int room = NAME_END_COLUMN - row.length;
    int length = int(std::strlen(name));
    if (length > room) length = room;
    row.pad_to(NAME_END_COLUMN - length);
    row.add(name, length);
}

void draw_caller_page() {
    door_read_now();
    RowText row24(status_row_text[0]);
    build_caller_row_24(row24);
    RowText row25(status_row_text[1]);
    build_caller_row_25(row25);
    local_puts(status_row_text[0]);
    // Row 24 fills its 80 columns and the wrap has brought the cursor here.
    local_goto(25, 1);
    local_puts(status_row_text[1]);
    if (letter_shown() && image_has(SYSOP_NEXT_BYTE, 1))
        show_letter(door_session.drop_image[SYSOP_NEXT_BYTE]);
}

void draw_help_page() {
    local_puts(HELP_ROW_24);
    local_goto(25, 3);
    local_puts(HELP_ROW_25);
}

// A line state as the digit in the 7th or 14th place of its field.
void put_state_pair(int row, const char* field, int16_t first, int16_t second) {
    char text[15];
    std::memcpy(text, field, sizeof text);
    text[6] = first ? '1' : '0';
    text[13] = second ? '1' : '0';
    local_goto(row, 50);
    local_puts(text);
}

void draw_comm_page() {
    com_modem_status();
    const DoorSession& s = door_session;
    local_puts(" DTE Baud: ");
    local_puts(s.dte_speed);
    local_goto(24, 20);
    local_puts(" ErrCorr: ");
    local_puts(s.error_corrected ? "Yes" : "No");
    local_goto(25, 3);
    local_puts(" Carrier : ");
    local_puts(s.connect_speed);
    local_goto(25, 20);
    local_puts(" Uart   : ");
    if (s.connect_speed[0] == 'L')
        local_puts("N/A");
    else if (com_state.tx_burst_size == 15)
        local_puts("16550A FIFO enabled");
    else
        local_puts("8250/16450");
    put_state_pair(24, " CTS:   DCD:  ", !tx_stalled, dcd_state);
    put_state_pair(25, " DSR:   DTR:  ", dsr_state, dtr_state);
    local_set_attr(ATTR_BLINK);
    if (com_state.xoff_received) {
        local_goto(25, 67);
        local_puts("FLOW");
    }
    if (com_state.tx_overflows) {
        local_goto(24, 67);
        local_puts("TQUEUE FULL");
    }
}

// The bottom-right cell is written without moving the cursor, so nothing
// scrolls.
void draw_blank_page() {
    local_set_attr(ATTR_STATUS);
    local_goto(24, 1);
    for (int i = 0; i < ROW_WIDTH; ++i) local_putc(' ');
    local_goto(25, 1);
    for (int i = 0; i < ROW_WIDTH - 1; ++i) local_putc(' ');
    pc::bios_write_char_attr(' ', local_get_attr(), 1);
}

// Alt-N and Alt-X: the letter asks the BBS for the sysop next (N) or to
// leave to DOS after the call (X).
void sysop_next_key(uint16_t letter) {
    next_letter = letter;
    if (!door_session.screen_display || status_drawing) return;
    status_page = STATUS_SYSOP_NEXT;
    door_status_line();
    status_drawing = 0;
}

void next_page_key() {
    if (!door_session.screen_display || status_drawing) return;
    door_status_clear();
    ++status_page;
    door_status_line();
    status_drawing = 0;
}

void display_key() {
    DoorSession& s = door_session;
    s.screen_display = door_toggle_flag(s.screen_display, FLAG_DISPLAY);
    if (!s.screen_display) {
        local_clear();
        return;
    }
    local_goto(1, 1);
    local_puts(DISPLAY_ON);
    door_status_clear();
    door_status_show();
}

void flag_key(int16_t& flag, uint16_t offset) {
    flag = door_toggle_flag(flag, offset);
    door_status_show();
}

// DOOR.SYS, DOOR32.SYS and CALLINFO.BBS sessions have no use for the flag
// keys: those reach the application as ordinary extended keys.
bool flag_keys_live() {
    DropKind k = door_session.drop_kind;
    return k != DROP_DOORSYS && k != DROP_DOOR32 && k != DROP_CALLINFO;
}

}  // namespace

void door_status_reset() {
    status_page = STATUS_CALLER;
    next_letter = 0;
    std::memset(status_row_text, 0, sizeof status_row_text);
}

void door_status_line() {
    int row = 0, col = 0;
    pc::bios_get_cursor(&row, &col);
    uint8_t attr = local_get_attr();
    status_drawing = 1;
    local_window_open();

    if (status_page != STATUS_BLANK) draw_node_field();
    switch (status_page) {
    case STATUS_CALLER:
        draw_caller_page();
        break;
    case STATUS_HELP:
        draw_help_page();
        break;
    case STATUS_COMM:
        draw_comm_page();
        break;
    case STATUS_SYSOP_NEXT:
        status_page = STATUS_CALLER;
        toggle_sysop_next();
        break;
    case STATUS_BLANK:
        draw_blank_page();
        break;
    default:
        status_page = STATUS_CALLER;
        draw_caller_page();
        break;
    }

    local_window_close();
    pc::bios_set_cursor(row, col);
    local_set_attr(attr);
}

void door_status_show() {
    if (door_session.screen_display && !status_drawing) {
        status_page = STATUS_CALLER;
        door_status_line();
        status_drawing = 0;
    }
    status_refresh = 0;
}

void door_status_clear() {
    if (!door_session.screen_display || status_drawing) return;
    uint16_t page = status_page;
    status_page = STATUS_BLANK;
    door_status_line();
    status_page = page;
    std::memset(status_row_text, 0, sizeof status_row_text);
    status_refresh = 0;
    status_drawing = 0;
}

int16_t door_toggle_flag(int16_t current, uint16_t offset) {
    const char* text = current ? " 0" : "-1";
    if (image_has(offset, 2)) std::memcpy(door_session.drop_image + offset, text, 2);
    return current ? 0 : 1;
}

int16_t door_sysop_key(uint16_t key) {
    DoorSession& s = door_session;
    switch (key) {
    case KEY_F5:
        door_shell();
        return 1;
    case KEY_F8:
        exit_reason = EXIT_SYSOP_RETURN;
        door_ending = 1;
        return 1;
    case KEY_F9:
        display_key();
        return 1;
    case KEY_F10:
        door_chat();
        return 1;
    case KEY_ALT_H:
        next_page_key();
        return 1;
    default:
        break;
    }
    if (!flag_keys_live()) return 0;
    switch (key) {
    case KEY_ALT_X:
        sysop_next_key(1);
        return 1;
    case KEY_ALT_N:
        sysop_next_key(0);
        return 1;
    case KEY_F3:
        flag_key(s.printer_on, FLAG_PRINTER);
        return 1;
    case KEY_F7:
        flag_key(s.caller_alarm, FLAG_CALLER_ALARM);
        return 1;
    case KEY_F4:
        flag_key(s.page_bell, FLAG_PAGE_BELL);
        return 1;
    default:
        return 0;
    }
}
