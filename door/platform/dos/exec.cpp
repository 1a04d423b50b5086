// Running a program and waiting for it (int 21h 4Bh). The program is started
// straight with its argument words, never through a shell, so nothing in the
// arguments is interpreted. While it runs the door ignores the terminal's
// interrupt and quit keys, which belong to the child, as the C library's
// system() does. The child keeps only descriptors 0 to 2: whatever else the
// door holds open (the caller's connection above all) is none of its business.
// On the host clock the machine goes on while the child runs, as a PC's
// interrupts do under DOS: output already on the line reaches the caller
// first, the port's interrupt takes the caller's bytes, a hang-up is seen.
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "door/platform/cpu/clock.h"
#include "door/platform/cpu/cpu.h"
#include "door/platform/dos/dos.h"
#include "door/platform/dos/dos_internal.h"
#include "door/platform/host/host.h"

namespace pc {
namespace {

std::vector<std::string> words(const char* args) {
    std::vector<std::string> out;
    std::string w;
    for (const char* p = args ? args : "";; ++p) {
        bool blank = *p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == 0;
        if (!blank) {
            w += *p;
        } else if (!w.empty()) {
            out.push_back(w);
            w.clear();
        }
        if (*p == 0) break;
    }
    return out;
}

void close_inherited(int keep) {
    unsigned k = unsigned(keep);
    bool ok = (k <= 3 || close_range(3, k - 1, 0) == 0) && close_range(k + 1, ~0u, 0) == 0;
    if (!ok)
        for (int fd = 3; fd < 1024; ++fd)
            if (fd != keep) close(fd);
}

int exec_error(int e) {
    switch (e) {
    case ENOENT:
    case ENOTDIR:
        return DOS_ERR_FILE_NOT_FOUND;
    case ENOEXEC:
        return DOS_ERR_BAD_FORMAT;
    case ENOMEM:
    case E2BIG:
        return DOS_ERR_NOT_ENOUGH_MEMORY;
    default:
        return DOS_ERR_ACCESS_DENIED;
    }
}

// Without a process descriptor to wake the wait, the child's end is looked
// for this often.
constexpr Nanos CHILD_LOOK_NS = 50 * NS_PER_MS;

// How long a program told to end may take before it is killed.
constexpr Nanos CHILD_END_GRACE_NS = 300 * NS_PER_MS;

void child_ended(void* done) { *static_cast<bool*>(done) = true; }

// The door is told to end (SIGTERM) and must be gone within a second, so
// the program goes first. SIGHUP is how a shell learns that its terminal's
// session is over (an interactive one ignores SIGTERM) and it passes it on
// to its jobs; a program deaf to both is killed after a moment.
// True once the program was told.
bool end_child_when_told(pid_t pid, Nanos* kill_at) {
    if (!host::told_to_end_now()) return false;
    if (*kill_at == 0) {
        kill(pid, SIGHUP);
        kill(pid, SIGTERM);
        *kill_at = now() + CHILD_END_GRACE_NS;
    } else if (now() >= *kill_at) {
        kill(pid, SIGKILL);
    }
    return true;
}

// Waits for the child with the machine running: every wait of the clock
// writes what the caller's connection gathered and reads what came in.
// True when the child was ended for the door's own end.
bool wait_running(pid_t pid, int* status) {
    int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
    bool done = false;
    if (pidfd >= 0) host::watch_fd(pidfd, child_ended, &done);
    Nanos kill_at = 0;
    for (;;) {
        pid_t r = waitpid(pid, status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) break;
        bool ending = end_child_when_told(pid, &kill_at);
        Nanos wake = next_idle_wake_time();
        if ((pidfd < 0 || ending) && wake > now() + CHILD_LOOK_NS) wake = now() + CHILD_LOOK_NS;
        if (!done) clock().wait_until(wake);
        service_interrupts();
    }
    if (pidfd >= 0) {
        host::unwatch_fd(pidfd);
        close(pidfd);
    }
    return kill_at != 0;
}

// A shell with job control makes its own process group the terminal's
// foreground and gives it back on its way out; one that was killed cannot,
// and the door, now in the background, would be stopped by its first change
// of the terminal's modes.
void take_terminal_back(int terminal_fd) {
    int fd = terminal_fd >= 0 ? terminal_fd : STDIN_FILENO;  // the child's standard input
    pid_t foreground = tcgetpgrp(fd);
    if (foreground < 0 || foreground == getpgrp()) return;  // no terminal of ours, or ours still
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &old);
    tcsetpgrp(fd, getpgrp());
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

void wait_blocked(pid_t pid, int* status) {
    while (waitpid(pid, status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

int exec_program(const char* program, const char* args, int* exit_code, int terminal_fd) {
    *exit_code = 0;
    if (!program || !*program) return DOS_ERR_FILE_NOT_FOUND;
    std::string host;
    int err = dos_map_path(program, &host);
    if (err) return err;

    std::vector<std::string> argw = words(args);
    std::vector<char*> argv;
    argv.push_back(host.data());
    for (std::string& w : argw) argv.push_back(w.data());
    argv.push_back(nullptr);

    // The child reports a failed execv through a pipe that closes on success.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return DOS_ERR_NOT_ENOUGH_MEMORY;

    struct sigaction ignore {
    }, old_int{}, old_quit{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &old_int);
    sigaction(SIGQUIT, &ignore, &old_quit);

    // What the door said last (the shell's standby message) goes out now.
    bool running = clock().passes_by_itself();
    if (running) clock().wait_until(now());
    pid_t pid = fork();
    if (pid == 0) {
        sigaction(SIGINT, &old_int, nullptr);
        sigaction(SIGQUIT, &old_quit, nullptr);
        // What the door ignores for itself an exec would hand on ignored.
        signal(SIGPIPE, SIG_DFL);
        signal(SIGXFSZ, SIG_DFL);
        if (terminal_fd >= 0)
            for (int fd = 0; fd <= 2; ++fd) dup2(terminal_fd, fd);
        close_inherited(report[1]);
        execv(host.c_str(), argv.data());
        int e = errno;
        ssize_t ignored = write(report[1], &e, sizeof e);
        (void)ignored;
        _exit(127);
    }
    close(report[1]);
    int result = DOS_OK;
    if (pid < 0) {
        result = DOS_ERR_NOT_ENOUGH_MEMORY;
    } else {
        int child_errno = 0;
        ssize_t n;
        while ((n = read(report[0], &child_errno, sizeof child_errno)) < 0 && errno == EINTR) {
        }
        int status = 0;
        if (running) {
            host::clock_keep_real_pace(true);
            if (wait_running(pid, &status)) take_terminal_back(terminal_fd);
            host::clock_keep_real_pace(false);
        } else
            wait_blocked(pid, &status);
        if (n == ssize_t(sizeof child_errno)) {
            result = exec_error(child_errno);
        } else if (WIFEXITED(status)) {
            *exit_code = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            *exit_code = 128 + WTERMSIG(status);  // as a shell reports it
        }
    }
    close(report[0]);
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    return result;
}

}  // namespace pc
