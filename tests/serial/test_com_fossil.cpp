// The FOSSIL back end: the same operations through the resident driver on
// interrupt 14h, on the same line as the UART.
#include "tests/serial/serial_fixture.h"

using namespace serial_test;

namespace {

Port fossil_port() {
    Port p;
    p.fossil = true;
    return p;
}

TEST_F(SerialTest, FossilCarriesBothWays) {
    open(fossil_port());
    EXPECT_EQ(com_state.use_fossil, 1);
    EXPECT_EQ(door_session.com_port, 0);  // COM1 is the driver's port 0
    EXPECT_NE(pc::vector(0x0C), uart_isr);
    com_send_string("hello ");
    com_send_char('!');
    EXPECT_EQ(caller.sent(), "hello !");
    EXPECT_EQ(com_rx_count(), 0);
    caller.type(std::string("a\0\xff", 3));
    EXPECT_NE(com_rx_count(), 0);
    EXPECT_EQ(read_all(), std::string("a\0\xff", 3));
    caller.type("zz");
    com_purge_rx();
    EXPECT_EQ(com_rx_count(), 0);
}

TEST_F(SerialTest, FossilLineStatesAndTheHangup) {
    open(fossil_port());
    EXPECT_EQ(com_modem_status(), 0);
    caller.set_cts(false);
    EXPECT_EQ(com_modem_status(), 1);
    caller.set_cts(true);
    caller.set_carrier(false);
    EXPECT_EQ(com_carrier(), 0);
    EXPECT_EQ(com_modem_status(), 3);
    caller.set_carrier(true);

    pc::Nanos t0 = pc::now();
    com_hangup();
    const auto& changes = caller.outputs();
    ASSERT_GE(changes.size(), 2u);
    EXPECT_FALSE(changes[changes.size() - 2].dtr);
    EXPECT_EQ(changes[changes.size() - 2].at, t0);
    EXPECT_TRUE(changes.back().dtr);
    EXPECT_EQ(changes.back().at - t0, 2 * pc::NS_PER_SEC);
    EXPECT_EQ(caller.sent(), "ATH1\r");
}

TEST_F(SerialTest, FossilOutputWaitsForCtsAndCloseGivesTheLineBack) {
    Port p = fossil_port();
    p.rate_bps = 2400;
    open(p);
    caller.set_cts(false);
    com_send_string("held back");
    settle(100);
    EXPECT_EQ(caller.sent(), "");  // nothing lost either
    caller.set_cts(true);
    settle(100);
    EXPECT_EQ(caller.sent(), "held back");
    com_close();
    // The UART has the line again.
    caller.type("u");
    settle(10);
    EXPECT_EQ(pc::serial_uart(1)->rx_count, 1);
}

TEST_F(SerialTest, FossilAbortCheck) {
    open(fossil_port());
    com_abort_on();
    caller.type("\x0b");
    EXPECT_EQ(com_abort_check(0), 1);
    EXPECT_EQ(com_rx_count(), 0);
    EXPECT_EQ(com_abort_check(0), 0);  // each arrival answered once
    com_abort_off();
    caller.type("\x0b");
    EXPECT_EQ(read_all(), "\x0b");  // unchecked, it is an ordinary byte
}

TEST_F(SerialTest, FossilPortWithoutTheDriverGivesCode8) {
    boot();
    EXPECT_EQ(parse_port_spec("PORT:F:1", nullptr), 8);
    EXPECT_EQ(door_session.local_mode, 1);
}

}  // namespace
