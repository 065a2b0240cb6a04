// The station host program against a unit that never answers on its line:
// a TCP converter whose listen queue is full (hung), so that every connect
// stays under way until it is given up, and one named by a host name whose
// name server never answers. The cycle keeps its second and a stop is taken
// at once, whatever the connect or the name lookup does.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "platform/os/clock.h"
#include "platform/os/test_peers.h"
#include "platform/os/testing.h"
#include "tools/station_host/child_testing.h"

namespace station_host {
namespace {

using testing::BuiltProgram;

std::int64_t since_ms(std::int64_t start) { return os::steady_now_ms() - start; }

// A host that records from a unit that never answers: cycles a second
// apart, a stop taken at once, and every second a cycle of its own.
void expect_cycle_and_stop_kept(testing::ChildProgram& host, const std::string& port) {
    // The bounds only end a hung host; the measure is the time between.
    ASSERT_FALSE(host.line_starting("cycle 2:", 120000).empty()) << host.output();
    const std::int64_t second = os::steady_now_ms();
    ASSERT_FALSE(host.line_starting("cycle 6:", 120000).empty()) << host.output();
    // Four cycles a second apart; an attempt that held the cycle (a pause of
    // a second, then the connect's three) made them four seconds apart.
    EXPECT_LT(since_ms(second), 6000) << host.output();

    // Stopped just after a cycle, as the next connect begins: taken at once.
    ASSERT_FALSE(host.line_starting("cycle 7:", 120000).empty()) << host.output();
    const std::int64_t told = os::steady_now_ms();
    host.signal(SIGTERM);
    ASSERT_FALSE(host.line_starting("summary: ", 120000).empty()) << host.output();
    const std::int64_t summary_ms = since_ms(told);
    const std::optional<int> code = host.finish(false);
    const std::int64_t ended_ms = since_ms(told);
    EXPECT_LT(summary_ms, 2000) << host.output();
    EXPECT_LT(ended_ms - summary_ms, 1000) << "the end after the summary\n" << host.output();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 4) << "no frame came\n" << host.output();
    const std::string no_frame = host.line_starting("station_host: no frame came from the device", 1000);
    // Every second was a cycle: "in 7 s" or more, not "in 2 s".
    const std::size_t in = no_frame.rfind(" in ");
    ASSERT_NE(in, std::string::npos) << host.output();
    EXPECT_GE(std::stol(no_frame.substr(in + 4)), 7) << no_frame;
    EXPECT_TRUE(testing::has(host.lines(), "device: no data on " + port)) << host.output();
}

TEST(StationHostLineFaults, AConverterThatNeverAcceptsLeavesTheCycleOnItsSecondAndTheStopAtOnce) {
    os::testing::FullListener unit;
    ASSERT_NE(unit.port(), 0) << "the listener's queue could not be filled";
    os::testing::TempDir dir;
    BuiltProgram host("station_host", {"--port", unit.address(), "--well", dir.path() + "/well", "--trip", "7",
                                       "--time-step", "1", "--depth", "1000"});
    expect_cycle_and_stop_kept(host, unit.address());
}

// The converter named by a host name, in a network and mounts of the host's
// own: the loopback up, a name server on 127.0.0.1:53 that takes every
// query and never answers (a socket the host holds and nobody reads), and a
// resolv.conf naming it over the machine's. The resolver gives up after ten
// seconds a lookup.
TEST(StationHostLineFaults, ANameServerThatNeverAnswersLeavesTheCycleOnItsSecondAndTheStopAtOnce) {
    if (::geteuid() != 0) STATION_SKIP_UNLESS_CI("only root makes a network namespace here");
    if (::access("/usr/bin/unshare", X_OK) != 0 || ::access("/usr/sbin/ip", X_OK) != 0)
        STATION_SKIP_UNLESS_CI("no /usr/bin/unshare or /usr/sbin/ip");
    os::testing::TempDir dir;
    const std::string conf = dir.path() + "/resolv.conf", server = dir.path() + "/silent_name_server.py";
    std::ofstream(conf) << "nameserver 127.0.0.1\noptions timeout:5 attempts:2\n";
    std::ofstream(server) << "import os, socket, sys\n"
                             "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                             "s.bind(('127.0.0.1', 53))\n"
                             "os.set_inheritable(s.fileno(), True)\n"
                             "os.execv(sys.argv[1], sys.argv[1:])\n";
    const std::string port = "converter.rig.invalid:4001";
    testing::ChildProgram host("/usr/bin/unshare",
                               {"--net", "--mount", "--propagation", "private", "sh", "-c",
                                "ip link set lo up && mount --bind \"$1\" /etc/resolv.conf && shift && "
                                "exec /usr/bin/python3 \"$@\"",
                                "sh", conf, server, std::string(STATION_BINARY_DIR) + "/bin/station_host", "--port",
                                port, "--well", dir.path() + "/well", "--trip", "7", "--time-step", "1", "--depth",
                                "1000"});
    expect_cycle_and_stop_kept(host, port);
}

}  // namespace
}  // namespace station_host
