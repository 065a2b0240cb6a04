// What the station keeps across a power cut and a failing disk. A trip is
// recorded once with the door's journal on; the disk a cut would leave at
// each of its writes, syncs and renames is then made from the journal and
// read back: every record the host had called written is there, every file
// it replaces is one of its whole versions, and the trip continued on what
// is left takes its depth from the disk. A disk that fails every few calls
// costs a said error and a retry, never a half-written file or the trip.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gti/registr_old/root_testing.h"
#include "platform/os/fault_plan.h"
#include "platform/os/file.h"
#include "platform/rtl/ini_file.h"
#include "platform/rtl/numbers.h"
#include "plugins/cement/cement_data.h"
#include "plugins/cement/cement_files.h"
#include "plugins/cement/cement_points.h"
#include "plugins/cement/cement_report.h"
#include "tools/station_host/rig_testing.h"
#include "tools/station_host/station_setup.h"
#include "tools/station_host/trip_files.h"

namespace station_host {
namespace {

namespace fs = std::filesystem;

// Drilling ahead at 0.1 m a second, the string on the hook.
const char* const drilling =
    "t   hook_load block_pos spp annulus_p torque pump1 pump2 pump3 gas methane flow_in flow_out\n"
    "0   100       20        12  0.5       6.5    60    61    0     2   1.5     32      31\n"
    "100 100       10        12  0.5       6.5    60    61    0     2   1.5     32      31\n";

constexpr int trip = 7;

// The number after `what` in a line; -1 for none.
long number_after(const std::string& line, const std::string& what) {
    const std::size_t at = line.find(what);
    if (at == std::string::npos) return -1;
    long n = -1;
    std::from_chars(line.data() + at + what.size(), line.data() + line.size(), n);
    return n;
}

// The records the host's cycle line calls written ("... written N)").
long written_in(const std::string& line) { return line.rfind("cycle ", 0) == 0 ? number_after(line, "written ") : -1; }

struct OnDisk {
    long records = 0;
    double deepest = 0;
    std::vector<std::string> faults;  // what the readers found wrong
};

OnDisk trip_on_disk(const fs::path& well) {
    OnDisk d;
    try {
        for (const TripFile& f : read_trip_files(well.string(), trip)) {
            d.records += f.records;
            if (f.kind != "lag" && f.records > 0) d.deepest = std::max(d.deepest, f.depth_max);
            for (const std::string& w : f.warnings) d.faults.push_back(f.path + ": " + w);
            if (f.duplicates > 0) d.faults.push_back(f.path + ": repeated records");
        }
    } catch (const std::exception& e) {
        d.faults.push_back(e.what());
    }
    return d;
}

// The station's start depth a host's summary tells ("; depth A -> B m").
double start_depth(const std::vector<std::string>& lines) {
    for (const std::string& l : lines) {
        const std::size_t at = l.rfind("summary: ", 0) == 0 ? l.find("; depth ") : std::string::npos;
        if (at == std::string::npos) continue;
        double d = -1;
        if (rtl::TryStrToFloat(l.substr(at + 8, l.find(' ', at + 8) - at - 8), d)) return d;
    }
    return -1;
}

bool is_temporary(const fs::path& p) { return p.filename().string().find(".tmp") != std::string::npos; }

// A trip of a few seconds with a save of the depths every second,
// recorded in this process with `plan` installed; the host's written
// count as its lines tell it goes to `written`.
void record_trip(testing::StationRig& rig, os::FaultPlan& plan, std::atomic<long>& written, int& status, double seconds,
                 const std::function<void()>& recording = {}) {
    HostOptions o = rig.host_options();
    o.trip = trip;
    o.duration_s = seconds;
    o.time_step = 1;
    o.start_depth = 1000;
    o.state_save_s = 1;
    auto progress = rig.progress();
    Host host(
        o,
        [&](const std::string& l) {
            if (long w = written_in(l); w >= 0) written = w;
            if (recording && l.rfind("recording trip ", 0) == 0) recording();
            progress(l);
        },
        rig.errors());
    os::ScopedFaultPlan installed(plan);
    status = host.run(-1);
}

// A cut at any write, sync or rename of a short trip with its depth
// saves: what the host called written before the cut is on the disk, each
// file it replaces is whole (its old or its new content), no trip file is
// damaged, and the trip continued on what the cut left goes on from the
// depth on the disk.
TEST(Durability, APowerCutAnywhereInATripKeepsWhatWasCalledWritten) {
    root_testing::in_fresh_process([] {
        testing::StationRig rig;
        fs::create_directories(rig.station());
        fs::create_directories(rig.well());
        rig.write_script(drilling);
        ASSERT_TRUE(rig.start_simulator({"--period", "200", "--seconds", "600"}));

        os::PowerCutJournal journal({rig.well().string(), rig.station().string()});
        std::atomic<long> written{0};
        journal.tag = [&] { return written.load(); };
        os::FaultPlan plan;
        plan.record(&journal);
        int status = -1;
        record_trip(rig, plan, written, status, 5);
        plan.record(nullptr);
        ASSERT_EQ(status, 0) << rig.host_output();
        ASSERT_GT(written.load(), 8) << rig.host_output();

        const int points = journal.cut_points();
        ASSERT_GT(points, 30);
        const auto versions = journal.replaced_versions();
        ASSERT_TRUE(versions.count((rig.well() / "station.ini").string()));
        ASSERT_TRUE(versions.count((rig.well() / "sys.bin").string()));
        double deepest_ever = 0;
        int lost_at = 0, torn_at = 0;
        std::vector<int> continue_at;
        for (int k = 1; k <= points + 1; ++k) {
            journal.cut_at(k);
            const OnDisk disk = trip_on_disk(rig.well());
            deepest_ever = std::max(deepest_ever, disk.deepest);
            const long called_written = k <= points ? journal.tag_at(k) : written.load();
            const std::string where = k <= points
                                          ? "cut at call " + std::to_string(k) + " (" +
                                                std::to_string(int(journal.op_at(k))) + " " + journal.path_at(k) + ")"
                                          : std::string("cut after the run");
            if (disk.records < called_written && lost_at++ < 3)
                ADD_FAILURE() << where << ": " << called_written << " records called written, " << disk.records
                              << " on the disk";
            EXPECT_TRUE(disk.faults.empty()) << where << ": " << ::testing::PrintToString(disk.faults);
            for (const auto& [path, bytes] : journal.disk_at_cut(k)) {
                auto v = versions.find(path);
                if (v == versions.end() || is_temporary(path)) continue;
                if (std::find(v->second.begin(), v->second.end(), bytes) == v->second.end() && torn_at++ < 3)
                    ADD_FAILURE() << where << ": " << path << " holds none of its whole versions (" << bytes.size()
                                  << " bytes)";
            }
        }
        EXPECT_EQ(lost_at, 0);
        EXPECT_EQ(torn_at, 0);

        // A few cuts are continued, spread over the cycles (from the first
        // one that called records written: the start's save of the depths
        // came before it) and the stop.
        int first_cycle = 1;
        while (first_cycle <= points && journal.tag_at(first_cycle) == 0) ++first_cycle;
        for (int i = 0; i < 5; ++i) continue_at.push_back(first_cycle + (points + 1 - first_cycle) * i / 4);

        for (int k : continue_at) {
            journal.cut_at(k);
            const OnDisk disk = trip_on_disk(rig.well());
            std::vector<std::string> lines;
            {
                auto next = rig.host_program(
                    {"--trip", std::to_string(trip), "--seconds", "2", "--time-step", "1", "--continue"});
                const std::optional<int> code = next.finish(false);
                lines = next.lines();
                ASSERT_TRUE(code) << k;
                EXPECT_EQ(*code, 0) << "cut at call " << k << ": " << ::testing::PrintToString(lines);
            }
            const double resumed = start_depth(lines);
            EXPECT_GE(resumed, disk.deepest - 0.001) << "cut at call " << k << ": " << ::testing::PrintToString(lines);
            EXPECT_LE(resumed, deepest_ever + 0.2) << "cut at call " << k;
            EXPECT_GE(resumed, 1000) << "cut at call " << k << ": " << ::testing::PrintToString(lines);
            const OnDisk after = trip_on_disk(rig.well());
            EXPECT_TRUE(after.faults.empty()) << "cut at call " << k << ": " << ::testing::PrintToString(after.faults);
            EXPECT_GT(after.records, disk.records) << "cut at call " << k;
        }
        rig.simulator().finish();
    });
}

// A disk that stops taking the trip's syncs: the records it did not take
// stay queued, and the stop counts exactly them as not written; what a cut
// then leaves is every record but those.
TEST(Durability, RecordsTheDiskDidNotSyncAreCountedUnwritten) {
    root_testing::in_fresh_process([] {
        testing::StationRig rig;
        fs::create_directories(rig.station());
        fs::create_directories(rig.well());
        rig.write_script(drilling);
        ASSERT_TRUE(rig.start_simulator({"--period", "200", "--seconds", "600"}));

        os::PowerCutJournal journal({rig.well().string(), rig.station().string()});
        os::FaultPlan plan;
        plan.record(&journal);
        std::atomic<long> written{0};
        std::atomic<int> cycles{0};
        int status = -1;
        const std::string trip_files = (rig.well() / "0007.").string();
        record_trip(rig, plan, written, status, 4, [&] {
            plan.add(os::DiskFault{os::DiskOp::sync, EIO, 3, true, trip_files});
        });
        rig.simulator().finish();
        EXPECT_EQ(status, 3) << rig.host_output();
        ASSERT_GT(plan.failed(), 0);

        long made = 0, unwritten = -1;
        for (const std::string& l : rig.host_lines()) {
            if (l.rfind("summary: ", 0) == 0)
                for (const char* kind : {" time", " fast", " depth", " lag"}) {
                    const std::size_t at = l.find(kind, l.find("records: "));
                    std::size_t begin = at;
                    while (begin > 0 && std::isdigit(static_cast<unsigned char>(l[begin - 1]))) --begin;
                    made += std::stol(l.substr(begin, at - begin));
                }
            if (l.find(" batches could not be written to ") != std::string::npos)
                unwritten = number_after(l, "error: station_host: ");
        }
        ASSERT_GT(made, 8) << rig.host_output();
        ASSERT_GT(unwritten, 0) << rig.host_output();
        journal.cut_at(journal.cut_points() + 1);
        const OnDisk disk = trip_on_disk(rig.well());
        EXPECT_TRUE(disk.faults.empty()) << ::testing::PrintToString(disk.faults);
        EXPECT_EQ(disk.records, made - unwritten) << rig.host_output();
    });
}

struct Failing {
    const char* name;
    os::DiskOp op;
    int every;
};

void PrintTo(const Failing& f, std::ostream* out) { *out << f.name; }

class DurabilityFailing : public ::testing::TestWithParam<Failing> {};

// A disk that fails every few writes, syncs or renames: each failure is
// said, the trip goes on and ends with every record written once, and
// nothing half-written stays (no torn record, no temporary file, every
// replaced file whole).
TEST_P(DurabilityFailing, EachFailureIsSaidAndNothingHalfWrittenStays) {
    const Failing f = GetParam();
    root_testing::in_fresh_process([f] {
        testing::StationRig rig;
        fs::create_directories(rig.station());
        fs::create_directories(rig.well());
        rig.write_script(drilling);
        ASSERT_TRUE(rig.start_simulator({"--period", "200", "--seconds", "600"}));

        os::PowerCutJournal journal({rig.well().string(), rig.station().string()});
        os::FaultPlan plan;
        plan.record(&journal);
        std::atomic<long> written{0};
        int status = -1;
        // From the trip's start on: a set-up the station cannot write at its
        // start refuses the start, as it should.
        record_trip(rig, plan, written, status, 5, [&] {
            plan.add(os::DiskFault{f.op, EIO, 1, false, rig.root().string(), f.every});
        });
        rig.simulator().finish();
        ASSERT_GT(plan.failed(), 0);
        EXPECT_EQ(status, 0) << rig.host_output();

        const std::vector<std::string> lines = rig.host_lines();
        const long said =
            std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("error: ", 0) == 0; });
        EXPECT_GT(said, 0) << rig.host_output();

        for (const auto& e : fs::recursive_directory_iterator(rig.root()))
            EXPECT_FALSE(is_temporary(e.path())) << e.path();
        // What the host left is what a cut now would leave: its records and
        // the files it replaced are on the disk, whole.
        const int end = journal.cut_points() + 1;
        journal.cut_at(end);
        const OnDisk disk = trip_on_disk(rig.well());
        EXPECT_TRUE(disk.faults.empty()) << ::testing::PrintToString(disk.faults);
        EXPECT_GE(disk.records, written.load()) << rig.host_output();
        EXPECT_GT(disk.deepest, 1000.2) << rig.host_output();
        const auto versions = journal.replaced_versions();
        for (const auto& [path, bytes] : journal.disk_at_cut(end)) {
            auto v = versions.find(path);
            if (v == versions.end()) continue;
            EXPECT_NE(std::find(v->second.begin(), v->second.end(), bytes), v->second.end()) << path;
        }
        std::string text;
        ASSERT_EQ(os::read_file((rig.well() / "station.ini").string(), text), 0);
        EXPECT_GE(rtl::IniFile((rig.well() / "station.ini").string()).ReadFloat("рейс", "глубина_забоя", -1), 1000)
            << text;
    });
}

