// The station host on a disk that fills up (said, bounded, nothing lost), and
// with a reader of its trip on the same files.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "library/storage/file_storage.h"
#include "tools/station_host/host_run_testing.h"
#include "tools/station_host/long_trip_testing.h"
#include "tools/station_host/trip_scan.h"

namespace station_host {
namespace {

TEST_F(StationHost, AFullDiskIsReportedOnStandardErrorAndNothingIsLost) {
    // The disk fills up under the running host (a file-size limit set from
    // outside), then has room again.
    SimProcess sim({"--pty", "--scenario", script, "--period", "200", "--seconds", "600"});
    ASSERT_FALSE(sim.address().empty());
    const std::string time_file = well + "/0007.realtim";
    HostRun r = run_host(host_args(sim.address(), well, 0), [&](pid_t pid, HostOutput& seen) {
        wait_for_growth(time_file, wait_for_growth(time_file) + 1000);
        std::error_code ec;
        rlimit full{rlim_t(fs::file_size(time_file, ec) + 10), RLIM_INFINITY};
        if (::prlimit(pid, RLIMIT_FSIZE, &full, nullptr) != 0) ADD_FAILURE() << "prlimit";
        // The writer fails and says so; the records queue up while it tries
        // again and again.
        EXPECT_TRUE(seen.wait_line("Ошибка записи данных"));
        EXPECT_TRUE(seen.wait_line_where([](const std::string& l) { return queued_in(l) >= 3; }))
            << "the records did not queue up";
        rlimit room{RLIM_INFINITY, RLIM_INFINITY};
        ::prlimit(pid, RLIMIT_FSIZE, &room, nullptr);
        EXPECT_TRUE(seen.wait_line("возобновлена"));
        ::kill(pid, SIGTERM);
    });
    ASSERT_TRUE(r.code);
    EXPECT_EQ(*r.code, 0) << ::testing::PrintToString(r.lines);
    long failures = 0;
    for (const auto& l : r.lines) failures += l.find("Ошибка записи данных") != std::string::npos;
    EXPECT_EQ(failures, 1) << "the first failure, then a count a minute: " << ::testing::PrintToString(r.lines);
    EXPECT_TRUE(r.has("возобновлена")) << ::testing::PrintToString(r.lines);
    auto files = read_trip_files(well, 7);
    EXPECT_EQ(files[0].records, r.summary_count("time"));
    EXPECT_TRUE(files[0].warnings.empty()) << ::testing::PrintToString(files[0].warnings);
}

TEST_F(StationHost, AStopOnAFullDiskIsBoundedAndSaysWhatStayedUnwritten) {
    SimProcess sim({"--pty", "--scenario", script, "--period", "200", "--seconds", "600"});
    ASSERT_FALSE(sim.address().empty());
    const std::string time_file = well + "/0007.realtim";
    HostRun r = run_host(host_args(sim.address(), well, 0), [&](pid_t pid, HostOutput& seen) {
        wait_for_growth(time_file, wait_for_growth(time_file) + 300);
        rlimit full{0, RLIM_INFINITY};
        if (::prlimit(pid, RLIMIT_FSIZE, &full, nullptr) != 0) ADD_FAILURE() << "prlimit";
        EXPECT_TRUE(seen.wait_line("Ошибка записи данных"));
        ::kill(pid, SIGTERM);
        // The operator will not wait for the disk: asks again until the host
        // says it goes (a second signal before the stop began is taken with
        // the first).
        for (int i = 0; i < 150 && !seen.has_ended() && !seen.wait_line("stop: a second signal", 200); ++i)
            ::kill(pid, SIGINT);
    });
    ASSERT_TRUE(r.code) << "the stop hung on the full disk";
    EXPECT_EQ(*r.code, 3) << ::testing::PrintToString(r.lines);
    EXPECT_TRUE(r.has("stop: a second signal; not waiting for the disk")) << ::testing::PrintToString(r.lines);
    EXPECT_TRUE(r.has(" records in ")) << ::testing::PrintToString(r.lines);
    EXPECT_TRUE(r.has("could not be written to " + well + "/"));
}

// A reader of the live trip that takes seconds over it (an export of weeks
// of records to a slow disk) keeps the host's writer out for a moment only:
// the records reach the file while it reads, and no write fails. Both
// readers of the trip files: the scan the exports and station_files use,
// and the data-file table's.
TEST_F(StationHost, AReaderOfTheLiveTripNeverShutsTheWriterOut) {
    SimProcess sim({"--pty", "--scenario", script, "--period", "200", "--seconds", "600"});
    ASSERT_FALSE(sim.address().empty());
    HostRun first = run_host(host_args(sim.address(), well, 2));
    ASSERT_EQ(first.code, 0) << ::testing::PrintToString(first.lines);
    // Made a day and more long by the station's own writer.
    const std::string time_file = well + "/0007.realtim";
    testing::lengthen(time_file, 100000, 5);
    using namespace std::chrono_literals;
    const std::function<void(const std::function<void()>&)> readers[] = {
        [&](const std::function<void()>& slowly) {
            TripScan scan;
            long handed = 0;
            scan.read(time_file, [&](const ScannedRecord&) {
                if (++handed % 2500 == 0) slowly();
            });
            EXPECT_GE(handed, 100000);
        },
        [&](const std::function<void()>& slowly) {
            FileStorage table;
            table.read_in_windows(time_file, std::size_t(size_of(time_file) / 40), slowly);
        },
    };
    std::vector<std::string> args = host_args(sim.address(), well, 0);
    args.push_back("--continue");
    HostRun r = run_host(args, [&](pid_t pid, HostOutput&) {
        for (const auto& read : readers) {
            const std::uintmax_t before = wait_for_growth(time_file, size_of(time_file));
            // Some 40 pauses of a tenth of a second: longer than the writer
            // tries its open for.
            read([] { std::this_thread::sleep_for(100ms); });
            EXPECT_GT(size_of(time_file), before) << "no record reached the file while it was read";
        }
        ::kill(pid, SIGTERM);
    });
    ASSERT_TRUE(r.code);
    EXPECT_EQ(*r.code, 0) << ::testing::PrintToString(r.lines);
    EXPECT_FALSE(r.has("Ошибка записи данных")) << ::testing::PrintToString(r.lines);
}

}  // namespace
}  // namespace station_host
