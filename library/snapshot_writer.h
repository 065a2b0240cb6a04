#pragma once
// Saves of a program's state, written on a thread of their own.
//
// A state save replaces files whole: a temporary file, its sync, a rename
// and the sync of the folder. On a busy disk each sync may take seconds, and
// a once-a-second cycle that waited for them would miss its seconds. So the
// cycle only takes the snapshot (the bytes, the settings to write) and hands
// it over with the function that writes it; this thread writes it.
//
// Saves of one kind (a key) supersede each other; one being written
// finishes and the newer follows it. A single thread writes them one at a
// time in their turns. Saves handed over ahead (what matters now: an
// operator's step) are written first, each in the order they were handed
// over in; a newer one of a kind takes the older's snapshot only where the
// older is the last step waiting, so no step lands before one handed over
// earlier. It drops every waiting save in order of its kind, since it
// holds everything those would have written. Saves in
// order (made every few seconds) follow; one still waiting when a newer
// one of its kind comes in order takes the newer's snapshot and keeps its
// place, so a kind saved every few seconds is never pushed back for ever.
// So an earlier snapshot of a kind is never written over a later one. The
// destructor writes whatever waits before it ends the thread: nothing
// handed over is lost at a stop.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace lib {

class SnapshotWriter {
public:
    // `failed` hears what a save threw (from this writer's thread); a save
    // that logs its own failures throws nothing.
    explicit SnapshotWriter(std::function<void(const std::string&)> failed);
    ~SnapshotWriter();
    SnapshotWriter(const SnapshotWriter&) = delete;
    SnapshotWriter& operator=(const SnapshotWriter&) = delete;

    enum class Turn { in_order, ahead };
    // Never waits on a save being written.
    void put(const std::string& key, std::function<void()> write, Turn turn = Turn::in_order);
    // Waits until everything handed over so far has been written.
    void flush();
    // How many saves were handed over so far: a mark for landed(), which
    // never waits. True once every save up to the mark has been written,
    // itself or a newer one of its kind that took its place.
    std::uint64_t handed() const;
    bool landed(std::uint64_t mark) const;
    // Saves written, and saves dropped for a newer one of their kind.
    std::int64_t written() const;
    std::int64_t superseded() const;

private:
    void run();

    struct Save {
        std::string key;
        std::function<void()> write;
        std::uint64_t first = 0;  // the oldest save handed over that this one stands for
        bool ahead = false;
    };
    std::function<void(const std::string&)> failed_;
    mutable std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<Save> waiting_;
    bool busy_ = false;
    std::uint64_t busy_first_ = 0;
    std::uint64_t handed_ = 0;
    bool ending_ = false;
    std::int64_t written_ = 0, superseded_ = 0;
    std::thread thread_;
};

}  // namespace lib
