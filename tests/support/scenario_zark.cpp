// The program's own entry as a scenario body; kept apart so that test
// programs that never run the whole door do not need the application.
#include "tests/support/scenario.h"

#if __has_include("app/startup.h")
#include "app/startup.h"

namespace scenario {

Result Scenario::run_zark(std::initializer_list<std::string> args) {
    std::vector<std::string> words{"ZARKDOOR"};
    words.insert(words.end(), args.begin(), args.end());
    return run([words] {
        static std::vector<std::string> store;
        static std::vector<char*> argv;
        store = words;
        for (std::string& w : store) argv.push_back(w.data());
        argv.push_back(nullptr);
        return zark_main(int(store.size()), argv.data());
    });
}

}  // namespace scenario
#endif
