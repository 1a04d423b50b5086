// The sysop's terminal keys as BIOS key words, decoded by the same decoder
// set-up the console uses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/platform/host/console_keys.h"

namespace {

using namespace pc::host;

struct Decoder {
    TermKey* tk = console_keys_new("xterm");
    ~Decoder() {
        if (tk) termkey_destroy(tk);
    }
    std::vector<uint16_t> feed(const std::string& bytes, bool flush = true) {
        uint16_t out[64];
        int n = console_keys_feed(tk, bytes.data(), bytes.size(), out, 64, flush);
        return std::vector<uint16_t>(out, out + n);
    }
};

struct KeyCase {
    const char* name;
    const char* bytes;
    uint16_t word;  // 0: dropped
};

const KeyCase KEY_CASES[] = {
    {"a", "a", 0x1E61},
    {"A", "A", 0x1E41},
    {"1", "1", 0x0231},
    {"!", "!", 0x0221},
    {"space", " ", 0x3920},
    {"slash", "/", 0x352F},
    {"e acute", "\xC3\xA9", 0x0082},
    {"box vertical", "\xE2\x94\x82", 0x00B3},
    {"euro (no cp437 code)", "\xE2\x82\xAC", 0},
    {"Enter", "\r", 0x1C0D},
    {"Backspace DEL", "\x7F", 0x0E08},
    {"Backspace ^H", "\x08", 0x0E08},
    {"Tab", "\t", 0x0F09},
    {"Esc", "\x1B", 0x011B},
    {"F1", "\x1BOP", 0x3B00},
    {"F2", "\x1BOQ", 0x3C00},
    {"F3", "\x1BOR", 0x3D00},
    {"F4", "\x1BOS", 0x3E00},
    {"F5", "\x1B[15~", 0x3F00},
    {"F6", "\x1B[17~", 0x4000},
    {"F7", "\x1B[18~", 0x4100},
    {"F8", "\x1B[19~", 0x4200},
    {"F9", "\x1B[20~", 0x4300},
    {"F10", "\x1B[21~", 0x4400},
    {"Shift-F1", "\x1B[1;2P", 0x5400},
    {"Alt-F1", "\x1B[1;3P", 0x6800},
    {"Ctrl-F10", "\x1B[21;5~", 0x6700},
    {"Shift-F5", "\x1B[15;2~", 0x5800},
    {"F12", "\x1B[24~", 0x8600},
    {"Up", "\x1B[A", 0x4800},
    {"Down", "\x1B[B", 0x5000},
    {"Left", "\x1B[D", 0x4B00},
    {"Right", "\x1B[C", 0x4D00},
    {"Up (cursor keys mode)", "\x1BOA", 0x4800},
    {"Home", "\x1B[H", 0x4700},
    {"Home vt", "\x1B[1~", 0x4700},
    {"End", "\x1B[F", 0x4F00},
    {"End vt", "\x1B[4~", 0x4F00},
    {"PgUp", "\x1B[5~", 0x4900},
    {"PgDn", "\x1B[6~", 0x5100},
    {"Ins", "\x1B[2~", 0x5200},
    {"Del", "\x1B[3~", 0x5300},
    {"Ctrl-Right", "\x1B[1;5C", 0x7400},
    {"Ctrl-A", "\x01", 0x1E01},
    {"Ctrl-C", "\x03", 0x2E03},
    {"Ctrl-Z", "\x1A", 0x2C1A},
    {"Alt-H", "\x1Bh", 0x2300},
    {"Alt-N", "\x1Bn", 0x3100},
    {"Alt-X", "\x1Bx", 0x2D00},
    {"Alt-shift-X", "\x1BX", 0x2D00},
    {"Alt-1",
     "\x1B"
     "1",
     0x7800},
    {"Alt-0",
     "\x1B"
     "0",
     0x8100},
};

TEST(HostKeys, TerminalSequencesGiveThePcKeyWords) {
    for (const KeyCase& c : KEY_CASES) {
        Decoder d;
        ASSERT_NE(d.tk, nullptr);
        std::vector<uint16_t> got = d.feed(c.bytes);
        std::vector<uint16_t> want;
        if (c.word) want.push_back(c.word);
        EXPECT_EQ(got, want) << c.name;
    }
}

TEST(HostKeys, AltLettersUseEachLettersScanCode) {
    // The PC keyboard's rows: Q..P from 10h, A..L from 1Eh, Z..M from 2Ch.
    const uint8_t scan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                              0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                              0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    for (int i = 0; i < 26; ++i) {
        Decoder d;
        std::string esc_letter = {'\x1B', char('a' + i)};
        EXPECT_EQ(d.feed(esc_letter), std::vector<uint16_t>{uint16_t(scan[i] << 8)})
            << char('A' + i);
        Decoder p;
        std::string plain = {char('a' + i)};
        EXPECT_EQ(p.feed(plain), std::vector<uint16_t>{uint16_t(scan[i] << 8 | ('a' + i))})
            << char('a' + i);
        Decoder c;
        std::string ctrl = {char(i + 1)};
        if (i + 1 == 8 || i + 1 == 9 || i + 1 == 13) continue;  // Backspace, Tab, Enter
        EXPECT_EQ(c.feed(ctrl), std::vector<uint16_t>{uint16_t(scan[i] << 8 | (i + 1))})
            << "Ctrl-" << char('A' + i);
    }
}

TEST(HostKeys, SeveralKeysInOneReadAndSequencesSplitAcrossReads) {
    Decoder d;
    EXPECT_EQ(d.feed("ab\x1B[A\r\x1B[21~"),
              (std::vector<uint16_t>{0x1E61, 0x3062, 0x4800, 0x1C0D, 0x4400}));
    // Half a sequence waits for the rest instead of becoming Esc and '['.
    EXPECT_TRUE(d.feed("\x1B[", false).empty());
    EXPECT_EQ(d.feed("B", false), std::vector<uint16_t>{0x5000});
    // A lone ESC becomes the Esc key only once the decoder gives up waiting.
    EXPECT_TRUE(d.feed("\x1B", false).empty());
    EXPECT_EQ(d.feed("", true), std::vector<uint16_t>{0x011B});
}

TEST(HostKeys, LongPasteIsNotCutAtTheDecoderBuffer) {
    Decoder d;
    std::string text(1000, 'z');
    uint16_t out[1200];
    int n = console_keys_feed(d.tk, text.data(), text.size(), out, 1200, true);
    ASSERT_EQ(n, 1000);
    EXPECT_EQ(out[999], 0x2C7A);
}

}  // namespace
