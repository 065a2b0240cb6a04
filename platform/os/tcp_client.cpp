/*
 * Runs a TCP client on non-blocking POSIX sockets, where each wait is a poll bounded by an
 * absolute steady-clock deadline and, when a wake descriptor is set, ended early by it. A connect
 * goes start_connect, then continue_lookup when a name must be resolved on a detached thread, then
 * try_next_address, then continue_connect, which closes a refused socket and moves on to the next
 * address. connect just repeats continue_connect until the attempt is connected, failed or out of
 * time. fd_, connecting_, resolving_, addresses_, next_address_, lookup_ and woken_ carry an
 * attempt across calls. read_some and write_all try the socket first and wait only when it would
 * block.
 */
#include "platform/os/tcp_client.h"

#include "platform/os/clock.h"

#include <cerrno>
#include <chrono>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace os {
namespace {

std::int64_t now_ms() { return steady_now_ms(); }

// Waits for events on fd until the deadline; 0 on time-out, <0 on error.
int poll_until(int fd, short events, std::int64_t deadline, short& revents) {
    // The time left is recomputed on each pass, so a retry after EINTR does not stretch the wait.
    // Clamping to 0 matters because poll treats a negative timeout as "wait forever"; a past
    // deadline becomes a single check that does not block.
    for (;;) {
        std::int64_t left = deadline - now_ms();
        if (left < 0) left = 0;
        pollfd p{fd, events, 0};
        int rc = ::poll(&p, 1, int(left));
        if (rc < 0 && errno == EINTR) continue;
        revents = p.revents;
        return rc;
    }
}

}  // namespace

// A name lookup: getaddrinfo cannot be cut short, so it runs on a detached
// thread that shares this with the client; whichever lets go last frees it.
// The thread says it is done on a pipe, which a wait polls beside the wake
// descriptor.
struct TcpClient::Lookup {
    // The key of the lookup: start_connect reuses a lookup only when both the host and the service
    // match.
    std::string host, service;
    // Guards done, rc and addresses, which the lookup thread writes and the client reads.
    std::mutex mutex;
    bool done = false;
    int rc = 0;
    std::vector<Address> addresses;
    // The pipe2 call in start_connect fills these as non-blocking and close-on-exec. They are
    // closed only by the destructor, which runs in whichever side drops the last shared_ptr, so
    // run always writes to an open pipe.
    int pipe_fds[2] = {-1, -1};
    ~Lookup() {
        for (int fd : pipe_fds)
            if (fd >= 0) ::close(fd);
    }
    // The results are published under the lock before the byte is written. A waiter woken by the
    // pipe then always finds done set. AI_NUMERICSERV applies because the service is always a port
    // number.
    void run() {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV;
        addrinfo* list = nullptr;
        const int result = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
        std::vector<Address> found;
        // On failure `found` stays empty and rc keeps the getaddrinfo code, which continue_lookup
        // turns into a message.
        if (result == 0) found = addresses_of(list);
        if (list) ::freeaddrinfo(list);
        {
            std::lock_guard<std::mutex> hold(mutex);
            rc = result;
            addresses = std::move(found);
            done = true;
        }
        // The byte is never read; it only makes the waiting poll return so that done is checked
        // again.
        const char byte = 1;
        (void)!::write(pipe_fds[1], &byte, 1);
    }
    // Copies each sockaddr into owned bytes so the list outlives freeaddrinfo. The order is kept
    // as the resolver gave it, which is the order try_next_address tries them in.
    static std::vector<Address> addresses_of(const addrinfo* list) {
        std::vector<Address> out;
        for (const addrinfo* a = list; a; a = a->ai_next) {
            Address address;
            const auto* bytes = reinterpret_cast<const unsigned char*>(a->ai_addr);
            address.bytes.assign(bytes, bytes + a->ai_addrlen);
            address.family = a->ai_family;
            address.type = a->ai_socktype;
            address.protocol = a->ai_protocol;
            out.push_back(std::move(address));
        }
        return out;
    }
};

