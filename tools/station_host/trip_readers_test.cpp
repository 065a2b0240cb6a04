// The trip's readers (station_files, trip_export and an independent LAS 2.0
// reader) on trips the real station host recorded from the device
// simulator: a trip stopped and continued at once under a clock set back a
// second, a trip whose last record's time stamp was damaged, and trips under
// a clock set back a few seconds, or set wrong for a while and corrected,
// or killed and continued under a clock behind.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "library/LAS_file.h"
#include "library/storage/file_storage.h"
#include "library/storage/rt_blocks.h"
#include "library/time_conv.h"
#include "platform/os/testing.h"
#include "tools/station_host/long_trip_testing.h"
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

// Trip 1 on the still rig: a first run at 500 m, then `continues` runs
// continued at once (each under the clock steps `steps`), written as the
// LAS file `las`, which the independent reader takes with one row a record.
void record_and_export(testing::StationRig& rig, int continues, const std::string& steps, const std::string& las) {
    rig.write_script(still_rig);
    ASSERT_TRUE(rig.start_simulator({"--period", "200", "--seconds", "600"}));
    Ran first = record(rig, 3, {"--depth", "500"});
    ASSERT_EQ(first.code, 0) << first.output;
    for (int i = 0; i < continues; ++i) {
        Ran next = record(rig, 3, {"--continue"}, steps);
        ASSERT_EQ(next.code, 0) << next.output;
    }
    const std::string well = rig.well().string();
    Ran exported = run_built("trip_export", {"--well", well, "--trip", "1", "--las", las});
    ASSERT_EQ(exported.code, 0) << exported.output;
    Ran checked = check_las(las);
    EXPECT_EQ(checked.code, 0) << checked.output;
    EXPECT_TRUE(has(checked.lines, "ROWS " + std::to_string(read_trip_files(well, 1)[0].records))) << checked.output;
}

// Stopped and continued at once, three times, each continue under a clock
// set back a second (an NTP correction between the runs): the LAS file's
// TIME rises from row to row and the independent reader takes it.
TEST(TripReaders, AContinueUnderAClockSetBackASecondKeepsTheLasIndexRising) {
    testing::StationRig rig;
    ASSERT_NO_FATAL_FAILURE(record_and_export(rig, 3, "0:-1", (rig.root() / "trip.las").string()));
}

// The last time record's stamp damaged to the end of the stamps' count: the
// LAS file and station_files leave it out and say so, the span ends at the
// trip's true last record, and a continue of the trip finds no clock behind.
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

    // A continue judges the trip's last stamp as the readers do: the
    // damaged one is no clock the station's stands behind.
    Ran next = record(rig, 2, {"--continue"});
    ASSERT_EQ(next.code, 0) << next.output;
    EXPECT_FALSE(has(next.lines, "behind the last record")) << next.output;
}

// The file's blocks with its records cut to the first `keep`, the first
// of them stamped `stamp` when one is given.
void keep_records(const std::string& path, int keep, std::optional<std::uint32_t> stamp = std::nullopt) {
    namespace rt = lib::realtime;
    const std::string bytes = os::testing::read_bytes(path);
    rt::BlockScanner scan(bytes.data(), bytes.size());
    rt::Block block;
    std::string kept;
    int records = 0;
    while (scan.next(block)) {
        std::string whole = bytes.substr(block.offset, rt::block_header_size + std::size_t(block.size));
        if (block.type == rt::block_record || block.type == rt::block_simple_values) {
            if (records++ >= keep) continue;
            if (stamp && records == 1)
                std::memcpy(&whole[std::size_t(block.payload - bytes.data()) - block.offset], &*stamp, 4);
        }
        kept += whole;
    }
    os::testing::write_bytes(path, kept);
}

