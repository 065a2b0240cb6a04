// A trip killed while depths were on their way up the annulus, then
// continued: the lag file ends up holding every depth the depth file holds,
// once each, in order, with the values recorded at that depth.

#include <gtest/gtest.h>

#include <signal.h>

#include "library/storage/rt_blocks.h"
#include "tools/station_host/host_run_testing.h"

namespace station_host {
namespace {

// Drilling ahead at 1 m a second, the string on the hook: five depth records
// a second, and the lag file takes at most one line a second.
const char* const fast_drilling =
    "t   hook_load block_pos spp annulus_p torque pump1 pump2 pump3 gas methane flow_in flow_out\n"
    "0   100       310       12  0.5       6.5    60    61    0     2   1.5     32      31\n"
    "300 100       10        12  0.5       6.5    60    61    0     2   1.5     32      31\n";

long records_in(const std::string& file) { return lib::realtime::count_records(file); }

class LagResume : public StationHost {
protected:
    // The trip drilled from `start` m is killed outright once `ready` holds
    // (given the host's pid), then continued for a few seconds and stopped.
    void kill_and_continue(double start, const std::function<bool()>& ready) {
        kill(start, ready);
        if (!HasFatalFailure()) continue_trip();
    }
    void kill(double start, const std::function<bool()>& ready) {
        std::ofstream(script) << fast_drilling;
        sim = std::make_unique<SimProcess>(
            std::vector<std::string>{"--pty", "--scenario", script, "--period", "200", "--seconds", "600"});
        ASSERT_FALSE(sim->address().empty());
        std::vector<std::string> args = host_args(sim->address(), well, 0);
        args.back() = std::to_string(int(start));
        HostRun killed = run_host(args, [&](pid_t pid) {
            EXPECT_TRUE(os::testing::wait_until(ready, 120000, 20)) << "the trip never got where the test kills it";
            ::kill(pid, SIGKILL);
        });
        ASSERT_TRUE(killed.code);
        ASSERT_EQ(*killed.code, 128 + SIGKILL) << ::testing::PrintToString(killed.lines);
        made_before_kill = records_in(depth_file());
        lagged_before_kill = records_in(lag_file());
    }
    void continue_trip() {
        next = run_host({"--port", sim->address(), "--well", well, "--trip", "7", "--seconds", "6", "--time-step",
                         "1", "--continue"});
        ASSERT_TRUE(next.code);
        EXPECT_EQ(*next.code, 0) << ::testing::PrintToString(next.lines);
    }

    // Each depth of the depth file once in the lag file, in the same order,
    // each lag record with the values its depth record holds.
    void expect_every_depth_lagged_once() {
        FileStorage depths, lagged;
        depths.add_file(depth_file(), false);
        lagged.add_file(lag_file(), false);
        ASSERT_GT(depths.get_data_size(), made_before_kill);
        std::vector<float> made, came;
        for (int i = 0; i < depths.get_data_size(); ++i) made.push_back(depths.get_record(i)->depth_z);
        for (int i = 0; i < lagged.get_data_size(); ++i) came.push_back(lagged.get_record(i)->depth_z);
        EXPECT_EQ(came, made) << ::testing::PrintToString(next.lines);
        int differ = 0;
        for (int i = 0; i < std::min(depths.get_data_size(), lagged.get_data_size()); ++i) {
            const FileStorageRecord& d = *depths.get_record(i);
            const FileStorageRecord& l = *lagged.get_record(i);
            if (d.depth_z != l.depth_z) break;
            for (int c = 0; c < depths.get_params_count(); ++c) {
                const int at = lagged.get_param_index(depths.get_param(c)->global_name);
                ASSERT_GE(at, 0) << depths.get_param(c)->global_name;
                if (l.values[std::size_t(at)] != d.values[std::size_t(c)] && differ++ < 3)
                    ADD_FAILURE() << depths.get_param(c)->global_name << " at " << d.depth_z << " m: lagged "
                                  << l.values[std::size_t(at)] << ", recorded " << d.values[std::size_t(c)];
            }
        }
        EXPECT_EQ(differ, 0);
    }

    std::string depth_file() const { return well + "/0007.realdep"; }
    std::string lag_file() const { return well + "/0007.reallag"; }

