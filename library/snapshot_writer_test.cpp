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

// Saves handed over ahead go before the waiting ones that were not, in
// their own order; a newer save of a waiting kind keeps the older's place
// when it has the same turn, takes the place of every waiting one of its
// kind when it goes ahead, and waits behind when it does not. A mark of what was handed over lands once each of
// those saves (or a newer one of its kind) has been written.
TEST(SnapshotWriter, SavesHandedOverAheadGoFirstAndAMarkLandsWithItsSaves) {
    std::mutex m;
    std::vector<std::string> order;
    auto note = [&](const std::string& what) {
        return [&, what] {
            std::lock_guard<std::mutex> hold(m);
            order.push_back(what);
        };
    };
    std::promise<void> go;
    std::shared_future<void> released = go.get_future().share();
    std::promise<void> started;
    SnapshotWriter w(nullptr);
    w.put("points", [&] {
        started.set_value();
        released.wait();
        note("points 1")();
    });
    ASSERT_EQ(started.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    w.put("points", note("points 2"));
    w.put("settings", note("settings 1"));
    const std::uint64_t before_element = w.handed();
    w.put("programme", note("programme 1"), SnapshotWriter::Turn::ahead);
    w.put("element", note("element 1"), SnapshotWriter::Turn::ahead);
    w.put("points", note("points 3"));
    w.put("settings", note("settings 2"), SnapshotWriter::Turn::ahead);
    w.put("programme", note("programme 2"));
    // A step's newer save lands behind the steps handed over before it,
    // and the older one stays where it was; one of the same kind right
    // after it takes its place.
    w.put("element", note("element 2"), SnapshotWriter::Turn::ahead);
    w.put("element", note("element 3"), SnapshotWriter::Turn::ahead);
    EXPECT_TRUE(w.landed(0));  // nothing handed over by then
    EXPECT_FALSE(w.landed(1));
    EXPECT_FALSE(w.landed(before_element));
    go.set_value();
    w.flush();
    EXPECT_TRUE(w.landed(w.handed()));
    EXPECT_EQ(order, (std::vector<std::string>{"points 1", "programme 1", "element 1", "settings 2", "element 3",
                                               "points 3", "programme 2"}));
    EXPECT_EQ(w.superseded(), 3);
}

}  // namespace
}  // namespace lib
