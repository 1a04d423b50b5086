#include <string>

#include <gtest/gtest.h>

#include "door/core/com_state.h"
#include "door/core/door_handlers.h"
#include "door/core/door_session.h"
#include "door/core/runtime_flags.h"
#include "door/platform/cpu/cpu.h"
#include "door/platform/dos/dos.h"
#include "door/serial/com.h"

namespace {

// ---- the port argument ----

uint16_t fossil_answer_1c = 0;  // answer to 1C00h
uint16_t fossil_answer_04 = 0;  // answer to 0400h
uint16_t fossil_calls = 0;
uint16_t fossil_last_port = 0xFFFF;

void fake_fossil(pc::Regs& r) {
    ++fossil_calls;
    fossil_last_port = r.dx;
    if (r.ax == 0x1C00)
        r.ax = fossil_answer_1c;
    else if (r.ax == 0x0400)
        r.ax = fossil_answer_04;
}

struct PortSpecTest : ::testing::Test {
    void SetUp() override {
        pc::cpu_reset();
        door_session_reset();
        com_state_reset();
        runtime_flags_reset();
        fossil_answer_1c = fossil_answer_04 = 0;
        fossil_calls = 0;
        fossil_last_port = 0xFFFF;
    }
    void TearDown() override { pc::cpu_reset(); }
};

TEST_F(PortSpecTest, UartPortSpecifications) {
    struct Case {
        const char* first;
        const char* second;
        int result;
        uint16_t base;
        int16_t irq;
        uint8_t vector, mask;
        int16_t local;
    } cases[] = {
        {"PORT:3E8:5", nullptr, 0, 0x3E8, 5, 0x0D, 0x20, 0},
        {"port:2f8:3", nullptr, 0, 0x2F8, 3, 0x0B, 0x08, 0},
        {nullptr, "PORT:3F8:4", 0, 0x3F8, 4, 0x0C, 0x10, 0},
        {"", "PORT:2E8:7", 0, 0x2E8, 7, 0x0F, 0x80, 0},
        {"PORT:3E8:5", "PORT:2F8:3", 0, 0x3E8, 5, 0x0D, 0x20, 0},  // the first one counts
        {"C:\\PCB", "PORT:2F8:3", 0, 0x2F8, 3, 0x0B, 0x08, 0},
        {"PORT:2F8:9", nullptr, 7, 0, 0, 0, 0, 1},
        {"PORT:3E8:0", nullptr, 7, 0, 0, 0, 0, 1},  // the timer's IRQ
        {"::PORT", nullptr, 7, 0, 0, 0, 0, 1},      // no address and no IRQ: IRQ 0
        {"PORT:2F8", nullptr, 7, 0, 0, 0, 0, 1},
        {"PORT:2F8:3:1", nullptr, 7, 0, 0, 0, 0, 1},
        {"PORT:2F8:13", nullptr, 7, 0, 0, 0, 0, 1},
        {"PORT:F:", nullptr, 7, 0, 0, 0, 0, 1},  // no FOSSIL port at all
        {"PORT:F:X", nullptr, 7, 0, 0, 0, 0, 1},
        {"PORT:F:0", nullptr, 7, 0, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SetUp();
        door_session.local_mode = c.result ? 0 : 1;  // to see it change
        EXPECT_EQ(parse_port_spec(c.first, c.second), c.result) << (c.first ? c.first : "-");
        EXPECT_EQ(door_session.local_mode, c.local) << (c.first ? c.first : "-");
        if (c.result) continue;
        EXPECT_EQ(com_state.port_base, c.base) << c.first;
        EXPECT_EQ(com_state.port_irq, c.irq) << c.first;
        EXPECT_EQ(com_state.irq_vector, c.vector) << c.first;
        EXPECT_EQ(com_state.irq_mask_bit, c.mask) << c.first;
        EXPECT_EQ(com_state.custom_port, 1) << c.first;
        EXPECT_EQ(com_state.use_fossil, 0);
    }
}

TEST_F(PortSpecTest, ArgumentsWithoutPortAreIgnored) {
    door_session.local_mode = 0;
    door_session.com_port = 2;
    EXPECT_EQ(parse_port_spec("C:\\PCB\\PCBOARD.SYS", "2F8:3"), 0);
    EXPECT_EQ(parse_port_spec(nullptr, nullptr), 0);
    EXPECT_EQ(com_state.custom_port, 0);
    EXPECT_EQ(door_session.com_port, 2);
    EXPECT_EQ(door_session.local_mode, 0);
}

TEST_F(PortSpecTest, FossilWithoutDriverGivesCode8AndALocalSession) {
    EXPECT_EQ(parse_port_spec("PORT:F:1", nullptr), 8);
    EXPECT_EQ(door_session.local_mode, 1);
    EXPECT_EQ(com_state.use_fossil, 0);
    EXPECT_EQ(com_state.port_active, 0);
    EXPECT_EQ(com_state.fossil_init_fn, 0x0400);
}

TEST_F(PortSpecTest, FossilDriverFoundByEitherInitialiseCall) {
    struct Case {
        uint16_t answer_1c, answer_04;
        uint16_t calls, init_fn;
    } cases[] = {{0x1954, 0, 1, 0x1C00}, {0, 0x1954, 2, 0x0400}};
    for (const Case& c : cases) {
        SetUp();
        pc::set_vector(0x14, fake_fossil);
        fossil_answer_1c = c.answer_1c;
        fossil_answer_04 = c.answer_04;
        EXPECT_EQ(parse_port_spec("PORT:F:2", nullptr), 0);
        EXPECT_EQ(fossil_calls, c.calls);
        EXPECT_EQ(fossil_last_port, 1);  // COM2 is the driver's port 1
        EXPECT_EQ(door_session.com_port, 1);
        EXPECT_EQ(com_state.use_fossil, 1);
        EXPECT_EQ(com_state.port_active, 1);
        EXPECT_EQ(com_state.fossil_init_fn, c.init_fn);
    }
}

// ---- opening and closing a local session ----

struct Marker {
    static void timer(pc::Regs&) {}
    static void video(pc::Regs&) {}
    static void dos(pc::Regs&) {}
    static void brk(pc::Regs&) {}
};

// The door's own handlers, as the console would fill them in.
struct Door {
    static void timer(pc::Regs&) {}
    static void video(pc::Regs&) {}
    static void dos(pc::Regs& r) { pc::dos_service(r); }
    static void brk(pc::Regs&) {}
};

TEST(ComOpen, HooksFourVectorsAndCloseRestoresThem) {
    pc::cpu_reset();
    door_session_reset();
    com_state_reset();
    runtime_flags_reset();
    door_handlers = DoorHandlers{Door::timer, Door::video, Door::dos, Door::brk, nullptr};
    door_session.local_mode = 1;
    pc::set_vector(0x08, Marker::timer);
    pc::set_vector(0x10, Marker::video);
    pc::set_vector(0x21, pc::dos_service);  // the get/set-vector services
    pc::set_vector(0x23, Marker::brk);
    com_state.xoff_sent = com_state.xoff_received = 1;
    com_state.tx_overflows = 3;
    abort_seen = 1;
    com_open(0);
    EXPECT_EQ(pc::vector(0x08), Door::timer);
    EXPECT_EQ(pc::vector(0x10), Door::video);
    EXPECT_EQ(pc::vector(0x21), Door::dos);
    EXPECT_EQ(pc::vector(0x23), Door::brk);
    EXPECT_EQ(com_state.saved_timer_vector, Marker::timer);
    EXPECT_EQ(com_state.saved_video_vector, Marker::video);
    EXPECT_EQ(com_state.saved_dos_vector, pc::dos_service);
    EXPECT_EQ(com_state.saved_break_vector, Marker::brk);
    EXPECT_EQ(com_state.vectors_hooked, 1);
    EXPECT_EQ(com_state.port_active, 0);
    EXPECT_EQ(com_state.xoff_sent + com_state.xoff_received + com_state.tx_overflows, 0);
    EXPECT_EQ(abort_seen, 0);
    EXPECT_EQ(carrier_watch, 1);

    com_open(0);  // a second open keeps the handlers found first
    EXPECT_EQ(com_state.saved_video_vector, Marker::video);

    com_close();
    EXPECT_EQ(pc::vector(0x08), Marker::timer);
    EXPECT_EQ(pc::vector(0x10), Marker::video);
    EXPECT_EQ(pc::vector(0x21), pc::dos_service);
    EXPECT_EQ(pc::vector(0x23), Marker::brk);
    EXPECT_EQ(com_state.vectors_hooked, 0);
    EXPECT_TRUE(pc::interrupts_enabled());
    com_close();  // a second close changes nothing
    EXPECT_EQ(pc::vector(0x08), Marker::timer);
    pc::cpu_reset();
}

}  // namespace
