#include "platform/os/fault_plan.h"

#include "platform/os/directory.h"
#include "platform/os/file.h"
#include "platform/os/testing.h"

#include <atomic>
#include <cerrno>
#include <gtest/gtest.h>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using os::DiskFault;
using os::DiskOp;

std::string content(const std::string& path) {
    std::string bytes;
    return os::read_file(path, bytes) == 0 ? bytes : "<missing>";
}

// Each kind of call fails where the plan says, with the plan's errno, and a
// replacement that meets the fault leaves the old file whole and no
// temporary file behind.
TEST(FaultPlan, EachDoorCallFailsOnItsTurnWithThePlannedError) {
    struct Case {
        DiskOp op;
        int error;
    };
    for (Case c : {Case{DiskOp::write, ENOSPC}, Case{DiskOp::sync, EIO}, Case{DiskOp::rename, EROFS}}) {
        os::testing::TempDir dir;
        const std::string path = dir / "state.ini";
        ASSERT_EQ(os::replace_file(path, "old"), 0);
        os::FaultPlan plan;
        os::ScopedFaultPlan installed(plan);
        plan.add(DiskFault{c.op, c.error, 2, false, path});
        EXPECT_EQ(os::replace_file(path, "first"), 0) << int(c.op);
        EXPECT_EQ(os::replace_file(path, "second"), c.error) << int(c.op);
        EXPECT_EQ(content(path), "first") << int(c.op);
        EXPECT_EQ(os::find_entries(dir / "*", os::fa_any).size(), 1u) << int(c.op);
        EXPECT_EQ(os::replace_file(path, "third"), 0) << int(c.op);  // only the 2nd failed
        EXPECT_EQ(content(path), "third");
        EXPECT_EQ(plan.failed(), 1);
    }

    os::testing::TempDir dir;
    os::FaultPlan plan;
    os::ScopedFaultPlan installed(plan);
    plan.add(DiskFault{DiskOp::make_folder, EROFS, 1, true, ""});
    errno = 0;
    EXPECT_FALSE(os::make_directory(dir / "a"));
    EXPECT_EQ(errno, EROFS);
    EXPECT_FALSE(os::is_directory(dir / "a"));
}

// A lasting fault is a disk that stays full until the test makes room;
// `under` keeps it to one folder; the scope's end takes the plan away.
TEST(FaultPlan, ALastingFaultHoldsUnderItsFolderUntilClearedOrOutOfScope) {
    os::testing::TempDir dir;
    ASSERT_TRUE(os::make_directory(dir / "full"));
    const std::string full = dir / "full/log.txt";
    const std::string other = dir / "log.txt";
    os::FaultPlan plan;
    {
        os::ScopedFaultPlan installed(plan);
        plan.add(DiskFault{DiskOp::write, ENOSPC, 1, true, dir / "full/"});
        for (int i = 0; i < 3; ++i) EXPECT_EQ(os::append_file(full, "x"), ENOSPC);
        EXPECT_EQ(os::append_file(other, "y"), 0);
        os::File f;
        ASSERT_EQ(f.open(dir / "full/data.bin", os::File::Mode::read_write, false), os::File::Status::ok);
        EXPECT_FALSE(f.reserve(4096));
        EXPECT_EQ(f.last_error(), ENOSPC);
        EXPECT_FALSE(f.write_at(0, "z", 1));
        f.close();
        plan.clear();
        EXPECT_EQ(os::append_file(full, "x"), 0);
        EXPECT_EQ(plan.calls(DiskOp::write), 7);
    }
    plan.add(DiskFault{DiskOp::write, ENOSPC, 1, true, ""});
    EXPECT_EQ(os::append_file(full, "x"), 0);  // no longer installed
    EXPECT_EQ(content(full), "xx");
    EXPECT_EQ(content(other), "y");
}

// A watched folder holding a settings file from before the watch (on the
// disk) and a trip file whose first bytes are synced, name and all: the
// door's points 1 to 3.
class PowerCutJournal : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(os::make_directory(folder));
        ASSERT_EQ(os::replace_file(setup, "old"), 0);
        journal = std::make_unique<os::PowerCutJournal>(std::vector<std::string>{folder});
        plan.record(journal.get());
        installed_ = std::make_unique<os::ScopedFaultPlan>(plan);
        ASSERT_EQ(f.open(log, os::File::Mode::read_write, false), os::File::Status::ok);
        ASSERT_TRUE(f.write("aaaa", 4));       // point 1
        ASSERT_TRUE(f.sync_data());            // point 2
        ASSERT_TRUE(os::sync_folder_of(log));  // point 3
    }
    void TearDown() override {
        f.close();
        installed_.reset();
    }

    os::testing::TempDir dir;
    const std::string folder = dir / "well";
    const std::string log = folder + "/trip.bin";
    const std::string setup = folder + "/station.ini";
    os::FaultPlan plan;
    std::unique_ptr<os::PowerCutJournal> journal;
    std::unique_ptr<os::ScopedFaultPlan> installed_;
    os::File f;
};

