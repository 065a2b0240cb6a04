// The station host records what the unit played, over a pseudo-terminal and
// over loopback TCP, read back through the data-file table; its plug-ins;
// a depth sensor without calibration; a depth jump; the well's folder as given.

#include <gtest/gtest.h>

#include "tools/station_host/host_run_testing.h"

namespace station_host {
namespace {

class StationHostLines : public StationHost, public ::testing::WithParamInterface<const char*> {};

TEST_P(StationHostLines, RecordsTheScenarioTheUnitPlayed) {
    const bool tcp = std::string(GetParam()) == "tcp";
    std::vector<std::string> sim_args = {"--scenario", script, "--period", "200", "--seconds", "600"};
    if (tcp)
        sim_args.insert(sim_args.end(), {"--tcp", "0"});
    else
        sim_args.push_back("--pty");
    SimProcess sim(sim_args);
    ASSERT_FALSE(sim.address().empty());

    HostRun r = run_host(host_args(sim.address(), well, 5));
    ASSERT_TRUE(r.code);
    EXPECT_EQ(*r.code, 0) << ::testing::PrintToString(r.lines);
    ASSERT_FALSE(r.summary.empty());
    EXPECT_TRUE(r.has("cycle 1: depth"));
    EXPECT_EQ(r.summary_count("lost blocks"), 0);
    // The default set-up was made on this first run.
    EXPECT_TRUE(fs::exists(fs::path(well) / params_file));
    EXPECT_TRUE(fs::exists(fs::path(well) / settings_file));

    auto files = read_trip_files(well, 7);
    ASSERT_EQ(files.size(), 4u);
    const TripFile& time = files[0];
    const TripFile& depth = files[1];
    const TripFile& lag = files[2];
    const TripFile& fast = files[3];
    for (const TripFile& f : files) {
        ASSERT_TRUE(f.exists) << f.path;
        EXPECT_EQ(f.trip_number, "7") << f.path;
        EXPECT_TRUE(f.has_end) << f.path;
        EXPECT_TRUE(f.warnings.empty()) << f.path << ": " << ::testing::PrintToString(f.warnings);
        EXPECT_EQ(f.duplicates, 0) << f.path;
    }
    // Every record the host made is in its file, once.
    EXPECT_EQ(time.records, r.summary_count("time"));
    EXPECT_EQ(fast.records, r.summary_count("fast"));
    EXPECT_EQ(depth.records, r.summary_count("depth"));
    EXPECT_GE(time.records, 3);
    for (const DefaultChannel& c : default_channels())
        EXPECT_NE(std::find(time.params.begin(), time.params.end(), c.global_name), time.params.end()) << c.global_name;

    expect_steady_values(time.path);
    expect_steady_values(depth.path);
    expect_block_follows_bit(time.path, DefaultRig::block_position + 1000);
    // The hub's calibration served, and its computed values ran clean.
    EXPECT_FALSE(r.has("calibrated interval")) << ::testing::PrintToString(r.lines);
    EXPECT_EQ(slurp(fs::path(well) / "registr.errors.log").find("CalcValues::"), std::string::npos);

    // The block went down 0.1 m a second from 1000 m: the bottom followed
    // the bit, one depth record per 0.2 m drilled, each at its mark, and
    // the lag lines still in the annulus flushed at the end.
    EXPECT_GT(time.depth_max, 1000.1);
    EXPECT_LT(time.depth_max, 1001.0);
    ASSERT_GE(depth.records, 1);
    FileStorage d;
    d.add_file(depth.path, false);
    for (int i = 0; i < d.get_data_size(); ++i)
        EXPECT_FLOAT_EQ(d.get_record(i)->depth_z, float(1000.0 + 0.2 * (i + 1))) << i;
    EXPECT_EQ(lag.records, depth.records);
    FileStorage l;
    l.add_file(lag.path, false);
    for (int i = 0; i < l.get_data_size(); ++i) EXPECT_EQ(l.get_record(i)->operation, 2) << i;

    // The depths are kept for the next run, and the hub's state is saved.
    rtl::IniFile ini((fs::path(well) / settings_file).string());
    EXPECT_NEAR(ini.ReadFloat("рейс", "глубина_забоя", 0), time.depth_max, 0.2);
    EXPECT_NEAR(ini.ReadFloat("прочие_настройки", "last_tal", 0) + ini.ReadFloat("рейс", "глубина_долота", 0),
                DefaultRig::block_position + 1000, 0.01);
    EXPECT_TRUE(fs::exists(fs::path(well) / "sys.bin"));
    // The console's display went back to the unit.
    auto sim_lines = sim.finish();
    bool display = false;
    for (const auto& s : sim_lines) display = display || s.find("display") != std::string::npos;
    EXPECT_TRUE(display) << ::testing::PrintToString(sim_lines);
}

INSTANTIATE_TEST_SUITE_P(Lines, StationHostLines, ::testing::Values("pty", "tcp"));

TEST_F(StationHost, AnUncalibratedDepthSensorIsReportedOnceAndTheConfiguredCoefficientServes) {
    ensure_default_setup(well);
    {
        rtl::IniFile ini((fs::path(well) / settings_file).string());
        rtl::IniFile::Batch batch(ini);
        for (int i = 1; i <= 3; ++i) ini.WriteString(depth_calc_section, "item" + std::to_string(i), "27,18,0");
        ini.WriteFloat("прочие_настройки", "last_tal", 20);
        batch.commit();
    }
    SimProcess sim({"--pty", "--scenario", script, "--period", "200", "--seconds", "600"});
    ASSERT_FALSE(sim.address().empty());
    HostRun r = run_host(host_args(sim.address(), well, 4));
    ASSERT_TRUE(r.code);
    EXPECT_EQ(*r.code, 0) << ::testing::PrintToString(r.lines);
    long said = 0;
    for (const auto& l : r.lines) said += l.find("has no calibrated interval") != std::string::npos;
    EXPECT_EQ(said, 1) << ::testing::PrintToString(r.lines);
    EXPECT_TRUE(r.has("using the configured 100 pulses per metre"));
    auto files = read_trip_files(well, 7);
    EXPECT_GT(files[0].depth_max, 1000.1);
    EXPECT_LT(files[0].depth_max, 1001.0);
    expect_block_follows_bit(files[0].path, 20 + 1000);
}

TEST_F(StationHost, ThePluginsOfTheirFolderSeeTheTripEveryCycleAndAreFreed) {
    const fs::path plugins = fs::path(dir.path()) / "own_plugins";
    fs::create_directories(plugins);
    fs::copy_file(std::string(STATION_BINARY_DIR) + "/test_plugins/station_host/recorder.so", plugins / "recorder.so");
    const std::string calls = dir.path() + "/calls.txt";
    ::setenv("STATION_HOST_PLUGIN_LOG", calls.c_str(), 1);
    SimProcess sim({"--pty", "--scenario", script, "--period", "200", "--seconds", "600"});
    ASSERT_FALSE(sim.address().empty());
    std::vector<std::string> args = host_args(sim.address(), well, 4);
    args.insert(args.end(), {"--plugins", plugins.string()});
    HostRun r = run_host(args);
    ::unsetenv("STATION_HOST_PLUGIN_LOG");
    ASSERT_TRUE(r.code);
    EXPECT_EQ(*r.code, 0) << ::testing::PrintToString(r.lines);
    EXPECT_TRUE(r.has("plug-in 1: Запись вызовов (recorder) from " + plugins.string()))
        << ::testing::PrintToString(r.lines);

    // Loaded, told of trip 7 as a new trip, shown, its data() once a cycle while
    // recording, told of the end, and freed before the host exited.
    std::vector<std::string> seen;
    std::istringstream in(slurp(calls));
    for (std::string l; std::getline(in, l);) seen.push_back(l);
    const long cycles = r.summary_count("cycles");
    ASSERT_GE(cycles, 3) << r.summary;
    // Shown once, from the loop's first turn (a cycle may come before it).
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "show 1"), 1) << ::testing::PrintToString(seen);
    seen.erase(std::remove(seen.begin(), seen.end(), "show 1"), seen.end());
    std::vector<std::string> expected = {"loaded", "start 7 0"};
    expected.insert(expected.end(), std::size_t(cycles), "data 1");
    expected.insert(expected.end(), {"stop", "freed"});
    EXPECT_EQ(seen, expected);
    // The hub gave it its callbacks: its report is in the station's log.
    EXPECT_NE(slurp(fs::path(well) / "registr.errors.log").find("'recorder' : registration started"),
              std::string::npos);

