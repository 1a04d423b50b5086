#include "door/console/input.h"

#include <cstring>

#include "door/console/output.h"
#include "door/console/status_line.h"
#include "door/console/time_keeping.h"
#include "door/core/runtime_flags.h"
#include "door/platform/bios/keyboard.h"
#include "door/platform/cpu/clock.h"
#include "door/serial/com.h"
#include "door/text/text_rules.h"

char door_input_buffer[128];
char door_param[128];
int16_t key_source = 0;
uint16_t local_key = 0;
int16_t local_ext_key = 0;
int16_t remote_nul_pending = 0;
int16_t door_input_mask = 0;

namespace {

// Word-reading state of door_next_param.
int16_t param_active = 0;
char* param_next = nullptr;

void param_reset() {
    param_active = 0;
    param_next = nullptr;
}

bool is_word_gap(char c) { return c == ' ' || c == ';'; }

const char MORE_FIRST[] = "More: ";
const char MORE_SECOND[] = " (Enter) or (Y)es, (N)o, (NS)nonstop? ";

}  // namespace

void door_idle_wait() { pc::idle(); }

namespace {
// A break may come during a pause: it ends the rest of it.
constexpr uint32_t DELAY_SLICE_MS = 100;
}  // namespace

void door_delay(uint32_t ms) {
    while (ms > 0 && !break_ending) {
        uint32_t slice = ms < DELAY_SLICE_MS ? ms : DELAY_SLICE_MS;
        pc::delay_ms(slice);
        ms -= slice;
    }
}

void door_input_reset() {
    memset(door_input_buffer, 0, sizeof door_input_buffer);
    memset(door_param, 0, sizeof door_param);
    key_source = 0;
    local_key = 0;
    local_ext_key = 0;
    remote_nul_pending = 0;
    door_input_mask = 0;
    param_reset();
}

int16_t local_key_poll() {
    local_ext_key = 0;
    uint16_t key = 0;
    if (!pc::bios_key_waiting(&key)) {
        local_key = 0;
        return 0;
    }
    key = pc::bios_read_key();
    if (key & 0xFF) {
        local_key = key & 0xFF;
        door_idle_reset();
        return 1;
    }
    local_ext_key = 1;
    if (door_sysop_key(key & 0xFF00)) {
        local_ext_key = 0;
        local_key = 0;
        door_idle_reset();
        return 0;
    }
    local_key = key & 0xFF00;
    door_idle_reset();
    return 2;
}

uint16_t door_poll_key() {
    door_time_check();
    if (status_refresh) door_status_show();
    key_source = 0;
    if (local_key_poll()) {
        key_source = 1;
        return local_key;
    }
    return door_caller_key();
}

uint16_t door_caller_key() {
    if (!com_rx_count()) return 0;
    key_source = 2;
    uint8_t b = com_read_char();
    // A caller's extended key arrives as NUL and a scan code; it acts as
    // Enter, and never as a local key: hot keys stay the sysop's.
    if (remote_nul_pending) {
        if (b == 0x0E) return 0;
        remote_nul_pending = 0;
        return 0x0D;
    }
    if (b == 0) {
        remote_nul_pending = 1;
        return 0;
    }
    return b;
}

uint16_t door_get_key() {
    for (;;) {
        uint16_t k = door_poll_key();
        if (door_ending) return 1;
        if (k) return k;
        if (!key_source) door_idle_wait();
    }
}

int16_t door_key_is(uint16_t key) { return door_poll_key() == key ? 1 : 0; }

void door_input_line(char* buffer, uint16_t max_len) {
    param_reset();
    memset(buffer, 0, size_t(max_len) + 1);
    uint16_t count = 0;
    while (!door_ending) {
        uint16_t k = door_poll_key();
        if (key_source == 1 && local_ext_key) k = 0x0D;
        if (k == 0x0D) break;
        uint8_t ch = uint8_t(k);
        if (ch == 0) {
            // The poll may have ended the session (the time check, a break,
            // F8): the loop ends without waiting for anything first.
            if (!key_source && !door_ending) door_idle_wait();
            continue;
        }
        // Many terminals send DEL for their Backspace key.
        if (ch == 0x08 || (ch == 0x7F && key_source == 2)) {
            if (count > 0) {
                door_erase_chars(1);
                buffer[--count] = 0;
            }
            continue;
        }
        if (ch < 0x20) continue;
        if (count >= max_len) {
            door_puts("\x07");
            continue;
        }
        buffer[count++] = char(ch);
        if (door_input_mask) {
            door_putc('.');
        } else {
            char echo[2] = {char(ch), 0};
            door_puts(echo);
        }
    }
}

void door_input_upper() {
    door_input_line(door_input_buffer, 127);
    ascii_upper_in_place(door_input_buffer);
}

void door_input_and_erase(int16_t extra) {
    door_input_upper();
    door_erase_chars(int16_t(strlen(door_input_buffer) + extra));
}

void door_prompt_pair(const char* first, const char* second) {
    uint8_t saved = local_attr;
    door_set_color(14);
    door_puts(first);
    door_set_color(10);
    door_puts(second);
    door_set_color(saved);
    door_input_upper();
    while (local_ext_key && !door_ending) {
        door_input_buffer[0] = 0;
        door_input_upper();
    }
}

int16_t door_next_param() {
    if (door_input_buffer[0] == 0) return 0;
    char* p = param_active ? param_next : door_input_buffer;
    param_active = 1;
    while (*p && is_word_gap(*p)) ++p;
    if (*p == 0) {
        door_param[0] = 0;
        param_reset();
        door_input_buffer[0] = 0;  // exhausted until the next line
        return 0;
    }
    char* word = p;
    while (*p && !is_word_gap(*p)) ++p;
    if (*p) *p++ = 0;
    param_next = p;
    strncpy(door_param, word, sizeof door_param - 1);
    door_param[sizeof door_param - 1] = 0;
    return 1;
}

int16_t door_more_prompt() {
    const int16_t prompt_len = int16_t(strlen(MORE_FIRST) + strlen(MORE_SECOND));
    door_prompt_pair(MORE_FIRST, MORE_SECOND);
    door_erase_chars(int16_t(strlen(door_input_buffer) + prompt_len));
    if (door_input_buffer[0] == 'N' && door_input_buffer[1] == 'S') return 0;
    if (!door_next_param()) return 1;
    if (door_param[0] == 'N') return 2;
    if (abort_seen) return 2;
    return 1;
}
