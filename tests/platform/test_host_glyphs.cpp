// Code page 437 as the sysop's terminal shows it, and the screen dump.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "door/platform/host/cp437.h"
#include "door/platform/host/host.h"

namespace {

using namespace pc::host;

TEST(HostCp437, GlyphsOfTheBoxDrawingControlAndAccentedRanges) {
    struct Row {
        uint8_t ch;
        uint32_t cp;
    };
    const Row rows[] = {
        {0x00, 0x0020}, {0x20, 0x0020}, {0x01, 0x263A}, {0x02, 0x263B}, {0x07, 0x2022},
        {0x0D, 0x266A}, {0x1B, 0x2190}, {0x1F, 0x25BC}, {0x41, 'A'},    {0x7F, 0x2302},
        {0x80, 0x00C7}, {0x9E, 0x20A7}, {0xB0, 0x2591}, {0xB3, 0x2502}, {0xBA, 0x2551},
        {0xC4, 0x2500}, {0xC9, 0x2554}, {0xCD, 0x2550}, {0xDB, 0x2588}, {0xDF, 0x2580},
        {0xE1, 0x00DF}, {0xE6, 0x00B5}, {0xFE, 0x25A0}, {0xFF, 0x00A0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(cp437_glyph(r.ch), r.cp) << "byte " << std::hex << int(r.ch);
}

TEST(HostCp437, EveryPrintableByteComesBackFromItsGlyph) {
    // The way back is what typed characters use; a wrong or duplicated row
    // in the table shows up here as a byte that does not round-trip.
    for (int b = 0x20; b < 0x100; ++b) {
        if (b == 0x7F) continue;
        EXPECT_EQ(unicode_to_cp437(cp437_glyph(uint8_t(b))), b) << std::hex << b;
    }
    EXPECT_EQ(unicode_to_cp437(0x20AC), -1);  // euro sign: not in the code page
    EXPECT_EQ(unicode_to_cp437(0x0007), -1);  // control codes are not typed glyphs
}

TEST(HostCp437, Utf8Encoding) {
    std::string s;
    for (uint32_t cp : {0x41u, 0xE9u, 0x2554u, 0x1F600u}) append_utf8(s, cp);
    EXPECT_EQ(s, "A\xC3\xA9\xE2\x95\x94\xF0\x9F\x98\x80");
}

// A sysop's terminal that shows code page 437 itself: what the locale asks
// for, and the bytes it is sent for the control range, which it would obey
// instead of drawing.
TEST(HostCp437, LocaleNamesTheTerminalsCharset) {
    struct Row {
        const char* locale;
        TerminalCharset charset;
    };
    const Row rows[] = {
        {"en_US.UTF-8", TerminalCharset::Utf8},
        {"C.utf8", TerminalCharset::Utf8},
        {"C", TerminalCharset::Utf8},
        {"POSIX", TerminalCharset::Utf8},
        {"", TerminalCharset::Utf8},
        {nullptr, TerminalCharset::Utf8},
        {"en_US.CP437", TerminalCharset::Cp437},
        {"de_DE.ibm-437@euro", TerminalCharset::Cp437},
        {"en_GB.437", TerminalCharset::Cp437},
        {"en_US.ISO-8859-1", TerminalCharset::Utf8},
        {"cp437", TerminalCharset::Utf8},  // a language, not a code set
    };
    for (const Row& r : rows)
        EXPECT_EQ(charset_for_locale(r.locale), r.charset) << (r.locale ? r.locale : "(null)");
}

TEST(HostCp437, TerminalOfTheCodePageGetsNoControlByte) {
    for (int b = 0; b < 0x100; ++b) {
        uint8_t sent = cp437_terminal_byte(uint8_t(b));
        EXPECT_TRUE(sent >= 0x20 && sent != 0x7F) << std::hex << b << " sent as " << int(sent);
        if (b >= 0x20 && b != 0x7F) {
            EXPECT_EQ(sent, b) << "a printable byte goes as it is";
        }
    }
    EXPECT_EQ(cp437_terminal_byte(0x00), ' ');
    EXPECT_EQ(cp437_terminal_byte(0x10), '>');  // ►
    EXPECT_EQ(cp437_terminal_byte(0x1B), '<');  // ←, never an escape
    // Typed bytes of the code page reach the decoder as their glyphs.
    EXPECT_EQ(cp437_input_as_utf8("a\x81\xC4\x1b[A", 6), "a\xC3\xBC\xE2\x94\x80\x1b[A");
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

TEST(HostScreenDump, RowsAsUtf8WithTrailingBlanksTrimmed) {
    uint8_t cells[25 * 80 * 2];
    for (int i = 0; i < 25 * 80; ++i) {
        cells[i * 2] = (i % 2) ? 0x00 : 0x20;  // both shown blank
        cells[i * 2 + 1] = 0x1F;
    }
    auto put = [&](int row, int col, const char* text) {
        for (int i = 0; text[i]; ++i) cells[(row * 80 + col + i) * 2] = uint8_t(text[i]);
    };
    put(0, 0, "\xC9\xCD\xBB Zark");
    put(1, 3, "x");
    put(24, 79, "\xDB");  // the last cell of the screen

    std::string path = ::testing::TempDir() + "host_dump_" + std::to_string(getpid()) + ".txt";
    ASSERT_TRUE(write_screen_dump(path.c_str(), cells));
    std::string text = read_file(path);
    std::remove(path.c_str());

    std::string expected = "╔═╗ Zark\n   x\n";
    for (int r = 2; r < 24; ++r) expected += "\n";
    expected += std::string(79, ' ') + "█\n";
    EXPECT_EQ(text, expected);
}

TEST(HostScreenDump, UnwritablePathIsReported) {
    uint8_t cells[25 * 80 * 2] = {};
    EXPECT_FALSE(write_screen_dump("/nonexistent-dir/x/dump.txt", cells));
    EXPECT_FALSE(write_screen_dump(nullptr, cells));
}

}  // namespace