// The disk after a cut keeps what was synced and nothing else: a file's
// bytes as of its last sync, a name as of its folder's last sync, a rename
// undone until then; and a truncation reaches the disk before the bytes
// written after it. The journal of one run gives the disk at every cut.
TEST_F(PowerCutJournal, ACutKeepsOnlyWhatWasSynced) {
    ASSERT_TRUE(f.write("bbbb", 4));               // point 4
    ASSERT_EQ(os::replace_file(setup, "new"), 0);  // points 5 (write), 6 (sync), 7 (rename), 8 (folder)
    ASSERT_TRUE(f.truncate(2));
    ASSERT_TRUE(f.write("cc", 2));  // point 9
    f.close();
    ASSERT_EQ(journal->cut_points(), 9);
    EXPECT_EQ(journal->op_at(7), DiskOp::rename);
    EXPECT_EQ(journal->path_at(1), log);

    using Disk = std::map<std::string, std::string>;
    EXPECT_EQ(journal->disk_at_cut(1), (Disk{{setup, "old"}}));  // a new file's name is not kept yet
    EXPECT_EQ(journal->disk_at_cut(3), (Disk{{setup, "old"}}));
    EXPECT_EQ(journal->disk_at_cut(4), (Disk{{log, "aaaa"}, {setup, "old"}}));
    EXPECT_EQ(journal->disk_at_cut(8), (Disk{{log, "aaaa"}, {setup, "old"}}));  // the rename undone
    EXPECT_EQ(journal->disk_at_cut(9), (Disk{{log, "aa"}, {setup, "new"}}));    // cut short
    EXPECT_EQ(journal->disk_at_cut(10), (Disk{{log, "aa"}, {setup, "new"}}));   // "cc" never synced

    journal->cut_at(8);
    EXPECT_EQ(content(log), "aaaa");
    EXPECT_EQ(content(setup), "old");
    EXPECT_EQ(os::find_entries(folder + "/*", os::fa_any).size(), 2u);
    const auto versions = journal->replaced_versions();
    ASSERT_EQ(versions.count(setup), 1u);
    EXPECT_EQ(versions.at(setup), (std::vector<std::string>{"old", "new"}));
}

// What a cut may leave beyond the synced bytes, and what it may not: bytes
// written since the last sync are never kept whole, though the kernel may
// leave the size they grew to (zeros) or part of them; a folder made during
// the run keeps its files only once its parent is synced; and a replacement
// called committed never goes back to its old content.
TEST_F(PowerCutJournal, ACutLeavesNoMoreThanTheKernelMay) {
    using Tail = os::PowerCutJournal::Tail;
    const std::string report = folder + "/cement/report/cem_V.rem";
    const std::string loose = folder + "/loose/state.ini";
    const std::string b(1000, 'b'), c(1000, 'c');
    ASSERT_TRUE(f.write(b.data(), b.size()));  // point 4
    ASSERT_TRUE(f.write(c.data(), c.size()));  // point 5
    f.close();
    const int before_folders = journal->cut_points() + 1;
    ASSERT_TRUE(os::make_directories(folder + "/cement/report"));
    os::AppendOptions synced;
    synced.sync = true;
    ASSERT_EQ(os::append_file(report, "remark", synced), 0);
    const int before_commit = journal->cut_points() + 1;
    ASSERT_EQ(os::replace_file(setup, "new"), 0);
    const int committed = journal->cut_points() + 1;
    ASSERT_EQ(journal->op_at(committed - 2), DiskOp::rename);
    ASSERT_EQ(::mkdir((folder + "/loose").c_str(), 0777), 0);  // its parent never synced since
    ASSERT_EQ(os::replace_file(loose, "state"), 0);
    const int end = journal->cut_points() + 1;

    using Disk = std::map<std::string, std::string>;
    EXPECT_EQ(journal->disk_at_cut(5), (Disk{{log, "aaaa"}, {setup, "old"}}));
    // The unsynced bytes run from 4 to 1004, then to 2004: what reached the
    // disk ends at the sector boundary nearest their middle (512, 1024).
    const std::string a = "aaaa";
    EXPECT_EQ(journal->disk_at_cut(5, Tail::zeros), (Disk{{log, a + std::string(1000, '\0')}, {setup, "old"}}));
    EXPECT_EQ(journal->disk_at_cut(5, Tail::half), (Disk{{log, a + b.substr(0, 508)}, {setup, "old"}}));
    EXPECT_EQ(journal->disk_at_cut(5, Tail::torn),
              (Disk{{log, a + b.substr(0, 508) + std::string(492, '\0')}, {setup, "old"}}));
    EXPECT_EQ(journal->disk_at_cut(before_folders, Tail::half), (Disk{{log, a + b + c.substr(0, 20)}, {setup, "old"}}));
    EXPECT_EQ(journal->disk_at_cut(end), (Disk{{log, "aaaa"}, {report, "remark"}, {setup, "new"}}));

    journal->cut_at(end, Tail::zeros);
    EXPECT_EQ(content(log), a + std::string(2000, '\0'));
    EXPECT_EQ(content(report), "remark");
    EXPECT_FALSE(os::path_exists(folder + "/loose"));
    journal->cut_at(before_folders);
    EXPECT_FALSE(os::path_exists(folder + "/cement"));

    using Versions = std::map<std::string, std::vector<std::string>>;
    EXPECT_EQ(journal->versions_at_cut(before_commit), Versions{});
    EXPECT_EQ(journal->versions_at_cut(committed - 1), (Versions{{setup, {"old", "new"}}}));  // in flight
    EXPECT_EQ(journal->versions_at_cut(committed), (Versions{{setup, {"new"}}}));
    EXPECT_EQ(journal->replaced_versions(), (Versions{{setup, {"old", "new"}}, {loose, {"state"}}}));
}

