/*
 * Provides test aids behind one installed plan: injected disk errors, and a replay of what a power
 * cut would leave. While a ScopedFaultPlan is alive, each planned_fault call counts the call,
 * marks a cut point in the plan's PowerCutJournal when that path is watched (except for
 * make_folder), and returns the first scheduled error. The note_* calls feed the same journal with
 * contents read back after writes and syncs, with folder listings, renames, truncations and
 * commits. state_at replays those events up to a chosen cut point into the files a disk would
 * keep, and cut_at writes that state back into the watched folders.
 */
#include "platform/os/fault_plan.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace os {

namespace {

// A null pointer means no plan: planned_fault passes every call and the notes go nowhere.
std::atomic<FaultPlan*> installed{nullptr};

// The target of the last rename this thread asked the door for.
thread_local std::string last_rename_to;

bool lies_under(std::string_view path, std::string_view prefix) {
    // This is a plain string prefix, not a path one: "/a/b" lies under "/a/b" and also under
    // "/a/bc".
    return prefix.empty() || path.substr(0, prefix.size()) == prefix;
}

}  // namespace

void FaultPlan::add(DiskFault fault) {
    std::lock_guard<std::mutex> hold(mutex_);
    faults_.push_back(Entry{std::move(fault), 0});
}

void FaultPlan::clear() {
    std::lock_guard<std::mutex> hold(mutex_);
    faults_.clear();
}

// Counts every check of that operation, failed or not.
int FaultPlan::calls(DiskOp op) const {
    std::lock_guard<std::mutex> hold(mutex_);
    return calls_[static_cast<int>(op)];
}

int FaultPlan::failed() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return failed_;
}

void FaultPlan::record(PowerCutJournal* journal) {
    std::lock_guard<std::mutex> hold(mutex_);
    journal_ = journal;
}

PowerCutJournal* FaultPlan::journal() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return journal_;
}

void FaultPlan::slow_syncs(std::chrono::milliseconds each, std::string under) {
    std::lock_guard<std::mutex> hold(mutex_);
    sync_delay_ = each;
    slow_under_ = std::move(under);
}

int FaultPlan::check(DiskOp op, std::string_view path) {
    if (op == DiskOp::sync) {
        std::chrono::milliseconds delay{0};
        {
            std::lock_guard<std::mutex> hold(mutex_);
            if (lies_under(path, slow_under_)) delay = sync_delay_;
        }
        // Outside the lock: the other threads' calls go on meanwhile.
        if (delay.count() > 0) std::this_thread::sleep_for(delay);
    }
    // Set before matching, so a fault gated on a rename target also matches that rename itself,
    // and any call this thread makes after it.
    if (op == DiskOp::rename) last_rename_to = std::string(path);
    std::lock_guard<std::mutex> hold(mutex_);
    ++calls_[static_cast<int>(op)];
    // The cut point comes before the call, failed or not: a cut there is a
    // call that never happened.
    if (journal_ != nullptr && op != DiskOp::make_folder) journal_->point(op, path);
    int error = 0;
    // Every matching fault counts the call, so two faults of one kind keep
    // their own places in the sequence.
    for (auto& e : faults_) {
        if (e.fault.op != op || !(e.fault.exact ? path == e.fault.under : lies_under(path, e.fault.under))) continue;
        if (!e.fault.after_rename_to.empty() && last_rename_to != e.fault.after_rename_to) continue;
        ++e.seen;
        // With nth 2 and every 3, calls 2, 5 and 8 fail. A lasting fault fails from its nth call
        // on; otherwise only the nth call fails.
        bool hit = e.fault.every > 0 ? e.seen >= e.fault.nth && (e.seen - e.fault.nth) % e.fault.every == 0
                   : e.fault.lasting ? e.seen >= e.fault.nth
                                     : e.seen == e.fault.nth;
        // Only the first hit's error is returned, but every matching fault has already advanced
        // its count.
        if (hit && error == 0) error = e.fault.error;
    }
    if (error != 0) ++failed_;
    return error;
}

