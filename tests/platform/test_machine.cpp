// Booting the virtual PC: what sits on the vectors and ports afterwards,
// repeat boots, the configuration from the environment, shutdown.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "door/platform/bios/keyboard.h"
#include "door/platform/bios/timer.h"
#include "door/platform/bios/video.h"
#include "door/platform/cpu/cpu.h"
#include "door/platform/cpu/notice.h"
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
        EXPECT_EQ(pc::inb(uint16_t(b + 6)) & 0x80, 0)
            << "COM" << n << " has carrier with nobody there";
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

// The environment as a list of NAME=value texts, as the program gets it.
std::string read_config(std::vector<const char*> env, pc::MachineConfig* cfg) {
    env.push_back(nullptr);
    return pc::config_from_environment(env.data(), cfg);
}

using Kind = pc::host::ConnectionKind;

TEST(Machine, ConfigurationFromEnvironment) {
    struct Row {
        const char* var;  // NAME=value, or null for nothing set
        bool (*check)(const pc::MachineConfig&);
    };
    const Row rows[] = {
        {nullptr,
         [](const pc::MachineConfig& c) {
             return c.console == pc::ConsoleMode::Auto && c.screen_dump.empty() &&
                    c.time_scale == 1.0 && c.uart == pc::UartModel::Ns16550A && !c.fossil &&
                    !c.virtual_clock && c.idle_tick_batch == 18 && !c.notices &&
                    c.drives == pc::DriveFolders{} &&
                    c.console_charset == pc::ConsoleCharset::Locale;
         }},
        {"DOORPC_CONSOLE=tty",
         [](const pc::MachineConfig& c) { return c.console == pc::ConsoleMode::Tty; }},
        {"DOORPC_CONSOLE=none",
         [](const pc::MachineConfig& c) { return c.console == pc::ConsoleMode::None; }},
        {"DOORPC_CONSOLE=",
         [](const pc::MachineConfig& c) { return c.console == pc::ConsoleMode::Auto; }},
        {"DOORPC_CONSOLE_CHARSET=cp437",
         [](const pc::MachineConfig& c) { return c.console_charset == pc::ConsoleCharset::Cp437; }},
        {"DOORPC_CONSOLE_CHARSET=utf8",
         [](const pc::MachineConfig& c) { return c.console_charset == pc::ConsoleCharset::Utf8; }},
        {"DOORPC_SCREEN_DUMP=/tmp/x.txt",
         [](const pc::MachineConfig& c) { return c.screen_dump == "/tmp/x.txt"; }},
        {"DOORPC_TIME_SCALE=20", [](const pc::MachineConfig& c) { return c.time_scale == 20.0; }},
        {"DOORPC_TIME_SCALE=0.5", [](const pc::MachineConfig& c) { return c.time_scale == 0.5; }},
        {"DOORPC_UART=8250",
         [](const pc::MachineConfig& c) { return c.uart == pc::UartModel::Ns8250; }},
        {"DOORPC_UART=16550A",
         [](const pc::MachineConfig& c) { return c.uart == pc::UartModel::Ns16550A; }},
        {"DOORPC_FOSSIL=1", [](const pc::MachineConfig& c) { return c.fossil; }},
        {"DOORPC_FOSSIL=0", [](const pc::MachineConfig& c) { return !c.fossil; }},
        {"DOORPC_IDLE_TICKS=0", [](const pc::MachineConfig& c) { return c.idle_tick_batch == 0; }},
        {"DOORPC_IDLE_TICKS=18",
         [](const pc::MachineConfig& c) { return c.idle_tick_batch == 18; }},
        {"DOORPC_NOTICES=1", [](const pc::MachineConfig& c) { return c.notices; }},
        {"DOORPC_DRIVE_C=/srv/bbs",
         [](const pc::MachineConfig& c) { return c.drives[2] == "/srv/bbs"; }},
        {"DOORPC_DRIVE_Z=z",
         [](const pc::MachineConfig& c) { return c.drives[25] == "z" && c.drives[2].empty(); }},
        {"DOORPC_UARTS=8250",
         [](const pc::MachineConfig& c) { return c.uart == pc::UartModel::Ns16550A; }},
        {"DOORPC_COM1=none",
         [](const pc::MachineConfig& c) { return c.com[0].kind == Kind::None; }},
        {"DOORPC_COM1=stdio",
         [](const pc::MachineConfig& c) {
             return c.com[0].kind == Kind::Stdio && !c.com[0].telnet &&
                    c.console == pc::ConsoleMode::None;
         }},
        {"DOORPC_COM2=stdio+telnet",
         [](const pc::MachineConfig& c) {
             return c.com[1].kind == Kind::Stdio && c.com[1].telnet && c.com[0].kind == Kind::None;
         }},
        {"DOORPC_COM1=fd:7",
         [](const pc::MachineConfig& c) {
             return c.com[0].kind == Kind::Fd && c.com[0].fd == 7 &&
                    c.console == pc::ConsoleMode::Auto;
         }},
        {"DOORPC_COM1=fd:0+telnet",
         [](const pc::MachineConfig& c) {
             return c.com[0].fd == 0 && c.com[0].telnet && c.console == pc::ConsoleMode::None;
         }},
        {"DOORPC_COM3=tcp:bbs.example:23",
         [](const pc::MachineConfig& c) {
             return c.com[2].kind == Kind::Tcp && c.com[2].host == "bbs.example" &&
                    c.com[2].port == 23 && !c.com[2].telnet;
         }},
        {"DOORPC_COM1=telnet-listen:127.0.0.1:0",
         [](const pc::MachineConfig& c) {
             return c.com[0].kind == Kind::TcpListen && c.com[0].telnet && c.com[0].port == 0;
         }},
        {"DOORPC_COM1=tcp-listen:[::1]:2323",
         [](const pc::MachineConfig& c) {
             return c.com[0].kind == Kind::TcpListen && c.com[0].host == "::1" &&
                    c.com[0].port == 2323;
         }},
        {"DOORPC_COM4=telnet:localhost:65535",
         [](const pc::MachineConfig& c) {
             return c.com[3].kind == Kind::Tcp && c.com[3].telnet && c.com[3].port == 65535;
         }},
        {"DOORPC_COM1=pty", [](const pc::MachineConfig& c) { return c.com[0].kind == Kind::Pty; }},
        {"DOORPC_COM1=tty:/dev/ttyS0",
         [](const pc::MachineConfig& c) {
             return c.com[0].kind == Kind::Tty && c.com[0].device == "/dev/ttyS0";
         }},
        {"DOORPC_COM1_BPS=115200",
         [](const pc::MachineConfig& c) { return c.com_bps[0] == 115200; }},
        {"DOORPC_COM4_BPS=2400",
         [](const pc::MachineConfig& c) { return c.com_bps[3] == 2400 && c.com_bps[0] == 0; }},
        {"DOORPC_COM2_CHARSET=utf8",
         [](const pc::MachineConfig& c) {
             return c.com_charset[1] == pc::host::CallerCharset::Utf8 &&
                    c.com_charset[0] == pc::host::CallerCharset::Cp437;
         }},
        {"DOORPC_COM1_CHARSET=auto",
         [](const pc::MachineConfig& c) {
             return c.com_charset[0] == pc::host::CallerCharset::Auto;
         }},
    };
    for (const Row& r : rows) {
        pc::MachineConfig cfg;
        std::vector<const char*> env = {"HOME=/home/sysop", "DOORPC=8250"};
        if (r.var) env.push_back(r.var);
        EXPECT_EQ(read_config(env, &cfg), "") << (r.var ? r.var : "(nothing set)");
        EXPECT_TRUE(r.check(cfg)) << (r.var ? r.var : "(nothing set)");
    }
}

