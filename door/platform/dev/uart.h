// 8250 and 16550A UART models at eight ports from a base address (the
// register map is uart_regs.h). IIR gives the highest pending cause: line
// status, received data (or the 16550A's character time-out), THR empty,
// modem status. The 16550A's FCR switches 16-byte FIFOs on; the 8250 has no
// FCR and holds one character each way.
// The interrupt output is "pending causes AND IER", gated by OUT2, and reaches
// the 8259 as an edge. Transmit is paced by the line's rate (one character =
// 10 bits); an unpaced line takes each character at once.
#pragma once
#include <cstdint>

#include "door/platform/cpu/clock.h"
#include "door/platform/dev/line.h"
#include "door/platform/dev/uart_regs.h"

namespace pc {

enum class UartModel {
    Ns8250,
    Ns16550A
};

constexpr int UART_FIFO_SIZE = 16;

struct Uart {
    UartModel model = UartModel::Ns16550A;
    uint16_t base = 0;
    int irq = -1;
    Line* line = nullptr;

    uint8_t ier = 0;  // +1
    uint8_t lcr = 0;  // +3
    uint8_t mcr = 0;  // +4
    uint8_t scr = 0;  // +7
    uint8_t dll = 0, dlm = 0;
    uint8_t fcr = 0;         // +2 write: enable, trigger bits kept
    uint8_t lsr_errors = 0;  // OE, PE, FE, BI latched until LSR is read
    uint8_t msr = 0;         // +6 line states (high nibble) and deltas (low)

    uint8_t rx[UART_FIFO_SIZE] = {};
    uint8_t rx_err[UART_FIFO_SIZE] = {};
    int rx_head = 0, rx_count = 0;
    uint8_t rbr_last = 0;  // what an empty receiver reads
    bool timeout = false;  // 16550A character time-out pending
    EventId timeout_event = 0;

    uint8_t tx[UART_FIFO_SIZE] = {};
    int tx_head = 0, tx_count = 0;
    bool tsr_full = false;  // a character is being shifted out
    uint8_t tsr = 0;
    EventId tx_event = 0;
    // When the shift register is (or was last) free: the end of the
    // character on the wire on a paced line. The next character starts
    // there, not at the moment a late host wake-up ran, so the rate holds.
    Nanos tx_free_at = 0;
    // When the transmitter last found nothing to move into the shift
    // register: the program heard of the free line then, however much
    // earlier the line fell free on the timeline.
    Nanos tx_idle_seen = 0;
    bool thre_pending = false;  // THR-empty interrupt latched

    bool irq_out = false;  // level driven into the 8259
    // The highest pending cause as IIR reports it, worked out whenever
    // something it depends on changed (every change ends in update_irq):
    // a handler reads IIR after every character.
    uint8_t cause = IIR_NONE;

    // Busy-wait progress: a status register re-read with nothing changed,
    // neither the chip (activity) nor the machine (machine_progress).
    uint32_t activity = 0;
    uint32_t lsr_seen = 0, msr_seen = 0;
    uint8_t lsr_last = 0, msr_last = 0;
    int lsr_streak = 0, msr_streak = 0;
    uint32_t lsr_progress = 0, msr_progress = 0;
};

// COM1..COM4 (n = 1..4); nullptr for any other n.
Uart* serial_uart(int n);

// Power-on registers as a BBS leaves the port (8N1, DTR and RTS up, OUT2 off,
// FIFOs off), attached to the line and mapped at base..base+7.
void uart_init(Uart& u, UartModel model, uint16_t base, int irq, Line* line);

uint8_t uart_read(Uart& u, int offset);
void uart_write(Uart& u, int offset, uint8_t value);

// Line side (what line_push and line_set_inputs reach).
void uart_receive(Uart& u, uint8_t byte, uint8_t errors);
void uart_inputs_changed(Uart& u);
int uart_rx_room(const Uart& u);

bool uart_fifo_enabled(const Uart& u);

}  // namespace pc
