// The serial driver: the caller's side of every byte the door sends and
// reads. In a local session (local_mode) nothing goes out and nothing comes
// in; the UART and FOSSIL back ends fill in the rest.
#pragma once
#include <cstdint>

#include "../platform/cpu/cpu.h"

struct ComState {
    int16_t use_fossil;
    uint16_t fossil_init_fn;
    uint16_t port_base;
    int16_t port_irq;
    uint8_t irq_vector;
    uint8_t irq_mask_bit;
    int16_t port_active;
    int16_t custom_port;
    uint16_t tx_burst_size;
    uint8_t ier_shadow;
    int16_t tx_busy;
    int16_t xoff_received;
    int16_t resume_pending;
    int16_t xoff_sent;
    uint16_t tx_overflows;
    uint8_t rx_queue[128];
    uint16_t rx_head, rx_tail, rx_count;
    uint8_t tx_queue[4096];
    uint16_t tx_head, tx_tail, tx_count;
    uint8_t saved_lcr, saved_mcr, saved_pic_mask;
    pc::IntHandler saved_irq_vector;
    pc::IntHandler saved_timer_vector;
    pc::IntHandler saved_video_vector;
    pc::IntHandler saved_dos_vector;
    pc::IntHandler saved_break_vector;
    int16_t vectors_hooked;
};

extern ComState com_state;

// Opening and closing: in every mode com_open hooks vectors 08h, 10h, 21h
// and 23h and com_close restores them.
void com_open(int16_t port);
void com_close();
int parse_port_spec(const char* first, const char* second);  // 0, 7 or 8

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
int16_t com_carrier();
void com_hangup();
void com_send_echo(uint8_t ch);
void com_put_direct(uint8_t ch);
void carrier_watch_on();
void carrier_watch_off();
void break_handler(pc::Regs& r);

// Start values of ComState and the line flags (fossil_init_fn 1C00h,
// drain_unit 100, everything else 0); door_init and tests call it.
void com_reset();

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