#define KINDS                                                                                    \
    "is not a connection (none, stdio, fd:N, door32:PATH, tcp:HOST:PORT, tcp-listen:HOST:PORT, " \
    "telnet:HOST:PORT, "                                                                         \
    "telnet-listen:HOST:PORT, pty or tty:DEVICE)"

// A value the machine cannot use is named with its variable, and what would
// be right, before anything starts.
TEST(Machine, ConfigurationRefusesBadValues) {
    struct Row {
        const char* var;
        const char* message;
    };
    const Row rows[] = {
        {"DOORPC_UART=8251", "DOORPC_UART: '8251' is not a UART model (16550A or 8250)"},
        {"DOORPC_UART=16550a", "DOORPC_UART: '16550a' is not a UART model (16550A or 8250)"},
        {"DOORPC_CONSOLE=bogus", "DOORPC_CONSOLE: 'bogus' is not a console mode (tty or none)"},
        {"DOORPC_CONSOLE_CHARSET=latin1",
         "DOORPC_CONSOLE_CHARSET: 'latin1' is not a terminal charset (utf8 or cp437)"},
        {"DOORPC_CONSOLE_CHARSET=UTF-8",
         "DOORPC_CONSOLE_CHARSET: 'UTF-8' is not a terminal charset (utf8 or cp437)"},
        {"DOORPC_TIME_SCALE=fast",
         "DOORPC_TIME_SCALE: 'fast' is not a speed factor (a number above 0, at most 1000)"},
        {"DOORPC_TIME_SCALE=-3",
         "DOORPC_TIME_SCALE: '-3' is not a speed factor (a number above 0, at most 1000)"},
        {"DOORPC_TIME_SCALE=0",
         "DOORPC_TIME_SCALE: '0' is not a speed factor (a number above 0, at most 1000)"},
        {"DOORPC_TIME_SCALE=20x",
         "DOORPC_TIME_SCALE: '20x' is not a speed factor (a number above 0, at most 1000)"},
        {"DOORPC_TIME_SCALE=inf",
         "DOORPC_TIME_SCALE: 'inf' is not a speed factor (a number above 0, at most 1000)"},
        {"DOORPC_TIME_SCALE=1e30",
         "DOORPC_TIME_SCALE: '1e30' is not a speed factor (a number above 0, at most 1000)"},
        {"DOORPC_FOSSIL=yes",
         "DOORPC_FOSSIL: 'yes' is not 1 (install the FOSSIL driver) or 0 (do not)"},
        {"DOORPC_IDLE_TICKS=19",
         "DOORPC_IDLE_TICKS: '19' is not a number of timer ticks (0 to 18)"},
        {"DOORPC_IDLE_TICKS=-1",
         "DOORPC_IDLE_TICKS: '-1' is not a number of timer ticks (0 to 18)"},
        {"DOORPC_IDLE_TICKS=3 ",
         "DOORPC_IDLE_TICKS: '3 ' is not a number of timer ticks (0 to 18)"},
        {"DOORPC_IDLE_TICKS=99999999999999999999999",
         "DOORPC_IDLE_TICKS: '99999999999999999999999' is not a number of timer ticks (0 to 18)"},
        {"DOORPC_COM1=modem", "DOORPC_COM1: 'modem' " KINDS},
        {"DOORPC_COM2=STDIO", "DOORPC_COM2: 'STDIO' " KINDS},
        {"DOORPC_COM1=fd:",
         "DOORPC_COM1: 'fd:' has no descriptor number after fd: (for example fd:3)"},
        {"DOORPC_COM1=fd:-1",
         "DOORPC_COM1: 'fd:-1' has no descriptor number after fd: (for example fd:3)"},
        {"DOORPC_COM1=fd:99999999999999999999",
         "DOORPC_COM1: 'fd:99999999999999999999' has no descriptor number after fd: (for example "
         "fd:3)"},
        {"DOORPC_COM1=tcp:127.0.0.1",
         "DOORPC_COM1: 'tcp:127.0.0.1' has no HOST:PORT after the kind (for example "
         "127.0.0.1:2323)"},
        {"DOORPC_COM1=tcp::23", "DOORPC_COM1: 'tcp::23' has no host before the port"},
        {"DOORPC_COM1=tcp:h:0",
         "DOORPC_COM1: 'tcp:h:0' has no port number (1 to 65535) after the host"},
        {"DOORPC_COM1=telnet:h:65536",
         "DOORPC_COM1: 'telnet:h:65536' has no port number (1 to 65535) after the host"},
        {"DOORPC_COM1=tcp-listen:h:x",
         "DOORPC_COM1: 'tcp-listen:h:x' has no port number (0 to 65535, 0 for any free port) after "
         "the host"},
        {"DOORPC_COM1=tcp-listen:[::1",
         "DOORPC_COM1: 'tcp-listen:[::1' has no HOST:PORT after the kind (for example "
         "127.0.0.1:2323)"},
        {"DOORPC_COM1=tty:",
         "DOORPC_COM1: 'tty:' has no device after tty: (for example tty:/dev/ttyS0)"},
        {"DOORPC_COM1=pty+telnet",
         "DOORPC_COM1: 'pty+telnet' takes +telnet only after stdio or fd:N (telnet:HOST:PORT is "
         "the network form)"},
        {"DOORPC_COM1_BPS=fast",
         "DOORPC_COM1_BPS: 'fast' is not a line rate (bits per second, 50 to 1000000)"},
        {"DOORPC_COM1_BPS=49",
         "DOORPC_COM1_BPS: '49' is not a line rate (bits per second, 50 to 1000000)"},
        {"DOORPC_COM2_BPS=1000001",
         "DOORPC_COM2_BPS: '1000001' is not a line rate (bits per second, 50 to 1000000)"},
        {"DOORPC_COM1_CHARSET=UTF-8",
         "DOORPC_COM1_CHARSET: 'UTF-8' is not a caller's character set (cp437, utf8 or auto)"},
        {"DOORPC_COM3_CHARSET=CP437",
         "DOORPC_COM3_CHARSET: 'CP437' is not a caller's character set (cp437, utf8 or auto)"},
    };
    for (const Row& r : rows) {
        pc::MachineConfig cfg;
        EXPECT_EQ(read_config({r.var}, &cfg), r.message);
    }
    // The sysop's console cannot be where the caller's bytes come in.
    pc::MachineConfig cfg;
    EXPECT_EQ(read_config({"DOORPC_CONSOLE=tty", "DOORPC_COM2=stdio"}, &cfg),
              "DOORPC_CONSOLE: 'tty' cannot share standard input and output with the caller's line "
              "(DOORPC_COM2)");
}

