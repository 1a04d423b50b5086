// BIOS keyboard: the 15-key buffer, 01h looking without taking, and 00h
// waiting on the virtual clock for a key that arrives later.
#include <gtest/gtest.h>

#include "door/platform/bios/keyboard.h"
#include "door/platform/cpu/clock.h"
#include "door/platform/cpu/cpu.h"
#include "door/platform/cpu/notice.h"

namespace {

pc::VirtualClock keyboard_clock{pc::DateTime{}};

struct Keyboard : ::testing::Test {
    void SetUp() override {
        pc::cpu_reset();
        pc::clock_reset();
        pc::notice_reset();
        keyboard_clock = pc::VirtualClock{pc::DateTime{}};
        pc::set_clock(&keyboard_clock);
        pc::set_vector(0x16, pc::bios_keyboard_service);
        pc::keyboard_reset();
    }
};

TEST_F(Keyboard, BufferHoldsFifteenKeysInOrder) {
    uint16_t key = 0xFFFF;
    EXPECT_FALSE(pc::bios_key_waiting(&key));
    pc::Regs r;
    r.ax = 0x0100;
    pc::int86(0x16, r);
    EXPECT_TRUE(r.carry) << "empty buffer reported by carry";

    for (int i = 0; i < pc::KEYBOARD_BUFFER_KEYS; ++i)
        ASSERT_TRUE(pc::keyboard_push(uint16_t(0x1E00 + 'a' + i)));
    EXPECT_FALSE(pc::keyboard_push(0x3B00)) << "the sixteenth key is lost";
    EXPECT_EQ(pc::notice_count(), 1);
    EXPECT_EQ(pc::keyboard_count(), pc::KEYBOARD_BUFFER_KEYS);

    ASSERT_TRUE(pc::bios_key_waiting(&key));
    EXPECT_EQ(key, 0x1E00 + 'a');
    EXPECT_EQ(pc::keyboard_count(), pc::KEYBOARD_BUFFER_KEYS) << "01h does not take the key";

    for (int i = 0; i < pc::KEYBOARD_BUFFER_KEYS; ++i)
        EXPECT_EQ(pc::bios_read_key(), 0x1E00 + 'a' + i);
    EXPECT_FALSE(pc::bios_key_waiting(&key));

    // The ring wraps: fill again after it emptied from the middle.
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(pc::keyboard_push(uint16_t(i)));
        EXPECT_EQ(pc::bios_read_key(), i);
    }
}

void push_enter(void*) { pc::keyboard_push(0x1C0D); }

TEST_F(Keyboard, ReadWaitsOnTheClockForALaterKey) {
    pc::schedule_at(750 * pc::NS_PER_MS, push_enter, nullptr);
    EXPECT_EQ(pc::bios_read_key(), 0x1C0D);
    EXPECT_EQ(pc::now(), 750 * pc::NS_PER_MS) << "the wait ended when the key came";
    EXPECT_EQ(pc::keyboard_count(), 0);
}

}  // namespace