// A trip whose time file holds one record (its fast and depth files none),
// continued under a clock 30 s behind. The host says how far behind the
// clock stands only of a record the readers keep: a stamp at the end of the
// count, or three years past the trip's start, is damage to them, and no
// clock the host can judge. What station_files says of the record and what
// the host says of the clock never contradict one another.
TEST(TripReaders, TheClockBehindATripOfOneRecordIsJudgedAsTheReadersJudgeIt) {
    struct OneRecord {
        const char* name;
        std::function<std::uint32_t(std::uint32_t)> stamp;  // of the record as recorded
        bool kept;
    };
    const std::vector<OneRecord> trips = {
        {"as recorded", [](std::uint32_t t) { return t; }, true},
        {"at the end of the count", [](std::uint32_t) { return 0xFFFFFFFFu; }, false},
        {"three years on", [](std::uint32_t t) { return t + 3 * 365 * 86400u; }, false},
    };
    for (const OneRecord& trip : trips) {
        SCOPED_TRACE(trip.name);
        testing::StationRig rig;
        rig.write_script(still_rig);
        ASSERT_TRUE(rig.start_simulator({"--period", "200", "--seconds", "600"}));
        Ran first = record(rig, 2, {"--depth", "500"});
        ASSERT_EQ(first.code, 0) << first.output;
        const std::string well = rig.well().string();
        const std::uint32_t recorded = read_trip_files(well, 1)[0].time_first;
        keep_records((rig.well() / "0001.realtim").string(), 1, trip.stamp(recorded));
        keep_records((rig.well() / "0001.fast.realtim").string(), 0);
        keep_records((rig.well() / "0001.realdep").string(), 0);

        Ran files = run_built("station_files", {"--well", well, "--trip", "1"});
        EXPECT_EQ(files.code, 0) << files.output;
        EXPECT_TRUE(has(files.lines, trip.kept ? " 1 records" : " 0 records")) << files.output;
        EXPECT_EQ(has(files.lines, "1 record left out"), !trip.kept) << files.output;

        Ran next = record(rig, 2, {"--continue"}, "0:-30");
        ASSERT_EQ(next.code, 0) << next.output;
        std::vector<std::string> said;
        for (const std::string& l : next.lines)
            if (l.find("behind the last record") != std::string::npos) said.push_back(l);
        if (!trip.kept) {
            EXPECT_TRUE(said.empty()) << next.output;
            continue;
        }
        ASSERT_EQ(said.size(), 1u) << next.output;
        const std::string head = "clock: the station's clock stands ";
        ASSERT_EQ(said[0].rfind(head, 0), 0u) << said[0];
        const long seconds = std::stol(said[0].substr(head.size()));
        EXPECT_LE(seconds, 30) << said[0];
        EXPECT_GE(seconds, 15) << said[0];
    }
}

// A trip of about a megabyte, made long by the station's own writer, whose
// last record lies 1999 s ahead of the clock (a clock set back since),
// continued: the host reads the last record from the file's end, far past
// what a read of its start holds, and says how far behind the clock stands.
TEST(TripReaders, TheClockBehindALongTripIsJudgedByItsLastRecord) {
    testing::StationRig rig;
    rig.write_script(still_rig);
    ASSERT_TRUE(rig.start_simulator({"--period", "200", "--seconds", "600"}));
    Ran first = record(rig, 2, {"--depth", "500"});
    ASSERT_EQ(first.code, 0) << first.output;
    const std::string well = rig.well().string(), time_file = (rig.well() / "0001.realtim").string();
    testing::lengthen(time_file, 14000, -1999);
    ASSERT_GT(std::filesystem::file_size(time_file), 900000u);
    const TripFile lengthened = read_trip_files(well, 1)[0];
    EXPECT_EQ(lengthened.bad_times, 0);
    EXPECT_GE(lengthened.time_last, lib::get_local_time() + 1990);

    Ran next = record(rig, 2, {"--continue"});
    ASSERT_EQ(next.code, 0) << next.output;
    std::vector<std::string> said;
    for (const std::string& l : next.lines)
        if (l.find("behind the last record") != std::string::npos) said.push_back(l);
    ASSERT_EQ(said.size(), 1u) << next.output;
    const std::string head = "clock: the station's clock stands ";
    ASSERT_EQ(said[0].rfind(head, 0), 0u) << said[0];
    const long seconds = std::stol(said[0].substr(head.size()));
    EXPECT_LE(seconds, 1999) << said[0];
    EXPECT_GE(seconds, 1900) << said[0];
}

