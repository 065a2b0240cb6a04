// What the station keeps across a power cut and a failing disk. A trip is
// recorded once with the door's journal on; the disk a cut would leave at
// each of its writes, syncs and renames (with what the kernel may leave of
// what was not synced: a grown size with zeros, half an append, a record's
// head) is then
// made from the journal and read back: every record the host had called
// written is there, and the records read are the trip's own, as its files
// hold them once it has ended; every file it replaces is the one it last
// called committed or a newer one, whole; what the run left is what a cut
// after it leaves; and the trip continued on what is left takes its depth
// from the disk and goes on after its records. A disk that fails every few
// calls costs a said error and a retry, never a half-written file or the
// trip.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gti/registr_old/reg_plugin_manager.h"
#include "gti/registr_old/reg_system.h"
#include "gti/registr_old/root_testing.h"
#include "library/storage/file_storage_warnings.h"
#include "platform/os/fault_plan.h"
#include "platform/os/file.h"
#include "platform/os/testing.h"
#include "platform/rtl/ini_file.h"
#include "plugins/cement/cement_data.h"
#include "plugins/cement/cement_files.h"
#include "plugins/cement/cement_plugin.h"
#include "plugins/cement/cement_points.h"
#include "plugins/cement/cement_report.h"
#include "tools/station_host/rig_testing.h"
#include "tools/station_host/station_setup.h"
#include "tools/station_host/trip_files.h"
#include "tools/station_host/trip_scan.h"

namespace station_host {
namespace {

namespace fs = std::filesystem;
using Tail = os::PowerCutJournal::Tail;

// Drilling ahead at 0.1 m a second, the string on the hook.
const char* const drilling =
    "t   hook_load block_pos spp annulus_p torque pump1 pump2 pump3 gas methane flow_in flow_out\n"
    "0   100       20        12  0.5       6.5    60    61    0     2   1.5     32      31\n"
    "100 100       10        12  0.5       6.5    60    61    0     2   1.5     32      31\n";

constexpr int trip = 7;

const char* name_of(Tail tail) {
    switch (tail) {
        case Tail::synced: return "synced";
        case Tail::zeros: return "zeros";
        case Tail::half: return "half an append";
        case Tail::torn: return "half an append, then zeros";
        case Tail::ragged: return "a record's head, then zeros";
    }
    return "?";
}

bool is_temporary(const fs::path& p) { return p.filename().string().find(".tmp") != std::string::npos; }

// A station recorded in this process with the door's journal on, its
// folders watched from before the host starts: a drilling trip's, or a
// cementing stage's with the plug-in.
class JournalledStation {
public:
    explicit JournalledStation(bool cementing = false) {
        if (cementing) {
#ifdef STATION_CEMENT_PLUGIN
            prepare_cement_station(rig.station().string(), "101", {});
            rig.add_plugin(STATION_CEMENT_PLUGIN, "cement.so", true);
            rig.write_script("t pressure density temperature flow\n0 40 1.20 20 10\n100 40 1.20 20 10\n");
#endif
        } else {
            fs::create_directories(rig.station());
            rig.write_script(drilling);
        }
        fs::create_directories(rig.well());
        started_ = cementing ? rig.start_simulator({"--device", "cement", "--seconds", "120"})
                             : rig.start_simulator({"--period", "200", "--seconds", "600"});
        journal_ = std::make_unique<os::PowerCutJournal>(std::vector<std::string>{rig.well().string(), rig.station().string()});
        journal_->tag = [this] { return written_.load(); };
        plan.record(journal_.get());
    }
    ~JournalledStation() {
        plan.record(nullptr);
        if (started_) rig.simulator().finish();
    }

    testing::StationRig rig;
    os::FaultPlan plan;

    bool started() const { return started_; }
    os::PowerCutJournal& journal() { return *journal_; }
    fs::path cement() const { return rig.station() / "101" / "cement"; }

    // A trip of a few seconds from 1000 m, a record a second, the depths
    // saved every second.
    HostOptions trip_options(double seconds) const {
        HostOptions o = rig.host_options();
        o.trip = trip;
        o.duration_s = seconds;
        o.time_step = 1;
        o.start_depth = 1000;
        o.state_save_s = 1;
        return o;
    }

    // Hears every line the host says (its errors as "error: ..."), as it
    // says it.
    std::function<void(const std::string&)> heard;
    // Given the host before it runs (to hook its turns).
    std::function<void(Host&)> before_run;