// A wake-up is reported as 0, like a time-out, with woken_ set. For example, with the socket idle
// and the wake descriptor readable, rc is 1 and p[0].revents is 0, so woken_ is set and 0 is
// returned. When both are ready, the socket's event wins. The wake descriptor is not read here, so
// it stays readable and ends every later wait at once until its owner drains it.
int TcpClient::wait_for(short events, std::int64_t deadline, short& revents) {
    if (wake_fd_ < 0) return poll_until(fd_, events, deadline, revents);
    for (;;) {
        std::int64_t left = deadline - now_ms();
        if (left < 0) left = 0;
        pollfd p[2] = {{fd_, events, 0}, {wake_fd_, POLLIN, 0}};
        int rc = ::poll(p, 2, int(left));
        if (rc < 0 && errno == EINTR) continue;
        revents = p[0].revents;
        if (rc > 0 && revents == 0) {
            woken_ = true;
            return 0;
        }
        return rc;
    }
}

TcpClient::~TcpClient() { close(); }

// Always returns false, so callers can write `return fail(...)`. peer_ comes from the latest
// start_connect.
bool TcpClient::fail(const std::string& what) {
    error_ = "TCP " + peer_ + ": " + what;
    return false;
}

// Clears connecting_ and resolving_ even without a socket. lookup_ is kept, so a later
// start_connect to the same host and port takes over a lookup that is still running.
void TcpClient::close() {
    connecting_ = false;
    resolving_ = false;
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
}

// The deadline is fixed once and each step gets only what is left. For example, with 1000 ms and a
// lookup that takes 300 ms, the connect gets about 700 ms. A timeout_ms of 0 or less gives a
// single check.
bool TcpClient::connect(const std::string& host, int port, int timeout_ms) {
    const std::int64_t deadline = now_ms() + (timeout_ms > 0 ? timeout_ms : 0);
    Connect state = start_connect(host, port);
    while (state == Connect::pending) {
        const std::int64_t left = deadline - now_ms();
        state = continue_connect(int(left > 0 ? left : 0));
        // A stop request or a passed deadline abandons an attempt that is still pending. A running
        // lookup survives the close for the next attempt.
        if (state == Connect::pending && (woken_ || now_ms() >= deadline)) {
            close();
            return fail(woken_ ? "connect cut short by a stop request" : "connect timed out");
        }
    }
    return state == Connect::connected;
}

TcpClient::Connect TcpClient::start_connect(const std::string& host, int port) {
    close();
    peer_ = host + ":" + std::to_string(port);
    error_.clear();
    addresses_.clear();
    next_address_ = 0;
    const std::string service = std::to_string(port);
    // Reported when no address is left to try and none recorded an error of its own.
    why_ = "no address";
    // A dotted address is taken as it is, at once.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICHOST makes this call fail at once for a name, without asking any name server.
    hints.ai_flags = AI_NUMERICSERV | AI_NUMERICHOST;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &list) == 0) {
        addresses_ = Lookup::addresses_of(list);
        ::freeaddrinfo(list);
        return try_next_address();
    }
    // A name: the lookup an attempt given up left (running, or done since,
    // its answer seconds old) serves this one, or one is started. An
    // answer taken is let go: the next attempt looks again.
    if (!lookup_ || lookup_->host != host || lookup_->service != service) {
        auto lookup = std::make_shared<Lookup>();
        lookup->host = host;
        lookup->service = service;
        // The pipe is made before the thread starts, so run always has a descriptor to signal on.
        if (::pipe2(lookup->pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
            fail(std::string("can't resolve host: ") + std::strerror(errno));
            return Connect::failed;
        }
        try {
            // The lambda holds its own shared_ptr, so the Lookup outlives a client that gives up
            // or is destroyed.
            std::thread([lookup] { lookup->run(); }).detach();
        } catch (const std::system_error& e) {
            fail(std::string("can't resolve host: no thread for the lookup (") + e.what() + ")");
            return Connect::failed;
        }
        lookup_ = std::move(lookup);
    }
    resolving_ = true;
    connecting_ = true;
    lookup_host_ = host;
    // A deadline of "now" means one check without waiting. A reused lookup that has already
    // finished goes straight on to the connect.
    return continue_lookup(now_ms());
}

