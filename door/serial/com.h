// The serial driver: the caller's side of every byte the door sends and
// reads. In a local session (local_mode) nothing goes out and nothing comes
// in; otherwise the port is driven through a FOSSIL driver on interrupt 14h
// or directly through the UART with the door's own interrupt handler, both
// behind the same operations.
#pragma once
#include <cstdint>

#include "door/core/com_state.h"
#include "door/platform/cpu/cpu.h"

// Ring sizes: the receive ring wraps with AND 7Fh, the transmit ring with
// AND 0FFFh and holds at most 4095 characters.
constexpr uint16_t COM_RX_RING = 128;
constexpr uint16_t COM_TX_RING = 4096;
constexpr uint16_t COM_TX_LIMIT = COM_TX_RING - 1;
constexpr uint16_t COM_XOFF_AT = 96;  // waiting characters that stop the caller
constexpr uint16_t COM_XON_AT = 64;   // and that let the caller go on
constexpr uint8_t XON = 0x11;
constexpr uint8_t XOFF = 0x13;
constexpr uint8_t CTRL_K = 0x0B;

// Opening and closing: in every mode com_open hooks vectors 08h, 10h, 21h
// and 23h with the handlers of door_handlers (door/core) and com_close
// restores them.
void com_open(int16_t port);
void com_close();
int parse_port_spec(const char* first, const char* second);  // 0, 7 or 8

// What a port specification names, read by the same rules as
// parse_port_spec but acting on nothing (no driver is asked, no state set),
// for the program's entry to place the machine's UART before it boots.
struct PortSpec {
    bool fossil = false;
    int16_t fossil_index = 0;  // FOSSIL: the driver's port, 0 for COM1
    uint16_t base = 0;         // a UART's I/O base address
    int16_t irq = 0;           // and its IRQ, 0 to 7
};
// 1 when a candidate is a port argument (*out filled), 0 when neither is
// one, -1 for a syntax error.
int read_port_spec(const char* first, const char* second, PortSpec* out);

// Programs the UART for the session again (after a DOS shell, which may have
// left it in any state); nothing in FOSSIL mode or without an active port.
void uart_setup();

// The UART's interrupt handler (on the port's IRQ vector while it is open).
void uart_isr(pc::Regs& r);

// Sending and receiving.
void com_send_char(uint8_t ch);
void com_send_string(const char* text);
uint8_t com_read_char();
uint16_t com_rx_count();
uint16_t com_tx_count();
uint16_t com_tx_free();
void com_purge_rx();
void com_purge_tx();

// Line supervision.
int16_t com_modem_status();  // 0 ready, 1 CTS off, 3 carrier lost; 0 while no port is active
int16_t com_carrier();       // nonzero with carrier (and where there is no line to watch)
void com_raise_dtr();
void com_drop_dtr();
// Nothing queued and nothing left in the chip or the driver to go out.
bool com_output_sent();
int16_t com_drain();  // 0 drained, 1 stalled; also left in tx_stalled
void com_hangup();
void com_send_echo(uint8_t ch);
void com_put_direct(uint8_t ch);
void com_send_string_direct(const char* text);
void carrier_watch_on();
void carrier_watch_off();
void break_handler(pc::Regs& r);

// Output abort: Ctrl-K from the caller stops a long output while it is on.
// com_abort_check is given the key the last poll returned.
void com_abort_on();
void com_abort_off();
int16_t com_abort_check(uint16_t last_key);