    // Runs a host here with the plan installed; its exit status. The host's
    // word on the records written (its cycle line) is what each cut point
    // is tagged with; `recording` is called once the trip records.
    int record(const HostOptions& o, const std::function<void()>& recording = {}) {
        auto progress = rig.progress();
        auto errors = rig.errors();
        Host host(
            o,
            [&](const std::string& l) {
                if (long w = written_in(l); w >= 0) written_ = w;
                if (recording && l.rfind("recording trip ", 0) == 0) recording();
                progress(l);
                if (heard) heard(l);
            },
            [&](const std::string& l) {
                errors(l);
                if (heard) heard("error: " + l);
            });
        if (before_run) before_run(host);
        int status;
        {
            os::ScopedFaultPlan installed(plan);
            status = host.run(-1);
        }
        stats_ = host.stats();
        left_ = files_now();
        return status;
    }
    long written() const { return written_.load(); }
    const HostStats& stats() const { return stats_; }

    // What the run left that a cut after it does not keep: the files it
    // ended with, against the disk of a cut after its last call.
    std::vector<std::string> lost_after_the_run() {
        std::vector<std::string> lost;
        const auto disk = journal_->disk_at_cut(journal_->cut_points() + 1);
        for (const auto& [path, bytes] : left_) {
            auto it = disk.find(path);
            if (it == disk.end())
                lost.push_back(path + " is gone");
            else if (it->second != bytes)
                lost.push_back(path + " holds " + std::to_string(it->second.size()) + " of its " +
                               std::to_string(bytes.size()) + " bytes as left");
        }
        return lost;
    }

    // The replaced files a cut at `k` leaves as none of the contents they
    // may hold: the last one called committed, or a newer one.
    std::vector<std::string> unwhole_after(int k, Tail tail) {
        std::vector<std::string> faults;
        const auto versions = journal_->versions_at_cut(k);
        for (const auto& [path, bytes] : journal_->disk_at_cut(k, tail)) {
            auto v = versions.find(path);
            if (v == versions.end() || is_temporary(path)) continue;
            if (std::find(v->second.begin(), v->second.end(), bytes) == v->second.end())
                faults.push_back(path + " holds none of its whole versions since the last commit (" +
                                 std::to_string(bytes.size()) + " bytes)");
        }
        return faults;
    }

private:
    // The records the host's cycle line calls written ("... written N)").
    static long written_in(const std::string& line) {
        if (line.rfind("cycle ", 0) != 0) return -1;
        const std::size_t at = line.rfind("written ");
        long n = -1;
        if (at != std::string::npos) std::from_chars(line.data() + at + 8, line.data() + line.size(), n);
        return n;
    }

    // The files under the watched folders, but for temporary files and
    // those kept without a sync by design: logs, the lock file and the
    // snapshot of the last frame rewritten every frame.
    std::map<std::string, std::string> files_now() const {
        std::map<std::string, std::string> files;
        for (const fs::path& folder : {rig.well(), rig.station()})
            for (const auto& e : fs::recursive_directory_iterator(folder)) {
                const std::string name = e.path().filename().string();
                if (!e.is_regular_file() || is_temporary(e.path()) || e.path().extension() == ".log" ||
                    name == ".station_host.lock" || name == "kvb.dat")
                    continue;
                files[e.path().string()] = os::testing::read_bytes(e.path().string());
            }
        return files;
    }

