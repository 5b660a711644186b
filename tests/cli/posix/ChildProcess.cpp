/*
 * Runs a program as a child through posix_spawn, with its standard output and error piped back and
 * its input read from /dev/null, and reads both pipes with poll until they close or the time bound
 * passes. While reading, it sends each listed signal once standard error shows its text. It can
 * also hold back reading standard output until a text appears on standard error, or drop the error
 * reader after a byte count. Afterwards it waits for the child's end on a pidfd, killing it if the
 * bound runs out, and records the exit status or the terminating signal.
 */
#include "tests/cli/ChildProcess.h"
#include "tests/cli/posix/ChildControl.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <optional>
#include <stdexcept>

// The process's own environment, copied entry by entry below and passed with control.env to
// environmentWith.
extern char** environ;

namespace nqv::test {

StalledRun runChildStalled(const std::string& program, const std::vector<std::string>& args,
                           const ChildControl& control, std::chrono::seconds bound)
{
    // Close-on-exec keeps the parent's reading ends out of the child, which keeps only the write
    // ends dup2'd onto 1 and 2.
    int outPipe[2], errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    // With a one-page pipe, a child that has 4096 unread bytes in standard output blocks on its
    // next write while the reader stalls.
    if (control.stallOutUntil && ::fcntl(outPipe[0], F_SETPIPE_SZ, 4096) < 0)
        throw std::runtime_error("F_SETPIPE_SZ");
    // Written before the spawn, so these bytes are read first and begin run.out.
    if (!control.outAlready.empty() &&
        ::write(outPipe[1], control.outAlready.data(), control.outAlready.size()) != ssize_t(control.outAlready.size()))
        throw std::runtime_error("the pipe does not take outAlready");
    // True when fd is listed in closedStreams; a listing that repeats a descriptor gives the same
    // answer.
    const auto closed = [&](int fd) {
        return std::find(control.closedStreams.begin(), control.closedStreams.end(), fd) != control.closedStreams.end();
    };

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The pipes' own descriptors are close-on-exec; a stream to be closed is closed explicitly.
    if (closed(STDOUT_FILENO))
        posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
    else
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    if (closed(STDERR_FILENO))
        posix_spawn_file_actions_addclose(&actions, STDERR_FILENO);
    else
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    if (closed(STDIN_FILENO))
        posix_spawn_file_actions_addclose(&actions, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    // argv[0] is the program path itself. cargv points into argv's strings, so argv must outlive
    // the posix_spawn call.
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);

    std::vector<std::string> current;
    for (char** e = environ; *e; ++e)
        current.emplace_back(*e);
    std::vector<std::string> envStrings = environmentWith(current, control.env);
    std::vector<char*> cenv;
    for (auto& e : envStrings)
        cenv.push_back(e.data());
    cenv.push_back(nullptr);

    // The child's default disposition of SIGPIPE, whatever this process has.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // The default set takes effect only with POSIX_SPAWN_SETSIGDEF. Without it, a child that
    // inherits an ignored SIGPIPE gets EPIPE instead of dying when the error reader quits.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    // posix_spawn returns an error number rather than setting errno. The attributes and actions
    // are destroyed whatever it returns.
    const int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, cargv.data(), cenv.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // The write ends are closed in the parent first, so once the child exits the reads see end of
    // file instead of waiting forever.
    if (rc != 0)
        throw std::runtime_error("posix_spawn failed");

    StalledRun run;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::size_t nextSignal = 0;
    std::optional<std::chrono::steady_clock::time_point> dueAt; // of the next signal, once its text came
    // Sends the signals strictly in order, searching the whole of run.err for each one's text. An
    // empty text is found at once. For {"ready", SIGINT, 200ms}, dueAt becomes now+200ms when
    // "ready" first appears, and the poll below waits no longer than that. The while lets several
    // signals that are due go out in one call.
    auto sendDueSignals = [&] {
        while (nextSignal < control.signals.size()) {
            const ChildControl::Signal& s = control.signals[nextSignal];
            if (!dueAt && run.err.find(s.when) != std::string::npos)
                dueAt = std::chrono::steady_clock::now() + s.after;
            if (!dueAt || std::chrono::steady_clock::now() < *dueAt)
                return;
            ::kill(pid, s.signal);
            ++nextSignal;
            dueAt.reset();
        }
    };
    // Called before the first poll so that signals with an empty text start their timers at once.
    sendDueSignals();
    struct pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    // Counts the pipes still being read; the loop ends when both are closed.
    int open = 2;
    // A stalled standard output is left out of the poll (a negative descriptor) until it is read.
    bool stalled = control.stallOutUntil.has_value();
    if (stalled)
        fds[0].fd = -1;
    const auto unstall = [&] {
        if (!stalled)
            return;
        stalled = false;
        fds[0].fd = outPipe[0];
    };
    while (open > 0) {
        const auto now = std::chrono::steady_clock::now();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            run.killed = true;
            break;
        }
        // Blocks until the child writes or closes its end, or a signal is due: no polling loop, and
        // bounded.
        auto wait = left;
        if (dueAt)
            wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(*dueAt - now));
        // EINTR just goes round again; any other poll error ends reading.
        if (::poll(fds, 2, int(std::max<long long>(wait.count(), 0))) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP and POLLERR are included so that a closed writer is read once more,
            // returning 0 and counting down open.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buf[4096];
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
                if (i == 1)
                    unstall(); // the child is ending: what it wrote is read now
                continue;
            }
            (i == 0 ? run.out : run.err).append(buf, std::size_t(n));
            // The text is searched in the whole of err, so a text split across two reads is still
            // found.
            if (i == 1 && stalled && run.err.find(*control.stallOutUntil) != std::string::npos) {
                run.errSaidItWhileStalled = true;
                unstall();
            }
            if (i == 1 && control.stopReadingErrAfter && run.err.size() >= *control.stopReadingErrAfter) {
                // err is cut to exactly the limit: with a limit of 10 and 25 bytes held, 10 are
                // kept.
                run.err.resize(*control.stopReadingErrAfter);
                ::close(fds[i].fd); // the reader goes away: the child's next write meets a broken pipe
                fds[i].fd = -1;
                --open;
            }
        }
        sendDueSignals();
    }
    // Restores the output descriptor if it was still stalled, so the loop below closes it too.
    unstall();
    for (auto& f : fds)
        if (f.fd >= 0)
            ::close(f.fd);

    // With no pipe left to wait on, the child's end is waited for on its pidfd, within the bound.
    int status = 0;
    // pidfd_open lets the wait be bounded by poll. If it fails, waitpid below waits with no bound.
    const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        struct pollfd p {
            pidfd, POLLIN, 0
        };
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // A return of 0 means the time ran out. Killing the child lets waitpid return.
        if (::poll(&p, 1, int(std::max<long long>(left.count(), 0))) == 0) {
            ::kill(pid, SIGKILL);
            run.killed = true;
        }
        ::close(pidfd);
    }
    ::waitpid(pid, &status, 0);
    // Exactly one of exitStatus and signal is set, or neither for a status that is neither case.
    if (WIFEXITED(status))
        run.exitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        run.signal = WTERMSIG(status);
    return run;
}

ChildRun runChildWith(const std::string& program, const std::vector<std::string>& args, const ChildControl& control,
                      std::chrono::seconds bound)
{
    // Returning as ChildRun drops errSaidItWhileStalled.
    return runChildStalled(program, args, control, bound);
}

ChildRun runChild(const std::string& program, const std::vector<std::string>& args,
                  const std::optional<std::string>& interruptWhen, std::chrono::seconds bound,
                  const std::vector<std::string>& env)
{
    ChildControl control;
    control.env = env;
    // interruptWhen becomes one SIGINT, sent with no delay once standard error holds that text.
    if (interruptWhen)
        control.signals.push_back({*interruptWhen, SIGINT});
    return runChildWith(program, args, control, bound);
}

} // namespace nqv::test