// Every record the time file holds, as the data-file table reads them all,
// is read by station_files and written to the LAS file (none left out), in
// record order over the trip's own length: TIME ends within `most` seconds.
// Returns what station_files read of the time file.
TripFile expect_every_record_kept(testing::StationRig& rig, double most) {
    const std::string well = rig.well().string(), las = (rig.root() / "trip.las").string();
    FileStorage table;
    table.add_file((rig.well() / "0001.realtim").string(), false);
    const TripFile time = read_trip_files(well, 1)[0];
    EXPECT_GE(table.get_data_size(), 8);
    EXPECT_EQ(time.records, table.get_data_size());
    EXPECT_EQ(time.bad_times, 0) << ::testing::PrintToString(time.warnings);
    Ran exported = run_built("trip_export", {"--well", well, "--trip", "1", "--las", las});
    EXPECT_EQ(exported.code, 0) << exported.output;
    EXPECT_FALSE(has(exported.lines, "left out")) << exported.output;
    Ran checked = check_las(las);
    EXPECT_EQ(checked.code, 0) << checked.output;
    EXPECT_TRUE(has(checked.lines, "ROWS " + std::to_string(table.get_data_size()))) << checked.output;
    for (const std::string& l : checked.lines)
        if (l.rfind("W STOP=", 0) == 0) {
            EXPECT_LT(std::stod(l.substr(7)), most) << l;
        }
    return time;
}

// The station's clock stepped while the host records (STATION_HOST_CLOCK_STEPS),
// and what station_files then says of it.
struct ClockStep {
    const char* name;
    const char* steps;
    const char* said;
};

void PrintTo(const ClockStep& c, std::ostream* out) { *out << c.name; }

class TripReadersClock : public ::testing::TestWithParam<ClockStep> {};

// Set back a few seconds for good (a time server's correction), or set a
// day on, or an hour back, for five seconds and corrected: the records the
// clock stamped go on from one another, so they are the clock's however
// short their run. Every one stays in station_files' count and the LAS
// file, whose TIME spans the trip's own length, and station_files says what
// the clock did.
TEST_P(TripReadersClock, EveryRecordStaysAndTheClockIsSaid) {
    testing::StationRig rig;
    rig.write_script(still_rig);
    ASSERT_TRUE(rig.start_simulator({"--period", "200", "--seconds", "600"}));
    Ran recorded = record(rig, 14, {"--depth", "500"}, GetParam().steps);
    ASSERT_EQ(recorded.code, 0) << recorded.output;
    ASSERT_NO_FATAL_FAILURE(expect_every_record_kept(rig, 30));
    Ran files = run_built("station_files", {"--well", rig.well().string(), "--trip", "1"});
    EXPECT_TRUE(has(files.lines, GetParam().said)) << files.output;
}

INSTANTIATE_TEST_SUITE_P(
    Steps, TripReadersClock,
    ::testing::Values(ClockStep{"SetBackTenSeconds", "4:-10", "clock set back 1 time by "},
                      ClockStep{"ADayOnForFiveSeconds", "4:86400,9:-86400", "clock wrong for "},
                      ClockStep{"AnHourBackForFiveSeconds", "4:-3600,9:3600", "clock wrong for "}),
    [](const ::testing::TestParamInfo<ClockStep>& info) { return std::string(info.param.name); });

// A trip killed (a power cut), then continued under a clock 10 or 30 s
// behind (a reboot that lost the time server's correction), or on time: the
// continued records go on from one another and all stay; behind, the host
// says at its start how far its clock stands behind the trip's last record,
// and station_files says the clock was set back. On time, neither says a
// thing of the clock.
struct KilledAndContinued {
    const char* name;
    int behind_s;
};

void PrintTo(const KilledAndContinued& c, std::ostream* out) { *out << c.name; }

class TripReadersKilled : public ::testing::TestWithParam<KilledAndContinued> {};