    // A start that fails after the loading frees them too: a parameter
    // table without parameters.
    fs::remove(calls);
    std::ofstream(fs::path(well) / "params.tbl", std::ios::trunc).close();
    auto line = devsim::Endpoint::open_pty();
    ::setenv("STATION_HOST_PLUGIN_LOG", calls.c_str(), 1);
    HostRun failed =
        run_host({"--port", line->address(), "--well", well, "--seconds", "1", "--plugins", plugins.string()});
    ::unsetenv("STATION_HOST_PLUGIN_LOG");
    ASSERT_TRUE(failed.code);
    EXPECT_EQ(*failed.code, 1);
    EXPECT_TRUE(failed.has("holds no parameter")) << ::testing::PrintToString(failed.lines);
    EXPECT_EQ(slurp(calls), "loaded\nfreed\n");
}

TEST_F(StationHost, PluginsBesideTheDataOrOpenToOthersAreNeverLoaded) {
    // A "plugins" folder beside the well is whoever writes the data's, not
    // the station's: the default folder is the program's own.
    const fs::path beside = fs::path(dir.path()) / "plugins";
    fs::create_directories(beside);
    fs::copy_file(std::string(STATION_BINARY_DIR) + "/test_plugins/station_host/recorder.so", beside / "recorder.so");
    const std::string calls = dir.path() + "/calls.txt";
    ::setenv("STATION_HOST_PLUGIN_LOG", calls.c_str(), 1);
    SimProcess sim({"--pty", "--scenario", script, "--period", "200", "--seconds", "600"});
    ASSERT_FALSE(sim.address().empty());
    HostRun r = run_host(host_args(sim.address(), well, 2));
    ASSERT_TRUE(r.code);
    EXPECT_EQ(*r.code, 0) << ::testing::PrintToString(r.lines);
    EXPECT_FALSE(r.has("plug-in 1:")) << ::testing::PrintToString(r.lines);
    EXPECT_FALSE(fs::exists(calls));

    // A folder, or a library, that other users may write is refused, named.
    for (const bool folder : {true, false}) {
        fs::permissions(beside, fs::perms(folder ? 0777 : 0755));
        fs::permissions(beside / "recorder.so", fs::perms(folder ? 0755 : 0775));
        HostRun refused =
            run_host({"--port", sim.address(), "--well", well, "--seconds", "1", "--plugins", beside.string()});
        ASSERT_TRUE(refused.code);
        EXPECT_EQ(*refused.code, 1);
        EXPECT_TRUE(refused.has((folder ? beside : beside / "recorder.so").string() + "' is writable by other users"))
            << ::testing::PrintToString(refused.lines);
        EXPECT_FALSE(fs::exists(calls));
    }
    ::unsetenv("STATION_HOST_PLUGIN_LOG");
}

