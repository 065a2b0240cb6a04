// The station host program against a unit that never answers on its line:
// a TCP converter whose listen queue is full (hung), so that every connect
// stays under way until it is given up. The cycle keeps its second and a
// stop is taken at once, whatever the connect does.

#include <gtest/gtest.h>

#include <chrono>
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

TEST(StationHostLineFaults, AConverterThatNeverAcceptsLeavesTheCycleOnItsSecondAndTheStopAtOnce) {
    os::testing::FullListener unit;
    ASSERT_NE(unit.port(), 0) << "the listener's queue could not be filled";
    os::testing::TempDir dir;
    BuiltProgram host("station_host", {"--port", unit.address(), "--well", dir.path() + "/well", "--trip", "7",
                                       "--time-step", "1", "--depth", "1000"});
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
    EXPECT_TRUE(testing::has(host.lines(), "device: no data on " + unit.address())) << host.output();
}

}  // namespace
}  // namespace station_host