TEST_P(TripReadersKilled, ATripKilledAndContinuedUnderAClockBehindKeepsEveryRecord) {
    const int behind = GetParam().behind_s;
    testing::StationRig rig;
    rig.write_script(still_rig);
    ASSERT_TRUE(rig.start_simulator({"--period", "200", "--seconds", "600"}));
    const std::string well = rig.well().string();
    {
        testing::ChildProgram host =
            rig.host_program({"--trip", "1", "--seconds", "0", "--time-step", "1", "--depth", "500"});
        const auto recorded = [&] {
            try {
                return read_trip_files(well, 1)[0].records >= 4;
            } catch (const std::runtime_error&) {
                return false;  // a file the host has only just made
            }
        };
        EXPECT_TRUE(os::testing::wait_until(recorded, 120000, 50)) << "no four records came";
        host.signal(SIGKILL);
        ASSERT_EQ(host.finish(false), 128 + SIGKILL);
    }
    Ran next = record(rig, 12, {"--continue"}, behind ? "0:-" + std::to_string(behind) : "");
    ASSERT_EQ(next.code, 0) << next.output;
    ASSERT_NO_FATAL_FAILURE(expect_every_record_kept(rig, 30));
    Ran files = run_built("station_files", {"--well", well, "--trip", "1"});
    EXPECT_EQ(has(files.lines, "clock set back 1 time by "), behind > 0) << files.output;

    // Said once, before the first cycle, with how far behind: the time
    // from the last record to the continue's start off what it was set back.
    const std::string said = "clock: the station's clock stands ";
    const std::string rest = " s behind the last record of trip 1, which it continues; its records keep the clock's time";
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < next.lines.size(); ++i)
        if (next.lines[i].find("behind the last record") != std::string::npos) at.push_back(i);
    if (behind == 0) {
        EXPECT_TRUE(at.empty()) << next.output;
        return;
    }
    ASSERT_EQ(at.size(), 1u) << next.output;
    const std::string& line = next.lines[at[0]];
    ASSERT_EQ(line.rfind(said, 0), 0u) << line;
    ASSERT_NE(line.find(rest), std::string::npos) << line;
    const long seconds = std::stol(line.substr(said.size()));
    EXPECT_LE(seconds, behind) << line;
    EXPECT_GE(seconds, behind / 2) << line;
    for (std::size_t i = 0; i < at[0]; ++i) EXPECT_NE(next.lines[i].rfind("cycle ", 0), 0u) << next.output;
}

INSTANTIATE_TEST_SUITE_P(, TripReadersKilled,
                         ::testing::Values(KilledAndContinued{"TenSecondsBehind", 10},
                                           KilledAndContinued{"ThirtySecondsBehind", 30},
                                           KilledAndContinued{"OnTime", 0}),
                         [](const ::testing::TestParamInfo<KilledAndContinued>& i) { return std::string(i.param.name); });

// The default set-up's relative methane (added beside the absolute one, and
// fed by no channel and no calculation) is a curve of the LAS file that holds
// NULL in every row; the pump strokes, which the host feeds from the unit's
// frames, keep what was measured, the idle third pump's 0 included.
TEST(TripReaders, AParameterNothingFeedsIsNullInEveryLasRow) {
    testing::StationRig rig;
    const std::string las_path = (rig.root() / "trip.las").string();
    // A continued run learns again what is fed.
    ASSERT_NO_FATAL_FAILURE(record_and_export(rig, 1, "", las_path));

    lib::las::file las;
    las.load(las_path);
    const auto curves = las.get_curve_block();
    const int methane = curves->find_param("метан_отн"), pump1 = curves->find_param("ходы_насоса1"),
              pump3 = curves->find_param("ходы_насоса3"), hook = curves->find_param("вес_на_крюке");
    ASSERT_GE(methane, 0) << "the relative methane is a curve of the trip";
    ASSERT_GE(pump1, 0);
    ASSERT_GE(pump3, 0);
    ASSERT_GE(hook, 0);
    const int rows = las.get_values().size();
    ASSERT_GE(rows, 4);
    for (int r = 0; r < rows; ++r) {
        const auto at = [&](int c) { return las.get_values().at(c, r); };
        EXPECT_EQ(at(methane), -9999) << "row " << r;
        EXPECT_NEAR(at(pump1), 60, 0.5) << "row " << r;
        EXPECT_EQ(at(pump3), 0) << "row " << r;
        EXPECT_NEAR(at(hook), 100, 2) << "row " << r;
    }
}

