// The door's output and echo through the serial layer: what reaches the
// caller's side in a local session and while the carrier holds or fails.
#include "tests/console/door_fixture.h"

using namespace door_test;

namespace {

TEST_F(LocalDoorTest, LocalSessionSendsAndReceivesNothing) {
    caller.type("abc");
    door_puts("hello");
    door_putc('x');
    com_send_char('y');
    door_set_color(4);
    EXPECT_EQ(sent, "");
    EXPECT_EQ(com_rx_count(), 0);
    EXPECT_EQ(com_read_char(), 0);
    EXPECT_EQ(com_tx_free(), 0);
    EXPECT_EQ(com_carrier(), 1);
    com_hangup();
    EXPECT_EQ(sent, "");
}

TEST_F(LocalDoorTest, BreakEndsTheSessionWithoutAReason) {
    pc::Regs r;
    pc::int86(0x23, r);
    EXPECT_EQ(door_ending, 1);
    EXPECT_EQ(exit_reason, 0);
}

TEST_F(DoorTest, EchoGoesToBothSidesWhileTheCarrierHolds) {
    uint32_t bells = pc::video_bell_count();
    com_send_echo(0x07);
    EXPECT_EQ(sent, "\x07");
    EXPECT_EQ(pc::video_bell_count(), bells + 1);
    EXPECT_EQ(door_ending, 0);

    caller.set_carrier(false);
    com_send_echo(0x07);
    EXPECT_EQ(sent, "\x07");  // nothing more to the caller
    EXPECT_EQ(door_ending, 1);
    EXPECT_EQ(pc::video_bell_count(), bells + 2);
}

TEST_F(DoorTest, EchoAfterTheTimeOutSendsNothing) {
    door_session.screen_display = 0;
    inactivity_timeout = 1;
    uint32_t bells = pc::video_bell_count();
    com_send_echo(0x07);
    EXPECT_EQ(sent, "");
    EXPECT_EQ(door_ending, 1);
    EXPECT_EQ(pc::video_bell_count(), bells);
}

}  // namespace