    std::unique_ptr<SimProcess> sim;
    long made_before_kill = 0, lagged_before_kill = 0;
    HostRun next;
};

// Killed before any line came out, long before the minute's save of the
// state: every depth drilled since the start is in transit only in the
// files, and the continued trip takes them from there.
TEST_F(LagResume, DepthsInTransitAtAKillReachTheLagFile) {
    kill_and_continue(100, [&] { return records_in(depth_file()) >= 40; });
    EXPECT_EQ(lagged_before_kill, 0);
    EXPECT_TRUE(next.has("depth records in transit again")) << ::testing::PrintToString(next.lines);
    EXPECT_FALSE(next.has("lag: 0 depth records")) << ::testing::PrintToString(next.lines);
    expect_every_depth_lagged_once();
}

// Killed after lines saved with the state came out into the lag file: the
// continued trip does not write them again.
TEST_F(LagResume, LinesTheLagFileHoldsAreNotWrittenAgain) {
    ScopedEnv saves("STATION_HOST_STATE_SAVE_SECONDS", "10");
    const std::string state = well + "/sys.bin";
    fs::file_time_type saved{};
    long lagged_at_save = -1;
    // The kill comes once a save of the state (after the start's) holds
    // lines and a line has come out at a later cycle: two more lag records
    // than when the save was seen, as the save's own cycle may have let one
    // out before it saved.
    kill_and_continue(10, [&] {
        std::error_code ec;
        const fs::file_time_type now = fs::last_write_time(state, ec);
        if (ec) return false;
        const long lagged = records_in(lag_file());
        if (now != saved) {
            const bool first = saved == fs::file_time_type{};
            saved = now;
            lagged_at_save = first ? -1 : lagged;
            return false;
        }
        return lagged_at_save >= 0 && lagged >= lagged_at_save + 2;
    });
    EXPECT_GT(lagged_before_kill, 0);
    EXPECT_TRUE(next.has("lines the lag file already holds dropped")) << ::testing::PrintToString(next.lines);
    EXPECT_FALSE(next.has(", 0 lines the lag file")) << ::testing::PrintToString(next.lines);
    expect_every_depth_lagged_once();
}

// A power cut may leave the time, fast and depth files at their new size
// with zeros where the last appends never reached the disk, however many.
// The trip continued reads its last record as the writer leaves the files,
// with the zeros cut: it resumes at the killed trip's depth and lag depth
// and drills no depth twice, whatever the length of the zeros.
TEST_F(LagResume, AZeroTailOfAnyLengthResumesAtTheKilledTripsDepthAndLag) {
    // Killed once lines came out, so that the lag depth moved on from the
    // one saved with the trip's start.
    kill(10, [&] { return records_in(depth_file()) >= 40 && records_in(lag_file()) >= 3; });
    ASSERT_FALSE(HasFatalFailure());
    const std::optional<LastRecord> killed = last_trip_record(well, 7);
    ASSERT_TRUE(killed);
    ASSERT_GT(killed->depth_z, 15);
    const fs::path as_killed = dir.path() + "/as_killed";
    fs::copy(well, as_killed, fs::copy_options::recursive);
    for (const std::size_t zeros : {std::size_t{4096}, std::size_t{320000}, std::size_t{335000},
                                    std::size_t{400000}, (std::size_t{1} << 20) + 4096, std::size_t{5} << 20}) {
        SCOPED_TRACE(std::to_string(zeros) + " zero bytes");
        fs::remove_all(well);
        fs::copy(as_killed, well, fs::copy_options::recursive);
        for (const char* ext : {".realtim", ".fast.realtim", ".realdep"})
            std::ofstream(well + "/0007" + ext, std::ios::binary | std::ios::app) << std::string(zeros, '\0');
        continue_trip();
        ASSERT_FALSE(HasFatalFailure());
        const std::size_t at = next.summary.find("; depth ");
        ASSERT_NE(at, std::string::npos) << next.summary;
        double resumed = 0;
        ASSERT_TRUE(rtl::TryStrToFloat(next.summary.substr(at + 8, next.summary.find(' ', at + 8) - at - 8), resumed));
        EXPECT_NEAR(resumed, killed->depth_z, 0.001) << next.summary;
        EXPECT_TRUE(next.has(" m from the trip's last record")) << ::testing::PrintToString(next.lines);
        EXPECT_TRUE(next.has("; lag depth " + rtl::FormatFloat("0.00", killed->lag_depth) + " m"))
            << ::testing::PrintToString(next.lines);
        expect_every_depth_lagged_once();
        // Every depth once: each record of the depth file deeper than the one before.
        FileStorage depths;
        depths.add_file(depth_file(), false);
        for (int i = 1; i < depths.get_data_size(); ++i)
            ASSERT_GT(depths.get_record(i)->depth_z, depths.get_record(i - 1)->depth_z) << i;
    }
}

}  // namespace
}  // namespace station_host
