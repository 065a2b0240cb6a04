/*
 * Splits Windows-style parameter text into arguments, and starts, waits for, kills and reads
 * outside programs. Process::start takes one of two routes: posix_spawn (or posix_spawnp), or, for
 * a child that must die with its parent, fork and execve with a pipe that reports a failed exec.
 * Process keeps pid_, the two pipe read ends and exit_code_. Once exit_code_ is set the child has
 * been reaped, so wait returns the stored code and kill and the destructor leave the pid alone.
 * read_lines drains both pipes and then waits for the exit under the same deadline and stop check.
 * ChildHold ends a child through a process file descriptor instead of its pid.
 */
#include "platform/os/process.h"

#include "platform/os/clock.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// Handed to both execve and posix_spawn, so the child gets this process's current environment.
extern char** environ;

namespace os {

std::vector<std::string> split_command_line(std::string_view text) {
    std::vector<std::string> args;
    std::size_t i = 0, n = text.size();
    while (true) {
        while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
        if (i >= n) break;
        std::string arg;
        bool quoted = false;
        while (i < n) {
            char c = text[i];
            if (!quoted && (c == ' ' || c == '\t')) break;
            // A run of backslashes is counted first. Before a quote, 2n of them give n backslashes
            // and leave the quote to toggle grouping on the next pass. 2n+1 give n backslashes and
            // consume the quote as a literal, so `a\"b` becomes `a"b`. Elsewhere every backslash
            // is kept.
            if (c == '\\') {
                std::size_t slashes = 0;
                while (i < n && text[i] == '\\') {
                    ++slashes;
                    ++i;
                }
                if (i < n && text[i] == '"') {
                    arg.append(slashes / 2, '\\');
                    if (slashes % 2) {
                        arg += '"';
                        ++i;
                    }
                } else {
                    arg.append(slashes, '\\');
                }
                continue;
            }
            if (c == '"') {
                // Only inside quotes does a doubled quote give a literal quote, so `"say ""hi"""`
                // becomes `say "hi"`. Outside quotes each quote just toggles grouping.
                if (quoted && i + 1 < n && text[i + 1] == '"') {
                    arg += '"';
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            arg += c;
            ++i;
        }
        // Pushed even when empty, so `""` yields one empty argument, while blank-only text yields
        // none.
        args.push_back(std::move(arg));
    }
    return args;
}

Process::~Process() {
    // The read ends are closed first, so a child still writing gets EPIPE or SIGPIPE instead of
    // blocking while the unbounded wait below reaps it.
    close_pipes();
    if (pid_ > 0 && !exit_code_) wait(-1);
}

void Process::close_pipes() {
    if (out_fd_ >= 0) ::close(out_fd_);
    if (err_fd_ >= 0) ::close(err_fd_);
    out_fd_ = err_fd_ = -1;
}

namespace {

// The program's path as execve takes it: a bare name looked up in PATH,
// before the fork, since the child may only make async-signal-safe calls.
std::string resolve_program(const SpawnOptions& o) {
    if (!o.search_path || o.program.find('/') != std::string::npos) return o.program;
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const std::size_t colon = dirs.find(':');
        std::string dir(dirs.substr(0, colon));
        // An empty PATH entry stands for the current folder, so "/bin::/usr/bin" also tries
        // "./prog".
        if (dir.empty()) dir = ".";
        const std::string candidate = dir + "/" + o.program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == std::string_view::npos) break;
        dirs.remove_prefix(colon + 1);
    }
    // When nothing matches, the bare name goes to execve, whose failure comes back as the errno.
    return o.program;
}

// fork and execve for a child that must die with its parent: posix_spawn
// cannot ask for the parent-death signal. The child reports a failed exec
// through a close-on-exec pipe; 0 or the errno.
int fork_dying_with_parent(const SpawnOptions& o, const int out[2], const int err[2], char* const argv[], pid_t& pid) {
    const std::string program = resolve_program(o);
    int report[2];
    // The write end is close-on-exec, so a successful exec closes it and the parent's read sees
    // end of file instead of an errno.
    if (::pipe2(report, O_CLOEXEC) != 0) return errno;
    const pid_t parent = ::getpid();
    pid = ::fork();
    if (pid < 0) {
        const int e = errno;
        ::close(report[0]);
        ::close(report[1]);
        return e;
    }
    if (pid == 0) {
        auto die = [&](int e) {
            (void)!::write(report[1], &e, sizeof e);
            ::_exit(127);
        };
        // Asked before anything else in the child. A child that leaves at the check below writes
        // nothing, so start reports success and wait later yields 127.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) die(errno);
        // The parent may have died before the request was made.
        if (::getppid() != parent) ::_exit(127);
        // open gives the lowest free descriptor. It is moved onto fd only when it landed
        // elsewhere.
        auto open_on = [&](int fd, const char* path, int flags) {
            const int f = ::open(path, flags);
            if (f < 0) die(errno);
            if (f != fd) {
                if (::dup2(f, fd) < 0) die(errno);
                ::close(f);
            }
        };
        if (o.capture_output) {
            open_on(0, "/dev/null", O_RDONLY);
            // The pipe descriptors are close-on-exec, so after exec only the copies on 1 and 2
            // remain open.
            if (::dup2(out[1], 1) < 0 || ::dup2(err[1], 2) < 0) die(errno);
        } else if (o.null_stdio) {
            open_on(0, "/dev/null", O_RDONLY);
            open_on(1, "/dev/null", O_WRONLY);
            open_on(2, "/dev/null", O_WRONLY);
        }
        if (!o.folder.empty() && ::chdir(o.folder.c_str()) != 0) die(errno);
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        // Matches the defaults and empty mask that the posix_spawn route sets through its
        // attributes.
        for (const int s : {SIGPIPE, SIGINT, SIGTERM}) ::sigaction(s, &dfl, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(program.c_str(), argv, environ);
        die(errno);
    }
    ::close(report[1]);
    int child_errno = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &child_errno, sizeof child_errno);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    // A full int arrives only when the exec failed. The child has already exited with 127, so it
    // is reaped here and no pid is kept.
    if (got == static_cast<ssize_t>(sizeof child_errno)) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        pid = -1;
        return child_errno;
    }
    return 0;
}

}  // namespace

