// The host's state saves on a slow, busy disk: the cycle takes the snapshot
// and goes on with its second; the disk's part is the saver's thread's.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "gti/registr_old/root_testing.h"
#include "platform/os/fault_plan.h"
#include "platform/rtl/ini_file.h"
#include "tools/station_host/host_run_testing.h"
#include "tools/station_host/rig_testing.h"
#include "tools/station_host/trip_files.h"

namespace station_host {
namespace {

namespace fs = std::filesystem;

// Trip 7 from 1000 m for `seconds` on a rig drilling ahead, a record a
// second and the state saved every second: `o` is the host's options.
void start_drilling(testing::StationRig& rig, int seconds, HostOptions& o) {
    fs::create_directories(rig.station());
    fs::create_directories(rig.well());
    rig.write_script(steady_rig);
    ASSERT_TRUE(rig.start_simulator({"--period", "200", "--seconds", "600"}));
    o = rig.host_options();
    o.trip = 7;
    o.duration_s = seconds;
    o.time_step = 1;
    o.start_depth = 1000;
    o.state_save_s = 1;
}

// The host's run with the disk's faults `plan`; its status.
int run_on(os::FaultPlan& plan, Host& host) {
    os::ScopedFaultPlan installed(plan);
    return host.run(-1);
}

// Every sync of the well's and the station's files takes a second, the
// writer's own syncs too, and the state is saved every second: a cycle that
// waited for one save (a dozen syncs before) would miss its seconds by the
// dozen. Every second gets its time record, each record the cycle made is
// in the file, and the save the stop took last is the one on the disk.
TEST(StateSaves, EverySecondIsRecordedWhileEachSyncTakesASecond) {
    root_testing::in_fresh_process([] {
        testing::StationRig rig;
        HostOptions o;
        ASSERT_NO_FATAL_FAILURE(start_drilling(rig, 10, o));
        Host host(o, rig.progress(), rig.errors());
        os::FaultPlan plan;
        plan.slow_syncs(std::chrono::seconds(1), rig.root().string());
        ASSERT_EQ(run_on(plan, host), 0) << rig.host_output();

        const TripFile time = read_trip_files(rig.well().string(), 7)[0];
        ASSERT_EQ(time.kind, "time");
        // A loaded machine may be late for one second now and then; a save
        // in the cycle costs a dozen at a time.
        EXPECT_GE(time.records, 8) << rig.host_output();
        EXPECT_LE(time.time_gaps, 1) << rig.host_output();
        EXPECT_EQ(long(time.records), host.stats().time_records) << "records made in the cycle but not in the file";

        // The stop's save is the last one written: no earlier snapshot
        // behind it, none of it left for after the host.
        rtl::IniFile well_ini((rig.well() / "station.ini").string());
        EXPECT_NEAR(well_ini.ReadFloat("рейс", "глубина_забоя", -1), host.stats().last_depth, 0.001);
        EXPECT_GT(plan.calls(os::DiskOp::sync), 0);
    });
}

// Only the state's own files are slow (a second a sync, two syncs a save),
// and the state is saved every second: the saver is busy from the first
// save on, every save waits behind the one being written, and the stop's
// save comes while the last cycle's is under way. When the run returns,
// the state on the disk is the stop's own: where it says the trip's files
// stood (their sizes, nothing queued) is where they end.
TEST(StateSaves, TheStopsSaveLandsBehindTheOneUnderWayBeforeTheRunReturns) {
    root_testing::in_fresh_process([] {
        testing::StationRig rig;
        HostOptions o;
        ASSERT_NO_FATAL_FAILURE(start_drilling(rig, 6, o));
        Host host(o, rig.progress(), rig.errors());
        os::FaultPlan plan;
        // sys.bin and station.ini, not the trip's files (0007.*) nor the
        // folder's own sync.
        plan.slow_syncs(std::chrono::seconds(1), (rig.well() / "s").string());
        ASSERT_EQ(run_on(plan, host), 0) << rig.host_output();
        // Several saves each waited on the disk: none could be dropped unseen.
        EXPECT_GE(plan.calls(os::DiskOp::sync), 8);

        rtl::IniFile well_ini((rig.well() / "station.ini").string());
        EXPECT_EQ(well_ini.ReadInteger("запись_при_сохранении", "рейс", -1), 7);
        const std::pair<const char*, const char*> files[] = {{"0007.realtim", "времени"},
                                                             {"0007.fast.realtim", "быстрого"},
                                                             {"0007.realdep", "глубины"}};
        for (const auto& [file, key] : files) {
            std::error_code ec;
            const auto size = fs::file_size(rig.well() / file, ec);
            ASSERT_FALSE(ec) << file;
            EXPECT_EQ(well_ini.ReadString("запись_при_сохранении", std::string("байт_") + key, ""), std::to_string(size))
                << file << ": the state on the disk is not the stop's";
            EXPECT_EQ(well_ini.ReadInteger("запись_при_сохранении", std::string("в_очереди_") + key, -1), 0) << file;
        }
        EXPECT_NEAR(well_ini.ReadFloat("рейс", "глубина_забоя", -1), host.stats().last_depth, 0.001);
    });
}

}  // namespace
}  // namespace station_host