// The previous plan is kept and put back on destruction, so nested scopes unwind in order.
ScopedFaultPlan::ScopedFaultPlan(FaultPlan& plan) : previous_(installed.exchange(&plan)) {}

ScopedFaultPlan::~ScopedFaultPlan() { installed.store(previous_); }

int planned_fault(DiskOp op, std::string_view path) {
    FaultPlan* plan = installed.load(std::memory_order_acquire);
    if (plan == nullptr) return 0;
    int err = plan->check(op, path);
    // The error is set in errno so the caller can fail as the real system call would.
    if (err != 0) errno = err;
    return err;
}

namespace {

// What a ragged tail keeps of the unsynced bytes: a record's block header,
// time and depths, and the first byte of its values; and the zeros it adds
// beyond the size the append had grown to.
constexpr std::size_t kRaggedBytes = 25;
constexpr std::size_t kRaggedBeyond = 600;

PowerCutJournal* installed_journal() {
    FaultPlan* plan = installed.load(std::memory_order_acquire);
    return plan == nullptr ? nullptr : plan->journal();
}

// Plain reads and writes: the journal's own files never pass the door.
std::optional<std::string> slurp(const std::string& path) {
    // The whole file is read. EINTR is retried; a read error keeps the bytes read so far, and only
    // a failed open yields nullopt.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

// The regular files of a folder (names), and with `deep` those of the
// folders inside it (paths below it); its folders go to `dirs` the same way.
void list_files(const std::string& folder, bool deep, std::vector<std::string>& out,
                std::vector<std::string>* dirs = nullptr, const std::string& prefix = {}) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = folder + "/" + name;
        struct stat st {};
        // lstat here means a link is neither a file nor a folder, so it is neither listed nor
        // descended into.
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (S_ISREG(st.st_mode)) out.push_back(prefix + name);
        if (S_ISDIR(st.st_mode)) {
            if (dirs != nullptr) dirs->push_back(prefix + name);
            if (deep) list_files(path, true, out, dirs, prefix + name + "/");
        }
    }
    ::closedir(dir);
}

std::string parent_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    // "a/b/c" gives "a/b", a bare name gives ".", and "/x" gives the empty string.
    return slash == std::string_view::npos ? std::string(".") : std::string(path.substr(0, slash));
}

void make_parents(const std::string& path) {
    // Makes each folder before every '/' after the first character, ignoring errors. A trailing
    // '/' therefore makes the last folder too.
    for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        (void)::mkdir(path.substr(0, at).c_str(), 0777);
}

// Removes what lies under `folder`, keeping the folder.
void empty_folder(const std::string& folder) {
    std::vector<std::string> files, dirs;
    list_files(folder, true, files, &dirs);
    for (const std::string& name : files) (void)::unlink((folder + "/" + name).c_str());
    // Deepest first: a folder's path is longer than its parent's.
    std::sort(dirs.begin(), dirs.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& name : dirs) (void)::rmdir((folder + "/" + name).c_str());
}

}  // namespace

void note_written(std::string_view path) {
    if (PowerCutJournal* j = installed_journal()) j->written(path);
}

void note_synced(std::string_view path) {
    if (PowerCutJournal* j = installed_journal()) j->synced(path);
}

void note_folder_synced(std::string_view folder) {
    if (PowerCutJournal* j = installed_journal()) j->folder_synced(folder);
}

void note_renamed(std::string_view from, std::string_view to) {
    if (PowerCutJournal* j = installed_journal()) j->renamed(from, to);
}

void note_truncated(std::string_view path, std::int64_t size) {
    if (PowerCutJournal* j = installed_journal()) j->truncated(path, size);
}

void note_committed(std::string_view path) {
    if (PowerCutJournal* j = installed_journal()) j->committed(path);
}

std::unique_lock<std::mutex> hold_name_changes() {
    if (PowerCutJournal* j = installed_journal()) return std::unique_lock<std::mutex>(j->names());
    return {};
}

