#include "platform/os/fault_plan.h"

#include "platform/os/directory.h"
#include "platform/os/file.h"
#include "platform/os/testing.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <map>
#include <string>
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

// The disk after a cut keeps what was synced and nothing else: a file's
// bytes as of its last sync, a name as of its folder's last sync, a rename
// undone until then; and a truncation reaches the disk before the bytes
// written after it. The journal of one run gives the disk at every cut.
TEST(PowerCutJournal, ACutKeepsOnlyWhatWasSynced) {
    os::testing::TempDir dir;
    const std::string folder = dir / "well";
    ASSERT_TRUE(os::make_directory(folder));
    const std::string log = folder + "/trip.bin";
    const std::string setup = folder + "/station.ini";
    ASSERT_EQ(os::replace_file(setup, "old"), 0);  // before the watch: on the disk

    os::PowerCutJournal journal({folder});
    os::FaultPlan plan;
    plan.record(&journal);
    os::ScopedFaultPlan installed(plan);
    os::File f;
    ASSERT_EQ(f.open(log, os::File::Mode::read_write, false), os::File::Status::ok);
    ASSERT_TRUE(f.write("aaaa", 4));               // point 1
    ASSERT_TRUE(f.sync_data());                    // point 2
    ASSERT_TRUE(os::sync_folder_of(log));          // point 3
    ASSERT_TRUE(f.write("bbbb", 4));               // point 4
    ASSERT_EQ(os::replace_file(setup, "new"), 0);  // points 5 (write), 6 (sync), 7 (rename), 8 (folder)
    ASSERT_TRUE(f.truncate(2));
    ASSERT_TRUE(f.write("cc", 2));  // point 9
    f.close();
    ASSERT_EQ(journal.cut_points(), 9);
    EXPECT_EQ(journal.op_at(7), DiskOp::rename);
    EXPECT_EQ(journal.path_at(1), log);

    using Disk = std::map<std::string, std::string>;
    EXPECT_EQ(journal.disk_at_cut(1), (Disk{{setup, "old"}}));  // a new file's name is not kept yet
    EXPECT_EQ(journal.disk_at_cut(3), (Disk{{setup, "old"}}));
    EXPECT_EQ(journal.disk_at_cut(4), (Disk{{log, "aaaa"}, {setup, "old"}}));
    EXPECT_EQ(journal.disk_at_cut(8), (Disk{{log, "aaaa"}, {setup, "old"}}));  // the rename undone
    EXPECT_EQ(journal.disk_at_cut(9), (Disk{{log, "aa"}, {setup, "new"}}));    // cut short
    EXPECT_EQ(journal.disk_at_cut(10), (Disk{{log, "aa"}, {setup, "new"}}));   // "cc" never synced

    journal.cut_at(8);
    EXPECT_EQ(content(log), "aaaa");
    EXPECT_EQ(content(setup), "old");
    EXPECT_EQ(os::find_entries(folder + "/*", os::fa_any).size(), 2u);
    const auto versions = journal.replaced_versions();
    ASSERT_EQ(versions.count(setup), 1u);
    EXPECT_EQ(versions.at(setup), (std::vector<std::string>{"old", "new"}));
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
