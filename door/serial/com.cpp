#include "door/serial/com.h"

#include <cstring>

#include "door/platform/bios/video.h"
#include "door/platform/dos/dos.h"
#include "door/core/door_session.h"
#include "door/core/door_handlers.h"
#include "door/core/runtime_flags.h"
#include "door/text/text_rules.h"

ComTestLine com_test_line = {nullptr, nullptr, nullptr, nullptr};

namespace {

constexpr uint16_t FOSSIL_PRESENT = 0x1954;
constexpr uint16_t TX_RING_LIMIT = 4095;

struct StandardPort {
    uint16_t base;
    int16_t irq;
};
const StandardPort standard_ports[4] = {{0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}};

bool sending_possible() { return !door_session.local_mode && com_state.port_active; }

void hook(uint8_t n, pc::IntHandler* saved, pc::IntHandler handler) {
    *saved = pc::dos_get_vector(n);
    pc::dos_set_vector(n, handler);
}

// The UART back end (setup, carrier at open, the receive and transmit
// handler) belongs to the serial driver work. Until it lands no port
// becomes active, so a remote session runs with its output to the caller
// silently skipped, exactly as for a port number outside 1 to 4.
void com_uart_open() {}
void com_uart_close() {}

uint16_t fossil_init(uint16_t port_index) {
    pc::Regs r;
    r.ax = com_state.fossil_init_fn;
    r.dx = port_index;
    pc::int86(0x14, r);
    return r.ax;
}

int fossil_select(int16_t port_index) {
    door_session.com_port = port_index;
    if (fossil_init(uint16_t(port_index)) != FOSSIL_PRESENT) {
        com_state.fossil_init_fn = 0x0400;
        if (fossil_init(uint16_t(port_index)) != FOSSIL_PRESENT) {
            com_state.use_fossil = 0;
            door_session.local_mode = 1;
            return 8;
        }
    }
    com_state.use_fossil = 1;
    com_state.port_active = 1;
    return 0;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int syntax_error() {
    door_session.local_mode = 1;
    return 7;
}

int parse_one(char* port_text) {
    // Fields are split in place: the colons among the first 12 characters
    // become NULs; there must be exactly two.
    int colons = 0;
    int third = -1;
    for (int i = 0; i < 12 && port_text[i]; ++i) {
        if (port_text[i] != ':') continue;
        port_text[i] = 0;
        if (++colons == 2) third = i + 1;
    }
    if (colons != 2) return syntax_error();
    char address[5] = {0};
    for (int i = 0; i < 4 && port_text[5 + i]; ++i) address[i] = port_text[5 + i];
    const char* irq_field = port_text + third;
    if (address[0] == 'F') return fossil_select(int16_t(irq_field[0] - '1'));

    uint16_t base = 0;
    for (int i = 0; address[i] && hex_value(address[i]) >= 0; ++i)
        base = uint16_t(base * 16 + hex_value(address[i]));
    int irq = 0;
    for (int i = 0; i < 2 && irq_field[i] >= '0' && irq_field[i] <= '9'; ++i)
        irq = irq * 10 + (irq_field[i] - '0');
    if (irq >= 8) return syntax_error();
    com_state.port_base = base;
    com_state.port_irq = int16_t(irq);
    com_state.irq_vector = uint8_t(irq + 8);
    com_state.irq_mask_bit = uint8_t(1u << irq);
    com_state.custom_port = 1;
    door_session.local_mode = 0;
    return 0;
}

// The candidate copied (at most 15 characters) and upper-cased; true when it
// is a port specification at all.
bool take_candidate(const char* arg, char* out) {
    if (!arg || !arg[0]) return false;
    memset(out, 0, 16);
    for (int i = 0; i < 15 && arg[i]; ++i) out[i] = arg[i];
    ascii_upper_in_place(out);
    return strstr(out, "PORT") != nullptr;
}

}  // namespace

int parse_port_spec(const char* first, const char* second) {
    char port_text[16];
    if (take_candidate(first, port_text) || take_candidate(second, port_text)) return parse_one(port_text);
    return 0;
}

void com_open(int16_t port) {
    if (!door_session.local_mode && !com_state.use_fossil) {
        bool known = true;
        if (!com_state.custom_port) {
            if (port >= 1 && port <= 4) {
                const StandardPort& p = standard_ports[port - 1];
                com_state.port_base = p.base;
                com_state.port_irq = p.irq;
                com_state.irq_vector = uint8_t(8 + p.irq);
                com_state.irq_mask_bit = uint8_t(1u << p.irq);
            } else {
                known = false;
            }
        }
        if (known) com_uart_open();
    }
    com_state.xoff_sent = 0;
    com_state.xoff_received = 0;
    com_state.tx_overflows = 0;
    abort_seen = 0;
    carrier_watch = 1;
    // Hooking twice would save the door's own handlers as the ones to chain
    // to, and every call through them would never end.
    if (com_state.vectors_hooked) return;
    hook(0x08, &com_state.saved_timer_vector, door_handlers.timer);
    hook(0x10, &com_state.saved_video_vector, door_handlers.video);
    hook(0x21, &com_state.saved_dos_vector, door_handlers.dos);
    hook(0x23, &com_state.saved_break_vector, door_handlers.brk);
    com_state.vectors_hooked = 1;
}

void com_close() {
    if (sending_possible() && !com_state.use_fossil) com_uart_close();
    com_state.port_active = 0;
    if (com_state.vectors_hooked) {
        pc::cli();
        pc::dos_set_vector(0x08, com_state.saved_timer_vector);
        pc::dos_set_vector(0x10, com_state.saved_video_vector);
        pc::dos_set_vector(0x21, com_state.saved_dos_vector);
        pc::dos_set_vector(0x23, com_state.saved_break_vector);
        com_state.vectors_hooked = 0;
    }
    pc::sti();
}

void com_send_char(uint8_t ch) {
    if (!sending_possible()) return;
    if (com_test_line.send) com_test_line.send(ch);
}

void com_send_string(const char* text) {
    if (!sending_possible()) return;
    for (const char* p = text; *p && !(abort_enabled && abort_seen); ++p) com_send_char(uint8_t(*p));
    if (!abort_enabled) abort_seen = 0;
}

uint8_t com_read_char() {
    if (!sending_possible()) return 0;
    if (com_test_line.read_char && com_test_line.rx_count && com_test_line.rx_count()) {
        uint8_t b = com_test_line.read_char();
        door_idle_reset();   // as the receive handler does for every byte
        return b;
    }
    return 0;
}

uint16_t com_rx_count() {
    if (!sending_possible()) return 0;
    return com_test_line.rx_count ? com_test_line.rx_count() : 0;
}

uint16_t com_tx_count() { return com_state.tx_count; }

uint16_t com_tx_free() {
    return com_state.port_active ? uint16_t(TX_RING_LIMIT - com_state.tx_count) : 0;
}

void com_purge_rx() {
    if (!sending_possible()) return;
    com_state.rx_head = com_state.rx_tail = com_state.rx_count = 0;
    com_state.xoff_sent = 0;
}

void com_purge_tx() {
    if (!sending_possible()) return;
    com_state.tx_head = com_state.tx_tail = com_state.tx_count = 0;
    com_state.tx_busy = 0;
}

// The line states arrive with the UART and FOSSIL back ends; until then no
// port is ever active and the answer is the one for an inactive port.
int16_t com_modem_status() { return 0; }

void uart_setup() {}

int16_t com_carrier() {
    if (door_session.local_mode) return 1;
    if (com_test_line.carrier) return com_test_line.carrier();
    return 1;   // no back end yet: nothing to read a carrier from
}

void com_put_direct(uint8_t ch) {
    if (com_test_line.send) com_test_line.send(ch);
}

void com_hangup() {
    // Dropping DTR, the pauses and "ATH1\r" need the UART back end; in a
    // local session (no active port) there is nothing to hang up.
    if (!com_state.port_active) return;
}

void com_send_echo(uint8_t ch) {
    if (door_session.screen_display) pc::bios_teletype(ch);
    if (!com_state.port_active || com_state.tx_busy) return;
    if (!com_carrier() || inactivity_timeout) {
        door_ending = 1;
        return;
    }
    com_put_direct(ch);
}

void carrier_watch_off() {
    bool was = pc::interrupts_enabled();
    pc::cli();
    timer_busy = 1;
    carrier_watch = 0;
    if (was) pc::sti();
}

void carrier_watch_on() {
    bool was = pc::interrupts_enabled();
    pc::cli();
    timer_busy = 0;
    carrier_watch = 1;
    if (was) pc::sti();
}

void break_handler(pc::Regs& /*r*/) { door_ending = 1; }
