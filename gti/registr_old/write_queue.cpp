/*
 * Keeps a mutex-guarded queue of batches shared by the producing threads and the write thread,
 * with the state remembered for each file, plus a wrapper that runs the writer's body on its own
 * thread. Each change to the queue notifies the condition variable after the lock is released,
 * which wakes both wait_for_batch and wait_until_empty. peek_oldest groups the oldest file's
 * batches for one append. remove_written then drops them and stores that file's state under a
 * single lock. file_mark reads both under the same lock, so it never counts a batch twice.
 */
#include "gti/registr_old/write_queue.h"

#include "platform/os/clock.h"
#include "platform/os/error_log.h"

#include <algorithm>
#include <exception>
#include <string>

void ValuesWriterDeque::push(Batch batch) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        queue_.push_back(std::move(batch));
    }
    // Notifying after the lock is released spares a woken waiter from blocking at once on the
    // mutex.
    changed_.notify_all();
}

int ValuesWriterDeque::size() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return static_cast<int>(queue_.size());
}

namespace {

// The values records of a batch: what the files' readers count as records
// (a trip's header and end are texts).
long values_records(const Records& batch) {
    // Only ValuesWriterRecord entries count; text and header-only records are skipped by the cast.
    return static_cast<long>(std::count_if(batch.records.begin(), batch.records.end(),
                                           [](const auto& r) { return dynamic_cast<const ValuesWriterRecord*>(r.get()) != nullptr; }));
}

}  // namespace

long ValuesWriterDeque::record_count() const {
    std::lock_guard<std::mutex> guard(mutex_);
    long n = 0;
    for (const Batch& b : queue_) n += values_records(*b);
    return n;
}

long ValuesWriterDeque::record_count(const AnsiString& file) const {
    std::lock_guard<std::mutex> guard(mutex_);
    long n = 0;
    for (const Batch& b : queue_)
        if (b->file_name == file) n += values_records(*b);
    return n;
}

// With a limit of 700 and a queue of A 300, B 100, A 500, A 200, this returns only A 300: B is
// skipped, and A 500 would make 800. The break, rather than a skip, keeps a file's batches in
// order.
std::vector<ValuesWriterDeque::Batch> ValuesWriterDeque::peek_oldest(std::size_t max_bytes) const {
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<Batch> out;
    if (queue_.empty()) return out;
    const AnsiString& file = queue_.front()->file_name;
    std::size_t bytes = 0;
    for (const Batch& b : queue_) {
        if (b->file_name != file) continue;
        const std::size_t n = b->block_size();
        // The out.empty() test always takes the first batch, even when it alone exceeds max_bytes.
        if (!out.empty() && bytes + n > max_bytes) break;
        bytes += n;
        out.push_back(b);
    }
    return out;
}

// Matches by pointer identity, and a batch no longer queued is ignored.
void ValuesWriterDeque::remove(const std::vector<Batch>& batches) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        for (const Batch& b : batches) {
            auto it = std::find(queue_.begin(), queue_.end(), b);
            if (it != queue_.end()) queue_.erase(it);
        }
    }
    changed_.notify_all();
}

std::vector<ValuesWriterDeque::Batch> ValuesWriterDeque::take_all() {
    std::vector<Batch> out;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        out.assign(queue_.begin(), queue_.end());
        queue_.clear();
    }
    // Notifying wakes a wait_until_empty caller, since the queue is now empty.
    changed_.notify_all();
    return out;
}

bool ValuesWriterDeque::has_batch_for(const AnsiString& file) const {
    std::lock_guard<std::mutex> guard(mutex_);
    return std::any_of(queue_.begin(), queue_.end(), [&](const Batch& b) { return b->file_name == file; });
}

void ValuesWriterDeque::remove_written(const std::vector<Batch>& batches, const AnsiString& file,
                                       const ValuesWriterDequeFileData& state) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        for (const Batch& b : batches) {
            auto it = std::find(queue_.begin(), queue_.end(), b);
            if (it != queue_.end()) queue_.erase(it);
        }
        // Replaces the whole stored state for the file.
        files_[file] = state;
    }
    changed_.notify_all();
}

ValuesWriterDeque::FileMark ValuesWriterDeque::file_mark(const AnsiString& file) const {
    std::lock_guard<std::mutex> guard(mutex_);
    FileMark m;
    // With no stored state, size stays -1.
    if (auto it = files_.find(file); it != files_.end()) m.size = it->second.size;
    for (const Batch& b : queue_)
        if (b->file_name == file) m.queued += values_records(*b);
    return m;
}

ValuesWriterDequeFileData ValuesWriterDeque::get_state(const AnsiString& file) {
    std::lock_guard<std::mutex> guard(mutex_);
    // operator[] inserts a default state on first use, so asking also creates the entry.
    return files_[file];
}

void ValuesWriterDeque::set_state(const AnsiString& file, const ValuesWriterDequeFileData& state) {
    std::lock_guard<std::mutex> guard(mutex_);
    files_[file] = state;
}

bool ValuesWriterDeque::wait_for_batch(const std::atomic<bool>& stop) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate guards against spurious wakes. The result reflects the queue, not the stop
    // flag, so a stopping thread still learns that batches remain.
    changed_.wait(lock, [&] { return !queue_.empty() || stop.load(); });
    return !queue_.empty();
}

void ValuesWriterDeque::pause(std::chrono::milliseconds timeout, const std::atomic<bool>& stop) {
    // The station's clock paces the retries, so that a test clock plays
    // them; short steps let a stop end the pause soon.
    os::Clock& clock = os::clock();
    const std::int64_t end = clock.now_ms() + timeout.count();
    // left is recomputed from the clock each step, so a longer sleep never extends the total: a 25
    // ms timeout sleeps 10, 10, then 5.
    for (std::int64_t left = timeout.count(); left > 0 && !stop.load(); left = end - clock.now_ms())
        clock.sleep_ms(static_cast<int>(std::min<std::int64_t>(left, pause_step.count())));
}

bool ValuesWriterDeque::wait_until_empty(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Returns the predicate's value when the wait ends, so an empty queue at the deadline still
    // counts as true.
    return changed_.wait_until(lock, os::SteadyClock::now() + timeout, [&] { return queue_.empty(); });
}

void ValuesWriterDeque::wake() {
    // Taking the lock orders the wake after a waiter's test of its
    // condition, so a stop set just before is never slept through.
    { std::lock_guard<std::mutex> guard(mutex_); }
    changed_.notify_all();
}

WriteThread::WriteThread(std::function<void()> body) : body_(std::move(body)) {}

// It only joins, so the body must be made to end first, or destruction blocks.
WriteThread::~WriteThread() { wait_for(); }

void WriteThread::resume() {
    // A second resume while the thread runs does nothing; after wait_for, resume starts the body
    // again.
    if (thread_.joinable()) return;
    // The thread uses this object's body_, which the joining destructor keeps alive for as long as
    // the thread runs.
    thread_ = std::thread([this] {
        try {
            body_();
        } catch (const std::exception& e) {
            os::log_error(std::string("WriteThread: ") + e.what());
        } catch (...) {
            os::log_error("WriteThread: неизвестная ошибка");
        }
    });
}

void WriteThread::wait_for() {
    // Joining only a joinable thread makes repeated calls, including the destructor's, harmless.
    if (thread_.joinable()) thread_.join();
}
