/*
 * Exercises TcpClient against real loopback listeners and, for name lookups, against a name server
 * on a private network made by with_name_server, which needs root; without root these tests are
 * skipped unless run under CI. The tests cover a read telling a time-out from a peer's close,
 * writes to a closed peer failing without SIGPIPE, and connect errors naming the peer. They also
 * check that a silent name server never holds a caller past its wait or a stop request, and that
 * the resolver's answer is reported in error().
 */
#include "platform/os/tcp_client.h"

#include <gtest/gtest.h>

#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "platform/os/clock.h"
#include "platform/os/test_peers.h"
#include "platform/os/testing.h"

namespace {

using os::IoStatus;

using os::testing::LoopbackListener;

TEST(TcpClient, ReadsWhatCameAndTellsATimeOutFromAClose) {
    LoopbackListener server;
    ASSERT_NE(server.port(), 0);
    os::TcpClient client;
    ASSERT_TRUE(client.connect("127.0.0.1", server.port(), 1000)) << client.error();
    int peer = server.accept();
    ASSERT_GE(peer, 0);

    char buf[16];
    std::size_t n = 0;
    // Nothing has been sent yet, so the read times out after 50 ms and the connection must stay
    // up.
    EXPECT_EQ(client.read_some(buf, sizeof buf, 50, n), IoStatus::timeout);
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(client.is_connected());

    ASSERT_EQ(::write(peer, "hello", 5), 5);
    EXPECT_EQ(client.read_some(buf, sizeof buf, 1000, n), IoStatus::ok);
    EXPECT_EQ(std::string(buf, n), "hello");
    ASSERT_TRUE(client.write_all("back", 4, 1000));
    char echo[4];
    ASSERT_EQ(::read(peer, echo, 4), 4);

    ::close(peer);
    // The peer's close makes recv return 0, which read_some turns into failed and a closed client.
    EXPECT_EQ(client.read_some(buf, sizeof buf, 1000, n), IoStatus::failed);
    EXPECT_FALSE(client.is_connected());
    EXPECT_NE(client.error().find("closed by peer"), std::string::npos) << client.error();
}

TEST(TcpClient, WritingToAClosedPeerFailsWithoutSigpipe) {
    LoopbackListener server;
    os::TcpClient client;
    ASSERT_TRUE(client.connect("127.0.0.1", server.port(), 1000));
    ::close(server.accept());
    // The first sends may still be taken before the reset arrives; none may
    // kill the process.
    bool failed = false;
    char block[4096] = {};
    // The first sends may still land in the socket buffer before the reset arrives. Up to 50
    // blocks of 4096 bytes give a later send the chance to fail, and the process must survive it.
    for (int i = 0; i < 50 && !failed; ++i) failed = !client.write_all(block, sizeof block, 1000);
    EXPECT_TRUE(failed);
    EXPECT_FALSE(client.is_connected());
}

TEST(TcpClient, ConnectFailuresAreReported) {
    LoopbackListener server;
    int port = server.port();
    server.stop();
    os::TcpClient client;
    EXPECT_FALSE(client.connect("127.0.0.1", port, 1000));
    EXPECT_NE(client.error().find("127.0.0.1:" + std::to_string(port)), std::string::npos) << client.error();
    // An empty host name must not connect and must leave the client unconnected.
    EXPECT_FALSE(client.connect("", 22002, 1000));
    EXPECT_FALSE(client.is_connected());
}

// A converter named by a host name whose name server never answers (ten
// seconds before the resolver gives up): starting the connect returns at
// once, a wait on it ends when it was to end, a stop ends one at once, and
// a close and a new attempt wait on nothing. A name the hosts file knows
// is still looked up and connected to.
TEST(TcpClient, ALookupThatNeverEndsHoldsNoCallerPastItsWait) {
    if (::geteuid() != 0) STATION_SKIP_UNLESS_CI("only root makes a network namespace here");
    const std::string result = os::testing::with_name_server(os::testing::NameServer::silent, []() -> std::string {
        os::testing::LoopbackListener server;
        os::TcpClient named;
        // "localhost" is not a numeric address, so it goes through the lookup thread; the hosts
        // file answers it without the silent name server.
        if (!named.connect("localhost", server.port(), 2000)) return "localhost: " + named.error();
        int wake[2];
        if (::pipe(wake) != 0) return "pipe failed";
        os::TcpClient client;
        client.set_wake_fd(wake[0]);
        std::string said;
        // Times one step and appends a note to `said` when it takes longer than `most`
        // milliseconds.
        const auto within = [&](const char* what, std::int64_t most, const std::function<void()>& step) {
            const std::int64_t start = os::steady_now_ms();
            step();
            const std::int64_t took = os::steady_now_ms() - start;
            if (took > most) said += std::string(what) + " took " + std::to_string(took) + " ms; ";
        };
        os::TcpClient::Connect state{};
        // The lookup hangs, yet starting it must return within 200 ms and report pending.
        within("start_connect", 200, [&] { state = client.start_connect("converter.rig.invalid", 4001); });
        if (state != os::TcpClient::Connect::pending) said += "start_connect not pending; ";
        // A 300 ms wait is allowed up to 600 ms and must end still pending, because the resolver
        // takes about ten seconds to give up.
        within("a wait of 300 ms", 600, [&] { state = client.continue_connect(300); });
        if (state != os::TcpClient::Connect::pending) said += "lookup ended; ";
        (void)!::write(wake[1], "s", 1);
        // A wait of 5000 ms must end within 200 ms because of the stop request, and woken() must
        // say so.
        within("a stopped wait", 200, [&] { state = client.continue_connect(5000); });
        if (!client.woken()) said += "no stop seen; ";
        // The close keeps the running lookup, so a new start_connect to the same host and port
        // reuses it and returns at once.
        within("close and a new attempt", 200, [&] {
            client.close();
            state = client.start_connect("converter.rig.invalid", 4001);
        });
        // A second client starts a lookup of its own; its 500 ms connect must end within 800 ms
        // without connecting.
        within("connect of 500 ms", 800, [&] {
            os::TcpClient other;
            if (other.connect("converter.rig.invalid", 4001, 500)) said += "connected; ";
        });
        // An empty string means every step kept its bound; with_name_server reports that as "ok".
        return said;
    });
    EXPECT_EQ(result, "ok");
}

// A name the name server says does not exist fails the connect at once,
// saying so; while one it never answers for is looked up, that shows.
TEST(TcpClient, TheNameServersAnswerIsSaid) {
    if (::geteuid() != 0) STATION_SKIP_UNLESS_CI("only root makes a network namespace here");
    using os::testing::NameServer;
    // Under a name server that answers "no such name", connect must fail with a message that
    // starts with the peer and the exact wording below; rfind(says, 0) tests for that prefix.
    EXPECT_EQ(os::testing::with_name_server(NameServer::no_such_host,
                                            []() -> std::string {
                                                os::TcpClient client;
                                                if (client.connect("converter.rig.invalid", 4001, 5000))
                                                    return "connected";
                                                const std::string says =
                                                    "TCP converter.rig.invalid:4001: the name server says there "
                                                    "is no host 'converter.rig.invalid'";
                                                if (client.error().rfind(says, 0) != 0)
                                                    return "said: " + client.error();
                                                return "";
                                            }),
              "ok");
    // Under the silent name server, start_connect must be pending and resolving() must be true
    // while the lookup waits.
    EXPECT_EQ(os::testing::with_name_server(NameServer::silent,
                                            []() -> std::string {
                                                os::TcpClient client;
                                                if (client.start_connect("converter.rig.invalid", 4001) !=
                                                    os::TcpClient::Connect::pending)
                                                    return "not pending";
                                                if (!client.resolving()) return "not looking up the name";
                                                return "";
                                            }),
              "ok");
}

}  // namespace
