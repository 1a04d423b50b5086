// The serial driver's state: the port in use, the rings and the flow-control
// flags, and the vectors that com_open saved. Shared between the main flow
// and the interrupt handlers; the main flow changes the counters and indices
// only with interrupts disabled.
#pragma once
#include <cstdint>

#include "door/platform/cpu/cpu.h"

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
    // An XON or XOFF stands at the tail, not yet sent: the next one takes
    // its place instead of going out behind it.
    int16_t priority_queued;
    uint16_t tx_overflows;
    uint8_t rx_queue[128];
    uint16_t rx_head, rx_tail, rx_count;
    uint8_t tx_queue[4096];
    uint16_t tx_head, tx_tail, tx_count;
    uint8_t saved_lcr, saved_mcr, saved_pic_mask;
    // The handlers found on each vector before com_open hooked it: the door's
    // handlers chain to these, and com_close puts them back.
    pc::IntHandler saved_irq_vector;
    pc::IntHandler saved_timer_vector;
    pc::IntHandler saved_video_vector;
    pc::IntHandler saved_dos_vector;
    pc::IntHandler saved_break_vector;
    int16_t vectors_hooked;
};

extern ComState com_state;

// Start values: fossil_init_fn 1C00h, everything else 0.
void com_state_reset();
