// Running a program and waiting for it (int 21h 4Bh). The program is started
// straight with its argument words, never through a shell, so nothing in the
// arguments is interpreted. While it runs the door ignores the terminal's
// interrupt and quit keys, which belong to the child, as the C library's
// system() does. The child keeps only descriptors 0 to 2: whatever else the
// door holds open (the caller's connection above all) is none of its business.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "door/platform/dos/dos.h"
#include "door/platform/dos/dos_internal.h"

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
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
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