INSTANTIATE_TEST_SUITE_P(Calls, DurabilityFailing,
                         ::testing::Values(Failing{"EveryThirdWrite", os::DiskOp::write, 3},
                                           Failing{"EveryThirdSync", os::DiskOp::sync, 3},
                                           Failing{"EverySecondRename", os::DiskOp::rename, 2}),
                         [](const ::testing::TestParamInfo<Failing>& info) { return std::string(info.param.name); });

#ifdef STATION_CEMENT_PLUGIN

// The stage's programmes and points files that do not read whole.
std::vector<std::string> unreadable_stage_files(const fs::path& cement) {
    std::vector<std::string> faults;
    if (!fs::exists(cement)) return faults;
    for (const auto& e : fs::directory_iterator(cement)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("cement_program_", 0) == 0 && e.path().extension() == ".ini") {
            CementData job;
            TReportOptions report;
            if (!cement::load_programme(e.path().string(), job, report) || job.program.empty())
                faults.push_back(name + " does not read");
        }
        if (e.path().extension() == ".cem") {
            ChartPoints table;
            if (cement::load_points_file(e.path().string(), table) != cement::PointsRead::ok)
                faults.push_back(name + " does not read whole");
        }
    }
    return faults;
}

// What a cut leaves of a cementing stage that it must not: a replaced file
// that is none of its whole versions, a programme or points file that does
// not read. Empty when all is sound.
std::vector<std::string> stage_faults(const os::PowerCutJournal& journal, int k,
                                      const std::map<std::string, std::vector<std::string>>& versions,
                                      const fs::path& cement) {
    std::vector<std::string> faults = unreadable_stage_files(cement);
    for (const auto& [path, bytes] : journal.disk_at_cut(k)) {
        auto v = versions.find(path);
        if (v != versions.end() && !is_temporary(path) &&
            std::find(v->second.begin(), v->second.end(), bytes) == v->second.end())
            faults.push_back(path + " holds none of its whole versions");
    }
    return faults;
}