    std::atomic<long> written_{0};
    std::unique_ptr<os::PowerCutJournal> journal_;
    bool started_ = false;
    HostStats stats_;
    std::map<std::string, std::string> left_;
};

// The trip's files as the readers take them: each file's records (time,
// depths, values) in file order, the deepest bottom-hole depth of the
// time-indexed and depth files, and what the readers found wrong.
struct OnDisk {
    std::map<std::string, std::vector<std::string>> records;
    long count = 0;
    double deepest = 0;
    std::vector<std::string> faults;
};

OnDisk trip_on_disk(const fs::path& well, bool torn_tail_allowed = false) {
    OnDisk d;
    try {
        for (const TripFile& f : read_trip_files(well.string(), trip)) {
            if (!f.exists) continue;
            if (f.kind != "lag" && f.records > 0) d.deepest = std::max(d.deepest, f.depth_max);
            for (const std::string& w : f.warnings)
                if (!torn_tail_allowed || w != file_storage_warnings::torn_block) d.faults.push_back(f.path + ": " + w);
            if (f.duplicates > 0) d.faults.push_back(f.path + ": repeated records");
            auto& records = d.records[f.path];
            TripScan scan;
            scan.read(f.path, [&](const ScannedRecord& r) {
                char head[96];
                std::snprintf(head, sizeof head, "%u %.3f %.3f %.3f %d:", r.time, r.depth_z, r.depth_cur, r.lag_depth,
                              r.operation);
                std::string text = head;
                for (std::size_t i = 0; i < r.count; ++i) text += " " + std::to_string(r.values[i]);
                records.push_back(text);
            });
            d.count += static_cast<long>(records.size());
        }
    } catch (const std::exception& e) {
        d.faults.push_back(e.what());
    }
    return d;
}

// The records of `cut` that are not where the ended trip has them: a torn
// record read as values, a record the trip never made.
std::vector<std::string> not_the_trips(const OnDisk& cut, const OnDisk& ended) {
    std::vector<std::string> faults;
    for (const auto& [path, records] : cut.records) {
        auto it = ended.records.find(path);
        const std::vector<std::string> none;
        const auto& own = it == ended.records.end() ? none : it->second;
        for (std::size_t i = 0; i < records.size(); ++i)
            if (i >= own.size() || own[i] != records[i]) {
                faults.push_back(path + " record " + std::to_string(i) + ": " + records[i] + " where the trip has " +
                                 (i < own.size() ? own[i] : std::string("none")));
                break;
            }
    }
    return faults;
}

// The records a continue added to the time file, after the cut's.
std::vector<std::string> added_by_continue(const OnDisk& cut, const OnDisk& after, const fs::path& well) {
    const std::string time_file = (well / "0007.realtim").string();
    auto a = after.records.find(time_file);
    if (a == after.records.end()) return {};
    auto c = cut.records.find(time_file);
    const std::size_t from = c == cut.records.end() ? 0 : c->second.size();
    return std::vector<std::string>(a->second.begin() + static_cast<std::ptrdiff_t>(std::min(from, a->second.size())),
                                    a->second.end());
}

double depth_of(const std::string& record) {
    double d = -1;
    std::sscanf(record.c_str(), "%*u %lf", &d);
    return d;
}

// A cut at any write, sync or rename of a short trip with its depth saves,
// with each tail the kernel may leave: what the host called written before
// the cut is on the disk, every record read is the trip's own (no torn
// one read as values), each file it replaces is whole and never older than
// its last commit, and what the run left is what a cut after it leaves.
// The trip continued on what a cut left goes on from the depth on the disk
// and after its records, none repeated.
TEST(Durability, APowerCutAnywhereInATripKeepsWhatWasCalledWritten) {
    root_testing::in_fresh_process([] {
        JournalledStation station;
        ASSERT_TRUE(station.started());
        ASSERT_EQ(station.record(station.trip_options(5)), 0) << station.rig.host_output();
        station.plan.record(nullptr);
        ASSERT_GT(station.written(), 8) << station.rig.host_output();
        EXPECT_EQ(station.lost_after_the_run(), std::vector<std::string>{});
        const fs::path well = station.rig.well();
        os::PowerCutJournal& journal = station.journal();
        const OnDisk ended = trip_on_disk(well);
        ASSERT_TRUE(ended.faults.empty()) << ::testing::PrintToString(ended.faults);

        const int points = journal.cut_points();
        ASSERT_GT(points, 30);
        const auto versions = journal.replaced_versions();
        ASSERT_TRUE(versions.count((well / "station.ini").string()));
        ASSERT_TRUE(versions.count((well / "sys.bin").string()));
        double deepest_ever = 0;
        int faulty = 0;
        for (int k = 1; k <= points + 1; ++k)
            for (Tail tail : {Tail::synced, Tail::zeros, Tail::half, Tail::torn, Tail::ragged}) {
                journal.cut_at(k, tail);
                const OnDisk disk = trip_on_disk(well, tail != Tail::synced);
                deepest_ever = std::max(deepest_ever, disk.deepest);
                const long called_written = k <= points ? journal.tag_at(k) : station.written();
                std::vector<std::string> faults = disk.faults;
                if (disk.count < called_written)
                    faults.push_back(std::to_string(called_written) + " records called written, " +
                                     std::to_string(disk.count) + " on the disk");
                for (const std::string& f : not_the_trips(disk, ended)) faults.push_back(f);
                for (const std::string& f : station.unwhole_after(k, tail)) faults.push_back(f);
                if (!faults.empty() && faulty++ < 4)
                    ADD_FAILURE() << "cut at call " << k << " ("
                                  << (k <= points ? std::to_string(int(journal.op_at(k))) + " " + journal.path_at(k)
                                                  : std::string("after the run"))
                                  << "), " << name_of(tail) << ": " << ::testing::PrintToString(faults);
            }
        EXPECT_EQ(faulty, 0);

        // A few cuts are continued, spread over the cycles (from the first
        // one that called records written: the start's save of the depths
        // came before it) and the stop, with each tail.
        int first_cycle = 1;
        while (first_cycle <= points && journal.tag_at(first_cycle) == 0) ++first_cycle;
        const Tail tails[] = {Tail::synced, Tail::torn, Tail::zeros, Tail::half, Tail::ragged, Tail::torn};
        for (int i = 0; i < 6; ++i) {
            const int k = first_cycle + (points + 1 - first_cycle) * i / 5;
            const std::string where = "cut at call " + std::to_string(k) + ", " + name_of(tails[i]);
            journal.cut_at(k, tails[i]);
            const OnDisk disk = trip_on_disk(well, true);
            auto next = station.rig.host_program(
                {"--trip", std::to_string(trip), "--seconds", "2", "--time-step", "1", "--continue"});
            const std::optional<int> code = next.finish(false);
            ASSERT_TRUE(code) << where;
            EXPECT_EQ(*code, 0) << where << ": " << ::testing::PrintToString(next.lines());
            const OnDisk after = trip_on_disk(well);
            EXPECT_TRUE(after.faults.empty()) << where << ": " << ::testing::PrintToString(after.faults);
            EXPECT_TRUE(not_the_trips(disk, after).empty())
                << where << ": " << ::testing::PrintToString(not_the_trips(disk, after));
            const std::vector<std::string> added = added_by_continue(disk, after, well);
            ASSERT_FALSE(added.empty()) << where;
            const double resumed = depth_of(added.front());
            EXPECT_GE(resumed, std::max(disk.deepest, 1000.0) - 0.001) << where << ": " << added.front();
            EXPECT_LE(resumed, deepest_ever + 0.2) << where << ": " << added.front();
        }
    });
}

// A disk that stops taking the trip's syncs: the records it did not take
// stay queued, and the stop counts exactly them as not written; what a cut
// then leaves is every record but those.
TEST(Durability, RecordsTheDiskDidNotSyncAreCountedUnwritten) {
    root_testing::in_fresh_process([] {
        JournalledStation station;
        ASSERT_TRUE(station.started());
        const std::string trip_files = (station.rig.well() / "0007.").string();
        // Six seconds: a loaded machine can leave the first cycle without a
        // frame, and the check wants more records than the disk's first
        // failing syncs can take.
        EXPECT_EQ(station.record(station.trip_options(6),
                                 [&] {
                                     station.plan.add(os::DiskFault{os::DiskOp::sync, EIO, 3, true, trip_files});
                                 }),
                  3)
            << station.rig.host_output();
        ASSERT_GT(station.plan.failed(), 0);
        const HostStats& s = station.stats();
        const long made = s.time_records + s.fast_records + s.depth_records + s.lag_records;
        ASSERT_GT(made, 8) << station.rig.host_output();
        ASSERT_GT(s.queued_at_end, 0) << station.rig.host_output();
        station.journal().cut_at(station.journal().cut_points() + 1);
        const OnDisk disk = trip_on_disk(station.rig.well());
        EXPECT_TRUE(disk.faults.empty()) << ::testing::PrintToString(disk.faults);
        const std::vector<std::string> lines = station.rig.host_lines();
        const auto said = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find(" batches could not be written to ") != std::string::npos;
        });
        ASSERT_NE(said, lines.end()) << station.rig.host_output();
        EXPECT_NE(said->find("error: station_host: " + std::to_string(made - disk.count) + " "), std::string::npos)
            << *said << "; " << disk.count << " of " << made << " records on the disk";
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
        JournalledStation station;
        ASSERT_TRUE(station.started());
        testing::StationRig& rig = station.rig;
        // From the trip's start on: a set-up the station cannot write at its
        // start refuses the start, as it should.
        EXPECT_EQ(station.record(station.trip_options(5),
                                 [&] {
                                     station.plan.add(
                                         os::DiskFault{f.op, EIO, 1, false, rig.root().string(), f.every});
                                 }),
                  0)
            << rig.host_output();
        ASSERT_GT(station.plan.failed(), 0);

        const std::vector<std::string> lines = rig.host_lines();
        const long said =
            std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("error: ", 0) == 0; });
        EXPECT_GT(said, 0) << rig.host_output();