// Trailing slashes are trimmed so that watched() can compare prefixes. Every file and folder
// present now becomes the starting state, synced and durable.
PowerCutJournal::PowerCutJournal(std::vector<std::string> folders) : folders_(std::move(folders)) {
    for (std::string& f : folders_) {
        while (f.size() > 1 && f.back() == '/') f.pop_back();
        std::vector<std::string> files, dirs;
        list_files(f, true, files, &dirs);
        for (const std::string& name : files)
            if (auto bytes = slurp(f + "/" + name)) start_[f + "/" + name] = std::move(*bytes);
        for (const std::string& name : dirs) start_folders_.insert(f + "/" + name);
    }
}

bool PowerCutJournal::watched(std::string_view path) const {
    for (const std::string& f : folders_)
        if (path == f || (path.size() > f.size() && path.substr(0, f.size()) == f && path[f.size()] == '/'))
            return true;
    return false;
}

void PowerCutJournal::add(Event e) {
    std::lock_guard<std::mutex> hold(mutex_);
    // points_ holds the event index of each cut point, so the nth point (counted from 1) is
    // points_[nth - 1].
    if (e.kind == Event::point) points_.push_back(events_.size());
    events_.push_back(std::move(e));
}

void PowerCutJournal::point(DiskOp op, std::string_view path) {
    if (!watched(path)) return;
    Event e{Event::point, std::string(path), {}, {}, {}, {}, 0, op, 0};
    if (tag) e.tag = tag();
    add(std::move(e));
}

void PowerCutJournal::written(std::string_view path) {
    if (!watched(path)) return;
    // What the program sees, kept apart from what was synced: only a tail
    // the kernel may leave is made from it.
    Event e{Event::write, std::string(path), {}, {}, {}, {}, 0, DiskOp::write, 0};
    // The contents the program sees now are kept apart from the synced contents; only a tail built
    // from them ever reaches the disk state.
    if (auto bytes = slurp(e.path)) e.bytes = std::move(*bytes);
    add(std::move(e));
}

void PowerCutJournal::synced(std::string_view path) {
    if (!watched(path)) return;
    Event e{Event::sync, std::string(path), {}, {}, {}, {}, 0, DiskOp::sync, 0};
    if (auto bytes = slurp(e.path)) e.bytes = std::move(*bytes);
    add(std::move(e));
}

void PowerCutJournal::folder_synced(std::string_view folder) {
    if (!watched(folder)) return;
    Event e{Event::folder_sync, std::string(folder), {}, {}, {}, {}, 0, DiskOp::sync, 0};
    // The same mutex that hold_name_changes takes, so a listing never falls between a rename and
    // its note.
    std::lock_guard<std::mutex> hold(names_);
    list_files(e.path, false, e.names, &e.dirs);
    add(std::move(e));
}

void PowerCutJournal::renamed(std::string_view from, std::string_view to) {
    // Recorded when either side is watched, so a move into or out of a watched folder is kept.
    if (!watched(from) && !watched(to)) return;
    add(Event{Event::rename, std::string(from), std::string(to), {}, {}, {}, 0, DiskOp::rename, 0});
}

void PowerCutJournal::truncated(std::string_view path, std::int64_t size) {
    if (!watched(path)) return;
    add(Event{Event::truncate, std::string(path), {}, {}, {}, {}, size, DiskOp::write, 0});
}

void PowerCutJournal::committed(std::string_view path) {
    if (!watched(path)) return;
    add(Event{Event::commit, std::string(path), {}, {}, {}, {}, 0, DiskOp::rename, 0});
}

int PowerCutJournal::cut_points() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return static_cast<int>(points_.size());
}

DiskOp PowerCutJournal::op_at(int nth) const {
    std::lock_guard<std::mutex> hold(mutex_);
    // nth counts from 1; at() throws for a number outside the recorded points.
    return events_.at(points_.at(static_cast<std::size_t>(nth - 1))).op;
}

std::string PowerCutJournal::path_at(int nth) const {
    std::lock_guard<std::mutex> hold(mutex_);
    return events_.at(points_.at(static_cast<std::size_t>(nth - 1))).path;
}

long PowerCutJournal::tag_at(int nth) const {
    std::lock_guard<std::mutex> hold(mutex_);
    return events_.at(points_.at(static_cast<std::size_t>(nth - 1))).tag;
}

