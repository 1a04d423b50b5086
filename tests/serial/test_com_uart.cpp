// The UART back end on the chip model, with a caller on the line: flow
// control both ways, the output abort, the waits, the close and the hang-up.
#include "tests/serial/serial_fixture.h"

#include "door/platform/cpu/ports.h"
#include "door/platform/dev/line.h"

using namespace serial_test;

namespace {

pc::Uart& uart(int com = 1) { return *pc::serial_uart(com); }

TEST_F(SerialTest, OpenWithCarrierHooksTheIrqAndUnmasksIt) {
    open();
    EXPECT_EQ(com_state.port_active, 1);
    EXPECT_EQ(com_state.port_base, 0x3F8);
    EXPECT_EQ(pc::vector(0x0C), uart_isr);
    EXPECT_EQ(pc::pic.imr & 0x10, 0);
    EXPECT_EQ(uart(1).mcr, 0x0B);  // DTR, RTS, OUT2
    EXPECT_EQ(uart(1).ier, 0x0D);
    EXPECT_EQ(dtr_state, 1);
    com_send_string("hello\r\n");
    EXPECT_EQ(caller.sent(), "hello\r\n");
    caller.type("ab");
    settle();
    EXPECT_EQ(read_all(), "ab");
}

TEST_F(SerialTest, OpenWithoutCarrierEndsTheSessionAndDropsDtr) {
    Port p;
    p.carrier = false;
    open(p);
    EXPECT_EQ(com_state.port_active, 0);
    EXPECT_EQ(door_ending, 1);
    EXPECT_EQ(carrier_lost, 1);
    EXPECT_FALSE(caller.dtr());
    EXPECT_NE(pc::vector(0x0C), uart_isr);
    EXPECT_EQ(com_state.vectors_hooked, 1);  // the system vectors all the same
    com_send_string("nobody");
    EXPECT_EQ(caller.sent(), "");
}

TEST_F(SerialTest, PortSpecificationPlacesTheUartAnywhere) {
    boot(Port{pc::UartModel::Ns16550A, false, 3});
    // The board's third port wired to IRQ 5 instead of 4.
    pc::uart_init(uart(3), pc::UartModel::Ns16550A, 0x3E8, 5, pc::serial_line(3));
    ASSERT_EQ(parse_port_spec("PORT:3E8:5", nullptr), 0);
    com_open(0);  // the drop file's port does not count
    EXPECT_EQ(com_state.port_active, 1);
    EXPECT_EQ(pc::vector(0x0D), uart_isr);
    EXPECT_EQ(pc::pic.imr & 0x20, 0);
    com_send_string("custom");
    EXPECT_EQ(caller.sent(), "custom");
    caller.type("k");
    settle();
    EXPECT_EQ(read_all(), "k");
}

TEST_F(SerialTest, FifoMakesBurstsOf15AndAn8250OfOne) {
    struct Case {
        pc::UartModel model;
        uint16_t burst;
    } cases[] = {{pc::UartModel::Ns16550A, 15}, {pc::UartModel::Ns8250, 1}};
    std::string text;
    for (int i = 0; i < 300; ++i) text.push_back(char('a' + i % 26));
    for (const Case& c : cases) {
        Port p;
        p.model = c.model;
        p.rate_bps = 9600;
        open(p);
        EXPECT_EQ(com_state.tx_burst_size, c.burst);
        com_send_string(text.c_str());
        settle(1000);  // 300 characters at 960 a second
        EXPECT_EQ(caller.sent(), text);
        // Below the FIFO's trigger level each byte waits for the time-out.
        caller.type("xyz");
        settle(50);
        EXPECT_EQ(read_all(), "xyz");
        TearDown();
    }
    boot();  // for the fixture's own tear-down
}

TEST_F(SerialTest, NinetySixWaitingSendXoffAheadOfOutputAndSixtyFourXon) {
    open();
    caller.set_cts(false);
    com_send_string("queued");
    caller.type(std::string(96, 'a'));
    settle();
    EXPECT_EQ(com_rx_count(), 96);
    EXPECT_EQ(com_state.xoff_sent, 1);
    caller.type("zz");  // while the door holds the caller off: dropped
    settle();
    EXPECT_EQ(com_rx_count(), 96);
    EXPECT_EQ(caller.sent(), "");  // CTS holds everything, XOFF included
    caller.set_cts(true);
    settle();
    EXPECT_EQ(caller.sent(), "\x13queued");

    for (int i = 0; i < 31; ++i) com_read_char();
    EXPECT_EQ(caller.sent(), "\x13queued");  // 65 still waiting
    com_read_char();
    EXPECT_EQ(com_rx_count(), 64);
    EXPECT_EQ(caller.sent(), "\x13queued\x11");
    EXPECT_EQ(com_state.xoff_sent, 0);
}

TEST_F(SerialTest, CtrlKAndXoffNeverReachTheReceiveRing) {
    struct Case {
        int16_t abort;
        uint16_t queued_after;
    } cases[] = {{1, 0}, {0, 5}};
    for (const Case& c : cases) {
        open();
        abort_enabled = c.abort;
        caller.set_cts(false);
        com_send_string("12345");
        caller.type("\x0b");
        settle();
        EXPECT_EQ(abort_seen, 1) << c.abort;
        EXPECT_EQ(com_tx_count(), c.queued_after) << c.abort;
        EXPECT_EQ(com_rx_count(), 0);
        caller.set_cts(true);
        settle();
        EXPECT_EQ(caller.sent().size(), c.queued_after);
        // The next other byte ends the abort and is delivered.
        caller.type("q");
        settle();
        EXPECT_EQ(abort_seen, 0);
        EXPECT_EQ(read_all(), "q");
        TearDown();
    }
    boot();
}

TEST_F(SerialTest, AbortOnStopsATextBeingSent) {
    open();
    com_abort_on();
    caller.set_cts(false);
    com_send_string("first ");
    caller.type("\x0b");
    settle();
    com_send_string("never");  // abandoned at once
    EXPECT_EQ(com_tx_count(), 0);
    EXPECT_EQ(com_abort_check(0), 1);
    com_abort_off();
    EXPECT_EQ(abort_seen, 0);
    EXPECT_EQ(com_abort_check(0x0B), 1);  // a local Ctrl-K counts too
}

TEST_F(SerialTest, CallersXoffHoldsOutputAndTheNextByteResumesIt) {
    const char* resumers[] = {"\x11", "x"};
    for (const char* resume : resumers) {
        open();
        caller.type("\x13");
        settle();
        EXPECT_EQ(com_state.xoff_received, 1);
        com_send_string("held");
        settle(500);
        EXPECT_EQ(caller.sent(), "") << resume[0];
        caller.type(resume);
        settle();
        EXPECT_EQ(caller.sent(), "held") << resume[0];
        EXPECT_EQ(com_rx_count(), 0) << "the resuming byte is not delivered";
        caller.type("y");
        settle();
        EXPECT_EQ(read_all(), "y");
        TearDown();
    }
    boot();
}

TEST_F(SerialTest, ModemStatusTable) {
    struct Case {
        bool cts, dcd;
        int16_t watch;
        int16_t status;
        int16_t stalled;
    } cases[] = {
        {true, true, 1, 0, 0},  {true, false, 1, 3, 0},  {true, false, 0, 0, 0},
        {false, true, 1, 1, 1}, {false, false, 0, 3, 1},
    };
    open();
    for (const Case& c : cases) {
        caller.set_cts(c.cts);
        caller.set_carrier(c.dcd);
        carrier_watch = c.watch;
        EXPECT_EQ(com_modem_status(), c.status) << c.cts << c.dcd << c.watch;
        EXPECT_EQ(tx_stalled, c.stalled);
        EXPECT_EQ(dcd_state, c.dcd ? 1 : 0);
        EXPECT_EQ(dsr_state, 1);
        EXPECT_EQ(com_carrier(), c.dcd ? 1 : 0);
    }
}

TEST_F(SerialTest, CtsOffStopsTheBurstAndLosesNothing) {
    Port p;
    p.rate_bps = 2400;
    open(p);
    std::string text(200, '.');
    for (size_t i = 0; i < text.size(); ++i) text[i] = char('A' + i % 26);
    com_send_string(text.c_str());
    settle(100);  // about 24 characters out
    caller.set_cts(false);
    size_t out = caller.sent().size();
    settle(2000);
    EXPECT_LE(caller.sent().size(), out + 16);  // what the FIFO already held
    EXPECT_LT(caller.sent().size(), text.size());
    caller.set_cts(true);
    settle(2000);
    EXPECT_EQ(caller.sent(), text);
}

// Five passes of the queued count, each tick 55 ms; output that has not
// moved for 10 s is given up sooner (a full queue would take 19 minutes).
TEST_F(SerialTest, CloseWithCtsHeldOffDrainsFivePassesThenStalls) {
    struct Case {
        int queued;
        pc::Nanos spent_ms;
    } cases[] = {{30, 5 * 30 * 55}, {40, 10000}, {4000, 10000}};
    for (const Case& c : cases) {
        open();
        caller.set_cts(false);
        com_send_string(std::string(size_t(c.queued), 'w').c_str());
        EXPECT_EQ(com_tx_count(), c.queued);
        pc::Nanos before = pc::now();
        com_close();
        pc::Nanos spent = pc::now() - before;
        EXPECT_EQ(tx_stalled, 1);
        EXPECT_EQ(drain_unit, c.queued);
        EXPECT_GE(spent, c.spent_ms * pc::NS_PER_MS) << c.queued;
        EXPECT_LT(spent, (c.spent_ms + 100) * pc::NS_PER_MS) << c.queued;
        EXPECT_EQ(caller.sent(), "");
    }
}

TEST_F(SerialTest, CloseLeavesTheRegistersAsFound) {
    struct Case {
        int16_t lost;
        uint8_t mcr;
    } cases[] = {{0, 0x0B}, {1, 0x09}};
    for (const Case& c : cases) {
        boot();
        uart(1).lcr = 0x1A;  // 7 data bits, even parity: as the BBS set it
        pc::IntHandler before = pc::vector(0x0C);
        com_open(1);
        ASSERT_TRUE(pc::uart_fifo_enabled(uart(1)));
        carrier_lost = c.lost;
        com_close();
        EXPECT_EQ(uart(1).lcr, 0x1A);
        EXPECT_EQ(uart(1).mcr, c.mcr) << "lost " << c.lost;
        EXPECT_EQ(uart(1).ier, 0);
        EXPECT_FALSE(pc::uart_fifo_enabled(uart(1)));
        EXPECT_EQ(pc::pic.imr & 0x10, 0x10);
        EXPECT_EQ(pc::vector(0x0C), before);
        EXPECT_EQ(com_state.port_active, 0);
        EXPECT_EQ(com_state.vectors_hooked, 0);
        EXPECT_TRUE(caller.dtr());
        EXPECT_EQ(caller.rts(), c.lost == 0);
        caller.detach();
        pc::shutdown();
    }
    boot();
}

TEST_F(SerialTest, HangupDropsDtrTwoSecondsThenSendsAth1) {
    open();
    com_send_string("pending");  // discarded by the direct send
    caller.clear_sent();
    pc::Nanos t0 = pc::now();
    com_hangup();
    const auto& changes = caller.outputs();
    ASSERT_GE(changes.size(), 2u);
    auto drop = changes[changes.size() - 2];
    auto raise = changes.back();
    EXPECT_FALSE(drop.dtr);
    EXPECT_EQ(drop.at, t0);
    EXPECT_TRUE(raise.dtr);
    EXPECT_EQ(raise.at - drop.at, 2 * pc::NS_PER_SEC);
    EXPECT_EQ(caller.sent(), "ATH1\r");
    EXPECT_GE(caller.sent_at().front() - raise.at, 1 * pc::NS_PER_SEC);
    EXPECT_EQ(carrier_watch, 0);
    EXPECT_EQ(drain_unit, 5);
}

TEST_F(SerialTest, XoffHeldOnADeadLineGivesUpWithCarrierLost) {
    open();
    caller.type("\x13");
    settle();
    std::string block(4095, 'b');
    com_send_string(block.c_str());
    EXPECT_EQ(com_tx_count(), 4095);
    // The modem loses the line: carrier and CTS go together.
    pc::line_set_inputs(*pc::serial_line(1), pc::LineInputs{false, false, true, false});
    com_send_string("more");  // waits its 4095 polls, then finds no carrier
    EXPECT_EQ(carrier_lost, 1);
    EXPECT_EQ(door_ending, 1);
    EXPECT_EQ(tx_stalled, 1);
    EXPECT_EQ(com_tx_free(), 0);
}

// The caller stops reading (CTS off) until the queue is full, then hangs up:
// a virtual modem takes the line back with CTS on, a real one may drop both.
// Either way the text is given up at once, not when the carrier watch ends
// the session (here a second later, standing in for it).
TEST_F(SerialTest, AFullQueueHeldByCtsOnADeadLineGivesUpAtOnceWithCarrierLost) {
    for (bool cts_after : {true, false}) {
        SCOPED_TRACE(cts_after ? "CTS on after the hang-up" : "CTS off with the carrier");
        open();
        caller.set_cts(false);
        com_send_string(std::string(4095, 'q').c_str());
        ASSERT_EQ(com_tx_count(), 4095);
        pc::line_set_inputs(*pc::serial_line(1), pc::LineInputs{false, cts_after, false, false});
        pc::Nanos before = pc::now();
        pc::schedule_at(
            before + pc::NS_PER_SEC, [](void*) { door_ending = 1; }, nullptr);
        com_send_string("the rest of the view");
        EXPECT_LT(pc::now() - before, 100 * pc::NS_PER_MS);
        EXPECT_EQ(carrier_lost, 1);
        EXPECT_EQ(door_ending, 1);
        com_close();
    }
}

TEST_F(SerialTest, EchoWaitsForTheTransmitterAndStopsWithoutCarrier) {
    open();
    com_send_echo('!');
    EXPECT_EQ(caller.sent(), "!");
    caller.set_carrier(false);
    com_send_echo('?');
    EXPECT_EQ(caller.sent(), "!");
    EXPECT_EQ(door_ending, 1);
}

// A clock that moves only when the program waits, as the virtual one, but
// wakes a little after each deadline, as the host's poll does: an event the
// batching lets run late is later still by the host's own latency.
struct LateWakeClock final : pc::Clock {
    pc::Nanos t = 0;
    pc::Nanos late = 0;
    pc::DateTime start;
    pc::Nanos now_ns() override { return t; }
    void wait_until(pc::Nanos deadline) override {
        if (deadline > t) t = deadline + late;
    }
    pc::DateTime epoch() override { return start; }
};

// A guest that busy-waits while a paced screen goes out (parked until the
// next thing that can change) gets it at the line's rate, at every rate and
// through every way the door drives the port, whether each character has a
// wake-up of its own or several share one and the host wakes late (the
// host's batching): late refills of the FIFO, an 8250's one interrupt a
// character, a slow line whose batch outlasts the host's lateness, none may
// cost the timeline. A text longer than the transmit queue keeps it too.
TEST_F(SerialTest, PacedOutputKeepsTheRateAtEveryRateAndBatching) {
    struct Way {
        const char* name;
        pc::UartModel model;
        bool fossil;
    } ways[] = {{"16550A", pc::UartModel::Ns16550A, false},
                {"8250", pc::UartModel::Ns8250, false},
                {"FOSSIL", pc::UartModel::Ns16550A, true}};
    struct Waking {
        uint32_t batch;
        pc::Nanos late;
    } wakings[] = {{1, 0}, {pc::HOST_PACED_BATCH, 200 * 1000}};
    const uint32_t rates[] = {50, 110, 300, 1200, 2400, 9600, 38400, 115200, 1000000};
    for (const Way& way : ways)
        for (uint32_t rate : rates)
            for (const Waking& waking : wakings)
                for (size_t length : {size_t(2000), size_t(4500)}) {
                    if (length > 2000 && rate < 1200) continue;  // hours of virtual time
                    SCOPED_TRACE(testing::Message() << way.name << " at " << rate << " bps, batch "
                                                    << waking.batch << ", " << length << " chars");
                    Port p;
                    p.model = way.model;
                    p.fossil = way.fossil;
                    p.rate_bps = rate;
                    open(p);
                    LateWakeClock late;
                    late.t = pc::now();
                    late.late = waking.late;
                    pc::set_clock(&late);
                    pc::serial_line(1)->batch_chars = waking.batch;
                    const std::string text(length, 'a');
                    pc::Nanos t0 = pc::now();
                    com_send_string(text.c_str());
                    for (int guard = 0; guard < 1000000 && caller.sent().size() < text.size();
                         ++guard) {
                        pc::wait_next_event();
                        pc::inb(uint16_t(0x3F8 + pc::LSR));  // the poll that parked
                    }
                    ASSERT_EQ(caller.sent(), text);
                    double nominal = double(text.size()) * 10 / rate;
                    double took = double(caller.sent_at().back() - t0) / 1e9;
                    EXPECT_NEAR(took / nominal, 1.0, 0.02);
                    com_close();
                    caller.detach();
                    pc::shutdown();
                }
    boot();
}

}  // namespace
