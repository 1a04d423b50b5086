// The 8250 and 16550A models through their ports, on the virtual clock, with
// a recording connection behind COM1's line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/platform/cpu/clock.h"
#include "door/platform/cpu/cpu.h"
#include "door/platform/cpu/ports.h"
#include "door/platform/dev/line.h"
#include "door/platform/dev/pic.h"
#include "door/platform/dev/uart.h"
#include "door/platform/dev/uart_regs.h"
#include "tests/support/chip_fixture.h"

namespace {

using pc::RBR, pc::THR, pc::DLL, pc::DLM, pc::IER, pc::IIR, pc::FCR, pc::LCR, pc::MCR, pc::LSR,
    pc::MSR, pc::SCR;
using pc::UartModel;

constexpr uint16_t BASE = 0x3F8;
constexpr int IRQ = 4;

// COM1's registers through the port bus.
uint8_t in(int reg) { return pc::inb(uint16_t(BASE + reg)); }
void out(int reg, uint8_t v) { pc::outb(uint16_t(BASE + reg), v); }

struct Sent {
    std::string bytes;
    std::vector<pc::Nanos> times;
    bool dtr = false, rts = false;
};
Sent sent;
int irq_count = 0;

void on_transmit(void*, uint8_t b) {
    sent.bytes.push_back(char(b));
    sent.times.push_back(pc::now());
}
void on_outputs(void*, bool dtr, bool rts) {
    sent.dtr = dtr;
    sent.rts = rts;
}

void count_irq(pc::Regs&) {
    ++irq_count;
    pc::outb(0x20, 0x20);
}

pc::Uart& com1(UartModel model, uint32_t rate = 0) {
    chips::power_on_unmasked();
    sent = Sent{};
    irq_count = 0;
    pc::Line& line = *pc::serial_line(1);
    pc::line_reset(line);
    line.rate_bps = rate;
    line.conn.transmit = on_transmit;
    line.conn.outputs = on_outputs;
    pc::Uart& u = *pc::serial_uart(1);
    pc::uart_init(u, model, BASE, IRQ, &line);
    return u;
}

pc::Line& line1() { return *pc::serial_line(1); }

const char* name(UartModel m) { return m == UartModel::Ns8250 ? "8250" : "16550A"; }

// One register step: write `value`, or read and expect `value`.
struct Step {
    char op;  // 'w' or 'r'
    int reg;
    uint8_t value;
};

void run_steps(UartModel model, const std::vector<Step>& steps) {
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        if (s.op == 'w') {
            out(s.reg, s.value);
        } else {
            uint8_t got = in(s.reg);
            EXPECT_EQ(got, s.value)
                << name(model) << " step " << i << ": read of port " << std::hex << BASE + s.reg
                << " gave " << int(got) << ", want " << int(s.value);
        }
    }
}

TEST(Uart, RegisterReadBack) {
    const std::vector<Step> common = {
        {'r', LCR, 0x03}, {'r', MCR, 0x03}, {'r', IER, 0x00},
        {'r', IIR, 0x01}, {'r', LSR, 0x60}, {'w', LCR, 0x83},
        {'w', DLL, 0x30}, {'w', DLM, 0x01},  // divisor 0130h
        {'r', DLL, 0x30}, {'r', DLM, 0x01}, {'w', LCR, 0x1B},
        {'r', LCR, 0x1B}, {'r', IER, 0x00},  // latch closed: IER again
        {'w', LCR, 0x9B}, {'r', DLL, 0x30}, {'r', DLM, 0x01},
        {'w', LCR, 0x03}, {'w', SCR, 0x5A}, {'r', SCR, 0x5A},
        {'w', IER, 0xF0}, {'r', IER, 0x00},  // upper IER bits do not exist
        {'w', MCR, 0xE3}, {'r', MCR, 0x03}, {'w', MCR, 0x0B},
        {'r', MCR, 0x0B},
    };
    for (UartModel m : {UartModel::Ns8250, UartModel::Ns16550A}) {
        com1(m);
        run_steps(m, common);
        EXPECT_TRUE(sent.dtr && sent.rts) << name(m) << ": MCR 0Bh must drive DTR and RTS";
    }
    // FCR: the 16550A turns its FIFOs on and shows it in IIR; the 8250 has no FCR.
    com1(UartModel::Ns8250);
    run_steps(UartModel::Ns8250, {{'w', FCR, 0xC1}, {'r', IIR, 0x01}});
    com1(UartModel::Ns16550A);
    run_steps(UartModel::Ns16550A,
              {{'w', FCR, 0xC1}, {'r', IIR, 0xC1}, {'w', FCR, 0x00}, {'r', IIR, 0x01}});
}