// A folder synced while another thread puts new files in place by rename:
// a cut anywhere leaves each name missing or holding its one content, never
// a name the folder listed before the journal knew of its rename (an empty
// file where the program never had one).
TEST(PowerCutJournalRace, AFolderSyncBesideRenamesNeverLeavesAnEmptyFile) {
    os::testing::TempDir dir;
    os::PowerCutJournal journal({dir.path()});
    os::FaultPlan plan;
    plan.record(&journal);
    std::atomic<bool> done{false};
    {
        os::ScopedFaultPlan installed(plan);
        std::thread syncing([&] {
            while (!done) (void)os::sync_folder_of(dir / "x");
        });
        for (int i = 0; i < 150; ++i) ASSERT_EQ(os::replace_file(dir / ("state" + std::to_string(i)), "whole"), 0);
        done = true;
        syncing.join();
    }
    plan.record(nullptr);
    int empty = 0;
    for (int k = 1; k <= journal.cut_points() + 1; ++k)
        for (const auto& [path, bytes] : journal.disk_at_cut(k))
            if (path.find(".tmp") == std::string::npos && bytes != "whole" && empty++ < 3)
                ADD_FAILURE() << "cut at call " << k << ": " << path << " holds '" << bytes << "'";
    EXPECT_EQ(empty, 0);
}

// A folder sync that fails is the failure of what needed it: the commit of a
// replacement (the new content is in place, but a cut may undo it), the
// making of a folder, a synced append that made its file.
TEST(FaultPlan, AFailedFolderSyncIsSaid) {
    struct Case {
        const char* name;
        int nth;  // the folder's sync among the calls' syncs
        std::function<int(const std::string&)> call;
    };
    os::AppendOptions synced;
    synced.sync = true;
    const Case cases[] = {
        {"replacement", 2, [](const std::string& d) { return os::replace_file(d + "/sys.bin", "new"); }},
        {"folders", 1, [](const std::string& d) { return os::make_directories(d + "/cement/report") ? 0 : errno; }},
        {"folder", 1,  // made already on the retry
         [](const std::string& d) { return os::make_directory(d + "/well") || errno == EEXIST ? 0 : errno; }},
        {"synced append", 2, [&](const std::string& d) { return os::append_file(d + "/cem_V.rem", "x", synced); }},
    };
    for (const Case& c : cases) {
        os::testing::TempDir dir;
        os::FaultPlan plan;
        os::ScopedFaultPlan installed(plan);
        plan.add(DiskFault{DiskOp::sync, EIO, c.nth, false, dir.path()});
        errno = 0;
        EXPECT_EQ(c.call(dir.path()), EIO) << c.name;
        EXPECT_EQ(plan.failed(), 1) << c.name;
        EXPECT_EQ(c.call(dir.path()), 0) << c.name;  // said, and whole on the retry
    }
}

// A period fails its calls in turn: the 2nd, 5th, 8th ... of a kind.
TEST(FaultPlan, APeriodFailsEveryNthCall) {
    os::testing::TempDir dir;
    os::FaultPlan plan;
    os::ScopedFaultPlan installed(plan);
    plan.add(DiskFault{DiskOp::write, EIO, 2, false, "", 3});
    std::string failed;
    for (int i = 1; i <= 9; ++i)
        if (os::append_file(dir / "log.txt", "x") == EIO) failed += std::to_string(i);
    EXPECT_EQ(failed, "258");
    EXPECT_EQ(content(dir / "log.txt"), "xxxxxx");
}

}  // namespace