// Takes the events before the nth point, which leaves out the call it marks. Any nth out of range
// takes every event. Callers already hold mutex_.
std::size_t PowerCutJournal::end_of(int nth) const {
    return nth >= 1 && static_cast<std::size_t>(nth) <= points_.size() ? points_[static_cast<std::size_t>(nth - 1)]
                                                                        : events_.size();
}

PowerCutJournal::Disk PowerCutJournal::state_at(int nth, Tail tail) const {
    std::lock_guard<std::mutex> hold(mutex_);
    const std::size_t end = end_of(nth);
    // A file as the disk keeps it: the bytes of its last sync, cut short
    // where it was truncated since; and as the program last saw it. Names
    // lead to files as in a folder: `current` as the program sees them,
    // `durable` as the disk keeps them.
    struct Node {
        std::string synced;
        std::int64_t cut = INT64_MAX;
        std::string seen;
    };
    std::vector<Node> nodes;
    // A rename changes only current. A durable name changes only at a folder sync, which replaces
    // its folder's durable entries with the names listed then, pointing at the contents those
    // names currently have.
    std::map<std::string, std::size_t> current, durable;
    std::set<std::string> folders = start_folders_;
    for (const auto& [path, bytes] : start_) {
        nodes.push_back(Node{bytes, INT64_MAX, bytes});
        current[path] = durable[path] = nodes.size() - 1;
    }
    auto node_of = [&](const std::string& path) {
        auto it = current.find(path);
        if (it != current.end()) return it->second;
        nodes.push_back(Node{});
        // A name first met here starts as an empty node that was never synced.
        return current[path] = nodes.size() - 1;
    };
    for (std::size_t i = 0; i < end; ++i) {
        const Event& e = events_[i];
        switch (e.kind) {
            case Event::point: break;
            case Event::commit: break;
            case Event::write: nodes[node_of(e.path)].seen = e.bytes; break;
            case Event::sync: {
                Node& n = nodes[node_of(e.path)];
                n.synced = e.bytes;
                // A sync captures the bytes after any truncation, so the earlier cut no longer
                // applies.
                n.cut = INT64_MAX;
                break;
            }
            case Event::truncate: {
                Node& n = nodes[node_of(e.path)];
                // Synced 1000 bytes followed by a truncate to 200 leaves 200 on disk until the
                // next sync.
                n.cut = std::min(n.cut, e.size);
                if (static_cast<std::int64_t>(n.seen.size()) > e.size) n.seen.resize(static_cast<std::size_t>(e.size));
                break;
            }
            case Event::rename: {
                const std::size_t id = node_of(e.path);
                current.erase(e.path);
                current[e.to] = id;
                break;
            }
            case Event::folder_sync: {
                for (auto it = durable.begin(); it != durable.end();)
                    it = parent_of(it->first) == e.path ? durable.erase(it) : std::next(it);
                for (auto it = folders.begin(); it != folders.end();)
                    it = parent_of(*it) == e.path ? folders.erase(it) : std::next(it);
                for (const std::string& name : e.names) {
                    const std::string path = e.path + "/" + name;
                    durable[path] = node_of(path);
                }
                for (const std::string& name : e.dirs) folders.insert(e.path + "/" + name);
                break;
            }
        }
    }
    // A name is on the disk only while every folder between it and a
    // watched folder is.
    auto reachable = [&](const std::string& path) {
        for (std::string at = parent_of(path);; at = parent_of(at)) {
            if (std::find(folders_.begin(), folders_.end(), at) != folders_.end()) return true;
            if (!folders.count(at) || at.find('/') == std::string::npos) return false;
        }
    };
    Disk disk;
    for (const std::string& f : folders)
        if (reachable(f)) disk.folders.insert(f);
    for (const auto& [path, id] : durable) {
        if (!reachable(path)) continue;
        const Node& n = nodes[id];
        std::string bytes = n.synced.substr(
            0, static_cast<std::size_t>(std::min<std::int64_t>(n.cut, static_cast<std::int64_t>(n.synced.size()))));
        // With 1000 bytes synced and 2000 seen: middle 1500, boundary 1536, kept 536. The default
        // tail adds those bytes and 464 zeros. half stops at 1536. zeros adds 1000 zeros. ragged
        // keeps 25 bytes, then 975 zeros and 600 more.
        if (tail != Tail::synced && n.seen.size() > bytes.size()) {
            const std::size_t grown = n.seen.size() - bytes.size();
            // A disk writes whole sectors: what reached it of the unsynced
            // bytes ends at the sector boundary nearest their middle, and
            // none did when no boundary falls inside them.
            constexpr std::size_t sector = 512;
            const std::size_t middle = bytes.size() + grown / 2;
            std::size_t boundary = (middle + sector / 2) / sector * sector;
            // When rounding lands at or below the synced end, the next boundary above it is used.
            // With 1000 synced and 1010 seen, that boundary is 1024, past the seen end, so nothing
            // is kept.
            if (boundary <= bytes.size()) boundary = (bytes.size() / sector + 1) * sector;
            std::size_t kept = tail == Tail::zeros || boundary >= n.seen.size() ? 0 : boundary - bytes.size();
            if (tail == Tail::ragged) kept = std::min<std::size_t>(kRaggedBytes, grown);
            bytes.append(n.seen, bytes.size(), kept);
            if (tail != Tail::half) bytes.append(grown - kept, '\0');
            if (tail == Tail::ragged) bytes.append(kRaggedBeyond, '\0');
        }
        disk.files[path] = std::move(bytes);
    }
    return disk;
}

