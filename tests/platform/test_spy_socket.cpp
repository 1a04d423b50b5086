// Text from the other end of a spy socket reaches a sysop's terminal only
// without its control characters.
#include <gtest/gtest.h>

#include "door/platform/host/spy_socket.h"

namespace {

TEST(SpyPrintable, ControlCharactersNeverReachTheTerminal) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"JANE CALLER", "JANE CALLER"},
        {"A\x1b[2JB", "A?[2JB"},  // an escape sequence
        {"tab\there\r\n", "tab?here??"},
        {std::string("nul\0x", 5), "nul?x"},
        {"del\x7f", "del?"},
        {"c1 \xc2\x9b"
         "2J",
         "c1 ?2J"},                                                // CSI as a UTF-8 C1 control
        {"caf\xc3\xa9 \xe2\x96\x88", "caf\xc3\xa9 \xe2\x96\x88"},  // letters and glyphs stay
    };
    for (const Case& c : cases) EXPECT_EQ(pc::host::spy_printable(c.in), c.out) << c.in;
}

}  // namespace
