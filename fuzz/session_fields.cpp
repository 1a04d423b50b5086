#include "fuzz/session_fields.h"

#include <cstddef>

#include "door/core/door_session.h"
#include "fuzz/harness.h"

namespace zark_fuzz {
namespace {

struct TextField {
    const char* name;
    size_t offset;
    size_t width;
};

#define SESSION_TEXT(f) \
    { #f, offsetof(DoorSession, f), sizeof(DoorSession::f) }
const TextField session_texts[] = {
    SESSION_TEXT(caller_full_name),  SESSION_TEXT(caller_first_name),
    SESSION_TEXT(caller_alias),      SESSION_TEXT(caller_password),
    SESSION_TEXT(security_text),     SESSION_TEXT(birth_date),
    SESSION_TEXT(bbs_name),          SESSION_TEXT(bbs_sysop_name),
    SESSION_TEXT(node_text),         SESSION_TEXT(main_dir),
    SESSION_TEXT(gen_dir),           SESSION_TEXT(connect_speed),
    SESSION_TEXT(com_port_text),     SESSION_TEXT(dte_speed),
    SESSION_TEXT(default_color),     SESSION_TEXT(logon_time_text),
    SESSION_TEXT(minutes_left_text), SESSION_TEXT(seconds_left_text),
    SESSION_TEXT(event_time),        SESSION_TEXT(last_call_time),
    SESSION_TEXT(last_scan_date),    SESSION_TEXT(start_date_text),
    SESSION_TEXT(start_time_text),   SESSION_TEXT(now_time_text),
    SESSION_TEXT(conf_joined),       SESSION_TEXT(conf_scanned),
    SESSION_TEXT(language),          SESSION_TEXT(node_chat_status),
    SESSION_TEXT(sysop_next),        SESSION_TEXT(protocol),
    SESSION_TEXT(total_uploads),     SESSION_TEXT(total_downloads),
    SESSION_TEXT(daily_download_k),  SESSION_TEXT(max_daily_files),
    SESSION_TEXT(files_today),       SESSION_TEXT(total_k_up),
    SESSION_TEXT(total_k_down),      SESSION_TEXT(doors_opened),
    SESSION_TEXT(messages_left),     SESSION_TEXT(color_mode_text),
    SESSION_TEXT(callinfo_text14),   SESSION_TEXT(callinfo_text24),
    SESSION_TEXT(callinfo_text38),
};
#undef SESSION_TEXT

#define USER_TEXT(f) \
    { #f, offsetof(UserRecord, f), sizeof(UserRecord::f) }
const TextField user_texts[] = {
    USER_TEXT(user_name),           USER_TEXT(city),        USER_TEXT(user_password),
    USER_TEXT(business_phone),      USER_TEXT(voice_phone), USER_TEXT(last_date_on),
    USER_TEXT(last_time_on),        USER_TEXT(expert_flag), USER_TEXT(protocol_letter),
    USER_TEXT(last_dir_scan),       USER_TEXT(comment1),    USER_TEXT(comment2),
    USER_TEXT(expiry_date),         USER_TEXT(conf_flags),  USER_TEXT(expired_conf_flags),
    USER_TEXT(selected_conf_flags), USER_TEXT(delete_flag),
};
#undef USER_TEXT

}  // namespace

void check_session_fields(const char* target) {
    const char* session = reinterpret_cast<const char*>(&door_session);
    for (const TextField& f : session_texts)
        if (!terminated(session + f.offset, f.width))
            fail(target, "session text ends within its width", f.name);
    const char* user = reinterpret_cast<const char*>(&door_session.user);
    for (const TextField& f : user_texts)
        if (!terminated(user + f.offset, f.width))
            fail(target, "users-record text ends within its width", f.name);
}

}  // namespace zark_fuzz