// A cut at any write, sync or rename of a cementing stage leaves its
// programme, points, state and report files each whole, old or new, and
// the station continued on what is left starts on them.
TEST(Durability, APowerCutAnywhereInACementingStageLeavesItsFilesWhole) {
    root_testing::in_fresh_process([] {
        testing::StationRig rig;
        prepare_cement_station(rig.station().string(), "101", {});
        fs::create_directories(rig.well());
        rig.add_plugin(STATION_CEMENT_PLUGIN, "cement.so", true);
        rig.write_script("t pressure density temperature flow\n0 40 1.20 20 10\n100 40 1.20 20 10\n");
        ASSERT_TRUE(rig.start_simulator({"--device", "cement", "--seconds", "120"}));

        os::PowerCutJournal journal({rig.well().string(), rig.station().string()});
        os::FaultPlan plan;
        plan.record(&journal);
        {
            HostOptions o = rig.host_options();
            o.protocol = "СКЦ";
            o.trip = 1;
            o.duration_s = 7;
            o.state_save_s = 2;
            o.presses = {{1, "Начать программу"}, {4, "Следующий этап"}};
            Host host(o, rig.progress(), rig.errors());
            os::ScopedFaultPlan installed(plan);
            ASSERT_EQ(host.run(-1), 0) << rig.host_output();
        }
        plan.record(nullptr);
        const fs::path cement = rig.station() / "101" / "cement";
        const int points = journal.cut_points();
        ASSERT_GT(points, 20);
        const auto versions = journal.replaced_versions();
        ASSERT_TRUE(versions.count((cement / "cement_program_2.ini").string()))
            << ::testing::PrintToString(versions.size());
        ASSERT_TRUE(fs::exists(cement / "2.cem"));
        int faulty = 0;
        for (int k = 1; k <= points + 1; ++k) {
            journal.cut_at(k);
            const std::vector<std::string> faults = stage_faults(journal, k, versions, cement);
            if (!faults.empty() && faulty++ < 3)
                ADD_FAILURE() << "cut at call " << k << " (" << journal.path_at(std::min(k, points))
                              << "): " << ::testing::PrintToString(faults);
        }
        EXPECT_EQ(faulty, 0);
        for (int k : {points / 3, points / 2, points * 3 / 4}) {
            journal.cut_at(k);
            auto next = rig.host_program({"--trip", "1", "--seconds", "2", "--protocol", "СКЦ", "--continue"});
            const std::optional<int> code = next.finish(false);
            ASSERT_TRUE(code) << k;
            EXPECT_EQ(*code, 0) << "cut at call " << k << ": " << ::testing::PrintToString(next.lines());
            EXPECT_TRUE(unreadable_stage_files(cement).empty())
                << "cut at call " << k << ": " << ::testing::PrintToString(unreadable_stage_files(cement));
        }
        rig.simulator().finish();
    });
}

#endif

}  // namespace
}  // namespace station_host