TEST_F(StationHost, AWellGivenWithBackslashesIsTheFolderTheHubWritesTo) {
    // "x\..\esc" is "esc" beside "x" for the hub's library: the host makes
    // the same folder, never one with backslashes in its name.
    const std::string typed = dir.path() + "/x\\..\\esc";
    auto line = devsim::Endpoint::open_pty();
    HostRun r = run_host({"--port", line->address(), "--well", typed, "--seconds", "1"});
    ASSERT_TRUE(r.code);
    EXPECT_TRUE(fs::exists(fs::path(dir.path()) / "esc" / settings_file)) << ::testing::PrintToString(r.lines);
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
        EXPECT_EQ(e.path().string().find('\\'), std::string::npos) << e.path();
}

TEST_F(StationHost, ADepthJumpGetsOneRecordWhereItLanded) {
    // The block drops 20 m within a fifth of a second: the bottom jumps
    // 100 depth steps, which is no drilling.
    std::ofstream(script)
        << "t   hook_load block_pos spp annulus_p torque pump1 pump2 pump3 gas methane flow_in flow_out\n"
           "0   100       30        12  0.5       6.5    60    61    0     2   1.5     32      31\n"
           "3   100       30        12  0.5       6.5    60    61    0     2   1.5     32      31\n"
           "3.2 100       10        12  0.5       6.5    60    61    0     2   1.5     32      31\n"
           "100 100       10        12  0.5       6.5    60    61    0     2   1.5     32      31\n";
    // The rig stands at its first moment until the host records.
    SimProcess sim({"--pty", "--hold", "--scenario", script, "--period", "200", "--seconds", "60"});
    ASSERT_FALSE(sim.address().empty());
    HostRun r = run_host(host_args(sim.address(), well, 0), [&](pid_t pid, HostOutput& host) {
        const std::string time_file = well + "/0007.realtim";
        wait_for_growth(time_file);
        sim.release();
        EXPECT_TRUE(host.wait_line("depth: the bottom jumped from 1000"));
        wait_for_growth(time_file, wait_for_growth(time_file, size_of(time_file)));
        ::kill(pid, SIGTERM);
    });
    ASSERT_TRUE(r.code);
    EXPECT_EQ(*r.code, 0) << ::testing::PrintToString(r.lines);
    EXPECT_TRUE(r.has("depth: the bottom jumped from 1000")) << ::testing::PrintToString(r.lines);
    auto files = read_trip_files(well, 7);
    EXPECT_GT(files[0].depth_max, 1019.0);
    EXPECT_LE(files[1].records, 2 * 5 + 2);
    EXPECT_EQ(files[1].records, r.summary_count("depth"));
}

}  // namespace
}  // namespace station_host