// All four causes pending at once come out line status first, then received
// data, THR empty and modem status, each cleared by its own action.
TEST(Uart, InterruptIdentificationOrder) {
    struct Row {
        UartModel model;
        uint8_t fcr;
        int fill;  // bytes pushed (one more than the receiver holds)
        uint8_t fifo_bits;
        char first;  // a full FIFO keeps the old; a holding register the new
    };
    const Row rows[] = {
        {UartModel::Ns8250, 0x00, 2, 0x00, 'b'},
        {UartModel::Ns16550A, 0x00, 2, 0x00, 'b'},
        {UartModel::Ns16550A, 0x01, 17, 0xC0, 'a'},
    };
    for (const Row& r : rows) {
        com1(r.model);
        out(FCR, r.fcr);
        for (int i = 0; i < r.fill; ++i) pc::line_push(line1(), uint8_t('a' + i));
        pc::line_set_inputs(line1(), pc::LineInputs{true, true, true, false});
        out(IER, 0x0F);
        uint8_t f = r.fifo_bits;
        run_steps(r.model, {
                               {'r', IIR, uint8_t(f | 0x06)},
                               {'r', LSR, 0x63},  // overrun + data + THR empty
                               {'r', IIR, uint8_t(f | 0x04)},
                               {'r', RBR, uint8_t(r.first)},
                           });
        if (r.fill > 2) {  // the rest of the FIFO still counts as received data
            EXPECT_EQ(in(IIR), 0xC4);
            for (int i = 1; i < 16; ++i) in(RBR);
        }
        run_steps(r.model, {
                               {'r', IIR, uint8_t(f | 0x02)},
                               {'r', IIR, uint8_t(f | 0x00)},  // reading IIR cleared THRE
                               {'r', MSR, 0xBB},               // DCD, DSR, CTS and their deltas
                               {'r', IIR, uint8_t(f | 0x01)},
                               {'r', MSR, 0xB0},
                           });
    }
}

