// README's table of settings and zarkdoor.1 name every setting the machine
// reads, nothing it does not, each with the default the machine really has.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "door/platform/machine.h"

namespace {

std::string source_file(const std::string& path) {
    std::ifstream f(std::string(ZARK_SOURCE_DIR) + "/" + path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The families as the code names them: DOORPC_DRIVE_C is DOORPC_DRIVE_x,
// DOORPC_COM2 DOORPC_COMn, DOORPC_COM2_BPS DOORPC_COMn_BPS (and _CHARSET).
std::string family(const std::string& name) {
    static const std::regex drive("^DOORPC_DRIVE_[A-Z]$"), bps("^DOORPC_COM[1-4]_BPS$"),
        charset("^DOORPC_COM[1-4]_CHARSET$"), com("^DOORPC_COM[1-4]$");
    if (std::regex_match(name, drive)) return "DOORPC_DRIVE_x";
    if (std::regex_match(name, bps)) return "DOORPC_COMn_BPS";
    if (std::regex_match(name, charset)) return "DOORPC_COMn_CHARSET";
    if (std::regex_match(name, com)) return "DOORPC_COMn";
    return name;
}

// Each setting's default as words the documentation must hold, from the
// machine's own record where it has one.
std::map<std::string, std::string> defaults() {
    const pc::MachineConfig cfg;
    char scale[32];
    std::snprintf(scale, sizeof scale, "%g", cfg.time_scale);
    return {
        {"DOORPC_CONSOLE", cfg.console == pc::ConsoleMode::Auto ? "tty when" : "?"},
        {"DOORPC_CONSOLE_CHARSET",
         cfg.console_charset == pc::ConsoleCharset::Locale ? "locale" : "?"},
        {"DOORPC_SCREEN_DUMP", cfg.screen_dump.empty() ? "unset" : "?"},
        {"DOORPC_TIME_SCALE", scale},
        {"DOORPC_UART", cfg.uart == pc::UartModel::Ns16550A ? "16550A" : "8250"},
        {"DOORPC_FOSSIL", cfg.fossil ? "installed" : "not installed"},
        {"DOORPC_IDLE_TICKS", std::to_string(cfg.idle_tick_batch)},
        {"DOORPC_NOTICES", cfg.notices ? "?" : "unset"},
        {"DOORPC_SPY", cfg.spy_path.empty() ? "unset" : "?"},
        {"DOORPC_DRIVE_x", cfg.drives[2].empty() ? "unmapped" : "?"},
        {"DOORPC_COMn", cfg.com[0].kind == pc::host::ConnectionKind::None ? "none" : "?"},
        {"DOORPC_COMn_BPS", cfg.com_bps[0] == 0 ? "unpaced" : "?"},
        {"DOORPC_COMn_CHARSET",
         cfg.com_charset[0] == pc::host::CallerCharset::Cp437 ? "cp437" : "?"},
        // The log's default path is the door's, not the machine record's.
        {"DOORPC_LOG", "zark.log"},
    };
}

// The rows of README's table: the family of each name in the first cell,
// and the last cell.
std::map<std::string, std::string> readme_rows() {
    std::map<std::string, std::string> rows;
    std::istringstream in(source_file("README.md"));
    static const std::regex name("`(DOORPC_[A-Z0-9_]+)`");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("| `DOORPC_", 0) != 0) continue;
        size_t first_end = line.find(" |", 2);
        std::string first = line.substr(2, first_end - 2);
        std::string last = line.substr(line.rfind(" | ") + 3);
        std::erase(last, '`');
        for (std::sregex_iterator m(first.begin(), first.end(), name), end; m != end; ++m)
            rows[family((*m)[1])] = last;
    }
    return rows;
}

// The ENVIRONMENT entries of zarkdoor.1: ".TP", ".B NAME", then its text.
std::map<std::string, std::string> man_entries() {
    std::map<std::string, std::string> entries;
    std::string man = source_file("docs/man/zarkdoor.1");
    man = man.substr(man.find(".SH ENVIRONMENT"));
    man = man.substr(0, man.find("\n.SH ", 1));
    static const std::regex entry("\n\\.TP\n\\.B (DOORPC_[A-Za-z0-9_]+)\n");
    std::smatch m;
    std::string rest = man;
    while (std::regex_search(rest, m, entry)) {
        std::string name = m[1];
        rest = m.suffix();
        entries[name] = rest.substr(0, rest.find("\n.TP\n"));
    }
    return entries;
}

TEST(SettingsDocumented, ReadmeAndManPageNameEverySettingWithItsDefault) {
    std::vector<std::string> names = pc::setting_names();
    ASSERT_FALSE(names.empty());
    std::set<std::string> in_code(names.begin(), names.end());
    const std::map<std::string, std::string> expected = defaults();
    const std::map<std::string, std::string> readme = readme_rows();
    const std::map<std::string, std::string> man = man_entries();

    for (const std::string& name : in_code) {
        SCOPED_TRACE(name);
        auto def = expected.find(name);
        ASSERT_NE(def, expected.end()) << "a new setting: give its default in this test";
        auto row = readme.find(name);
        ASSERT_NE(row, readme.end()) << "README's table lacks it";
        EXPECT_NE(row->second.find(def->second), std::string::npos)
            << "README's default: " << row->second << "\nwanted: " << def->second;
        auto entry = man.find(name);
        ASSERT_NE(entry, man.end()) << "zarkdoor.1 lacks it";
        size_t said = entry->second.find("Default: ");
        EXPECT_NE(said == std::string::npos ? said : entry->second.find(def->second, said),
                  std::string::npos)
            << "zarkdoor.1: " << entry->second << "\nwanted: Default: ... " << def->second;
    }
    // Nothing documented that the machine does not read.
    for (const auto& [name, _] : readme)
        EXPECT_TRUE(in_code.count(name)) << "README names " << name;
    for (const auto& [name, _] : man)
        EXPECT_TRUE(in_code.count(name)) << "zarkdoor.1 names " << name;
}

}  // namespace