        for (const auto& e : fs::recursive_directory_iterator(rig.root()))
            EXPECT_FALSE(is_temporary(e.path())) << e.path();
        // What the host left is what a cut now would leave: its records and
        // the files it replaced are on the disk, whole.
        const int end = station.journal().cut_points() + 1;
        station.journal().cut_at(end);
        const OnDisk disk = trip_on_disk(rig.well());
        EXPECT_TRUE(disk.faults.empty()) << ::testing::PrintToString(disk.faults);
        EXPECT_GE(disk.count, station.written()) << rig.host_output();
        EXPECT_GT(disk.deepest, 1000.2) << rig.host_output();
        EXPECT_EQ(station.unwhole_after(end, Tail::synced), std::vector<std::string>{});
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

// A cut at any write, sync or rename of a cementing stage leaves its
// programme, points, state and report files each whole, never older than
// their last commit; what the stage left (its remarks among it, in a report
// folder made during the run) is what a cut after it leaves; and the
// station continued on what is left starts on them.
TEST(Durability, APowerCutAnywhereInACementingStageLeavesItsFilesWhole) {
    root_testing::in_fresh_process([] {
        JournalledStation station(true);
        ASSERT_TRUE(station.started());
        const fs::path cement = station.cement();
        {
            HostOptions o = station.rig.host_options();
            o.protocol = "СКЦ";
            o.trip = 1;
            o.duration_s = 7;
            o.state_save_s = 2;
            o.presses = {{1, "Начать программу"}, {4, "Следующий этап"}};
            ASSERT_EQ(station.record(o), 0) << station.rig.host_output();
        }
        station.plan.record(nullptr);
        // The report folder was made during the run.
        ASSERT_TRUE(fs::exists(cement / "report" / "cem_V.rem")) << station.rig.host_output();
        EXPECT_EQ(station.lost_after_the_run(), std::vector<std::string>{});
        os::PowerCutJournal& journal = station.journal();
        const int points = journal.cut_points();
        ASSERT_GT(points, 20);
        ASSERT_TRUE(journal.replaced_versions().count((cement / "cement_program_2.ini").string()));
        ASSERT_TRUE(fs::exists(cement / "2.cem"));
        int faulty = 0;
        for (int k = 1; k <= points + 1; ++k) {
            journal.cut_at(k);
            std::vector<std::string> faults = testing::unreadable_stage_files(cement);
            for (const std::string& f : station.unwhole_after(k, Tail::synced)) faults.push_back(f);
            if (!faults.empty() && faulty++ < 3)
                ADD_FAILURE() << "cut at call " << k << " (" << journal.path_at(std::min(k, points))
                              << "): " << ::testing::PrintToString(faults);
        }
        EXPECT_EQ(faulty, 0);
        for (int k : {points / 3, points / 2, points * 3 / 4}) {
            journal.cut_at(k);
            auto next = station.rig.host_program({"--trip", "1", "--seconds", "2", "--protocol", "СКЦ", "--continue"});
            const std::optional<int> code = next.finish(false);
            ASSERT_TRUE(code) << k;
            EXPECT_EQ(*code, 0) << "cut at call " << k << ": " << ::testing::PrintToString(next.lines());
            EXPECT_TRUE(testing::unreadable_stage_files(cement).empty())
                << "cut at call " << k << ": " << ::testing::PrintToString(testing::unreadable_stage_files(cement));
        }
    });
}

// The index of the first line holding `text`, or the count when none does.
std::size_t line_with(const std::vector<std::string>& lines, const std::string& text) {
    return std::size_t(std::find_if(lines.begin(), lines.end(),
                                    [&](const std::string& l) { return l.find(text) != std::string::npos; }) -
                       lines.begin());
}

struct StopFault {
    const char* name;
    os::DiskOp op;
    int error;
    bool after_report_data;  // the cement folder's own sync after the report data's rename only
};

void PrintTo(const StopFault& f, std::ostream* out) { *out << f.name; }

class DurabilityStageStop : public ::testing::TestWithParam<StopFault> {};

// The disk refuses the stop's saves of a cementing stage for a few seconds
// (the folder's sync that makes the report data's rename durable, or every
// write: a full disk): the failure is said naming the report data, its files
// are written again while the host runs on, once the disk takes them (not
// at the host's exit), and what the host leaves is what a cut keeps.
TEST_P(DurabilityStageStop, RefusedSavesAreSaidAndWrittenAgainWhileTheHostRuns) {
    const StopFault f = GetParam();
    root_testing::in_fresh_process([f] {
        JournalledStation station(true);
        ASSERT_TRUE(station.started());
        const fs::path cement = station.cement();
        const std::string rpt = (cement / "cement_program_2.rpt").string();
        std::atomic<int> cycles_failing{-1};
        station.heard = [&](const std::string& l) {
            if (cycles_failing < 0 && l.find("Сохраняем данные для отчета") != std::string::npos) {
                cycles_failing = 0;
                os::DiskFault fault{f.op, f.error, 1, true, cement.string()};
                if (f.after_report_data) {
                    fault.exact = true;
                    fault.after_rename_to = rpt;
                }
                station.plan.add(fault);
            } else if (cycles_failing >= 0 && l.rfind("cycle ", 0) == 0 && station.plan.failed() > 0 &&
                       ++cycles_failing == 3) {
                station.plan.clear();  // room again
            }
        };
        HostOptions o = station.rig.host_options();
        o.protocol = "СКЦ";
        o.trip = 1;
        o.duration_s = 22;
        o.state_save_s = 2;
        o.presses = {{1, "Начать программу"}, {3, "Следующий этап"}, {5, "Следующий этап"}, {7, "Завершить этап"}};
        EXPECT_EQ(station.record(o), 0) << station.rig.host_output();
        station.plan.record(nullptr);
        ASSERT_GT(station.plan.failed(), 0) << station.rig.host_output();
        ASSERT_GE(cycles_failing.load(), 3) << station.rig.host_output();

        const std::vector<std::string> lines = station.rig.host_lines();
        const std::size_t said = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.rfind("error: ", 0) == 0 && l.find(rpt) != std::string::npos &&
                   l.find("Файл записан") == std::string::npos;
        }) - lines.begin();
        EXPECT_LT(said, lines.size()) << "the report data's failure is not said: " << station.rig.host_output();
        const std::size_t written = line_with(lines, "Файл записан: " + rpt);
        ASSERT_LT(written, lines.size()) << station.rig.host_output();
        EXPECT_GT(written, said);
        // The host's cycles go on after it: it was not left for the exit.
        EXPECT_LT(written, lines.size() - 1);
        EXPECT_TRUE(std::any_of(lines.begin() + std::ptrdiff_t(written), lines.end(),
                                [](const std::string& l) { return l.rfind("cycle ", 0) == 0; }))
            << station.rig.host_output();

        EXPECT_EQ(station.lost_after_the_run(), std::vector<std::string>{});
        station.journal().cut_at(station.journal().cut_points() + 1);
        const auto data = cement::read_report_data(rpt);
        EXPECT_TRUE(std::count(data.begin(), data.end(), std::make_pair(std::string("name"), std::string("101"))))
            << ::testing::PrintToString(data);
        EXPECT_TRUE(testing::unreadable_stage_files(cement).empty()) << ::testing::PrintToString(testing::unreadable_stage_files(cement));
    });
}