TEST(MachineDeathTest, AConnectionThatCannotOpenEndsTheProgramBeforeItStarts) {
    EXPECT_EXIT(
        {
            pc::MachineConfig cfg = test_config();
            pc::host::parse_connection("tty:/nonexistent/ttyS9", &cfg.com[0]);
            pc::boot(cfg);
            std::exit(0);
        },
        ::testing::ExitedWithCode(1),
        "DOORPC_COM1: cannot open /nonexistent/ttyS9: No such file or directory");
}

TEST(MachineDeathTest, BadEnvironmentEndsTheProgramBeforeItStarts) {
    EXPECT_EXIT(
        {
            setenv("DOORPC_UART", "8251", 1);
            pc::config_from_env();
            std::exit(0);
        },
        ::testing::ExitedWithCode(1),
        "DOORPC_UART: '8251' is not a UART model \\(16550A or 8250\\)");
}

// Drives and notices come from the record at boot.
TEST(Machine, BootTakesDrivesAndNoticesFromTheRecord) {
    std::string root = ::testing::TempDir() + "machine_drive";
    mkdir(root.c_str(), 0755);
    pc::MachineConfig cfg = test_config();
    cfg.drives['E' - 'A'] = root;
    cfg.notices = true;
    pc::boot(cfg);
    std::string host;
    EXPECT_EQ(pc::dos_map_path("E:\\NEW.TXT", &host), 0);
    EXPECT_EQ(host, root + "/NEW.TXT");
    EXPECT_EQ(pc::dos_map_path("C:\\NEW.TXT", &host), 15) << "a drive the record does not map";
    ::testing::internal::CaptureStderr();
    pc::outb(0x3FE, 0x00);  // MSR is read-only
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "doorpc: UART: write to a read-only register (LSR or MSR)\n");
    pc::shutdown();

    pc::boot(test_config());
    ::testing::internal::CaptureStderr();
    pc::outb(0x3FE, 0x00);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "")
        << "notices reported without being asked for";
    EXPECT_EQ(pc::notice_count(), 1);
    pc::shutdown();
    rmdir(root.c_str());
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

