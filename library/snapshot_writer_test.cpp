#include "library/snapshot_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace lib {
namespace {

// While a save is being written, newer ones wait: of one kind only the
// newest is written, after the one under way, and the others keep their
// turn; what waits at the end is written before the writer goes.
TEST(SnapshotWriter, TheNewestOfAKindFollowsTheSaveUnderWayAndNoneIsLostAtTheEnd) {
    std::mutex m;
    std::vector<std::string> order;
    auto note = [&](const std::string& what) {
        std::lock_guard<std::mutex> hold(m);
        order.push_back(what);
    };
    std::promise<void> go;
    std::shared_future<void> released = go.get_future().share();
    std::promise<void> started;
    std::vector<std::string> failures;
    {
        SnapshotWriter w([&](const std::string& f) { failures.push_back(f); });
        w.put("state", [&] {
            started.set_value();
            released.wait();
            note("state 1");
        });
        ASSERT_EQ(started.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
        // The put returns while the save under way waits on its disk.
        w.put("state", [&] { note("state 2"); });
        w.put("points", [&] { note("points 1"); });
        w.put("state", [&] { note("state 3"); });
        w.put("points", [&] { throw std::runtime_error("the disk is full"); });
        EXPECT_EQ(w.superseded(), 2);
        go.set_value();
        w.flush();
        EXPECT_EQ(w.written(), 3);
        w.put("state", [&] { note("state 4"); });
    }
    EXPECT_EQ(order, (std::vector<std::string>{"state 1", "state 3", "state 4"}));
    EXPECT_EQ(failures, (std::vector<std::string>{"points: the disk is full"}));
}

}  // namespace
}  // namespace lib