INSTANTIATE_TEST_SUITE_P(Faults, DurabilityStageStop,
                         ::testing::Values(StopFault{"TheFoldersSyncAfterTheRename", os::DiskOp::sync, EIO, true},
                                           StopFault{"AFullDisk", os::DiskOp::write, ENOSPC, false}),
                         [](const ::testing::TestParamInfo<StopFault>& info) { return std::string(info.param.name); });

// Every sync of the cement folder takes 2 s, and the slurry ends while the
// points are saved every few seconds and the buffer's files still land: at
// any cut, a points file that holds points from the slurry's end on has
// the slurry's report values in the programme beside it (its end landed
// first, not behind the points saved after it).
TEST(Durability, AnElementsEndLandsBeforeThePointsSavedAfterIt) {
    root_testing::in_fresh_process([] {
        JournalledStation station(true);
        ASSERT_TRUE(station.started());
        const fs::path cement = station.cement();
        const std::string programme = (cement / "cement_program_2.ini").string();
        const std::string points_file = (cement / "2.cem").string();
        station.plan.slow_syncs(std::chrono::seconds(2), cement.string());
        // The slurry's end as the plug-in took it: the first point of the
        // displacement has that time, the points saved at the end only
        // earlier ones.
        double ended = 0;
        station.before_run = [&](Host& host) {
            host.on_turn = [&] {
                if (ended > 0 || !host.system() || host.system()->get_plugin_manager().get_size() == 0) return;
                auto* p = dynamic_cast<CementPlugin*>(host.system()->get_plugin_manager().get_item(0));
                if (p && p->job().program.size() > 1 && p->job().program[1].mode == cement::state_done)
                    ended = p->job().program[1].end;
            };
        };
        HostOptions o = station.rig.host_options();
        o.protocol = "СКЦ";
        o.trip = 1;
        o.duration_s = 22;
        o.state_save_s = 2;
        o.presses = {{1, "Начать программу"}, {6, "Следующий этап"}, {12, "Следующий этап"}};
        ASSERT_EQ(station.record(o), 0) << station.rig.host_output();
        station.plan.record(nullptr);
        ASSERT_GT(ended, 0) << station.rig.host_output();
        ASSERT_TRUE(rtl::IniFile(programme).ValueExists("Item1", "V_inc"));

        os::PowerCutJournal& journal = station.journal();
        int checked = 0, faulty = 0;
        for (int k = 1; k <= journal.cut_points() + 1; ++k) {
            journal.cut_at(k);
            ChartPoints p;
            if (cement::load_points_file(points_file, p) != cement::PointsRead::ok || p.points.empty() ||
                p.points.back().time < ended)
                continue;
            ++checked;
            if (!rtl::IniFile(programme).ValueExists("Item1", "V_inc") && faulty++ < 3)
                ADD_FAILURE() << "cut at call " << k << " (" << journal.path_at(std::min(k, journal.cut_points()))
                              << "): points up to " << (p.points.back().time - ended) * 86400
                              << " s after the element's end, no report values for it";
        }
        EXPECT_GT(checked, 0);
        EXPECT_EQ(faulty, 0);
    });
}