// The pump's and the hook's columns of every row of the trip's LAS file,
// and the independent reader's verdict on it: each row one of the trip's
// own records (the pump at 60, the hook at 100), as many rows as
// station_files counts records.
void expect_only_measured_rows(testing::StationRig& rig, const std::string& when) {
    SCOPED_TRACE(when);
    const std::string well = rig.well().string(), las_path = (rig.root() / "trip.las").string();
    Ran exported = run_built("trip_export", {"--well", well, "--trip", "1", "--las", las_path});
    ASSERT_EQ(exported.code, 0) << exported.output;
    const long records = read_trip_files(well, 1)[0].records;
    Ran files = run_built("station_files", {"--well", well, "--trip", "1"});
    EXPECT_EQ(files.code, 0) << files.output;
    EXPECT_TRUE(has(files.lines, " " + std::to_string(records) + " records")) << files.output;
    Ran checked = check_las(las_path);
    ASSERT_EQ(checked.code, 0) << checked.output;
    EXPECT_TRUE(has(checked.lines, "ROWS " + std::to_string(records))) << checked.output;
    lib::las::file las;
    las.load(las_path);
    const auto curves = las.get_curve_block();
    const int pump1 = curves->find_param("ходы_насоса1"), hook = curves->find_param("вес_на_крюке");
    ASSERT_GE(pump1, 0);
    ASSERT_GE(hook, 0);
    ASSERT_EQ(las.get_values().size(), records);
    for (int r = 0; r < las.get_values().size(); ++r) {
        EXPECT_NEAR(las.get_values().at(pump1, r), 60, 0.5) << "row " << r;
        EXPECT_NEAR(las.get_values().at(hook, r), 100, 2) << "row " << r;
    }
}

// A trip killed, then one more time record whose block header, time and
// depths reached the disk and whose values did not (zeros), and 600 zero
// bytes after it: what a power cut leaves when the file's new size was kept
// but not all of the last append. No reader takes that record for a drop
// of every value to 0, before the trip goes on or after: the continue cuts
// it with the zeros, and says so.
TEST(TripReaders, ARecordTornByAPowerCutIsNeverReadAsValues) {
    testing::StationRig rig;
    rig.write_script(still_rig);
    ASSERT_TRUE(rig.start_simulator({"--period", "200", "--seconds", "600"}));
    const std::string well = rig.well().string(), time_file = (rig.well() / "0001.realtim").string();
    {
        testing::ChildProgram host = rig.host_program({"--trip", "1", "--seconds", "0", "--time-step", "1",
                                                       "--depth", "500"});
        const auto recorded = [&] {
            try {
                return read_trip_files(well, 1)[0].records >= 3;
            } catch (const std::runtime_error&) {
                return false;  // a file the host has only just made
            }
        };
        EXPECT_TRUE(os::testing::wait_until(recorded, 120000, 50)) << "no three records came";
        host.signal(SIGKILL);
        ASSERT_EQ(host.finish(false), 128 + SIGKILL);
    }
    const long kept = read_trip_files(well, 1)[0].records;

    std::string bytes = os::testing::read_bytes(time_file);
    namespace rt = lib::realtime;
    rt::BlockScanner scan(bytes.data(), bytes.size());
    rt::Block block, last;
    while (scan.next(block))
        if (block.type == rt::block_record) last = block;
    ASSERT_EQ(last.type, rt::block_record);
    const std::size_t whole = rt::block_header_size + std::size_t(last.size);
    const std::size_t head = rt::block_header_size + 4 + 4 + 4 + 1 + 4 + 1 + 4;  // 25: the first value's first byte
    ASSERT_GT(whole, head + 8);
    const std::string torn = bytes.substr(last.offset, head) + std::string(whole - head, '\0');
    os::testing::write_bytes(time_file, bytes + torn + std::string(600, '\0'));
    ASSERT_NO_FATAL_FAILURE(expect_only_measured_rows(rig, "killed"));
    EXPECT_EQ(read_trip_files(well, 1)[0].records, kept);

    Ran next = record(rig, 2, {"--continue"});
    ASSERT_EQ(next.code, 0) << next.output;
    EXPECT_NE(next.output.find("отрезано " + std::to_string(whole + 600) + " байт"), std::string::npos)
        << next.output;
    EXPECT_GT(read_trip_files(well, 1)[0].records, kept);
    ASSERT_NO_FATAL_FAILURE(expect_only_measured_rows(rig, "continued"));
}

}  // namespace
}  // namespace station_host
