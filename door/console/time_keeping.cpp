#include "door/console/time_keeping.h"

#include <algorithm>

#include "door/console/output.h"
#include "door/console/status_line.h"
#include "door/core/com_state.h"
#include "door/core/door_session.h"
#include "door/core/runtime_flags.h"
#include "door/platform/bios/timer.h"
#include "door/platform/bios/video.h"
#include "door/platform/cpu/clock.h"
#include "door/platform/dev/pit.h"
#include "door/platform/dos/dos.h"
#include "door/serial/com.h"

volatile uint16_t tick_count = 0;
volatile uint16_t carrier_countdown = 10;
volatile uint16_t no_carrier_count = 0;
volatile uint8_t warn_minutes = 2;
volatile uint8_t timeout_minutes = 5;
volatile uint8_t refresh_seconds = 0;

namespace {

constexpr int MINUTES_PER_DAY = 1440;
constexpr uint16_t TICKS_PER_SECOND = 19;   // a handler second
constexpr uint8_t SECONDS_PER_MINUTE = 59;  // a handler minute
constexpr uint16_t CARRIER_RELOAD = 9;
constexpr uint16_t NO_CARRIER_LIMIT = 9;  // the tenth check ends the call
constexpr int DROP_MINUTES_LEFT_OFFSET = 109;
constexpr uint32_t TICKS_PER_MINUTE = uint32_t(TICKS_PER_SECOND) * SECONDS_PER_MINUTE;
constexpr uint32_t NO_ACTION = UINT32_MAX;

// What the last carrier check found: with the carrier gone, the tenth check
// is a moment the door must be awake for.
bool carrier_missing = false;
// When the caller's time runs out, worked out by the key poll's time check
// (the handler reads no DOS clock); UINT64_MAX: not within reach.
pc::Nanos time_up_at = UINT64_MAX;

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

void format_time(char* out, const pc::DateTime& t) {  // HH:MM:SS, 9 bytes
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
    carrier_missing = !com_carrier();
    if (!carrier_missing) return false;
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

// Ticks, counting the next one as 1, until the handler second that makes a
// counter of handler seconds reach a minute.
uint32_t ticks_to_minute_of(uint8_t seconds) {
    uint32_t first =
        tick_count + 1u >= TICKS_PER_SECOND ? 1u : uint32_t(TICKS_PER_SECOND - tick_count);
    uint32_t more =
        seconds + 1u >= SECONDS_PER_MINUTE ? 0u : uint32_t(SECONDS_PER_MINUTE - 1 - seconds);
    return first + TICKS_PER_SECOND * more;
}

// Ticks until the handler next does something a person notices: the
// status row's refresh, an inactivity bell or the time-out, the carrier
// check that ends the call. Sooner is harmless (one more wake-up), later
// is not.
uint32_t ticks_to_next_action() {
    if (carrier_lost) return NO_ACTION;
    uint32_t next = ticks_to_minute_of(refresh_seconds);
    // The bell and the time-out both come at a minute from warn_minutes on.
    uint32_t minutes =
        idle_minutes + 1u >= warn_minutes ? 1u : uint32_t(warn_minutes - idle_minutes);
    next = std::min(next, ticks_to_minute_of(idle_seconds) + TICKS_PER_MINUTE * (minutes - 1));
    if (!door_session.local_mode && no_carrier_count <= NO_CARRIER_LIMIT) {
        // One more check without carrier may end the call; with the carrier
        // gone, the tenth does.
        uint32_t checks = carrier_missing ? NO_CARRIER_LIMIT + 1u - no_carrier_count
                          : no_carrier_count == NO_CARRIER_LIMIT ? 1u
                                                                 : 0u;
        uint32_t first = carrier_countdown ? carrier_countdown : 1u;
        if (checks) next = std::min(next, first + CARRIER_RELOAD * (checks - 1));
    }
    return next;
}

// Asked by the clock before each idle wait: the ticks before the moment
// given may share one wake-up of the host, since nothing shows until then,
// and each still runs (late, in order) before the door looks at anything.
// No word while the handler is not hooked: its counts do not move.
bool report_due(void*, pc::Nanos* act) {
    if (!com_state.vectors_hooked) return false;
    // An ending session is due now: a wait that still comes is one tick.
    *act = door_ending ? 0 : time_up_at;
    if (timer_busy) return true;  // the coming ticks do no work
    uint32_t ticks = ticks_to_next_action();
    if (ticks != NO_ACTION) *act = std::min(*act, pc::pit_interrupt_due(ticks));
    return true;
}

// The minute change at which the time check will end the session, with
// `remaining` minutes of credit and time left now (the check counts minute
// changes of the time of day).
pc::Nanos time_up_moment(int remaining) {
    if (remaining < 0) return UINT64_MAX;
    pc::DateTime t = pc::dos_get_date_time();
    pc::Nanos into_minute =
        pc::Nanos(t.second) * pc::NS_PER_SEC + pc::Nanos(t.hundredths) * 10 * pc::NS_PER_MS;
    return pc::now() + (60 * pc::NS_PER_SEC - into_minute) +
           pc::Nanos(remaining) * 60 * pc::NS_PER_SEC;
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
    time_up_at = time_up_moment(door_session.time_credit + left);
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
    carrier_missing = false;
    time_up_at = UINT64_MAX;
    pc::restore_flags(was);
    pc::set_guest_due_hook(report_due, nullptr);
}