// The time of the last of the points whose moment (as the files carry it)
// is not after `to`; 0 for none.
double points_up_to_time(const ChartPoints& points, const std::string& to) {
    double t = 0;
    for (const ChartPoint& p : points.points)
        if (cement::values_to_text(p.time) <= to) t = p.time;
    return t;
}

// A stage recorded with a cut at each of its writes, syncs and renames:
// wherever points of the stage are on the disk, report data are beside
// them (the stage can be reported from its files), made from no point the
// disk lacks and a few seconds behind its last at most; and where the
// programme's rows and the report data's totals say one moment and one
// element running, they agree. Where they say two, the report program
// says so on the sheet.
TEST(Durability, APowerCutLeavesARecordingStageReportableWithRowsAndTotalsOfOneMomentOrSaid) {
    root_testing::in_fresh_process([] {
        JournalledStation station(true);
        ASSERT_TRUE(station.started());
        const fs::path cement = station.cement();
        const std::string programme = (cement / "cement_program_2.ini").string();
        const std::string rpt = (cement / "cement_program_2.rpt").string();
        HostOptions o = station.rig.host_options();
        o.protocol = "СКЦ";
        o.trip = 1;
        o.duration_s = 16;
        o.state_save_s = 2;
        o.presses = {{1, "Начать программу"}, {8, "Следующий этап"}};
        ASSERT_EQ(station.record(o), 0) << station.rig.host_output();
        station.plan.record(nullptr);

        os::PowerCutJournal& journal = station.journal();
        int checked = 0, one_moment = 0, two_moments = 0, faulty = 0;
        for (int k = 1; k <= journal.cut_points() + 1; ++k) {
            journal.cut_at(k);
            ChartPoints points;
            if (cement::load_points_file((cement / "2.cem").string(), points) != cement::PointsRead::ok ||
                points.points.empty())
                continue;
            ++checked;
            std::vector<std::string> faults;
            const rtl::IniFile report(rpt), rows(programme);
            const std::string to = report.ReadString("Report", "values_to", "");
            const std::string last = cement::values_to_text(points);
            if (!fs::exists(rpt))
                faults.push_back("points up to " + last + " and no report data");
            else if (to > last)
                faults.push_back("report data of points up to " + to + ", the disk's go up to " + last);
            // Made before the first point, or from those up to its moment.
            else if ((points.points.back().time -
                      (to.empty() ? points.points.front().time : points_up_to_time(points, to))) * 86400 >
                     CementPlugin::points_save_interval + 3)
                faults.push_back("report data up to " + to + ", the disk's points up to " + last);
            int running = -1;
            double pumped = 0;
            for (int i = 0; i < rows.ReadInteger("Main", "Count", 0); ++i) {
                const std::string item = "Item" + std::to_string(i);
                const int mode = rows.ReadInteger(item, "mode", cement::state_waiting);
                if (mode == cement::state_running && running < 0) running = i;
                if (mode != cement::state_waiting && rows.ReadInteger(item, "id", 0) != cement::kind_waiting)
                    pumped += rows.ReadFloat(item, "V_inc", NAN);
            }
            if (faults.empty() && rows.ReadString("Main", "values_to", "") == to &&
                report.ReadInteger("Report", "running_item", -2) == running) {
                ++one_moment;
                // A row nobody measured (no point yet) leaves the total
                // unmeasured or a lower bound, in words.
                const std::string said = report.ReadString("Report", "Vsumm", "");
                const bool agree = std::isnan(pumped) ? said.rfind("не ", 0) == 0
                                                      : std::fabs(report.ReadFloat("Report", "Vsumm", NAN) - pumped) <= 0.0101;
                if (!agree)
                    faults.push_back("rows of " + std::to_string(pumped) + " m3 and a total of " +
                                     report.ReadString("Report", "Vsumm", "") + " at one moment " + to);
            } else if (faults.empty()) {
                ++two_moments;
            }
            if (!faults.empty() && faulty++ < 3)
                ADD_FAILURE() << "cut at call " << k << " (" << journal.path_at(std::min(k, journal.cut_points()))
                              << "): " << ::testing::PrintToString(faults);
        }
        EXPECT_GT(checked, 10);
        EXPECT_GT(one_moment, 0);
        EXPECT_EQ(faulty, 0);
    });
}