namespace {

// The machine's four UARTs after a boot with a port specification's place.
struct Placed {
    uint16_t base[4];
    int irq[4];
};

Placed boot_placed(uint16_t base, int irq, std::vector<int> connected) {
    int sv[2] = {-1, -1};
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    pc::MachineConfig cfg = test_config();
    cfg.custom_uart_base = base;
    cfg.custom_uart_irq = irq;
    for (int n : connected) {
        cfg.com[size_t(n - 1)].kind = pc::host::ConnectionKind::Fd;
        cfg.com[size_t(n - 1)].fd = sv[0];
    }
    pc::boot(cfg);
    Placed p{};
    for (int n = 1; n <= 4; ++n) {
        p.base[n - 1] = pc::serial_uart(n)->base;
        p.irq[n - 1] = pc::serial_uart(n)->irq;
    }
    return p;
}

}  // namespace

// PORT:address:irq names where the caller's card is: the port with the
// connection answers there, on that IRQ, with the caller's carrier.
TEST(Machine, APortSpecificationPlacesTheConnectedPortsUart) {
    Placed p = boot_placed(0x3E8, 5, {1});
    EXPECT_EQ(p.base[0], 0x3E8);
    EXPECT_EQ(p.irq[0], 5);
    EXPECT_EQ(pc::com_port_at(0x3E8), 1) << "over COM3's standard place";
    EXPECT_EQ(pc::com_port_at(0x3F8), 0) << "nothing left at COM1's";
    EXPECT_TRUE(pc::inb(0x3E8 + 6) & 0x80) << "the caller's carrier at the new place";
    EXPECT_TRUE(pc::com_port_connected(1));
    EXPECT_FALSE(pc::com_port_connected(3));
    pc::shutdown();

    // Of several connected ports, the one whose place it is moves its IRQ.
    p = boot_placed(0x2F8, 7, {1, 2});
    EXPECT_EQ(p.base[1], 0x2F8);
    EXPECT_EQ(p.irq[1], 7);
    EXPECT_EQ(p.base[0], 0x3F8);
    EXPECT_EQ(p.irq[0], 4);
    pc::shutdown();

    // Nobody to place, or a place among the system board's chips: the four
    // stay where a PC has them.
    for (Placed q : {boot_placed(0x3E8, 5, {}), boot_placed(0x20, 5, {1})}) {
        const uint16_t bases[] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
        const int irqs[] = {4, 3, 4, 3};
        for (int n = 0; n < 4; ++n) {
            EXPECT_EQ(q.base[n], bases[n]);
            EXPECT_EQ(q.irq[n], irqs[n]);
        }
        EXPECT_EQ(pc::inb(0x21), pc::PIC_BOOT_MASK) << "the interrupt controller still answers";
        pc::shutdown();
    }
}
