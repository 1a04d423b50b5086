// The 8259 through its ports: mask register, OCW3 reads of IRR and ISR,
// end-of-interrupt commands, edge latching and the acknowledge rules.
#include <gtest/gtest.h>

#include "door/platform/cpu/cpu.h"
#include "door/platform/cpu/notice.h"
#include "door/platform/cpu/ports.h"
#include "door/platform/dev/pic.h"
#include "tests/support/chip_fixture.h"

namespace {

void pic_fresh() { chips::power_on(); }

uint8_t read_irr() {
    pc::outb(0x20, 0x0A);
    return pc::inb(0x20);
}
uint8_t read_isr() {
    pc::outb(0x20, 0x0B);
    return pc::inb(0x20);
}

TEST(Pic, BootStateAndMaskReadBack) {
    pic_fresh();
    EXPECT_EQ(pc::inb(0x21), pc::PIC_BOOT_MASK);
    EXPECT_FALSE(pc::PIC_BOOT_MASK & 0x01) << "timer must be open after boot";
    EXPECT_TRUE((pc::PIC_BOOT_MASK & 0x18) == 0x18) << "serial lines must start masked";
    pc::outb(0x21, 0x5A);
    EXPECT_EQ(pc::inb(0x21), 0x5A);
    EXPECT_EQ(pc::inb(0x20), 0x00) << "port 20h reads IRR by default";
}

TEST(Pic, MaskedRequestWaitsInIrrUntilUnmasked) {
    pic_fresh();
    pc::outb(0x21, 0x10);
    pc::pic_raise(4);
    EXPECT_EQ(read_irr(), 0x10);
    EXPECT_EQ(pc::pic_acknowledge(), -1);
    pc::outb(0x21, 0x00);
    EXPECT_EQ(pc::pic_acknowledge(), 0x0C);
    EXPECT_EQ(read_irr(), 0x00);
    EXPECT_EQ(read_isr(), 0x10);
}

TEST(Pic, InServiceBlocksEqualAndLowerUntilEoi) {
    pic_fresh();
    pc::outb(0x21, 0x00);
    pc::pic_raise(3);
    ASSERT_EQ(pc::pic_acknowledge(), 0x0B);
    pc::pic_raise(4);
    EXPECT_EQ(pc::pic_acknowledge(), -1) << "IRQ 4 while IRQ 3 is in service";
    pc::pic_raise(0);
    ASSERT_EQ(pc::pic_acknowledge(), 0x08) << "IRQ 0 must pre-empt IRQ 3";
    EXPECT_EQ(read_isr(), 0x09);

    pc::outb(0x20, 0x20);  // clears the highest: IRQ 0
    EXPECT_EQ(read_isr(), 0x08);
    EXPECT_EQ(pc::pic_acknowledge(), -1);
    pc::outb(0x20, 0x20);  // then IRQ 3
    EXPECT_EQ(read_isr(), 0x00);
    EXPECT_EQ(pc::pic_acknowledge(), 0x0C);

    pc::outb(0x20, 0x64);  // specific EOI for IRQ 4
    EXPECT_EQ(read_isr(), 0x00);
    pc::outb(0x20, 0x20);  // an EOI with nothing in service is harmless
    EXPECT_EQ(read_isr(), 0x00);
}

TEST(Pic, EdgeLatchesOnceAndSurvivesTheLineDropping) {
    pic_fresh();
    pc::outb(0x21, 0x00);
    pc::pic_raise(4);
    pc::pic_lower(4);
    EXPECT_EQ(read_irr(), 0x10) << "the request is latched by the edge";
    ASSERT_EQ(pc::pic_acknowledge(), 0x0C);
    pc::outb(0x20, 0x20);

    pc::pic_raise(4);
    ASSERT_EQ(pc::pic_acknowledge(), 0x0C);
    pc::outb(0x20, 0x20);
    pc::pic_raise(4);  // still high: no new edge
    EXPECT_EQ(pc::pic_acknowledge(), -1);
    pc::pic_lower(4);
    pc::pic_raise(4);
    EXPECT_EQ(pc::pic_acknowledge(), 0x0C);
}

TEST(Pic, ReinitialisationIsANoticeNotAReset) {
    pic_fresh();
    pc::outb(0x21, 0x33);
    pc::outb(0x20, 0x11);
    EXPECT_EQ(pc::notice_count(), 1);
    EXPECT_EQ(pc::inb(0x21), 0x33);
}

}  // namespace
