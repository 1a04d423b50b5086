// The 8250/16550A register map: offsets from the port's base address and
// the bits of each register, as the chip documents them. Shared by the chip
// model, its tests and any driver that talks to the ports.
#pragma once
#include <cstdint>

namespace pc {

// Offsets. DLL and DLM take the place of RBR/THR and IER while LCR_DLAB is set;
// IIR is read and FCR written at the same offset.
constexpr int RBR = 0, THR = 0, DLL = 0;
constexpr int IER = 1, DLM = 1;
constexpr int IIR = 2, FCR = 2;
constexpr int LCR = 3;
constexpr int MCR = 4;
constexpr int LSR = 5;
constexpr int MSR = 6;
constexpr int SCR = 7;
constexpr int UART_REGISTERS = 8;

// IER: the interrupt causes the chip may raise.
constexpr uint8_t IER_RDA = 0x01;   // received data available
constexpr uint8_t IER_THRE = 0x02;  // transmit holding register empty
constexpr uint8_t IER_RLS = 0x04;   // receiver line status
constexpr uint8_t IER_MSR = 0x08;   // modem status
constexpr uint8_t IER_BITS = 0x0F;  // the upper four do not exist

// IIR: the pending cause of highest priority in bits 0-3.
constexpr uint8_t IIR_MSR = 0x00;
constexpr uint8_t IIR_NONE = 0x01;
constexpr uint8_t IIR_THRE = 0x02;
constexpr uint8_t IIR_RDA = 0x04;
constexpr uint8_t IIR_RLS = 0x06;
constexpr uint8_t IIR_TIMEOUT = 0x0C;   // 16550A: character time-out
constexpr uint8_t IIR_FIFOS_ON = 0xC0;  // 16550A: bits 7-6 while the FIFOs run

// FCR (16550A only).
constexpr uint8_t FCR_ENABLE = 0x01;
constexpr uint8_t FCR_RESET_RX = 0x02;
constexpr uint8_t FCR_RESET_TX = 0x04;
constexpr uint8_t FCR_DMA_MODE = 0x08;
constexpr uint8_t FCR_TRIGGER = 0xC0;  // receive trigger 1/4/8/14 in bits 7-6
constexpr int FCR_TRIGGER_SHIFT = 6;

// LCR.
constexpr uint8_t LCR_8N1 = 0x03;   // 8 data bits, no parity, 1 stop bit
constexpr uint8_t LCR_DLAB = 0x80;  // divisor latch access

// MCR.
constexpr uint8_t MCR_DTR = 0x01;
constexpr uint8_t MCR_RTS = 0x02;
constexpr uint8_t MCR_OUT1 = 0x04;
constexpr uint8_t MCR_OUT2 = 0x08;  // gates the IRQ onto the bus on a PC
constexpr uint8_t MCR_LOOP = 0x10;
constexpr uint8_t MCR_BITS = 0x1F;

// LSR.
constexpr uint8_t LSR_DR = 0x01;  // data ready
constexpr uint8_t LSR_OE = 0x02;  // overrun
constexpr uint8_t LSR_PE = 0x04;  // parity error
constexpr uint8_t LSR_FE = 0x08;  // framing error
constexpr uint8_t LSR_BI = 0x10;  // break
constexpr uint8_t LSR_ERRORS = LSR_OE | LSR_PE | LSR_FE | LSR_BI;
constexpr uint8_t LSR_THRE = 0x20;        // holding register empty
constexpr uint8_t LSR_TEMT = 0x40;        // holding and shift registers empty
constexpr uint8_t LSR_FIFO_ERROR = 0x80;  // 16550A: an error somewhere in the FIFO

// MSR: deltas in the low nibble (cleared by reading), line states in the high.
constexpr uint8_t MSR_DCTS = 0x01;
constexpr uint8_t MSR_DDSR = 0x02;
constexpr uint8_t MSR_TERI = 0x04;  // trailing edge of RI
constexpr uint8_t MSR_DDCD = 0x08;
constexpr uint8_t MSR_CTS = 0x10;
constexpr uint8_t MSR_DSR = 0x20;
constexpr uint8_t MSR_RI = 0x40;
constexpr uint8_t MSR_DCD = 0x80;
constexpr uint8_t MSR_DELTAS = 0x0F;
constexpr uint8_t MSR_STATES = 0xF0;

}  // namespace pc