// The elements of a programme file that it calls ended ("mode" done) but
// that lack a report value: "<Item>: <key>".
std::vector<std::string> ended_without_values(const std::string& programme) {
    std::vector<std::string> faults;
    std::error_code ec;
    if (!fs::exists(programme, ec)) return faults;
    rtl::IniFile ini(programme);
    const int count = ini.ReadInteger("Main", "Count", 0);
    for (int i = 0; i < count; ++i) {
        const std::string item = "Item" + std::to_string(i);
        if (ini.ReadInteger(item, "mode", cement::state_waiting) != cement::state_done) continue;
        for (const char* key : {"V_inc", "Vsumm", "Q_av", "Pl_av", "P_min", "P_max"})
            if (!ini.ValueExists(item, key)) faults.push_back(item + ": " + key);
    }
    return faults;
}

// How many elements a programme file calls ended.
int ended_elements(const std::string& programme) {
    std::error_code ec;
    if (!fs::exists(programme, ec)) return 0;
    rtl::IniFile ini(programme);
    int n = 0;
    for (int i = 0; i < ini.ReadInteger("Main", "Count", 0); ++i)
        n += ini.ReadInteger("Item" + std::to_string(i), "mode", 0) == cement::state_done;
    return n;
}

// A stage of three elements run to its end, every sync of the cement
// folder a second late, so that each element's end waits behind the
// points and the step before it: a cut at any write, sync or rename leaves
// every element the programme calls ended with its report values beside
// it, the last one (closed by the stop) too.
TEST(Durability, APowerCutNeverLeavesAnElementEndedWithoutItsValues) {
    root_testing::in_fresh_process([] {
        JournalledStation station(true);
        ASSERT_TRUE(station.started());
        const fs::path cement = station.cement();
        const std::string programme = (cement / "cement_program_2.ini").string();
        station.plan.slow_syncs(std::chrono::seconds(1), cement.string());
        HostOptions o = station.rig.host_options();
        o.protocol = "СКЦ";
        o.trip = 1;
        o.duration_s = 30;
        o.state_save_s = 2;
        o.presses = {{1, "Начать программу"}, {4, "Следующий этап"}, {7, "Следующий этап"}, {10, "Завершить этап"}};
        ASSERT_EQ(station.record(o), 0) << station.rig.host_output();
        station.plan.record(nullptr);
        ASSERT_EQ(ended_elements(programme), 3) << station.rig.host_output();
        ASSERT_EQ(ended_without_values(programme), std::vector<std::string>{});

        os::PowerCutJournal& journal = station.journal();
        const int points = journal.cut_points();
        // The cuts that leave one, two and all three elements ended.
        std::set<int> seen;
        int faulty = 0;
        for (int k = 1; k <= points + 1; ++k) {
            journal.cut_at(k);
            seen.insert(ended_elements(programme));
            const std::vector<std::string> faults = ended_without_values(programme);
            if (!faults.empty() && faulty++ < 3)
                ADD_FAILURE() << "cut at call " << k << " (" << journal.path_at(std::min(k, points))
                              << "): ended without " << ::testing::PrintToString(faults);
        }
        EXPECT_EQ(faulty, 0);
        EXPECT_EQ(seen, (std::set<int>{0, 1, 2, 3}));
    });
}

