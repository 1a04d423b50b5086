// Termination requests from the host become a DOS break that the door handles
// in its own time, so it ends through its normal path (drop file written
// back, terminal restored) instead of dying where it stands.
#include <atomic>
#include <csignal>

#include "door/platform/host/host.h"
#include "door/platform/host/signals.h"

namespace pc::host {
namespace {

std::atomic<int> break_requested{0};
std::atomic<int> child_has_terminal{0};
std::atomic<int> hangup_requested{0};
std::atomic<int> hangup_is_carrier{0};
std::atomic<unsigned> caught{0};
std::atomic<int> last_signal{0};
std::atomic<int> told_to_end{0};  // SIGTERM or SIGINT came: nothing may linger
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<unsigned>::is_always_lock_free);

void on_break_signal(int sig, siginfo_t* info, void*) {
    caught.fetch_add(1);
    // The terminal driver sends with si_code SI_KERNEL; kill() with SI_USER.
    bool from_terminal = info && info->si_code == SI_KERNEL;
    if (child_has_terminal.load() && from_terminal && sig == SIGINT) return;
    last_signal.store(sig);
    if (sig == SIGTERM || sig == SIGINT) told_to_end.store(1);
    if (sig == SIGHUP && hangup_is_carrier.load()) {
        hangup_requested.store(1);
        return;
    }
    // A BBS follows its hang-up with SIGTERM and expects the door gone at
    // once: the break is taken only after the hang-up has dropped the
    // carrier (take_break_request), so the door ends as a lost carrier
    // still, without waiting out the carrier checks.
    break_requested.store(1);
}

}  // namespace

void install_signal_handlers() {
    struct sigaction sa {};
    sa.sa_sigaction = on_break_signal;
    sa.sa_flags = SA_SIGINFO | SA_RESTART;
    // Each waits for the one before it: a SIGTERM sent right after a
    // SIGHUP would otherwise run first, on top of it.
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&sa.sa_mask, sig);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
    // A caller hanging up mid-write shows as a failed write, never as death;
    // a file that reaches the size limit takes the short write of a full disk.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

// Asked at every DOS call the door makes (a character on the local screen
// is one): the look is a plain load, and only a request that is there
// pays for the locked exchange that takes it.
bool take_break_request() {
    if (hangup_requested.load()) return false;
    return break_requested.load() != 0 && break_requested.exchange(0) != 0;
}

void set_hangup_drops_carrier(bool on) {
    hangup_is_carrier.store(on ? 1 : 0);
    // A hang-up no line took is still a request to end.
    if (!on && hangup_requested.exchange(0)) break_requested.store(1);
}

bool take_hangup_request() { return hangup_requested.exchange(0) != 0; }

void request_break() { break_requested.store(1); }

int last_break_signal() { return last_signal.load(); }

unsigned signals_caught() { return caught.load(); }

bool told_to_end_now() { return told_to_end.load() != 0; }

void set_terminal_interrupts_for_child(bool child) { child_has_terminal.store(child ? 1 : 0); }

}  // namespace pc::host
