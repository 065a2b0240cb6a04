#include "library/snapshot_writer.h"

#include <algorithm>
#include <exception>
#include <iterator>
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
        Save save{key, std::move(write), ++handed_, turn == Turn::ahead};
        if (save.ahead) {
            // It holds whatever a waiting save in order of its kind would
            // have written.
            for (auto it = waiting_.begin(); it != waiting_.end();) {
                if (it->key != key || it->ahead) {
                    ++it;
                    continue;
                }
                ++superseded_;
                save.first = std::min(save.first, it->first);
                it = waiting_.erase(it);
            }
            // Steps land in the order they were handed over in: an older
            // one of its kind is replaced only where nothing was handed
            // over after it, so a step never lands before one handed over
            // earlier, nor behind a newer one in place of one that those
            // may need first (the folder or the file it makes).
            const auto end = std::find_if(waiting_.begin(), waiting_.end(), [](const Save& s) { return !s.ahead; });
            if (end != waiting_.begin() && std::prev(end)->key == key) {
                ++superseded_;
                std::prev(end)->write = std::move(save.write);
                std::prev(end)->first = std::min(std::prev(end)->first, save.first);
            } else {
                waiting_.insert(end, std::move(save));
            }
        } else {
            // Its turn stays: a kind saved every few seconds is never
            // pushed back for ever by the saves handed over after it.
            auto same = std::find_if(waiting_.begin(), waiting_.end(),
                                     [&](const Save& s) { return s.key == key && !s.ahead; });
            if (same != waiting_.end()) {
                ++superseded_;
                same->write = std::move(save.write);
            } else {
                waiting_.push_back(std::move(save));
            }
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
