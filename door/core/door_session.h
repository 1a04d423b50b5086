// The session record: every fact about the caller and the line that the
// drop file gives, the users-record image, and the session flags that the
// rest of the door reads. One global record for the whole run.
#pragma once
#include <cstdint>

enum DropKind : int16_t {
    DROP_NONE = 0,
    DROP_PCBOARD,
    DROP_CALLINFO,
    DROP_DORINFO,
    DROP_DOORSYS,
    DROP_GENERIC,
    DROP_DOOR32,
};

// DOOR32.SYS line 1: how the BBS hands over the caller's connection.
enum Door32CommType : int16_t {
    DOOR32_LOCAL = 0,
    DOOR32_SERIAL = 1,
    DOOR32_TELNET = 2,
};

// Image of the caller's users-file record, text fields NUL-terminated.
struct UserRecord {
    char user_name[26];
    char city[25];
    char user_password[13];
    char business_phone[14];
    char voice_phone[14];
    char last_date_on[7];
    char last_time_on[6];
    char expert_flag[2];
    char protocol_letter[2];
    uint8_t packed_flags;
    char last_dir_scan[7];
    uint8_t security_level;
    uint16_t times_on;
    uint8_t user_page_length;
    uint16_t files_uploaded;
    uint16_t files_downloaded;
    uint8_t bytes_today[8];
    char comment1[31];
    char comment2[31];
    uint16_t elapsed_on;
    char expiry_date[7];
    uint8_t expired_security;
    uint8_t last_conference;
    char conf_flags[6];
    char expired_conf_flags[6];
    char selected_conf_flags[6];
    uint8_t total_dl_bytes[8];
    uint8_t total_ul_bytes[8];
    char delete_flag[2];
    uint8_t msg_pointers[160];
};

struct DoorSession {
    // Kind and files
    DropKind drop_kind;
    int16_t pcb_old_layout;
    int16_t drop_closed;
    uint8_t* drop_image;       // PCBOARD.SYS record (160 bytes) or text contents
    uint16_t drop_image_size;  // bytes read from the drop file
    uint16_t drop_handle;      // PCBOARD.SYS, open for the write-back
    int16_t drop_open;         // drop_handle is held (PCBOARD.SYS until door_exit)

    // Caller and BBS
    char caller_full_name[26];
    char caller_first_name[16];
    char caller_alias[16];
    char caller_password[13];
    char security_text[6];
    int16_t user_record_number;
    char birth_date[9];
    char bbs_name[64];
    char bbs_sysop_name[26];
    char node_text[3];  // at most two characters; nodes above 99 show "**"
    char main_dir[82];
    char gen_dir[82];

    // Connection and terminal
    int16_t com_port;
    char com_port_text[2];
    char connect_speed[6];
    char dte_speed[6];
    int16_t parity_char;
    int16_t error_corrected;
    int16_t local_mode;
    int16_t ansi_enabled;
    int16_t ansi_screen;
    int16_t ansi_capable;
    int16_t seven_bit;
    int16_t screen_display;
    int16_t printer_on;
    int16_t page_bell;
    int16_t caller_alarm;
    int16_t expert_mode;
    uint8_t page_length;
    int16_t record_locking;
    char default_color[3];

    // Time
    int16_t logon_minute;
    char logon_time_text[6];
    int16_t time_used_today;
    int16_t time_allowed;
    int16_t minutes_left;
    char minutes_left_text[6];
    char seconds_left_text[6];
    int16_t time_credit;
    int16_t time_credit_start;
    char event_time[6];
    int16_t event_active;
    int16_t event_slide;
    char last_call_time[6];
    char last_scan_date[9];
    char start_date_text[9];  // MM/DD/YY, when door_init ran
    char start_time_text[9];  // HH:MM:SS, when door_init ran
    char now_time_text[9];    // HH:MM:SS, the last time the clock was read

    // Other facts
    int16_t conference;
    int16_t conf_add_time;
    char conf_joined[6];
    char conf_scanned[6];
    char* conf_registered;  // heap, the line's length
    char language[5];
    int16_t download_k_allowed;
    uint8_t memo_msg_number[4];
    char node_chat_status[2];
    char sysop_next[2];
    char protocol[16];
    char total_uploads[6];
    char total_downloads[6];
    char daily_download_k[6];
    char max_daily_files[6];
    char files_today[5];
    char total_k_up[11];
    char total_k_down[11];
    char doors_opened[6];
    char messages_left[6];
    char color_mode_text[6];
    char callinfo_text14[6];
    char callinfo_text24[11];
    char callinfo_text38[6];
    int16_t callinfo_flag33;
    Door32CommType door32_comm_type;
    int32_t door32_handle;  // the BBS's open port or socket, as it numbers it
    char door32_bbs_software[41];

    // Users file (read only when the option asks for it)
    int16_t read_users_file;  // option, set by the application before door_init
    uint16_t users_handle;
    int16_t users_open;  // users_handle is held until the write-back
    uint8_t* users_raw;
    int16_t users_dirty;
    UserRecord user;
};

extern DoorSession door_session;

// The global starts with its start values (zero and empty, node text two
// blanks, page length 23) before main runs. door_session_reset brings them
// back, closing the files and releasing the buffers the record holds: for
// tests and repeated starts, never between the application's options and
// door_init.
void door_session_reset();
