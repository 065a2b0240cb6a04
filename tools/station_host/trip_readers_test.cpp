// The trip's readers (station_files, trip_export and an independent LAS 2.0
// reader) on trips the real station host recorded from the device
// simulator: a trip stopped and continued at once under a clock set back a
// second, and a trip whose last record's time stamp was damaged.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "library/storage/rt_blocks.h"
#include "platform/os/testing.h"
#include "tools/station_host/rig_testing.h"
#include "tools/station_host/trip_files.h"

namespace station_host {
namespace {

namespace fs = std::filesystem;
using testing::has;
using testing::still_rig;

struct Ran {
    std::optional<int> code;
    std::vector<std::string> lines;
    std::string output;
};

Ran run(testing::ChildProgram&& program) {
    Ran r;
    r.code = program.finish(false);
    r.lines = program.lines();
    r.output = program.output();
    return r;
}

Ran run_built(const std::string& program, const std::vector<std::string>& args) {
    return run(testing::BuiltProgram(program, args));
}

// The independent LAS 2.0 reader's verdict on a file (status 0: the file
// keeps the standard, its index rising or falling throughout).
Ran check_las(const std::string& las) {
    return run(testing::ChildProgram("/usr/bin/python3",
                                     {std::string(STATION_SOURCE_DIR) + "/tools/road/testdata/las2_check.py", las}));
}

// The host recording trip 1 on the rig's line for `seconds`, with the
// station's clock stepped as `steps` says (none when empty).
Ran record(testing::StationRig& rig, int seconds, const std::vector<std::string>& more, const std::string& steps = {}) {
    std::vector<std::string> args = {"--trip", "1", "--seconds", std::to_string(seconds), "--time-step", "1"};
    args.insert(args.end(), more.begin(), more.end());
    if (!steps.empty()) ::setenv("STATION_HOST_CLOCK_STEPS", steps.c_str(), 1);
    Ran r = run(rig.host_program(args));
    ::unsetenv("STATION_HOST_CLOCK_STEPS");
    return r;
}

// Stopped and continued at once, three times, each continue under a clock
// set back a second (an NTP correction between the runs): the LAS file's
// TIME rises from row to row and the independent reader takes it.
TEST(TripReaders, AContinueUnderAClockSetBackASecondKeepsTheLasIndexRising) {
    testing::StationRig rig;
    rig.write_script(still_rig);
    ASSERT_TRUE(rig.start_simulator({"--period", "200", "--seconds", "600"}));
    Ran first = record(rig, 3, {"--depth", "500"});
    ASSERT_EQ(first.code, 0) << first.output;
    for (int i = 0; i < 3; ++i) {
        Ran next = record(rig, 3, {"--continue"}, "0:-1");
        ASSERT_EQ(next.code, 0) << next.output;
    }
    const std::string well = rig.well().string(), las = (rig.root() / "trip.las").string();
    Ran exported = run_built("trip_export", {"--well", well, "--trip", "1", "--las", las});
    ASSERT_EQ(exported.code, 0) << exported.output;
    Ran checked = check_las(las);
    EXPECT_EQ(checked.code, 0) << checked.output;
    EXPECT_TRUE(has(checked.lines, "ROWS " + std::to_string(read_trip_files(well, 1)[0].records))) << checked.output;
}

// The last time record's stamp damaged to the end of the stamps' count: the
// LAS file and station_files leave it out and say so, the span ends at the
// trip's true last record.
TEST(TripReaders, ADamagedRecordTimeIsLeftOutAndSaid) {
    testing::StationRig rig;
    rig.write_script(still_rig);
    ASSERT_TRUE(rig.start_simulator({"--period", "200", "--seconds", "600"}));
    Ran recorded = record(rig, 4, {"--depth", "500"});
    ASSERT_EQ(recorded.code, 0) << recorded.output;
    const std::string well = rig.well().string(), time_file = (rig.well() / "0001.realtim").string();
    const TripFile before = read_trip_files(well, 1)[0];
    ASSERT_GE(before.records, 3);

    // The last record's time stamp, found as the readers find blocks.
    std::string bytes = os::testing::read_bytes(time_file);
    namespace rt = lib::realtime;
    rt::BlockScanner scan(bytes.data(), bytes.size());
    rt::Block block;
    std::size_t last = std::string::npos;
    while (scan.next(block))
        if (block.type == rt::block_record) last = std::size_t(block.payload - bytes.data());
    ASSERT_NE(last, std::string::npos);
    std::memset(&bytes[last], 0xFF, 4);
    os::testing::write_bytes(time_file, bytes);

    Ran files = run_built("station_files", {"--well", well, "--trip", "1"});
    EXPECT_EQ(files.code, 0) << files.output;
    EXPECT_TRUE(has(files.lines, std::to_string(before.records - 1) + " records")) << files.output;
    EXPECT_TRUE(has(files.lines, "1 record left out")) << files.output;
    EXPECT_FALSE(has(files.lines, "2106")) << files.output;

    const std::string las = (rig.root() / "trip.las").string();
    Ran exported = run_built("trip_export", {"--well", well, "--trip", "1", "--las", las});
    EXPECT_EQ(exported.code, 0) << exported.output;
    EXPECT_TRUE(has(exported.lines, "1 record left out")) << exported.output;
    Ran checked = check_las(las);
    ASSERT_EQ(checked.code, 0) << checked.output;
    EXPECT_TRUE(has(checked.lines, "ROWS " + std::to_string(before.records - 1))) << checked.output;
    for (const std::string& l : checked.lines)
        if (l.rfind("W STOP=", 0) == 0) {
            EXPECT_LT(std::stod(l.substr(7)), 3600) << l;
        }
}

}  // namespace
}  // namespace station_host