// done is the truth and the pipe only wakes the poll. When the pipe is readable the loop checks
// done again. A time-out, a wake-up or a poll error all leave the lookup pending.
TcpClient::Connect TcpClient::continue_lookup(std::int64_t deadline) {
    const int lookup_fd = lookup_->pipe_fds[0];
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(lookup_->mutex);
            if (lookup_->done) break;
        }
        std::int64_t left = deadline - now_ms();
        if (left < 0) left = 0;
        pollfd p[2] = {{lookup_fd, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        // Without a wake descriptor only the pipe entry is polled.
        const int rc = ::poll(p, wake_fd_ >= 0 ? 2 : 1, int(left));
        if (rc < 0 && errno == EINTR) continue;
        if (rc > 0 && p[0].revents == 0) woken_ = true;
        if (rc > 0 && p[0].revents != 0) continue;
        return Connect::pending;
    }
    int rc = 0;
    {
        std::lock_guard<std::mutex> hold(lookup_->mutex);
        rc = lookup_->rc;
        addresses_ = lookup_->addresses;
    }
    // The answer is used once; the next attempt looks the name up again.
    lookup_.reset();
    resolving_ = false;
    connecting_ = false;
    next_address_ = 0;
    if (rc != 0) {
        // A misspelt name and a name server out of reach want different
        // hands: the outcome is said as the resolver gave it.
        const std::string why = ::gai_strerror(rc);
        const std::string name = "'" + lookup_host_ + "'";
        if (rc == EAI_NONAME
#ifdef EAI_NODATA
            || rc == EAI_NODATA
#endif
        )
            fail("the name server says there is no host " + name + " (" + why + ")");
        else if (rc == EAI_AGAIN)
            fail("the name " + name + " could not be looked up: no name server answered (" + why + ")");
        else
            fail("the name " + name + " could not be looked up: " + why);
        return Connect::failed;
    }
    const Connect begun = try_next_address();
    if (begun != Connect::pending) return begun;
    // What is left of the wait goes to the connect.
    return continue_connect(int(std::max<std::int64_t>(deadline - now_ms(), 0)));
}

// Tries the remaining addresses in order. Each socket is non-blocking, so connect normally answers
// EINPROGRESS. For example, with two addresses where socket fails on the first and connect answers
// EINPROGRESS on the second, why_ holds the first error, next_address_ is 2 and the result is
// pending. Once the list is used up, the error is the last recorded why_.
TcpClient::Connect TcpClient::try_next_address() {
    while (next_address_ < addresses_.size()) {
        const Address& a = addresses_[next_address_++];
        int fd = ::socket(a.family, a.type | SOCK_NONBLOCK | SOCK_CLOEXEC, a.protocol);
        if (fd < 0) {
            why_ = std::strerror(errno);
            continue;
        }
        int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(a.bytes.data()), socklen_t(a.bytes.size()));
        if (rc != 0 && errno == EINPROGRESS) {
            fd_ = fd;
            connecting_ = true;
            return Connect::pending;
        }
        if (rc != 0) {
            why_ = std::strerror(errno);
            ::close(fd);
            continue;
        }
        fd_ = fd;
        connecting_ = true;  // made at once (loopback): finished below
        // A zero wait here checks SO_ERROR and sets TCP_NODELAY on the same path as a delayed
        // connect.
        return continue_connect(0);
    }
    fail(why_);
    return Connect::failed;
}