std::map<std::string, std::string> PowerCutJournal::disk_at_cut(int nth, Tail tail) const {
    return state_at(nth, tail).files;
}

void PowerCutJournal::cut_at(int nth, Tail tail) const {
    const Disk disk = state_at(nth, tail);
    // The watched folders are emptied but kept, then refilled with plain writes that no journal
    // records. A file that cannot be opened is skipped.
    for (const std::string& f : folders_) empty_folder(f);
    for (const std::string& f : disk.folders) make_parents(f + "/");
    for (const auto& [path, bytes] : disk.files) {
        make_parents(path);
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) continue;
        for (std::size_t done = 0; done < bytes.size();) {
            ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
    }
}

std::map<std::string, std::vector<std::string>> PowerCutJournal::replaced_versions() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return versions_before(events_.size(), false);
}

std::map<std::string, std::vector<std::string>> PowerCutJournal::versions_at_cut(int nth) const {
    std::lock_guard<std::mutex> hold(mutex_);
    return versions_before(end_of(nth), true);
}

// For each rename target, lists the contents that name has held: its starting contents, then each
// synced source moved onto it. Start "A", sync tmp "B", rename onto f, sync tmp "C", rename onto f
// gives {A, B, C}. A commit before the cut trims that list to {C}. A rename whose source was never
// synced adds nothing.
std::map<std::string, std::vector<std::string>> PowerCutJournal::versions_before(std::size_t end,
                                                                                 bool committed_only) const {
    // What each file held at its last sync, followed through renames.
    std::map<std::string, std::string> synced;
    std::map<std::string, std::vector<std::string>> versions;
    for (std::size_t i = 0; i < end; ++i) {
        const Event& e = events_[i];
        if (e.kind == Event::sync) synced[e.path] = e.bytes;
        if (e.kind == Event::commit && committed_only) {
            // Called committed: nothing older may come back.
            auto v = versions.find(e.path);
            if (v != versions.end() && v->second.size() > 1) v->second.erase(v->second.begin(), v->second.end() - 1);
        }
        if (e.kind != Event::rename) continue;
        auto& v = versions[e.to];
        if (v.empty()) {
            auto at_start = start_.find(e.to);
            if (at_start != start_.end()) v.push_back(at_start->second);
        }
        auto it = synced.find(e.path);
        if (it != synced.end()) {
            v.push_back(it->second);
            synced[e.to] = it->second;
            synced.erase(it);
        }
    }
    return versions;
}

}  // namespace os