TEST(Uart, ReceiveFifoTriggerAndOverrun) {
    // 16550A: trigger 4, sixteen kept in order, the seventeenth lost.
    pc::Uart& u = com1(UartModel::Ns16550A, 9600);
    out(FCR, 0x41);
    out(IER, 0x01);
    for (int i = 0; i < 3; ++i) pc::line_push(line1(), uint8_t('A' + i));
    EXPECT_EQ(in(IIR), 0xC1) << "below the trigger level";
    pc::line_push(line1(), 'D');
    EXPECT_EQ(in(IIR), 0xC4);
    EXPECT_EQ(pc::line_rx_room(line1()), 12);
    for (int i = 4; i < 17; ++i) pc::line_push(line1(), uint8_t('A' + i));
    EXPECT_EQ(in(LSR)&0x03, 0x03);
    EXPECT_EQ(in(LSR)&0x03, 0x01) << "reading LSR clears OE";
    std::string got;
    while (in(LSR)&0x01) got.push_back(char(in(RBR)));
    EXPECT_EQ(got, "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(u.rx_count, 0);

    // 8250: one holding register; the newer character overwrites.
    com1(UartModel::Ns8250);
    pc::line_push(line1(), 'x');
    pc::line_push(line1(), 'y');
    EXPECT_EQ(in(LSR), 0x63);
    EXPECT_EQ(in(RBR), 'y');
    EXPECT_EQ(in(LSR), 0x60);

    // Received errors are reported with their character.
    com1(UartModel::Ns8250);
    out(IER, 0x04);
    pc::line_push(line1(), 'z', pc::LINE_PARITY_ERROR);
    run_steps(UartModel::Ns8250,
              {{'r', IIR, 0x06}, {'r', LSR, 0x65}, {'r', IIR, 0x01}, {'r', RBR, 'z'}});

    // FCR bit 1 empties the receive FIFO.
    com1(UartModel::Ns16550A);
    out(FCR, 0x01);
    pc::line_push(line1(), '1');
    pc::line_push(line1(), '2');
    out(FCR, 0x03);
    EXPECT_EQ(in(LSR)&0x01, 0);
}

// A character below the trigger level is reported after four character
// times without activity; on an unpaced line at the next entry point.
TEST(Uart, CharacterTimeout) {
    com1(UartModel::Ns16550A, 9600);
    out(FCR, 0xC1);
    out(IER, 0x01);
    pc::line_push(line1(), 'q');
    EXPECT_EQ(in(IIR), 0xC1);
    pc::Nanos four = 4 * pc::line_char_ns(line1());
    pc::clock().wait_until(four - 1);
    EXPECT_EQ(in(IIR), 0xC1);
    pc::clock().wait_until(four);
    EXPECT_EQ(in(IIR), 0xCC);
    EXPECT_EQ(in(RBR), 'q');
    EXPECT_EQ(in(IIR), 0xC1);

    com1(UartModel::Ns16550A);
    out(FCR, 0xC1);
    out(IER, 0x01);
    pc::line_push(line1(), 'r');
    pc::line_push(line1(), 's');
    EXPECT_EQ(in(IIR), 0xCC);
    EXPECT_EQ(in(RBR), 'r');
    EXPECT_EQ(in(IIR), 0xCC) << "the next character must time out again";
    EXPECT_EQ(in(RBR), 's');
    EXPECT_EQ(in(IIR), 0xC1);
}

TEST(Uart, ThreInterruptLifeCycle) {
    for (UartModel m : {UartModel::Ns8250, UartModel::Ns16550A}) {
        com1(m, 9600);
        pc::Nanos c = pc::line_char_ns(line1());
        run_steps(m, {
                         {'r', IIR, 0x01},
                         {'w', IER, 0x02},
                         {'r', IIR, 0x02},
                         {'r', IIR, 0x01},  // raised, read clears it
                         {'w', IER, 0x00},
                         {'w', IER, 0x02},
                         {'r', IIR, 0x02},  // IER write re-arms
                         {'w', IER, 0x02},
                         {'w', THR, 'A'},  // A straight to the shifter:
                         {'r', LSR, 0x20},
                         {'r', IIR, 0x02},  // THR empty again
                         {'w', THR, 'B'},
                         {'r', IIR, 0x01},
                         {'r', LSR, 0x00},  // THR write clears it
                     });
        pc::clock().wait_until(c);
        pc::run_due_events();
        run_steps(m, {{'r', IIR, 0x02}, {'r', LSR, 0x20}});  // A out, B shifting
        pc::clock().wait_until(2 * c);
        pc::run_due_events();
        run_steps(m, {{'r', LSR, 0x60}, {'w', IER, 0x00}, {'r', IIR, 0x01}});
        EXPECT_EQ(sent.bytes, "AB") << name(m);
    }
}

TEST(Uart, ModemStatusDeltas) {
    com1(UartModel::Ns16550A);
    auto set = [](bool dcd, bool cts, bool dsr, bool ri) {
        pc::line_set_inputs(line1(), pc::LineInputs{dcd, cts, dsr, ri});
    };
    struct Row {
        bool dcd, cts, dsr, ri;
        uint8_t msr;
    };
    const Row rows[] = {
        {false, true, false, false, 0x11},
        {true, true, false, true, 0xD8},   // RI rising: no delta bit
        {true, true, false, false, 0x94},  // RI trailing edge
        {true, false, true, false, 0xA3},
        {true, false, true, false, 0xA0},  // no change
        {false, false, false, false, 0x0A},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        set(r.dcd, r.cts, r.dsr, r.ri);
        uint8_t got = in(MSR);
        EXPECT_EQ(got, r.msr) << "row " << i << ": MSR " << std::hex << int(got);
        EXPECT_EQ(in(MSR), r.msr & 0xF0) << "row " << i << ": reading MSR clears the deltas";
    }
}

TEST(Uart, Out2GatesTheIrqAndRaisesOnAnEdge) {
    com1(UartModel::Ns16550A);
    pc::set_vector(0x0C, count_irq);
    pc::sti();
    out(IER, 0x01);
    pc::line_push(line1(), 'k');
    in(LSR);
    EXPECT_EQ(irq_count, 0) << "IRQ reached the 8259 with OUT2 off";
    out(MCR, 0x0B);
    EXPECT_EQ(irq_count, 1) << "OUT2 on with data pending must raise the line";
    in(LSR);
    pc::line_push(line1(), 'l');
    in(SCR);
    EXPECT_EQ(irq_count, 1) << "no new edge while the line stays high";
    in(RBR);
    in(RBR);
    pc::line_push(line1(), 'm');
    in(SCR);
    EXPECT_EQ(irq_count, 2);
    in(RBR);
    pc::outb(0x21, 0x10);  // masked at the 8259
    pc::line_push(line1(), 'n');
    EXPECT_EQ(irq_count, 2);
    pc::outb(0x21, 0x00);
    EXPECT_EQ(irq_count, 3);
}

TEST(Uart, LoopbackTurnsTheChipOnItself) {
    com1(UartModel::Ns8250);
    out(MCR, 0x1F);
    EXPECT_FALSE(sent.dtr || sent.rts) << "loop mode must drop the outputs to the modem";
    EXPECT_EQ(in(MSR)&0xF0, 0xF0);
    out(THR, 'L');
    EXPECT_EQ(in(LSR)&0x01, 0x01);
    EXPECT_EQ(in(RBR), 'L');
    pc::line_push(line1(), 'X');
    EXPECT_EQ(in(LSR)&0x01, 0) << "the line is cut off in loop mode";
    EXPECT_TRUE(sent.bytes.empty());
    out(MCR, 0x0B);
    EXPECT_TRUE(sent.dtr && sent.rts);
    EXPECT_EQ(in(MSR)&0xF0, 0x00);
}

// A driver in the door's style: the handler feeds bursts on THR empty and
// switches the transmit interrupt off when its queue is empty. The line
// must stay busy without a gap and see every byte in order.
std::string queue;
size_t queue_at = 0;
int burst = 1;

void door_style_isr(pc::Regs&) {
    while (!(in(IIR)&0x01)) {
        for (int i = 0; i < burst && queue_at < queue.size(); ++i)
            out(THR, uint8_t(queue[queue_at++]));
        if (queue_at == queue.size()) out(IER, 0x0D);
    }
    pc::outb(0x20, 0x20);
    uint8_t shadow = queue_at == queue.size() ? 0x0D : 0x0B;
    out(IER, 0x00);
    out(IER, shadow);
}

TEST(Uart, PacedTransmitThroughTheInterruptHandler) {
    for (UartModel m : {UartModel::Ns8250, UartModel::Ns16550A}) {
        com1(m, 2400);
        pc::set_vector(0x0C, door_style_isr);
        out(FCR, 0xC1);
        burst = (in(IIR)&0x80) ? 15 : 1;
        out(MCR, 0x0B);
        queue.clear();
        for (int i = 0; i < 100; ++i) queue.push_back(char(' ' + i % 90));
        queue_at = 0;
        pc::sti();
        out(IER, 0x00);
        out(IER, 0x0B);
        pc::delay_ms(1000);
        pc::Nanos c = pc::line_char_ns(line1());
        EXPECT_EQ(c, 4166666u);
        ASSERT_EQ(sent.bytes, queue) << name(m);
        for (size_t i = 0; i < sent.times.size(); ++i)
            if (sent.times[i] != (i + 1) * c) {
                ADD_FAILURE() << name(m) << ": byte " << i << " left at " << sent.times[i]
                              << " ns, want " << (i + 1) * c;
                break;
            }
        EXPECT_EQ(in(LSR), 0x60);
    }
}

TEST(Uart, UnpacedLineTakesBytesAtOnce) {
    com1(UartModel::Ns16550A);
    out(FCR, 0xC1);
    for (char ch : std::string("hello")) out(THR, uint8_t(ch));
    EXPECT_EQ(sent.bytes, "hello");
    EXPECT_EQ(in(LSR), 0x60);
    EXPECT_EQ(pc::now(), 0u);
}

// Busy-waits on status registers must see time move on the virtual clock:
// a tight LSR loop, and the MCR-write-then-MSR-read poll of a modem status
// check.
TEST(Uart, StatusBusyWaitsMakeProgress) {
    com1(UartModel::Ns8250, 9600);
    out(THR, 'a');
    out(THR, 'b');
    int reads = 0;
    while (!(in(LSR)&0x20)) ASSERT_LT(++reads, 100);
    EXPECT_EQ(pc::now(), pc::line_char_ns(line1()));

    com1(UartModel::Ns16550A);
    pc::schedule_at(
        5 * pc::NS_PER_MS,
        [](void*) {
            pc::line_set_inputs(line1(), pc::LineInputs{true, true, false, false});
        },
        nullptr);
    reads = 0;
    for (;;) {
        out(MCR, 0x0B);
        if (in(MSR)&0x80) break;
        ASSERT_LT(++reads, 100);
    }
    EXPECT_EQ(pc::now(), 5 * pc::NS_PER_MS);

    // Reads that see changes do not move time.
    com1(UartModel::Ns16550A, 9600);
    out(FCR, 0x01);
    for (int i = 0; i < 5; ++i) pc::line_push(line1(), uint8_t('0' + i));
    while (in(LSR)&0x01) in(RBR);
    EXPECT_EQ(pc::now(), 0u);
}

}  // namespace
