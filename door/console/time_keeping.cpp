#include "door/console/time_keeping.h"


#include "door/platform/bios/timer.h"
#include "door/platform/bios/video.h"
#include "door/platform/dos/dos.h"
#include "door/serial/com.h"
#include "door/core/runtime_flags.h"
#include "door/core/door_session.h"
#include "door/console/output.h"
#include "door/console/status_line.h"

volatile uint16_t tick_count = 0;
volatile uint16_t carrier_countdown = 10;
volatile uint16_t no_carrier_count = 0;
volatile uint8_t warn_minutes = 2;
volatile uint8_t timeout_minutes = 5;
volatile uint8_t refresh_seconds = 0;

namespace {

constexpr int MINUTES_PER_DAY = 1440;
constexpr uint16_t TICKS_PER_SECOND = 19;     // a handler second
constexpr uint8_t SECONDS_PER_MINUTE = 59;    // a handler minute
constexpr uint16_t CARRIER_RELOAD = 9;
constexpr uint16_t NO_CARRIER_LIMIT = 9;      // the tenth check ends the call
constexpr int DROP_MINUTES_LEFT_OFFSET = 109;

// Two digits at most, stopping at the end of the text or a non-digit, so a
// short or empty field from a drop file is read as far as it goes.
int two_digits(const char* p) {
    int v = 0;
    for (int i = 0; i < 2 && p[i] >= '0' && p[i] <= '9'; ++i) v = v * 10 + (p[i] - '0');
    return v;
}

int minutes_since(const char* earlier) {
    door_read_now();
    int elapsed = time_text_minutes(door_session.now_time_text) - time_text_minutes(earlier);
    if (elapsed < 0) elapsed += MINUTES_PER_DAY;
    return elapsed;
}

// Two digits and a separator (or the NUL at the end).
char* put_pair(char* out, int value, char sep) {
    unsigned v = unsigned(value) % 100;
    out[0] = char('0' + v / 10);
    out[1] = char('0' + v % 10);
    out[2] = sep;
    return out + 3;
}

void format_time(char* out, const pc::DateTime& t) {   // HH:MM:SS, 9 bytes
    put_pair(put_pair(put_pair(out, t.hour, ':'), t.minute, ':'), t.second, 0);
}

void end_by_timeout() {
    inactivity_timeout = 1;
    exit_reason = EXIT_KEYBOARD_TIMEOUT;
    if (door_session.screen_display) pc::bios_teletype(0x07);
    door_ending = 1;
}

void count_handler_second() {
    tick_count = 0;
    refresh_seconds = uint8_t(refresh_seconds + 1);
    if (refresh_seconds >= SECONDS_PER_MINUTE) {
        refresh_seconds = 0;
        status_refresh = 1;
    }
    idle_seconds = uint8_t(idle_seconds + 1);
    if (idle_seconds < SECONDS_PER_MINUTE) return;
    idle_seconds = 0;
    idle_minutes = uint8_t(idle_minutes + 1);
    if (idle_minutes < warn_minutes) return;
    if (idle_minutes == timeout_minutes) {
        end_by_timeout();
    } else {
        com_send_echo(0x07);
    }
}

// Returns true when the carrier watch ended the session.
bool watch_carrier() {
    carrier_countdown = uint16_t(carrier_countdown - 1);
    if (carrier_countdown != 0) return false;
    carrier_countdown = CARRIER_RELOAD;
    if (com_carrier()) return false;
    no_carrier_count = uint16_t(no_carrier_count + 1);
    if (no_carrier_count <= NO_CARRIER_LIMIT) return false;
    carrier_lost = 1;
    exit_reason = EXIT_CARRIER_LOST;
    door_ending = 1;
    return true;
}

void timer_work() {
    if (carrier_lost) return;
    tick_count = uint16_t(tick_count + 1);
    if (!door_session.local_mode && watch_carrier()) return;
    if (tick_count >= TICKS_PER_SECOND) count_handler_second();
}

}  // namespace

int16_t time_text_minutes(const char* text) {
    if (!text) return 0;
    int minutes = two_digits(text) * 60;
    // The minutes follow the separator; never read past a short text's end.
    if (text[0] && text[1] && text[2]) minutes += two_digits(text + 3);
    return int16_t(minutes);
}

void door_read_now() {
    pc::DateTime t = pc::dos_get_date_time();
    format_time(door_session.now_time_text, t);
}

void door_take_start_time() {
    pc::DateTime t = pc::dos_get_date_time();
    put_pair(put_pair(put_pair(door_session.start_date_text, t.month, '/'), t.day, '/'), t.year, 0);
    format_time(door_session.start_time_text, t);
    format_time(door_session.now_time_text, t);
}

int16_t door_time_used() { return int16_t(minutes_since(door_session.start_time_text)); }

int16_t door_time_left() {
    return int16_t(door_session.minutes_left - minutes_since(door_session.start_time_text));
}

void door_time_check() {
    int16_t left = door_time_left();
    if (!door_session.drop_closed && !door_session.pcb_old_layout && door_session.drop_image &&
        door_session.drop_image_size >= DROP_MINUTES_LEFT_OFFSET + 2) {
        door_session.drop_image[DROP_MINUTES_LEFT_OFFSET] = uint8_t(uint16_t(left) & 0xFF);
        door_session.drop_image[DROP_MINUTES_LEFT_OFFSET + 1] = uint8_t(uint16_t(left) >> 8);
    }
    if (door_session.time_credit + left < 0) {
        door_ending = 1;
        exit_reason = EXIT_TIME_EXPIRED;
    }
}

void door_set_inactivity(uint8_t warn, uint8_t end) {
    warn_minutes = warn;
    timeout_minutes = end;
}

void door_event_adjust() {
    DoorSession& s = door_session;
    if (s.event_active == 1 && s.event_slide != 1 && !s.pcb_old_layout && !s.drop_closed) {
        door_read_now();
        int until = time_text_minutes(s.event_time) - time_text_minutes(s.now_time_text);
        if (until < 0) until += MINUTES_PER_DAY;
        if (s.minutes_left > until) {
            s.minutes_left = int16_t(until);
            door_newline();
            door_set_color(12);
            door_puts("Warning, Time adjusted due to upcoming event!");
        }
    }
    s.time_credit_start = s.time_credit;
    s.time_credit = 0;
}

void door_old_layout_minutes() {
    door_session.minutes_left =
        int16_t(door_session.time_allowed - minutes_since(door_session.logon_time_text));
}

void timer_tick(pc::Regs& r) {
    pc::cli();
    if (!timer_busy) {
        timer_busy = 1;
        pc::sti();
        timer_work();
        pc::cli();
        timer_busy = 0;
    }
    com_state.saved_timer_vector(r);
}

void door_time_reset() {
    bool was = pc::save_flags_cli();
    tick_count = 0;
    carrier_countdown = 10;
    no_carrier_count = 0;
    refresh_seconds = 0;
    pc::restore_flags(was);
}
