// The modem behind a port, with COM1's UART as the device (read and written
// through its registers) and a recording connection whose room the test
// sets, on the virtual clock.
#include <gtest/gtest.h>

#include <string>

#include "door/platform/cpu/clock.h"
#include "door/platform/cpu/ports.h"
#include "door/platform/dev/line.h"
#include "door/platform/dev/modem.h"
#include "door/platform/dev/uart.h"
#include "door/platform/dev/uart_regs.h"
#include "tests/support/chip_fixture.h"

namespace {

constexpr uint16_t BASE = 0x3F8;

uint8_t in(int reg) { return pc::inb(uint16_t(BASE + reg)); }
void out(int reg, uint8_t v) { pc::outb(uint16_t(BASE + reg), v); }

// The far side of the call.
struct FakeLink {
    std::string sent;
    size_t room = 1 << 20;  // bytes it takes before it is full
    int hang_ups = 0;
    std::string sent_at_hang_up;
    int input_rooms = 0;
    bool dtr = false, rts = false;
    int output_calls = 0;
};
FakeLink far;
pc::Modem modem;

size_t fake_send(void*, const uint8_t* data, size_t len) {
    size_t n = len < far.room ? len : far.room;
    far.sent.append(reinterpret_cast<const char*>(data), n);
    far.room -= n;
    return n;
}
void fake_hang_up(void*) {
    ++far.hang_ups;
    far.sent_at_hang_up = far.sent;
}
void fake_outputs(void*, bool dtr, bool rts) {
    far.dtr = dtr;
    far.rts = rts;
    ++far.output_calls;
}
void fake_input_room(void*) { ++far.input_rooms; }

// COM1 with its FIFOs on (16550A) or a one-byte holding register (8250),
// a modem of the given kind behind it; `gathers`: a link that asks for the
// port's characters before it writes, as a host connection does.
void setup(pc::ModemKind kind, pc::UartModel model = pc::UartModel::Ns16550A, uint32_t rate = 0,
           bool gathers = false) {
    chips::power_on_unmasked();
    far = FakeLink{};
    pc::Line& line = *pc::serial_line(1);
    pc::modem_detach(modem);
    pc::line_reset(line);
    line.rate_bps = rate;
    pc::uart_init(*pc::serial_uart(1), model, BASE, 4, &line);
    if (model == pc::UartModel::Ns16550A) out(pc::FCR, 0xC1);
    out(pc::MCR, pc::MCR_DTR | pc::MCR_RTS | pc::MCR_OUT2);
    pc::ModemLink link{fake_send, fake_hang_up, fake_outputs, fake_input_room, nullptr, gathers};
    pc::modem_attach(modem, line, kind, link);
}

std::string send_through_thr(const std::string& text) {
    for (char ch : text) {
        while (!(in(pc::LSR)&pc::LSR_THRE)) pc::wait_next_event();
        out(pc::THR, uint8_t(ch));
    }
    return far.sent;
}

// Reads as a program does: all there is, then its idle wait, which lets
// the modem hand over more; done when an idle wait brings nothing.
std::string read_all() {
    std::string got;
    for (int guard = 0; guard < 100000; ++guard) {
        if (in(pc::LSR)&pc::LSR_DR) {
            got += char(in(pc::RBR));
            continue;
        }
        pc::idle();
        if (!(in(pc::LSR)&pc::LSR_DR)) break;
    }
    return got;
}

size_t receive(const std::string& s) {
    return pc::modem_receive(modem, reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

struct LineCase {
    const char* what;
    void (*act)();
    bool dcd, dsr, cts;
};

TEST(Modem, LinesFollowTheCallAndTheConnectionsRoom) {
    const LineCase cases[] = {
        {"attached, no call yet: command state, CTS on for commands", [] {}, false, false, true},
        {"call up", [] { pc::modem_connect(modem); }, true, true, true},
        {"caller went away",
         [] {
             pc::modem_connect(modem);
             pc::modem_disconnect(modem);
         },
         false, false, true},
        {"connection full: output held",
         [] {
             pc::modem_connect(modem);
             far.room = 0;
             send_through_thr("x");
         },
         true, true, false},
        {"connection took the held bytes",
         [] {
             pc::modem_connect(modem);
             far.room = 0;
             send_through_thr("x");
             far.room = 10;
             pc::modem_link_ready(modem);
         },
         true, true, true},
        {"door dropped DTR",
         [] {
             pc::modem_connect(modem);
             out(pc::MCR, pc::MCR_OUT2);
         },
         false, false, true},
    };
    for (const LineCase& c : cases) {
        setup(pc::ModemKind::Virtual);
        c.act();
        uint8_t msr = in(pc::MSR);
        EXPECT_EQ(bool(msr & pc::MSR_DCD), c.dcd) << c.what;
        EXPECT_EQ(bool(msr & pc::MSR_DSR), c.dsr) << c.what;
        EXPECT_EQ(bool(msr & pc::MSR_CTS), c.cts) << c.what;
    }
}

TEST(Modem, HeldOutputGoesOutInOrderWhenTheCallerReadsAgain) {
    setup(pc::ModemKind::Virtual);
    pc::modem_connect(modem);
    far.room = 3;
    // The device keeps sending what its FIFO holds after CTS went off.
    send_through_thr("HELLO, CALLER");
    EXPECT_EQ(far.sent, "HEL");
    EXPECT_FALSE(in(pc::MSR)&pc::MSR_CTS);
    far.room = 4;
    pc::modem_link_ready(modem);
    EXPECT_EQ(far.sent, "HELLO, ");
    EXPECT_FALSE(in(pc::MSR)&pc::MSR_CTS) << "still more waiting";
    far.room = 100;
    pc::modem_link_ready(modem);
    EXPECT_EQ(far.sent, "HELLO, CALLER");
    EXPECT_TRUE(in(pc::MSR)&pc::MSR_CTS);
    EXPECT_EQ(modem.tx_dropped, 0u);
}

TEST(Modem, ADtrDropHangsUpThenCommandsStayInTheModem) {
    setup(pc::ModemKind::Virtual);
    pc::modem_connect(modem);
    send_through_thr("BYE");
    out(pc::MCR, pc::MCR_OUT2);  // DTR off
    EXPECT_EQ(far.hang_ups, 1);
    out(pc::MCR, pc::MCR_DTR | pc::MCR_RTS | pc::MCR_OUT2);  // and on again
    EXPECT_EQ(far.hang_ups, 1) << "raising DTR places no call";
    send_through_thr("ATH1\r");
    EXPECT_EQ(far.sent, "BYE") << "the command reached the caller's connection";
    EXPECT_STREQ(modem.last_command, "ATH1");
    EXPECT_EQ(read_all(), "\r\nOK\r\n");
    // A line that is no command is taken silently; the next one still works.
    send_through_thr("HELLO\rat&f\r");
    EXPECT_STREQ(modem.last_command, "at&f");
    EXPECT_EQ(far.sent, "BYE");
}

TEST(Modem, ReceivedBytesWaitForTheDevicesRoomAndComeInOrder) {
    for (pc::UartModel model : {pc::UartModel::Ns16550A, pc::UartModel::Ns8250}) {
        setup(pc::ModemKind::Virtual, model);
        pc::modem_connect(modem);
        std::string text;
        for (int i = 0; i < int(pc::MODEM_BUFFER_SIZE) + 200; ++i) text += char('A' + i % 26);
        size_t took = receive(text);
        EXPECT_EQ(took, pc::MODEM_BUFFER_SIZE) << "the modem takes at most its buffer";
        size_t device_holds = model == pc::UartModel::Ns8250 ? 1 : pc::UART_FIFO_SIZE;
        EXPECT_EQ(pc::modem_rx_free(modem), device_holds)
            << "what the device holds has left the modem";
        EXPECT_EQ(far.input_rooms, 0);
        std::string got = read_all();
        EXPECT_EQ(got, text.substr(0, took)) << "model " << int(model);
        EXPECT_EQ(far.input_rooms, 1) << "told once to read on";
        EXPECT_EQ(took + receive(text.substr(took)), text.size());
        EXPECT_EQ(got + read_all(), text);
    }
}

TEST(Modem, APacedLineDeliversOneCharacterPerCharacterTime) {
    setup(pc::ModemKind::Virtual, pc::UartModel::Ns16550A, 9600);
    pc::modem_connect(modem);
    pc::Nanos start = pc::now();
    receive("ABCD");
    EXPECT_FALSE(in(pc::LSR)&pc::LSR_DR) << "nothing before the first character time";
    std::string got;
    while (got.size() < 4) {
        pc::wait_next_event();
        pc::run_due_events();
        while (in(pc::LSR)&pc::LSR_DR) got += char(in(pc::RBR));
    }
    EXPECT_EQ(got, "ABCD");
    pc::Nanos char_ns = pc::line_char_ns(*pc::serial_line(1));
    EXPECT_GE(pc::now() - start, 4 * char_ns);
    EXPECT_LT(pc::now() - start, 6 * char_ns);
}

TEST(Modem, NothingFromACallThatIsNotUp) {
    setup(pc::ModemKind::Virtual);
    EXPECT_EQ(receive("LATE"), 4u);
    EXPECT_EQ(read_all(), "");
    pc::modem_connect(modem);
    pc::modem_disconnect(modem);
    EXPECT_EQ(receive("GONE"), 4u);
    EXPECT_EQ(read_all(), "");
}

TEST(Modem, ADirectModemPassesTheDevicesLinesAndTheDoorsOutputs) {
    setup(pc::ModemKind::Direct);
    EXPECT_EQ(far.output_calls, 1) << "the device learns DTR and RTS as they stand";
    EXPECT_TRUE(far.dtr);
    pc::modem_connect(modem);
    pc::LineInputs dev;
    dev.dcd = true;
    dev.cts = true;
    dev.dsr = true;
    pc::modem_set_device_lines(modem, dev);
    EXPECT_EQ(in(pc::MSR)&0xF0, pc::MSR_DCD | pc::MSR_DSR | pc::MSR_CTS);
    dev.dcd = false;
    pc::modem_set_device_lines(modem, dev);
    EXPECT_EQ(in(pc::MSR)&0xF0, pc::MSR_DSR | pc::MSR_CTS);
    dev.dcd = true;
    pc::modem_set_device_lines(modem, dev);
    far.room = 0;
    send_through_thr("x");
    EXPECT_FALSE(in(pc::MSR)&pc::MSR_CTS) << "CTS off while the device's buffer is full";
    far.room = 100;
    pc::modem_link_ready(modem);
    out(pc::MCR, pc::MCR_OUT2);
    EXPECT_FALSE(far.dtr);
    EXPECT_EQ(far.hang_ups, 0) << "the real modem hangs up on DTR itself";
    send_through_thr("ATH1\r");
    EXPECT_EQ(far.sent, "xATH1\r") << "the real modem reads the commands";
}

// A call that is up behind a gathering link: a virtual modem's, or a direct
// one's with the device's lines on.
void setup_gathering(pc::ModemKind kind) {
    setup(kind, pc::UartModel::Ns16550A, 0, true);
    pc::modem_connect(modem);
    if (kind == pc::ModemKind::Direct) {
        pc::LineInputs dev;
        dev.dcd = dev.cts = dev.dsr = true;
        pc::modem_set_device_lines(modem, dev);
    }
}

std::string letters(size_t n) {
    std::string text;
    for (size_t i = 0; i < n; ++i) text += char('a' + i % 26);
    return text;
}

TEST(ModemGathering, WhatThePortSentReachesTheConnectionWholeAndInOrderWhenAsked) {
    const size_t lengths[] = {1, pc::MODEM_GATHER - 1, pc::MODEM_GATHER, pc::MODEM_GATHER + 1,
                              3 * pc::MODEM_GATHER + 7};
    for (pc::ModemKind kind : {pc::ModemKind::Virtual, pc::ModemKind::Direct})
        for (size_t n : lengths) {
            SCOPED_TRACE("kind " + std::to_string(int(kind)) + ", " + std::to_string(n) + " bytes");
            setup_gathering(kind);
            std::string text = letters(n);
            std::string before = send_through_thr(text);
            EXPECT_EQ(before, text.substr(0, before.size())) << "what went early went in order";
            EXPECT_GE(before.size() + pc::MODEM_GATHER, n) << "no more than a window waits";
            pc::modem_send_gathered(modem);
            EXPECT_EQ(far.sent, text);
            send_through_thr("!");
            pc::modem_send_gathered(modem);
            EXPECT_EQ(far.sent, text + "!") << "the window opened again";
        }
}

TEST(ModemGathering, ADtrDropSendsWhatWasGatheredBeforeTheHangUp) {
    setup_gathering(pc::ModemKind::Virtual);
    send_through_thr("GOODBYE\r\n");
    out(pc::MCR, pc::MCR_OUT2);  // DTR off
    EXPECT_EQ(far.hang_ups, 1);
    EXPECT_EQ(far.sent_at_hang_up, "GOODBYE\r\n");
    send_through_thr("ATH1\r");
    pc::modem_send_gathered(modem);
    EXPECT_EQ(far.sent, "GOODBYE\r\n") << "the command stays in the modem";
    EXPECT_STREQ(modem.last_command, "ATH1");
}

TEST(ModemGathering, AFullConnectionHoldsTheRestWithCtsOffAndLosesNothing) {
    setup_gathering(pc::ModemKind::Virtual);
    far.room = 100;
    // The first window fills and goes out partly; the device then sends on
    // regardless of CTS, more than its FIFO holds.
    std::string text = letters(pc::MODEM_GATHER + 300);
    send_through_thr(text);
    EXPECT_EQ(far.sent, text.substr(0, 100));
    EXPECT_FALSE(in(pc::MSR)&pc::MSR_CTS);
    pc::modem_send_gathered(modem);
    EXPECT_EQ(far.sent.size(), 100u) << "still full: nothing more, nothing lost";
    far.room = 1 << 20;
    pc::modem_link_ready(modem);
    EXPECT_EQ(far.sent, text);
    EXPECT_TRUE(in(pc::MSR)&pc::MSR_CTS);
    EXPECT_EQ(modem.tx_dropped, 0u);
    send_through_thr("more");
    pc::modem_send_gathered(modem);
    EXPECT_EQ(far.sent, text + "more");
}

TEST(ModemGathering, FlowControlBytesAreTheVirtualModemsAndADirectOnesToPassOn) {
    const std::string text =
        "AB\x13"
        "CD\x11"
        "EF";
    setup_gathering(pc::ModemKind::Virtual);
    send_through_thr(text.substr(0, 3));
    EXPECT_TRUE(modem.rx_held) << "XOFF taken by the modem";
    send_through_thr(text.substr(3));
    EXPECT_FALSE(modem.rx_held) << "XON taken by the modem";
    pc::modem_send_gathered(modem);
    EXPECT_EQ(far.sent, "ABCDEF");

    setup_gathering(pc::ModemKind::Direct);
    send_through_thr(text);
    pc::modem_send_gathered(modem);
    EXPECT_EQ(far.sent, text) << "a real modem's flow control is the far side's";
}

}  // namespace
