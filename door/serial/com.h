// The serial driver: the caller's side of every byte the door sends and
// reads. In a local session (local_mode) nothing goes out and nothing comes
// in; the UART and FOSSIL back ends fill in the rest.
#pragma once
#include <cstdint>

#include "door/core/com_state.h"
#include "door/platform/cpu/cpu.h"


// Opening and closing: in every mode com_open hooks vectors 08h, 10h, 21h
// and 23h with the handlers of door_handlers (door/core) and com_close
// restores them.
void com_open(int16_t port);
void com_close();
int parse_port_spec(const char* first, const char* second);  // 0, 7 or 8

// Programs the UART for the session again (after a DOS shell, which may have
// left it in any state); nothing in FOSSIL mode or without an active port.
void uart_setup();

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
int16_t com_modem_status();   // 0 ready, 1 CTS off, 3 carrier lost; 0 while no port is active
int16_t com_carrier();
void com_hangup();
void com_send_echo(uint8_t ch);
void com_put_direct(uint8_t ch);
void carrier_watch_on();
void carrier_watch_off();
void break_handler(pc::Regs& r);


// A stand-in for the line behind the port, for tests on a machine without
// a serial back end. Each hook that is set replaces the back end's answer;
// the rules on local_mode and port_active still apply before it is asked.
struct ComTestLine {
    int16_t (*carrier)();        // com_carrier's answer (asked in every mode but local)
    uint16_t (*rx_count)();      // bytes from the caller waiting
    uint8_t (*read_char)();      // one byte from the caller
    void (*send)(uint8_t ch);    // one byte to the caller
};
extern ComTestLine com_test_line;
