#include "library/snapshot_writer.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace lib {

SnapshotWriter::SnapshotWriter(std::function<void(const std::string&)> failed)
    : failed_(std::move(failed)), thread_([this] { run(); }) {}

SnapshotWriter::~SnapshotWriter() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        ending_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void SnapshotWriter::put(const std::string& key, std::function<void()> write, Turn turn) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        const bool ahead = turn == Turn::ahead;
        Save save{key, std::move(write), ++handed_, ahead};
        // A waiting save of the kind that this one stands for: one of the
        // same turn, or any when this one goes ahead.
        auto it = waiting_.begin();
        bool placed = false;
        while (it != waiting_.end()) {
            if (it->key != key || (!ahead && it->ahead)) {
                ++it;
                continue;
            }
            ++superseded_;
            save.first = std::min(save.first, it->first);
            if (!placed && it->ahead == ahead) {
                // Its turn stays.
                it->write = std::move(save.write);
                it->first = save.first;
                placed = true;
                ++it;
            } else {
                it = waiting_.erase(it);
            }
        }
        if (placed) {
            // An in-order one merged into the ahead save above it may
            // have stood for older saves.
            for (Save& s : waiting_)
                if (s.key == key) s.first = std::min(s.first, save.first);
        } else {
            auto at = waiting_.end();
            if (ahead) at = std::find_if(waiting_.begin(), waiting_.end(), [](const Save& s) { return !s.ahead; });
            waiting_.insert(at, std::move(save));
        }
    }
    wake_.notify_all();
}

void SnapshotWriter::flush() {
    std::unique_lock<std::mutex> hold(mutex_);
    idle_.wait(hold, [this] { return waiting_.empty() && !busy_; });
}

std::uint64_t SnapshotWriter::handed() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return handed_;
}

bool SnapshotWriter::landed(std::uint64_t mark) const {
    std::lock_guard<std::mutex> hold(mutex_);
    if (busy_ && busy_first_ <= mark) return false;
    return std::none_of(waiting_.begin(), waiting_.end(), [&](const Save& s) { return s.first <= mark; });
}

std::int64_t SnapshotWriter::written() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return written_;
}

std::int64_t SnapshotWriter::superseded() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return superseded_;
}

void SnapshotWriter::run() {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
        wake_.wait(hold, [this] { return ending_ || !waiting_.empty(); });
        if (waiting_.empty()) return;  // ending, and nothing left to write
        Save save = std::move(waiting_.front());
        waiting_.pop_front();
        busy_ = true;
        busy_first_ = save.first;
        hold.unlock();
        std::string failure;
        try {
            save.write();
        } catch (const std::exception& e) {
            failure = save.key + ": " + e.what();
        } catch (...) {
            failure = save.key + ": an unknown failure";
        }
        // The snapshot's own buffers go before the lock is taken again.
        save = {};
        if (!failure.empty() && failed_) failed_(failure);
        hold.lock();
        busy_ = false;
        ++written_;
        if (waiting_.empty()) idle_.notify_all();
    }
}

}  // namespace lib