// woken_ is reset on each call, so it describes only this wait.
TcpClient::Connect TcpClient::continue_connect(int wait_ms) {
    woken_ = false;
    if (resolving_) return continue_lookup(now_ms() + (wait_ms > 0 ? wait_ms : 0));
    // Calling it again after success keeps answering connected; with no socket and no attempt
    // under way it fails.
    if (!connecting_) {
        if (fd_ >= 0) return Connect::connected;
        fail("not connecting");
        return Connect::failed;
    }
    short revents = 0;
    const int rc = wait_for(POLLOUT, now_ms() + (wait_ms > 0 ? wait_ms : 0), revents);
    // On a time-out or a wake-up the socket is kept and the attempt stays under way.
    if (rc == 0) return Connect::pending;
    int err = 0;
    socklen_t len = sizeof err;
    // A poll error is taken as this address's failure; otherwise SO_ERROR holds the connect's
    // outcome.
    if (rc < 0)
        err = errno;
    else if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        err = errno;
    // A refused or unreachable address is dropped and the next one is tried, which may itself
    // finish or fail at once.
    if (err != 0) {
        why_ = std::strerror(err);
        ::close(fd_);
        fd_ = -1;
        connecting_ = false;
        return try_next_address();
    }
    connecting_ = false;
    // Device packets are small and paced by the protocol; sending them at
    // once keeps the devices' replies in step.
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return Connect::connected;
}

// Returns true when the full time passed. woken_ is cleared first, so it reports only this pause.
bool TcpClient::pause(int ms) {
    woken_ = false;
    if (ms <= 0) return true;
    if (wake_fd_ < 0) {
        sleep_ms(ms);
        return true;
    }
    const std::int64_t deadline = now_ms() + ms;
    for (;;) {
        std::int64_t left = deadline - now_ms();
        if (left < 0) left = 0;
        pollfd p{wake_fd_, POLLIN, 0};
        int rc = ::poll(&p, 1, int(left));
        if (rc < 0 && errno == EINTR) continue;
        if (rc > 0) {
            woken_ = true;
            return false;
        }
        return true;
    }
}

IoStatus TcpClient::read_some(void* buffer, std::size_t count, int wait_ms, std::size_t& got) {
    got = 0;
    woken_ = false;
    if (!is_connected()) {
        fail("not connected");
        return IoStatus::failed;
    }
    // recv with a length of 0 would return 0, which reads the same as the peer closing, so an
    // empty read returns before touching the socket.
    if (count == 0) return IoStatus::ok;
    // One deadline for the whole call, so retries after EINTR or a wake of the poll without data
    // do not extend the wait.
    const std::int64_t deadline = now_ms() + (wait_ms > 0 ? wait_ms : 0);
    for (;;) {
        ssize_t n = ::recv(fd_, buffer, count, MSG_DONTWAIT);
        if (n > 0) {
            got = std::size_t(n);
            return IoStatus::ok;
        }
        if (n == 0) {
            fail("connection closed by peer");
            close();
            return IoStatus::failed;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            fail(std::strerror(errno));
            close();
            return IoStatus::failed;
        }
        short revents = 0;
        int rc = wait_for(POLLIN, deadline, revents);
        // A time-out or a wake-up leaves the connection open.
        if (rc == 0) return IoStatus::timeout;
        if (rc < 0) {
            fail(std::string("poll: ") + std::strerror(errno));
            close();
            return IoStatus::failed;
        }
        // Readable, hung up or in error: the next recv tells which.
    }
}

// Each time the socket cannot take more, a fresh wait_ms is granted, so a large send may take
// longer than wait_ms overall. MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error
// instead of SIGPIPE.
bool TcpClient::write_all(const void* buffer, std::size_t count, int wait_ms) {
    woken_ = false;
    if (!is_connected()) return fail("not connected");
    auto* in = static_cast<const unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::send(fd_, in + done, count - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            short revents = 0;
            int rc = wait_for(POLLOUT, now_ms() + (wait_ms > 0 ? wait_ms : 0), revents);
            if (rc > 0) continue;
            // A stop request leaves the connection open, with whatever part of the buffer was
            // already sent.
            if (woken_) return fail("send cut short by a stop request");
            fail(rc == 0 ? std::string("send timed out") : std::string("poll: ") + std::strerror(errno));
            close();
            return false;
        }
        fail(n == 0 ? std::string("send made no progress") : std::string(std::strerror(errno)));
        close();
        return false;
    }
    return true;
}

}  // namespace os
