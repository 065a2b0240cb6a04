// A trip continued after the host was killed: the depth it resumes at comes
// from the disk, whatever the clock did.

#include <gtest/gtest.h>

#include "tools/station_host/host_run_testing.h"

namespace station_host {
namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

// How the station's clock stands for a host killed while drilling and for
// the host that continues its trip.
struct KilledTrip {
    const char* name;
    Env killed;     // for the host that is killed
    Env continued;  // for the host that continues the trip
    // The set-up as a station that keeps no mark of its files leaves it.
    bool without_mark = false;
};

// Drilling on record since the depths were saved at the trip's start (the
// next save a minute off), the host is killed outright; the trip continued
// resumes at the deepest depth its files hold, whatever the clock did.
void kill_and_continue(const std::string& script, const std::string& well, const KilledTrip& c) {
    SimProcess sim({"--pty", "--scenario", script, "--period", "200", "--seconds", "600"});
    ASSERT_FALSE(sim.address().empty());
    const auto deepest = [&] {
        double d = 0;
        for (const TripFile& f : read_trip_files(well, 7))
            if (f.kind != "lag" && f.records > 0) d = std::max(d, f.depth_max);
        return d;
    };
    HostRun killed;
    {
        std::vector<std::unique_ptr<ScopedEnv>> env;
        for (const auto& [name, value] : c.killed) env.push_back(std::make_unique<ScopedEnv>(name, value));
        killed = run_host(host_args(sim.address(), well, 0), [&](pid_t pid) {
            // A file the host has only just made is empty, and not yet readable.
            const auto passed = [&] {
                try {
                    return deepest() > 1000.6;
                } catch (const std::runtime_error&) {
                    return false;
                }
            };
            EXPECT_TRUE(os::testing::wait_until(passed, 120000, 50)) << "the records never passed 1000.6 m";
            ::kill(pid, SIGKILL);
        });
    }
    ASSERT_TRUE(killed.code);
    EXPECT_EQ(*killed.code, 128 + SIGKILL);
    const double reached = deepest();
    ASSERT_GT(reached, 1000.6);
    if (c.without_mark) {
        // Taken out without touching the file's time: the save stays older
        // than the records.
        const std::string setup = well + "/station.ini";
        const fs::file_time_type saved = fs::last_write_time(setup);
        {
            rtl::IniFile ini(setup);
            ASSERT_TRUE(ini.SectionExists("запись_при_сохранении"));
            ini.EraseSection("запись_при_сохранении");
        }
        fs::last_write_time(setup, saved);
    }

    // The same trip goes on from its last record, not from the older save.
    HostRun next;
    {
        std::vector<std::unique_ptr<ScopedEnv>> env;
        for (const auto& [name, value] : c.continued) env.push_back(std::make_unique<ScopedEnv>(name, value));
        next = run_host({"--port", sim.address(), "--well", well, "--trip", "7", "--seconds", "2", "--time-step", "1",
                         "--continue"});
    }
    ASSERT_TRUE(next.code);
    EXPECT_EQ(*next.code, 0) << ::testing::PrintToString(next.lines);
    const std::size_t at = next.summary.find("; depth ");
    ASSERT_NE(at, std::string::npos) << next.summary;
    double resumed = 0;
    ASSERT_TRUE(rtl::TryStrToFloat(next.summary.substr(at + 8, next.summary.find(' ', at + 8) - at - 8), resumed));
    EXPECT_NEAR(resumed, reached, 0.001) << next.summary;
    EXPECT_TRUE(next.has("from the trip's last record")) << ::testing::PrintToString(next.lines);
    // The depth file never steps back: each record deeper than the one before.
    FileStorage depths;
    depths.add_file(well + "/0007.realdep", false);
    ASSERT_GT(depths.get_data_size(), 1);
    for (int i = 1; i < depths.get_data_size(); ++i)
        EXPECT_GT(depths.get_record(i)->depth_z, depths.get_record(i - 1)->depth_z) << i;
}

TEST_F(StationHost, AHostKilledOutrightResumesNearItsLastDepth) { kill_and_continue(script, well, {"plain", {}, {}}); }

void PrintTo(const KilledTrip& c, std::ostream* out) { *out << c.name; }

class StationHostKilledTrip : public StationHost, public ::testing::WithParamInterface<KilledTrip> {};

// The records' stamps and the set-up file's time follow the clock and its
// zone; neither tells which depth is newer.
TEST_P(StationHostKilledTrip, ResumesAtTheDepthOnDiskWhateverTheClockDid) {
    kill_and_continue(script, well, GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Clocks, StationHostKilledTrip,
    ::testing::Values(
        // Set back an hour while the killed host drilled.
        KilledTrip{"SetBackWhileDrilling", {{"STATION_HOST_CLOCK_STEPS", "1:-3600"}}, {}},
        // Summer time began before the start that continues: the real
        // program under another zone.
        KilledTrip{"ZoneAnHourAhead", {{"TZ", "UTC0"}}, {{"TZ", "XST-1"}}},
        KilledTrip{"ZoneAnHourBack", {{"TZ", "XST-1"}}, {{"TZ", "UTC0"}}},
        // Corrected at boot, before the start that continues.
        KilledTrip{"AnHourAheadAtTheStart", {}, {{"STATION_HOST_CLOCK_STEPS", "0:3600"}}},
        KilledTrip{"AnHourBackAtTheStart", {}, {{"STATION_HOST_CLOCK_STEPS", "0:-3600"}}},
        // A set-up saved by a station that keeps no mark of its files.
        KilledTrip{"SetUpWithoutMark", {}, {{"TZ", "XST-1"}}, true}),
    [](const ::testing::TestParamInfo<KilledTrip>& info) { return std::string(info.param.name); });

// Depths saved after the trip's last record (a run that got no frame, set
// to another depth) are the newer: the trip continued takes them, not the
// record.
TEST_F(StationHost, DepthsSavedAfterTheLastRecordAreTheOnesContinued) {
    SimProcess sim({"--pty", "--scenario", script, "--period", "200", "--seconds", "600"});
    ASSERT_FALSE(sim.address().empty());
    HostRun first = run_host(host_args(sim.address(), well, 0), [&](pid_t pid) {
        const std::string time_file = well + "/0007.realtim";
        wait_for_growth(time_file, wait_for_growth(time_file) + 400);
        ::kill(pid, SIGTERM);
    });
    ASSERT_TRUE(first.code);
    EXPECT_EQ(*first.code, 0) << ::testing::PrintToString(first.lines);
    auto silent = devsim::Endpoint::open_pty();
    HostRun set = run_host({"--port", silent->address(), "--well", well, "--trip", "7", "--seconds", "2", "--continue",
                            "--depth", "1200"});
    ASSERT_TRUE(set.code);
    EXPECT_EQ(*set.code, 4) << ::testing::PrintToString(set.lines);
    HostRun next = run_host(
        {"--port", sim.address(), "--well", well, "--trip", "7", "--seconds", "2", "--time-step", "1", "--continue"});
    ASSERT_TRUE(next.code);
    EXPECT_EQ(*next.code, 0) << ::testing::PrintToString(next.lines);
    EXPECT_NE(next.summary.find("; depth 1200,00 -> "), std::string::npos) << next.summary;
    EXPECT_FALSE(next.has("from the trip's last record")) << ::testing::PrintToString(next.lines);
}

// A host killed -9 with the bit standing exactly on a depth mark that a
// float cannot hold (146.4 m: its record reads back as 146.399994): the
// trip continued and drilled on records that depth no second time, so its
// lag line cannot come out twice either.
TEST_F(StationHost, ATripKilledOnADepthMarkRecordsItOnce) {
    const std::string drill = dir.path() + "/drill.txt";
    // The simulator's script: standing for the host to start, then `metres`
    // down at 0.05 m/s, then standing.
    const auto script_down = [&](const char* metres_end, const char* moved_at) {
        std::ofstream(drill) << "t   hook_load block_pos spp annulus_p torque pump1 pump2 pump3 gas methane flow_in flow_out\n"
                             << "0   100       20        12  0.5       6.5    60    61    0     2   1.5     32      31\n"
                             << "6   100       20        12  0.5       6.5    60    61    0     2   1.5     32      31\n"
                             << moved_at << " 100 " << metres_end
                             << "      12  0.5       6.5    60    61    0     2   1.5     32      31\n"
                             << "600 100 " << metres_end
                             << "      12  0.5       6.5    60    61    0     2   1.5     32      31\n";
    };
    script_down("19.9", "8");
    const auto depth_file = [&] {
        try {
            return read_trip_files(well, 7)[1];
        } catch (const std::runtime_error&) {
            return TripFile{};  // a file the host has only just made
        }
    };
    {
        SimProcess sim({"--pty", "--scenario", drill, "--period", "200", "--seconds", "600"});
        ASSERT_FALSE(sim.address().empty());
        HostRun killed = run_host({"--port", sim.address(), "--well", well, "--trip", "7", "--seconds", "0",
                                   "--time-step", "1", "--depth", "146.3"},
                                  [&](pid_t pid, HostOutput& host) {
                                      EXPECT_TRUE(os::testing::wait_until(
                                          [&] { return depth_file().depth_max > 146.39f; }, 120000, 50));
                                      // Standing there for a few records.
                                      EXPECT_TRUE(host.wait_line("cycle 12:"));
                                      ::kill(pid, SIGKILL);
                                  });
        ASSERT_TRUE(killed.code);
        EXPECT_EQ(*killed.code, 128 + SIGKILL);
    }
    TripFile before = depth_file();
    ASSERT_EQ(before.records, 1);
    ASSERT_EQ(float(before.depth_max), 146.4f);
    HostRun next;
    {
        script_down("19.7", "12");
        SimProcess sim({"--pty", "--scenario", drill, "--period", "200", "--seconds", "600"});
        ASSERT_FALSE(sim.address().empty());
        next = run_host({"--port", sim.address(), "--well", well, "--trip", "7", "--seconds", "0",
                                 "--time-step", "1", "--continue"},
                                [&](pid_t pid, HostOutput&) {
                                    EXPECT_TRUE(os::testing::wait_until(
                                        [&] { return depth_file().depth_max > 146.59f; }, 120000, 50));
                                    ::kill(pid, SIGTERM);
                                });
        ASSERT_TRUE(next.code);
        EXPECT_EQ(*next.code, 0) << ::testing::PrintToString(next.lines);
        EXPECT_FALSE(next.has("bottom jumped")) << ::testing::PrintToString(next.lines);
    }
    FileStorage depths;
    depths.add_file(well + "/0007.realdep", false);
    std::vector<float> written;
    for (int i = 0; i < depths.get_data_size(); ++i) written.push_back(depths.get_record(i)->depth_z);
    // The depth step is 0.2 m.
    EXPECT_EQ(written, (std::vector<float>{146.4f, 146.6f})) << ::testing::PrintToString(next.lines);
}

}  // namespace
}  // namespace station_host