bool Process::start(const SpawnOptions& o, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    // Refuses only while a child is unreaped; a finished one's state is cleared for the new start.
    if (pid_ > 0 && !exit_code_) return fail("a program is already running");
    close_pipes();
    exit_code_.reset();
    pid_ = -1;

    int out[2] = {-1, -1}, err[2] = {-1, -1};
    if (o.capture_output) {
        if (::pipe2(out, O_CLOEXEC) != 0) return fail(std::strerror(errno));
        if (::pipe2(err, O_CLOEXEC) != 0) {
            int e = errno;
            ::close(out[0]);
            ::close(out[1]);
            return fail(std::strerror(e));
        }
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (o.capture_output) {
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    } else if (o.null_stdio) {
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    }
    if (!o.folder.empty()) posix_spawn_file_actions_addchdir_np(&fa, o.folder.c_str());

    // The child starts with default signal handling whatever the host set.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t def;
    sigemptyset(&def);
    sigaddset(&def, SIGPIPE);
    sigaddset(&def, SIGINT);
    sigaddset(&def, SIGTERM);
    posix_spawnattr_setsigdefault(&attr, &def);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    // Without these flags the signal sets given above are ignored.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> argv;
    // argv[0] is the program as given, even when a PATH search finds it elsewhere.
    argv.push_back(const_cast<char*>(o.program.c_str()));
    for (const auto& a : o.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    // All three routes return an error number rather than setting errno, so rc feeds strerror the
    // same way.
    int rc = o.die_with_parent ? fork_dying_with_parent(o, out, err, argv.data(), pid)
             : o.search_path   ? ::posix_spawnp(&pid, o.program.c_str(), &fa, &attr, argv.data(), environ)
                               : ::posix_spawn(&pid, o.program.c_str(), &fa, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    // The child has its own copies of the write ends. The parent must close its own, or the reader
    // never sees end of file.
    if (o.capture_output) {
        ::close(out[1]);
        ::close(err[1]);
    }
    if (rc != 0) {
        if (o.capture_output) {
            ::close(out[0]);
            ::close(err[0]);
        }
        return fail("can't start '" + o.program + "': " + std::strerror(rc));
    }
    pid_ = pid;
    if (o.capture_output) {
        out_fd_ = out[0];
        err_fd_ = err[0];
    }
    return true;
}

namespace {
int decode_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child ended by SIGKILL gives 128 + 9 = 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}
}  // namespace

std::optional<int> Process::wait(int timeout_ms) {
    if (exit_code_) return exit_code_;
    if (pid_ <= 0) return std::nullopt;
    auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeout_ms);
    while (true) {
        int status = 0;
        // A negative timeout blocks in waitpid. Otherwise the child is polled with WNOHANG every 2
        // ms, so wait(50) checks about 25 times.
        pid_t r = ::waitpid(pid_, &status, timeout_ms < 0 ? 0 : WNOHANG);
        if (r == pid_) {
            exit_code_ = decode_status(status);
            return exit_code_;
        }
        // A failure other than an interruption stores -1, so the pid is not waited for or
        // signalled again.
        if (r < 0 && errno != EINTR) {
            exit_code_ = -1;
            return exit_code_;
        }
        if (timeout_ms >= 0) {
            if (SteadyClock::now() >= deadline) return std::nullopt;
            ::usleep(2000);
        }
    }
}

void Process::kill() {
    if (pid_ > 0 && !exit_code_) {
        ::kill(pid_, SIGKILL);
        wait(-1);
    }
}

ChildHold::ChildHold(pid_t pid) {
    // When pidfd_open fails, fd_ is -1 and end reports false.
    if (pid > 0) fd_ = int(::syscall(SYS_pidfd_open, pid, 0));
}

ChildHold::~ChildHold() {
    if (fd_ >= 0) ::close(fd_);
}

bool ChildHold::end(int wait_ms) const {
    if (fd_ < 0) return false;
    // ESRCH means the child is already gone, which counts as dead.
    if (::syscall(SYS_pidfd_send_signal, fd_, SIGKILL, nullptr, 0) != 0 && errno == ESRCH) return true;
    // The descriptor reads as ready once the child has died.
    pollfd p{fd_, POLLIN, 0};
    for (;;) {
        const int rc = ::poll(&p, 1, wait_ms);
        if (rc < 0 && errno == EINTR) continue;
        // 0 means wait_ms ran out before the descriptor became readable.
        return rc > 0;
    }
}

void Process::send_kill() const {
    // exit_code_ is not checked, because reaping is left to the thread that waits.
    if (pid_ > 0) ::kill(pid_, SIGKILL);
}

std::optional<int> Process::read_lines(const std::function<void(const std::string&)>& on_line, int timeout_ms) {
    return read_lines(on_line, timeout_ms, {}, -1);
}

std::optional<int> Process::read_lines(const std::function<void(const std::string&)>& on_line, int timeout_ms,
                                       const std::function<bool()>& keep_going, int check_ms) {
    using clock = SteadyClock;
    auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
    std::string lines[2];
    int fds[2] = {out_fd_, err_fd_};
    // The line is swapped out before the callback, so it starts empty again even if on_line
    // throws.
    auto emit = [&](std::string& line) {
        if (!line.empty()) {
            std::string done;
            done.swap(line);
            if (on_line) on_line(done);
        }
    };
    char buf[4096];
    while (fds[0] >= 0 || fds[1] >= 0) {
        pollfd p[2];
        int np = 0;
        int which[2];
        for (int k = 0; k < 2; ++k)
            if (fds[k] >= 0) {
                p[np] = {fds[k], POLLIN, 0};
                which[np++] = k;
            }
        // Asked at the top of each round, after the previous round's reads.
        if (keep_going && !keep_going()) {
            kill();
            close_pipes();
            return std::nullopt;
        }
        int wait_ms = -1;
        if (timeout_ms >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
            if (left <= 0) {
                kill();
                close_pipes();
                return std::nullopt;
            }
            wait_ms = static_cast<int>(left);
        }
        // The poll is cut to check_ms so keep_going is asked in time. With a 120000 ms bound and
        // check_ms 20, each poll waits at most 20 ms.
        if (keep_going && check_ms >= 0 && (wait_ms < 0 || wait_ms > check_ms)) wait_ms = check_ms;
        int r = ::poll(p, static_cast<nfds_t>(np), wait_ms);
        if (r < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int j = 0; j < np; ++j) {
            // POLLHUP and POLLERR are read too, so the end of a pipe is seen as a zero-byte read.
            if (!(p[j].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            int k = which[j];
            ssize_t got = ::read(fds[k], buf, sizeof buf);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                // End of file or a read error flushes an unterminated last line, such as "tail",
                // before the descriptor is closed.
                emit(lines[k]);
                ::close(fds[k]);
                fds[k] = -1;
                continue;
            }
            for (ssize_t b = 0; b < got; ++b) {
                char c = buf[b];
                // CR and LF each end a line. "a\r\n" gives "a" once, and the empty line between
                // them is dropped by emit.
                if (c == '\r' || c == '\n')
                    emit(lines[k]);
                else
                    lines[k] += c;
            }
        }
    }
    out_fd_ = err_fd_ = -1;
    // A child may close its pipes and go on: the end is still waited for
    // by the same rules.
    while (keep_going && check_ms >= 0) {
        // Waits in check_ms slices, so keep_going and the deadline are checked between them.
        if (auto code = wait(check_ms)) return code;
        const bool late = timeout_ms >= 0 && clock::now() >= deadline;
        if (late || !keep_going()) {
            kill();
            return std::nullopt;
        }
    }
    if (timeout_ms < 0) return wait(-1);
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    // The remaining time, at least 0. If the child has not ended by then, it is killed and reaped.
    auto code = wait(static_cast<int>(left > 0 ? left : 0));
    if (!code) kill();
    return code;
}

}  // namespace os