// The host killed (kill -9) the moment the programme on the disk shows an
// element ended, every sync of the cement folder a second late: the
// element's report values are there with its end, and stay so after the
// kill. The host runs in a child process of its own, which meets the slow
// disk as this one would.
TEST(Durability, AHostKilledAsAnElementsEndLandsLeavesItsValues) {
    root_testing::in_fresh_process([] {
        for (int element = 0; element < 3; ++element) {
            const std::string where = "killed at element " + std::to_string(element) + "'s end";
            testing::StationRig rig;
            prepare_cement_station(rig.station().string(), "101", {});
            rig.add_plugin(STATION_CEMENT_PLUGIN, "cement.so", true);
            rig.write_script("t pressure density temperature flow\n0 40 1.20 20 10\n100 40 1.20 20 10\n");
            fs::create_directories(rig.well());
            const fs::path cement = rig.station() / "101" / "cement";
            const std::string programme = (cement / "cement_program_2.ini").string();
            HostOptions o = rig.host_options();
            o.protocol = "СКЦ";
            o.trip = 1;
            o.duration_s = 30;
            o.state_save_s = 2;
            o.presses = {{1, "Начать программу"}, {4, "Следующий этап"}, {7, "Следующий этап"}, {10, "Завершить этап"}};
            // The host's process is forked while this one has no other
            // thread (the simulator's reader comes after).
            int line = -1;
            const pid_t host = testing::fork_host_on_slow_disk(o, cement.string(), line);
            ASSERT_GE(host, 0);
            const ::testing::AssertionResult simulator = rig.start_simulator({"--device", "cement", "--seconds", "120"});
            const bool told = testing::tell_line(line, simulator ? rig.port() : std::string());
            if (!simulator || !told) {
                ::kill(host, SIGKILL);
                while (::waitpid(host, nullptr, 0) < 0 && errno == EINTR) {}
            }
            ASSERT_TRUE(simulator);
            ASSERT_TRUE(told);
            // The programme is read as the host's saver leaves it: each
            // rewrite is a rename, so every read sees one whole file.
            std::vector<std::string> faults;
            bool ended = false;
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(90);
            while (!ended && std::chrono::steady_clock::now() < give_up) {
                ended = ended_elements(programme) > element;
                if (ended) {
                    ::kill(host, SIGKILL);
                    faults = ended_without_values(programme);
                } else {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            }
            if (!ended) ::kill(host, SIGKILL);
            int status = 0;
            while (::waitpid(host, &status, 0) < 0 && errno == EINTR) {}
            ASSERT_TRUE(ended) << where << ": the element's end never reached the disk";
            EXPECT_EQ(faults, std::vector<std::string>{}) << where << ": ended without values as it landed";
            EXPECT_EQ(ended_without_values(programme), std::vector<std::string>{}) << where << ", after the kill";
        }
    });
}

#endif

}  // namespace
}  // namespace station_host
