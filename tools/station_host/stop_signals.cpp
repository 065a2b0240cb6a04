#include "tools/station_host/stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace station_host {
namespace {

int stop_write = -1;
std::atomic<int> signals_seen{0};  // lock-free: safe in a handler

// Only a write to the pipe here: the loop sees it between two reads. From
// the second signal on the operator wants out whatever hangs: the alarm
// ends the process if the stop has not by then.
void on_signal(int) {
    const int saved = errno;
    const char c = 1;
    [[maybe_unused]] auto n = ::write(stop_write, &c, 1);
    if (++signals_seen == 2) ::alarm(10);
    errno = saved;
}

// The stop cut short by the second signal waits on the disk no longer than
// a sync or two; should even that hang, the program ends here, with the
// status of what was left unwritten.
void on_alarm(int) {
    static const char said[] =
        "station_host: the stop did not end within 10 s of the second signal; what it had not written is left "
        "unwritten\n";
    [[maybe_unused]] auto n = ::write(STDERR_FILENO, said, sizeof said - 1);
    ::_exit(3);
}

}  // namespace

bool catch_stop_signals(int pipe[2]) {
    if (::pipe2(pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    stop_write = pipe[1];
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    struct sigaction hup {};
    if (sigaction(SIGHUP, nullptr, &hup) == 0 && hup.sa_handler != SIG_IGN) sigaction(SIGHUP, &sa, nullptr);
    struct sigaction alarm_end {};
    alarm_end.sa_handler = on_alarm;
    sigemptyset(&alarm_end.sa_mask);
    sigaction(SIGALRM, &alarm_end, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    return true;
}

}  // namespace station_host
