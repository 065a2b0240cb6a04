#pragma once
// Disk faults on demand, for tests.
//
// A full disk, a failing disk or a read-only mount is hard to come by in a
// test: a small tmpfs needs mount rights, a file-size limit fails only
// writes, and a folder made read-only by its mode still lets a privileged
// user write. A fault plan makes the file door itself fail the Nth write,
// sync, rename or folder creation with the errno a real disk gives (ENOSPC,
// EIO, EROFS), so the code above it meets exactly what it would meet on such
// a disk, for any user.
//
// A plan is installed for a scope with ScopedFaultPlan; with none installed
// the door asks one atomic pointer and goes on. Production code never
// installs one.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace os {

// What the door was about to do.
enum class DiskOp {
    write,        // File::write / write_at / reserve, append_file, ReplacementFile::write
    sync,         // File::sync / sync_data, sync_folder_of, the sync of a replacement's commit
    rename,       // a replacement's commit, rename_directory
    make_folder,  // make_directory, make_directories
};

// One fault: the `nth` call of `op` (counted from 1, among the calls whose
// path lies under `under` when that is given) fails with `error`, and so
// does every later one while `lasting` (a disk that stays full).
struct DiskFault {
    DiskOp op = DiskOp::write;
    int error = 28;  // ENOSPC
    int nth = 1;
    bool lasting = true;
    std::string under;  // a path prefix; empty for every path
    // With a period, the `nth` call and every `every`-th after it fail (a
    // disk that fails now and then); `lasting` is then not looked at.
    int every = 0;
    // Only the calls on `under` itself count (a folder's own sync), not
    // those on what lies in it.
    bool exact = false;
    // When given, only the calls a thread makes after its last rename was
    // one to this path count (the sync that makes that rename durable).
    std::string after_rename_to = {};
};

class PowerCutJournal;

class FaultPlan {
public:
    void add(DiskFault fault);
    // Room again: every fault is dropped (the counts stay).
    void clear();
    // A slow disk: every sync (of a file or a folder) of a path under
    // `under` (empty: every path) takes `each` before it is made, on the
    // thread that asked for it, as a sync on a busy disk does. Faults of the
    // plan still apply after the wait.
    void slow_syncs(std::chrono::milliseconds each, std::string under = {});
    // How many calls of `op` the door made while the plan was installed,
    // and how many of them it failed.
    int calls(DiskOp op) const;
    int failed() const;

    // The errno the call should fail with, or 0 to go on.
    int check(DiskOp op, std::string_view path);

    // Keeps a journal of what the door does under the journal's folders
    // while the plan is installed (none: nullptr).
    void record(PowerCutJournal* journal);
    PowerCutJournal* journal() const;

private:
    struct Entry {
        DiskFault fault;
        int seen = 0;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> faults_;
    int calls_[4] = {0, 0, 0, 0};
    int failed_ = 0;
    PowerCutJournal* journal_ = nullptr;
    std::chrono::milliseconds sync_delay_{0};
    std::string slow_under_;
};

// A power cut, as the disk shows it when the machine comes back: what was
// synced is there, nothing else. A file keeps the bytes it held at its last
// sync (none when it was never synced), cut short where it was truncated
// since; a name exists as it stood at the last sync of its folder, so a new
// file or a rename whose folder was not synced since is gone, and so is
// everything in a new folder whose own parent was not synced since. This is
// what a journalling file system promises and no more.
//
// The kernel may leave more than that of what was written but not synced
// (`Tail`): the file's new size with zeros where its bytes never reached
// the disk, part of the bytes appended, or both; every file then shows it
// at once.
//
// One run is recorded; the disk after a cut at any write, sync or rename of
// that run is then made from the record, so a test sweeps the cut over
// every such call without running the program once per call.
class PowerCutJournal {
public:
    // What a file written since its last sync shows after the cut.
    enum class Tail {
        synced,  // its synced bytes only
        zeros,   // its synced bytes, then zeros up to the size it had grown to
        half,    // its synced bytes, then what followed them up to the sector
                 // boundary (512 bytes) nearest their middle, if one is inside
        torn,    // that, then zeros up to the size it had grown to
        ragged,  // its synced bytes, then the first 25 of what followed them
                 // (a record's head, its values cut off at no boundary),
                 // then zeros up to the size it had grown to and 600 more
                 // (a size kept beyond the lost bytes, as a later append
                 // whose size reached the disk leaves it)
    };

