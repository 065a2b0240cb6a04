#include "platform/os/death_watch.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace os {

namespace {

// How long the target has after the asking signal before it is killed.
constexpr int kGraceMs = 5000;
constexpr int kPollMs = 50;
constexpr char kRelease = 'r';
constexpr char kRemoveAfter = 'f';

void nap_ms(int ms) {
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    while (::nanosleep(&t, &t) != 0 && errno == EINTR) {}
}

// Gone: no such process, or one that has died and waits for its reaping
// (the program that would reap it is gone; the system reaps it later).
bool gone(pid_t target) {
    if (::kill(target, 0) != 0) return true;
    char path[64] = "/proc/";
    std::size_t at = std::strlen(path);
    char digits[24];
    std::size_t n = 0;
    for (unsigned long v = static_cast<unsigned long>(target); v > 0 && n < sizeof digits; v /= 10)
        digits[n++] = static_cast<char>('0' + v % 10);
    while (n > 0) path[at++] = digits[--n];
    std::memcpy(path + at, "/stat", 6);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;
    char stat[512];
    const ssize_t got = ::read(fd, stat, sizeof stat - 1);
    ::close(fd);
    if (got <= 0) return true;
    // "pid (name) S ...": the state follows the name's last parenthesis.
    for (ssize_t i = got - 1; i >= 0; --i)
        if (stat[i] == ')') return i + 2 < got && (stat[i + 2] == 'Z' || stat[i + 2] == 'X');
    return false;
}

// The watcher's messages: the release, or a file to remove after the
// target's end when it holds a text ('f', the path, NUL, the text, NUL).
// Kept in a buffer of fixed size: nothing is allocated after the fork.
char g_said[64 * 1024];
std::size_t g_said_size = 0;

// Removes each file the program named that holds its text.
void remove_named_files() {
    std::size_t at = 0;
    while (at < g_said_size && g_said[at] == kRemoveAfter) {
        const char* path = g_said + at + 1;
        const void* path_end = std::memchr(path, '\0', g_said_size - (at + 1));
        if (!path_end) return;
        const char* text = static_cast<const char*>(path_end) + 1;
        const std::size_t left = g_said_size - static_cast<std::size_t>(text - g_said);
        const void* text_end = std::memchr(text, '\0', left);
        if (!text_end) return;
        const std::size_t text_size = static_cast<std::size_t>(static_cast<const char*>(text_end) - text);
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd >= 0) {
            char bytes[4096];
            const ssize_t got = ::read(fd, bytes, sizeof bytes);
            ::close(fd);
            if (got > 0 && ::memmem(bytes, static_cast<std::size_t>(got), text, text_size)) ::unlink(path);
        }
        at = static_cast<std::size_t>(static_cast<const char*>(text_end) - g_said) + 1;
    }
}

// The watcher, in the forked child: only calls safe after a fork of a
// threaded program. `in` is its end of the pair.
[[noreturn]] void watch(int in, pid_t target) {
    // Only an end of the pair ends the watcher: a signal sent to the whole
    // group (a terminal's interrupt) must not leave the target unwatched
    // while the program still runs.
    sigset_t all;
    ::sigfillset(&all);
    ::sigprocmask(SIG_SETMASK, &all, nullptr);
    // Nothing of the program's stays open in it: its output pipes and
    // connections end when the program does, not when the watcher does.
    if (in != 3) {
        if (::dup2(in, 3) < 0) ::_exit(127);
        in = 3;
    }
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
        if (null > 3) ::close(null);
    }
    ::close_range(4, ~0U, 0);
    // The NULs the message being read still has to come; 0 between messages.
    int nuls_left = 0;
    for (;;) {
        char chunk[4096];
        const ssize_t n = ::read(in, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        // The program has ended without letting the target go (or the pair
        // failed, which is taken as its end).
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            const char c = chunk[i];
            if (nuls_left == 0) {
                if (c == kRelease) ::_exit(0);
                if (c != kRemoveAfter) continue;
                nuls_left = 2;
            } else if (c == '\0') {
                --nuls_left;
            }
            // What goes past the buffer is left out; a message it cuts is not
            // acted on.
            if (g_said_size < sizeof g_said) g_said[g_said_size++] = c;
        }
    }
    if (::kill(target, SIGTERM) == 0) {
        int waited = 0;
        for (; waited < kGraceMs && !gone(target); waited += kPollMs) nap_ms(kPollMs);
        if (!gone(target)) {
            ::kill(target, SIGKILL);
            for (waited = 0; waited < kGraceMs && !gone(target); waited += kPollMs) nap_ms(kPollMs);
        }
    }
    remove_named_files();
    ::_exit(0);
}

}  // namespace

DeathWatch::~DeathWatch() {
    if (watcher_ < 0) return;
    ::close(socket_);
    while (::waitpid(watcher_, nullptr, 0) < 0 && errno == EINTR) {}
}

bool DeathWatch::start(pid_t target, std::string* error) {
    if (watcher_ >= 0) {
        if (error) *error = "DeathWatch: already watching";
        return false;
    }
    // A socket pair rather than a pipe: telling a watcher that is gone (killed
    // by someone) must not raise SIGPIPE here.
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        if (error) *error = std::string("DeathWatch: no socket pair: ") + std::strerror(errno);
        return false;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int e = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        if (error) *error = std::string("DeathWatch: no watcher process: ") + std::strerror(e);
        return false;
    }
    if (pid == 0) {
        ::close(fds[1]);
        watch(fds[0], target);
    }
    ::close(fds[0]);
    watcher_ = pid;
    socket_ = fds[1];
    return true;
}

void DeathWatch::remove_after(const std::string& path, const std::string& holding) {
    if (watcher_ < 0 || path.empty() || holding.empty()) return;
    std::string message(1, kRemoveAfter);
    message += path;
    message += '\0';
    message += holding;
    message += '\0';
    std::size_t sent = 0;
    while (sent < message.size()) {
        const ssize_t n = ::send(socket_, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the watcher is gone: nothing will be removed
        sent += static_cast<std::size_t>(n);
    }
}

void DeathWatch::release() {
    if (watcher_ < 0) return;
    const char c = kRelease;
    while (::send(socket_, &c, 1, MSG_NOSIGNAL) < 0 && errno == EINTR) {}
    ::close(socket_);
    socket_ = -1;
    // It ends at once on the word (or has ended already).
    while (::waitpid(watcher_, nullptr, 0) < 0 && errno == EINTR) {}
    watcher_ = -1;
}

}  // namespace os
