// The scenario harness itself: every test above trusts how it ends a child
// and what it reports, so the endings are checked here, hung children
// included.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "door/platform/cpu/clock.h"
#include "tests/support/scenario.h"

namespace {

using scenario::Ended;

volatile int spin;

void idle_forever() {
    for (;;) pc::idle();
}

TEST(ScenarioHarness, EachWayAChildEndsIsReported) {
    struct Case {
        const char* name;
        int (*body)();
        int wall_limit_s;
        Ended ended;
        int status;  // -1: not checked
    };
    const Case cases[] = {
        {"exit status as the parent sees it", [] { return 256 + 7; }, 10, Ended::Exit, 7},
        {"exit() from deep inside",
         [] {
             std::exit(3);
             return 0;
         },
         10, Ended::Exit, 3},
        {"virtual-time limit",
         [] {
             idle_forever();
             return 0;
         },
         10, Ended::TimeLimit, -1},
        {"idling past the wall-clock guard",
         [] {
             idle_forever();
             return 0;
         },
         0, Ended::WallLimit, -1},
        {"never idling: killed",
         [] {
             for (;;) {
                 spin = 1;
             }
             return 0;
         },
         0, Ended::WallLimit, -1},
        {"signal",
         [] {
             std::abort();
             return 0;
         },
         10, Ended::Crashed, -1},
    };
    for (const Case& c : cases) {
        scenario::Scenario s;
        s.time_limit_ms(3000).wall_limit_s(c.wall_limit_s);
        scenario::Result r = s.run(c.body);
        EXPECT_EQ(r.ended, c.ended) << c.name << "\n" << r.dump();
        if (c.status >= 0) {
            EXPECT_EQ(r.status, c.status) << c.name;
        }
        if (c.ended == Ended::TimeLimit) {
            EXPECT_EQ(r.virtual_ms(), 3000u) << c.name;
        }
        if (c.ended == Ended::Crashed) {
            EXPECT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == SIGABRT)
                << c.name << " " << r.status;
        }
    }
}

TEST(ScenarioHarness, ExitHandlersOutputAndFilesComeBack) {
    scenario::Scenario s;
    s.script(R"(
        wait 2s
        snap later
        stop
    )");
    scenario::Result r = s.run([] {
        std::atexit([] { std::fputs("handler ran", stdout); });
        std::printf("before ");
        std::FILE* f = std::fopen("NOTE.TXT", "w");
        std::fputs("kept", f);
        std::fclose(f);
        idle_forever();
        return 0;
    });
    EXPECT_EQ(r.ended, Ended::Stopped) << r.dump();
    EXPECT_EQ(r.out, "before ") << "a stop step runs no exit handler";
    EXPECT_EQ(r.file("NOTE.TXT"), "kept");
    EXPECT_GE(r.virtual_ms(), 2000u);
    EXPECT_EQ(r.snaps.count("later"), 1u);

    scenario::Scenario e;
    r = e.run([] {
        std::atexit([] { std::fputs("handler ran", stdout); });
        return 0;
    });
    EXPECT_EQ(r.out, "handler ran") << "the program's exit handlers run before the report";
}

// A program the child started (a shell, say) must not outlive the scenario.
TEST(ScenarioHarness, WhatTheChildStartedEndsWithIt) {
    scenario::Scenario s;
    scenario::Result r = s.run([] {
        pid_t grandchild = fork();
        if (grandchild == 0) {
            for (;;) pause();
        }
        std::printf("%d", int(grandchild));
        return 0;
    });
    ASSERT_EQ(r.ended, Ended::Exit) << r.dump();
    pid_t grandchild = pid_t(std::atoi(r.out.c_str()));
    ASSERT_GT(grandchild, 0);
    // Gone, or a zombie waiting for init: either way no longer running.
    bool running = false;
    for (int tries = 0; tries < 100; ++tries) {
        std::FILE* f = std::fopen(("/proc/" + std::to_string(grandchild) + "/stat").c_str(), "r");
        running = false;
        if (!f) break;
        int pid = 0;
        char name[64], state = 0;
        running =
            std::fscanf(f, "%d %63s %c", &pid, name, &state) == 3 && state != 'Z' && state != 'X';
        std::fclose(f);
        if (!running) break;
        usleep(10000);
    }
    EXPECT_FALSE(running) << "pid " << grandchild << " still runs";
    if (running) kill(grandchild, SIGKILL);
}

const char* script_line;

TEST(ScenarioHarness, BadScriptLinesFailAndOffScreenReadsAreEmpty) {
    // A row or column that is no place on the screen would otherwise wait
    // "anywhere" or never match, and the scenario would pass or hang quietly.
    const char* bad[] = {"await 0 5 \"x\"", "await row 5 \"x\"", "await 3 81 \"x\"",
                         "wait soon",       "key NoSuchKey",     "type \"open"};
    for (const char* line : bad) {
        SCOPED_TRACE(line);
        script_line = line;
        EXPECT_NONFATAL_FAILURE(scenario::Scenario().script(script_line), "");
    }
    scenario::Screen screen;
    EXPECT_EQ(screen.row(26), "");
    EXPECT_EQ(screen.text(1, 82, 3), "");
    EXPECT_EQ(screen.find_col(0, "x"), 0);
    EXPECT_FALSE(screen.shows(25, 80, "ab"));
}

}  // namespace
