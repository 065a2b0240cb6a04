#pragma once
// A blocking-style TCP client for device links: connect with a time-out,
// reads that wait a bounded time for data, writes that never raise SIGPIPE.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/io_status.h"

namespace os {

class TcpClient {
public:
    TcpClient() = default;
    ~TcpClient();
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    // Resolves host (a name or a dotted address) and connects to the first
    // address that answers within timeout_ms. A connection already held is
    // closed first. False with the reason in error().
    bool connect(const std::string& host, int port, int timeout_ms);

    // The same in steps, for a caller that must not wait longer than it
    // has: start_connect begins the attempt without waiting; continue_connect
    // waits at most wait_ms (and no longer than the wake descriptor allows)
    // for it to end, trying the next address when one refuses. An attempt
    // that is still under way stays so between calls. A host name is looked
    // up on a thread of its own, waited on like the connect: a name server
    // that never answers holds no caller past its wait nor a close. A lookup
    // left unfinished by a close serves the next attempt at the same name,
    // so one name server that hangs costs one lookup at a time.
    enum class Connect { connected, pending, failed };
    Connect start_connect(const std::string& host, int port);
    Connect continue_connect(int wait_ms);
    bool connecting() const { return connecting_; }
    // Whether the attempt under way still waits for the name server's answer.
    // A name the server says does not exist, and one it could not answer
    // for, fail with error() saying so ("the name server says there is no
    // host 'x'", "the name 'x' could not be looked up: ...").
    bool resolving() const { return resolving_; }

    // Waits ms unless the wake descriptor becomes readable first; false
    // when it did (a stop request). Without a wake descriptor it is the
    // station clock's pause (which tests replace).
    bool pause(int ms);

    void close();
    bool is_connected() const { return fd_ >= 0 && !connecting_; }

    // Waits up to wait_ms for data and reads what has come, at most count
    // bytes (got > 0 with ok); timeout when nothing came. The peer closing
    // the connection or an error is failed, and the connection is closed.
    IoStatus read_some(void* buffer, std::size_t count, int wait_ms, std::size_t& got);
    // Sends every byte, waiting at most wait_ms each time the socket cannot
    // take more. On failure the connection is closed.
    bool write_all(const void* buffer, std::size_t count, int wait_ms);

    // While fd is readable (a stop request), reads and writes stop waiting
    // at once: a read as a time-out, a write as a failure that keeps the
    // connection; woken() tells. -1: none.
    void set_wake_fd(int fd) { wake_fd_ = fd; }
    bool woken() const { return woken_; }

    const std::string& error() const { return error_; }

private:
    bool fail(const std::string& what);
    // poll_until on the socket and the wake descriptor; 0 on time-out or a
    // wake-up (woken_ tells).
    int wait_for(short events, std::int64_t deadline, short& revents);
    // Begins connecting to the addresses from next_address_ on.
    Connect try_next_address();
    // Waits for the name lookup as continue_connect waits; pending while it
    // runs, else the attempt on the addresses it gave.
    Connect continue_lookup(std::int64_t deadline);

    struct Lookup;  // shared with the thread that runs it
    std::shared_ptr<Lookup> lookup_;
    bool resolving_ = false;
    std::string lookup_host_;  // the name being looked up

    struct Address {
        std::vector<unsigned char> bytes;  // a sockaddr of `length`
        int family = 0, type = 0, protocol = 0;
    };
    std::vector<Address> addresses_;
    std::size_t next_address_ = 0;
    bool connecting_ = false;
    std::string why_;  // the last address's failure

    int wake_fd_ = -1;
    bool woken_ = false;
    int fd_ = -1;
    std::string peer_;
    std::string error_;
};

}  // namespace os
