// Booting the virtual PC: what sits on the vectors and ports afterwards,
// repeat boots, the configuration from the environment, shutdown.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "door/platform/bios/keyboard.h"
#include "door/platform/bios/timer.h"
#include "door/platform/bios/video.h"
#include "door/platform/cpu/cpu.h"
#include "door/platform/cpu/ports.h"
#include "door/platform/dev/line.h"
#include "door/platform/dev/pic.h"
#include "door/platform/dev/pit.h"
#include "door/platform/dev/uart.h"
#include "door/platform/dos/dos.h"
#include "door/platform/machine.h"

namespace {

pc::MachineConfig test_config() {
    pc::MachineConfig cfg;
    cfg.virtual_clock = true;
    cfg.console = pc::ConsoleMode::None;
    return cfg;
}

TEST(Machine, BootWiresVectorsChipsAndPorts) {
    pc::MachineConfig cfg = test_config();
    cfg.start.hour = 12;
    pc::boot(cfg);
    EXPECT_TRUE(pc::interrupts_enabled());
    EXPECT_EQ(pc::vector(0x08), pc::bios_timer_service);
    EXPECT_EQ(pc::vector(0x10), pc::bios_video_service);
    EXPECT_EQ(pc::vector(0x16), pc::bios_keyboard_service);
    EXPECT_EQ(pc::vector(0x21), pc::dos_service);
    EXPECT_EQ(pc::inb(0x21), pc::PIC_BOOT_MASK);
    EXPECT_EQ(pc::dos_get_date_time().hour, 12);

    const uint16_t bases[] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
    const int irqs[] = {4, 3, 4, 3};
    for (int n = 1; n <= 4; ++n) {
        uint16_t b = bases[n - 1];
        EXPECT_EQ(pc::serial_uart(n)->irq, irqs[n - 1]) << "COM" << n;
        EXPECT_EQ(pc::inb(uint16_t(b + 3)), 0x03) << "COM" << n << " LCR";
        EXPECT_EQ(pc::inb(uint16_t(b + 5)), 0x60) << "COM" << n << " LSR";
        EXPECT_EQ(pc::inb(uint16_t(b + 6)) & 0x80, 0) << "COM" << n << " has carrier with nobody there";
        pc::outb(uint16_t(b + 2), 0xC1);
        EXPECT_EQ(pc::inb(uint16_t(b + 2)), 0xC1) << "COM" << n << " is a 16550A by default";
    }

    // The timer runs through the BIOS handler; interrupt 28h lets time pass.
    uint32_t t0 = pc::bios_tick_count();
    pc::delay_ms(1000);
    EXPECT_EQ(pc::bios_tick_count() - t0, 18u);
    pc::Nanos before = pc::now();
    pc::Regs r;
    pc::int86(0x28, r);
    EXPECT_GT(pc::now(), before);
    pc::shutdown();
}

TEST(Machine, RepeatBootStartsClean) {
    pc::MachineConfig cfg = test_config();
    cfg.uart = pc::UartModel::Ns8250;
    pc::boot(cfg);
    pc::delay_ms(5000);
    pc::bios_teletype('X');
    pc::keyboard_push(0x1E61);
    pc::outb(0x3FF, 0x77);
    pc::set_vector(0x60, [](pc::Regs&) {});
    pc::shutdown();

    pc::boot(test_config());
    EXPECT_EQ(pc::now(), 0u);
    EXPECT_EQ(pc::video_cell(0, 0).ch, ' ');
    EXPECT_EQ(pc::keyboard_count(), 0);
    EXPECT_EQ(pc::inb(0x3FF), 0x00);
    EXPECT_EQ(pc::vector(0x60), pc::vector(0x61)) << "hooks from the last boot survived";
    pc::outb(0x3FA, 0xC1);
    EXPECT_EQ(pc::inb(0x3FA), 0xC1) << "the UART model of the last boot survived";
    uint32_t t0 = pc::bios_tick_count();
    pc::delay_ms(60000);
    EXPECT_EQ(pc::bios_tick_count() - t0, 1092u) << "a second timer kept running";
    pc::shutdown();
}

TEST(Machine, EightTwoFiftyHasNoFifo) {
    pc::MachineConfig cfg = test_config();
    cfg.uart = pc::UartModel::Ns8250;
    pc::boot(cfg);
    pc::outb(0x2FA, 0xC1);
    EXPECT_EQ(pc::inb(0x2FA), 0x01);
    pc::shutdown();
}

TEST(Machine, ConfigurationFromEnvironment) {
    const char* vars[] = {"DOORPC_CONSOLE", "DOORPC_SCREEN_DUMP", "DOORPC_TIME_SCALE", "DOORPC_UART",
                          "DOORPC_FOSSIL"};
    struct Row {
        const char* var;
        const char* value;
        bool (*check)(const pc::MachineConfig&);
    };
    const Row rows[] = {
        {nullptr, nullptr, [](const pc::MachineConfig& c) {
             return c.console == pc::ConsoleMode::Auto && c.screen_dump.empty() && c.time_scale == 1.0 &&
                    c.uart == pc::UartModel::Ns16550A && !c.fossil && !c.virtual_clock;
         }},
        {"DOORPC_CONSOLE", "tty", [](const pc::MachineConfig& c) { return c.console == pc::ConsoleMode::Tty; }},
        {"DOORPC_CONSOLE", "none", [](const pc::MachineConfig& c) { return c.console == pc::ConsoleMode::None; }},
        {"DOORPC_CONSOLE", "bogus", [](const pc::MachineConfig& c) { return c.console == pc::ConsoleMode::Auto; }},
        {"DOORPC_SCREEN_DUMP", "/tmp/x.txt", [](const pc::MachineConfig& c) { return c.screen_dump == "/tmp/x.txt"; }},
        {"DOORPC_TIME_SCALE", "20", [](const pc::MachineConfig& c) { return c.time_scale == 20.0; }},
        {"DOORPC_TIME_SCALE", "0.5", [](const pc::MachineConfig& c) { return c.time_scale == 0.5; }},
        {"DOORPC_TIME_SCALE", "-3", [](const pc::MachineConfig& c) { return c.time_scale == 1.0; }},
        {"DOORPC_TIME_SCALE", "fast", [](const pc::MachineConfig& c) { return c.time_scale == 1.0; }},
        {"DOORPC_UART", "8250", [](const pc::MachineConfig& c) { return c.uart == pc::UartModel::Ns8250; }},
        {"DOORPC_UART", "16550A", [](const pc::MachineConfig& c) { return c.uart == pc::UartModel::Ns16550A; }},
        {"DOORPC_FOSSIL", "1", [](const pc::MachineConfig& c) { return c.fossil; }},
        {"DOORPC_FOSSIL", "0", [](const pc::MachineConfig& c) { return !c.fossil; }},
    };
    for (const char* v : vars) unsetenv(v);
    for (const Row& r : rows) {
        if (r.var) setenv(r.var, r.value, 1);
        EXPECT_TRUE(r.check(pc::config_from_env())) << (r.var ? r.var : "(nothing set)") << "="
                                                    << (r.value ? r.value : "");
        if (r.var) unsetenv(r.var);
    }
}

TEST(Machine, ShutdownDumpsTheScreenOnceWithoutAConsole) {
    std::string path = ::testing::TempDir() + "machine_dump.txt";
    std::remove(path.c_str());
    pc::MachineConfig cfg = test_config();
    cfg.screen_dump = path;
    pc::boot(cfg);
    for (char ch : std::string("Goodbye")) pc::bios_teletype(uint8_t(ch));
    pc::shutdown();
    std::ifstream in(path);
    ASSERT_TRUE(in.good()) << "no screen dump written";
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first.substr(0, 7), "Goodbye");
    in.close();

    std::remove(path.c_str());
    pc::shutdown();
    EXPECT_FALSE(std::ifstream(path).good()) << "a second shutdown wrote the dump again";
}

TEST(MachineDeathTest, DefaultBreakEndsTheProgram) {
    EXPECT_EXIT(
        {
            pc::boot(test_config());
            pc::Regs r;
            pc::int86(0x23, r);
        },
        ::testing::ExitedWithCode(1), "");
}

}  // namespace
