#include "library/snapshot_writer.h"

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

void SnapshotWriter::put(const std::string& key, std::function<void()> write) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        bool replaced = false;
        for (Save& s : waiting_)
            if (s.key == key) {
                s.write = std::move(write);
                ++superseded_;
                replaced = true;
                break;
            }
        if (!replaced) waiting_.push_back({key, std::move(write)});
    }
    wake_.notify_all();
}

void SnapshotWriter::flush() {
    std::unique_lock<std::mutex> hold(mutex_);
    idle_.wait(hold, [this] { return waiting_.empty() && !busy_; });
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
