// The station host stopped by a signal: a clean end, the depth kept.

#include <gtest/gtest.h>

#include "tools/station_host/child_testing.h"
#include "tools/station_host/host_run_testing.h"

namespace station_host {
namespace {

// The pids of the processes whose parent is `parent`.
std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> pids;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // "pid (comm) state ppid ...": the name may hold blanks and parentheses.
        const std::string stat = slurp(e.path() / "stat");
        const std::size_t after = stat.rfind(')');
        char state = 0;
        int ppid = 0;
        if (after != std::string::npos && std::sscanf(stat.c_str() + after + 1, " %c %d", &state, &ppid) == 2 &&
            ppid == parent)
            pids.push_back(pid_t(std::stoi(name)));
    }
    return pids;
}

bool gone(pid_t pid) {
    if (::kill(pid, 0) != 0) return true;
    const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t after = stat.rfind(')');
    return after == std::string::npos || stat.compare(after, 4, ") Z ") == 0;
}

// A test killed outright leaves none of its programs behind: a host still
// running on a line whose unit went away reopens the line's name every
// second and takes the pseudo-terminal a later test is given under it.
TEST_F(StationHost, ATestKilledOutrightTakesItsProgramsWithIt) {
    for (const bool by_run_host : {true, false}) {
        SCOPED_TRACE(by_run_host ? "run_host" : "ChildProgram");
        os::testing::Child test([&](os::testing::ChildSide& side) {
            testing::ChildProgram unit(bin + "device_simulator",
                                       {"--pty", "--scenario", script, "--period", "200", "--seconds", "600"}, true);
            // A well of each case's own: the first case's trip may already
            // be on the disk, and a new trip of that number is refused.
            const std::vector<std::string> args =
                host_args(unit.first_line().substr(6), well + (by_run_host ? "/run_host" : "/child"), 0);
            if (by_run_host) {
                run_host(args, [&](pid_t, HostOutput& host) { side.ready(host.wait_line("cycle 1:") ? 'r' : 'f'); });
            } else {
                testing::ChildProgram host(bin + "station_host", args);
                side.ready(host.line_starting("cycle 1:", 120000).empty() ? 'f' : 'r');
                side.wait_release(120000);
            }
            return 0;
        });
        // Beyond the bounds of the waits inside (the unit's first line, the
        // host's first cycle), so a slow start is told as it is.
        ASSERT_EQ(test.wait_ready(250000), 'r');
        const std::vector<pid_t> programs = children_of(test.pid());
        ASSERT_EQ(programs.size(), 2u);
        test.kill_now();
        for (const pid_t pid : programs) {
            if (!os::testing::wait_until([&] { return gone(pid); }, 20000, 20)) {
                ADD_FAILURE() << "program " << pid << " outlived the test that started it";
                ::kill(pid, SIGKILL);
            }
        }
    }
}

TEST_F(StationHost, SigtermStopsCleanlyAndTheNextRunContinuesTheDepth) {
    SimProcess sim({"--pty", "--scenario", script, "--period", "200", "--seconds", "600"});
    ASSERT_FALSE(sim.address().empty());
    std::vector<std::string> args = host_args(sim.address(), well, 0);  // until stopped
    HostRun r = run_host(args, [&](pid_t pid) {
        // A few seconds of drilling on record, then the stop.
        const std::string time_file = well + "/0007.realtim";
        wait_for_growth(time_file, wait_for_growth(time_file) + 800);
        ::kill(pid, SIGTERM);
    });
    ASSERT_TRUE(r.code);
    EXPECT_EQ(*r.code, 0) << ::testing::PrintToString(r.lines);
    ASSERT_FALSE(r.summary.empty());
    auto files = read_trip_files(well, 7);
    EXPECT_TRUE(files[0].has_end);
    const double reached = files[0].depth_max;
    EXPECT_GT(reached, 1000.0);

    // Trip 8 without --depth starts where trip 7 ended.
    HostRun next =
        run_host({"--port", sim.address(), "--well", well, "--trip", "8", "--seconds", "2", "--time-step", "1"});
    ASSERT_TRUE(next.code);
    EXPECT_EQ(*next.code, 0) << ::testing::PrintToString(next.lines);
    auto second = read_trip_files(well, 8);
    ASSERT_GE(second[0].records, 1);
    EXPECT_GE(second[0].depth_min, reached - 0.001);
}

// A closed terminal or SSH session ends the trip as a stop does: summary,
// trip closed, depths kept for the next trip.
TEST_F(StationHost, AHangUpStopsCleanlyAsSigtermDoes) {
    SimProcess sim({"--pty", "--scenario", script, "--period", "200", "--seconds", "600"});
    ASSERT_FALSE(sim.address().empty());
    HostRun r = run_host(host_args(sim.address(), well, 0), [&](pid_t pid) {
        const std::string time_file = well + "/0007.realtim";
        wait_for_growth(time_file, wait_for_growth(time_file) + 800);
        ::kill(pid, SIGHUP);
    });
    ASSERT_TRUE(r.code);
    EXPECT_EQ(*r.code, 0) << ::testing::PrintToString(r.lines);
    EXPECT_FALSE(r.summary.empty()) << ::testing::PrintToString(r.lines);
    auto files = read_trip_files(well, 7);
    EXPECT_TRUE(files[0].has_end);
    const double reached = files[0].depth_max;
    EXPECT_GT(reached, 1000.0);
    HostRun next =
        run_host({"--port", sim.address(), "--well", well, "--trip", "8", "--seconds", "2", "--time-step", "1"});
    ASSERT_TRUE(next.code);
    auto second = read_trip_files(well, 8);
    ASSERT_GE(second[0].records, 1);
    EXPECT_GE(second[0].depth_min, reached - 0.001);
}

}  // namespace
}  // namespace station_host