    // Watches the files under each folder; what they hold now counts as on
    // the disk.
    explicit PowerCutJournal(std::vector<std::string> folders);
    PowerCutJournal(const PowerCutJournal&) = delete;
    PowerCutJournal& operator=(const PowerCutJournal&) = delete;

    // Asked at each cut point as it comes, for what the test wants to know
    // of that moment (what the program had called written, say).
    std::function<long()> tag;

    // The writes, syncs and renames under the folders so far: the places a
    // cut can fall, numbered from 1.
    int cut_points() const;
    // The call of the cut point `nth`, its path and the tag taken there.
    DiskOp op_at(int nth) const;
    std::string path_at(int nth) const;
    long tag_at(int nth) const;
    // The files under the folders as a cut just before the call `nth`
    // leaves them, path to bytes (nth beyond cut_points(): a cut after the
    // last call).
    std::map<std::string, std::string> disk_at_cut(int nth, Tail tail = Tail::synced) const;
    // Puts that on the disk in place of every file and folder under the
    // folders.
    void cut_at(int nth, Tail tail = Tail::synced) const;
    // Each file that was ever put in place by a rename, with every content
    // it held whole: as the watch began and as each rename put it.
    std::map<std::string, std::vector<std::string>> replaced_versions() const;
    // The contents each such file may hold after a cut just before the call
    // `nth`: the last one a replacement had called committed by then (or
    // the one the watch began with), and those renamed over it since.
    std::map<std::string, std::vector<std::string>> versions_at_cut(int nth) const;

    // The door's notes: a cut point (from FaultPlan::check), and what a
    // call did once it succeeded.
    void point(DiskOp op, std::string_view path);
    void written(std::string_view path);
    void synced(std::string_view path);
    void folder_synced(std::string_view folder);
    void renamed(std::string_view from, std::string_view to);
    void truncated(std::string_view path, std::int64_t size);
    void committed(std::string_view path);
    // Held while a name changes and while a synced folder is listed, so
    // that a listing never holds a name whose change the journal lacks.
    std::mutex& names() { return names_; }

private:
    struct Event {
        enum Kind { point, write, sync, folder_sync, rename, truncate, commit } kind;
        std::string path, to;            // to: a rename's target
        std::string bytes;               // a sync's content; a write's: the file as it then stood
        std::vector<std::string> names;  // the files of a synced folder
        std::vector<std::string> dirs;   // and its folders
        std::int64_t size = 0;
        DiskOp op = DiskOp::write;
        long tag = 0;
    };
    struct Disk {
        std::map<std::string, std::string> files;
        std::set<std::string> folders;
    };
    bool watched(std::string_view path) const;
    void add(Event e);
    std::size_t end_of(int nth) const;
    Disk state_at(int nth, Tail tail) const;
    std::map<std::string, std::vector<std::string>> versions_before(std::size_t end, bool committed_only) const;

    std::vector<std::string> folders_;
    std::map<std::string, std::string> start_;
    std::set<std::string> start_folders_;
    std::mutex names_;
    mutable std::mutex mutex_;
    std::vector<Event> events_;
    std::vector<std::size_t> points_;  // index into events_ of each cut point
};

// Installs a plan for the life of a scope, restoring the previous one. The
// plan is asked from every thread, and survives fork(), so a forked child
// meets it too.
class ScopedFaultPlan {
public:
    explicit ScopedFaultPlan(FaultPlan& plan);
    ~ScopedFaultPlan();
    ScopedFaultPlan(const ScopedFaultPlan&) = delete;
    ScopedFaultPlan& operator=(const ScopedFaultPlan&) = delete;

private:
    FaultPlan* previous_;
};

// The door's question before each such call: 0 to go on, else the errno to
// fail with (also left in errno).
int planned_fault(DiskOp op, std::string_view path);

// The door's notes after a call succeeded, for a journal of power cuts.
void note_written(std::string_view path);
void note_synced(std::string_view path);
void note_folder_synced(std::string_view folder);
void note_renamed(std::string_view from, std::string_view to);
void note_truncated(std::string_view path, std::int64_t size);
// A replacement called committed: from now on a cut must leave its content.
void note_committed(std::string_view path);
// Held by the door around a rename or a new folder and its note (empty with
// no journal).
std::unique_lock<std::mutex> hold_name_changes();

}  // namespace os
