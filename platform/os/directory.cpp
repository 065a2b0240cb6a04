/*
 * Finds folder entries by Windows-style masks and makes the few folder changes the file helpers
 * need. A mask and each name are case-folded into code points, and a memoized Matcher compares
 * them. find_entries opens the folder as a descriptor, matches each name read from it, and
 * describes the entry with fstatat relative to that same descriptor. It then filters by attribute
 * and sorts the results. The calls that make folders or rename first ask planned_fault whether to
 * fail, then report the change so a power-cut journal can follow it: folders through
 * sync_folder_of, renames through note_renamed.
 */
#include "platform/os/directory.h"

#include "platform/os/fault_plan.h"
#include "platform/os/file.h"

#include "platform/rtl/text.h"
#include "platform/rtl/utf8.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os {
namespace {

// The case-folded characters of a name: code points of valid UTF-8, and a
// lone byte of an invalid sequence kept apart from every real character.
std::vector<char32_t> folded_characters(std::string_view s) {
    std::vector<char32_t> out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (pos < s.size()) {
        std::size_t start = pos;
        char32_t ch = rtl::utf8::decode(s, pos);
        // An undecodable byte maps above the last Unicode code point (0x10FFFF), so byte 0xFF
        // becomes 0x1100FF. It can never equal a folded character or '*', '?' or '.', and so it
        // matches only the same invalid byte.
        out.push_back(ch == rtl::utf8::kInvalid ? 0x110000u + static_cast<unsigned char>(s[start])
                                                : rtl::fold_char(ch));
    }
    return out;
}

// Decides the match once the name has run out. "a?" against "a" leaves "?", which is true; "*.*"
// against "abc" reaches the end of the name with the whole mask left, which is also true.
bool only_wild_left(const std::vector<char32_t>& mask, std::size_t i) {
    for (; i < mask.size(); ++i)
        if (mask[i] != U'*' && mask[i] != U'?' && mask[i] != U'.') return false;
    return true;
}

class Matcher {
public:
    Matcher(std::vector<char32_t> mask, std::vector<char32_t> name)
        : mask_(std::move(mask)), name_(std::move(name)), memo_((mask_.size() + 1) * (name_.size() + 1), 0) {}

    // Each (i, j) pair is computed once, so the work is bounded by (mask+1)×(name+1) states even
    // though '*' branches two ways. Recursion depth can still reach mask+name.
    bool match(std::size_t i, std::size_t j) {
        char& seen = memo_[i * (name_.size() + 1) + j];
        if (seen) return seen == 1;
        bool r = compute(i, j);
        seen = r ? 1 : 2;
        return r;
    }

private:
    bool compute(std::size_t i, std::size_t j) {
        if (i == mask_.size()) return j == name_.size();
        if (j == name_.size()) return only_wild_left(mask_, i);
        char32_t m = mask_[i];
        char32_t c = name_[j];
        // The star either matches nothing more (the mask moves on) or takes one more name
        // character (the mask stays).
        if (m == U'*') return match(i + 1, j) || match(i, j + 1);
        if (m == U'?') {
            if (c == U'.') {
                // A run of '?' stops short at a dot and never eats it.
                std::size_t k = i;
                while (k < mask_.size() && mask_[k] == U'?') ++k;
                return match(k, j);
            }
            return match(i + 1, j + 1);
        }
        // Both sides are already folded, so plain equality ignores case.
        return m == c && match(i + 1, j + 1);
    }

    std::vector<char32_t> mask_;
    std::vector<char32_t> name_;
    std::vector<char> memo_;  // 0 unknown, 1 match, 2 no match
};

std::uint32_t attributes_of(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return fa_directory;
    // A file is read-only only when none of the owner, group or other write bits is set.
    if (S_ISREG(st.st_mode)) return (st.st_mode & 0222) == 0 ? fa_read_only : fa_normal;
    return fa_system;
}

void fill_times(FoundEntry& e, const struct stat& st) {
    e.creation_time = filetime_from_unix(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
    e.access_time = filetime_from_unix(st.st_atim.tv_sec, st.st_atim.tv_nsec);
    e.write_time = filetime_from_unix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

// Returns false only when the entry itself cannot be stat'ed. A link to a folder, and a dangling
// link, get fa_normal, size 0 and the link's own times, so they never pass as folders.
bool describe(int dir_fd, const char* name, FoundEntry& e) {
    struct stat st {};
    if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISLNK(st.st_mode)) {
        struct stat target {};
        if (::fstatat(dir_fd, name, &target, 0) == 0 && S_ISREG(target.st_mode)) {
            e.attributes = attributes_of(target);
            e.size = target.st_size;
            fill_times(e, target);
        } else {
            e.attributes = fa_normal;
            e.size = 0;
            fill_times(e, st);
        }
        return true;
    }
    e.attributes = attributes_of(st);
    // Folders, devices and FIFOs report size 0.
    e.size = S_ISREG(st.st_mode) ? st.st_size : 0;
    fill_times(e, st);
    return true;
}

}  // namespace

bool mask_matches(std::string_view mask, std::string_view name) {
    Matcher m(folded_characters(mask), folded_characters(name));
    return m.match(0, 0);
}

std::vector<FoundEntry> find_entries(std::string_view mask, std::uint32_t attribute_mask) {
    std::vector<FoundEntry> found;
    std::string native = native_path(mask);
    std::size_t slash = native.rfind('/');
    std::string folder = slash == std::string::npos ? "." : native.substr(0, slash + 1);
    std::string pattern = slash == std::string::npos ? native : native.substr(slash + 1);
    if (pattern.empty()) return found;

    // The folder is opened as a descriptor so that describe's fstatat resolves names in this very
    // folder. fdopendir takes the descriptor over, and closedir closes it; only a failed fdopendir
    // needs the explicit close.
    int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return found;
    DIR* dir = ::fdopendir(dir_fd);
    if (!dir) {
        ::close(dir_fd);
        return found;
    }
    // These are the hidden, system and folder bits that the caller did not ask for. With
    // attribute_mask fa_directory, excluded is 0x06, so files and folders pass and FIFOs do not.
    // With 0, folders are excluded too. fa_read_only and fa_normal never exclude anything.
    const std::uint32_t excluded = ~attribute_mask & (fa_hidden | fa_system | fa_directory);
    std::vector<char32_t> folded_pattern = folded_characters(pattern);
    while (struct dirent* d = ::readdir(dir)) {
        std::string_view name = d->d_name;
        if (name == "." || name == "..") continue;
        Matcher m(folded_pattern, folded_characters(name));
        if (!m.match(0, 0)) continue;
        FoundEntry e;
        e.name = std::string(name);
        // A failed stat means the entry was removed between readdir and here.
        if (!describe(dir_fd, d->d_name, e)) continue;  // gone meanwhile
        if (e.attributes & excluded) continue;
        found.push_back(std::move(e));
    }
    ::closedir(dir);

    std::sort(found.begin(), found.end(), [](const FoundEntry& a, const FoundEntry& b) {
        int c = rtl::AnsiCompareText(a.name, b.name);
        // Names that AnsiCompareText calls equal fall back to byte order, so the order is total
        // and the same on every run.
        return c != 0 ? c < 0 : a.name < b.name;
    });
    return found;
}

bool path_exists(std::string_view path) {
    struct stat st {};
    // lstat reports a dangling link as existing.
    return ::lstat(native_path(path).c_str(), &st) == 0;
}

bool is_directory(std::string_view path) {
    struct stat st {};
    return ::lstat(native_path(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool file_exists(std::string_view path) {
    struct stat st {};
    // Unlike the two above, stat follows links, so a link to a regular file counts.
    return ::stat(native_path(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool remove_file(std::string_view path) { return ::unlink(native_path(path).c_str()) == 0; }

bool remove_directory(std::string_view path) { return ::rmdir(native_path(path).c_str()) == 0; }

bool make_directory(std::string_view path) {
    const std::string native = native_path(path);
    // A planned fault sets errno and makes no folder at all. A failed sync returns false with the
    // folder already made.
    if (planned_fault(DiskOp::make_folder, native) != 0) return false;
    return ::mkdir(native.c_str(), 0777) == 0 && sync_folder_of(native);
}

bool make_directories(std::string_view path) {
    const std::string native = native_path(path);
    if (native.empty()) {
        errno = ENOENT;
        return false;
    }
    struct stat st {};
    // stat follows links, so an existing link to a folder already satisfies the call.
    if (::stat(native.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        errno = ENOTDIR;
        return false;
    }
    // Each folder from the top down; one that appears meanwhile (another
    // program making the same path) is as good as one made here.
    for (std::size_t at = native.find('/', 1);; at = native.find('/', at + 1)) {
        const std::string part = native.substr(0, at);
        // Parts ending in '/' come from doubled or trailing slashes ("a//b" yields "a/") and are
        // skipped.
        if (!part.empty() && part.back() != '/') {
            if (planned_fault(DiskOp::make_folder, part) != 0) return false;
            if (::mkdir(part.c_str(), 0777) != 0) {
                const int err = errno;
                // EEXIST is accepted only when what exists is a folder, reached through links. Any
                // other existing entry is reported as ENOTDIR.
                if (err != EEXIST || ::stat(part.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
                    errno = err == EEXIST ? ENOTDIR : err;
                    return false;
                }
            } else if (!sync_folder_of(part)) {
                // A new folder's name is in its parent, which a cut keeps
                // only once synced.
                return false;
            }
        }
        if (at == std::string::npos) return true;
    }
}

namespace {

// Empties the folder open as `dir_fd` (closed here), never following a link.
bool remove_contents(int dir_fd) {
    // Names are read in full before anything is removed, so unlinking never disturbs the readdir
    // stream. Removal goes on after a failure, and errno holds the first error.
    DIR* dir = ::fdopendir(dir_fd);
    if (!dir) {
        // close may change errno, so the fdopendir error is saved and restored.
        const int err = errno;
        ::close(dir_fd);
        errno = err;
        return false;
    }
    std::vector<std::string> names;
    while (dirent* d = ::readdir(dir)) {
        const std::string name = d->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    bool ok = true;
    int err = 0;
    for (const std::string& name : names) {
        struct stat st {};
        if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
        if (S_ISDIR(st.st_mode)) {
            // With O_NOFOLLOW and the earlier AT_SYMLINK_NOFOLLOW, a link is always unlinked as a
            // link and never entered. The child must be emptied, which also closes it, before
            // AT_REMOVEDIR can succeed.
            const int child = ::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0 || !remove_contents(child) || ::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) != 0) {
                if (ok) err = errno;
                ok = false;
            }
        } else if (::unlinkat(dir_fd, name.c_str(), 0) != 0 && errno != ENOENT) {
            if (ok) err = errno;
            ok = false;
        }
    }
    ::closedir(dir);
    if (!ok) errno = err;
    return ok;
}

}  // namespace

bool remove_tree(std::string_view path) {
    const std::string native = native_path(path);
    struct stat st {};
    // A missing path already meets the goal; any other lstat error is a failure.
    if (::lstat(native.c_str(), &st) != 0) return errno == ENOENT;
    // A link to a folder is not S_ISDIR under lstat, so it is unlinked here and its target is left
    // alone.
    if (!S_ISDIR(st.st_mode)) return ::unlink(native.c_str()) == 0 || errno == ENOENT;
    const int fd = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || !remove_contents(fd)) return false;
    return ::rmdir(native.c_str()) == 0 || errno == ENOENT;
}

bool rename_entry(std::string_view from, std::string_view to) {
    const std::string target = native_path(to);
    if (planned_fault(DiskOp::rename, target) != 0) return false;
    // A power-cut journal sees this rename as it sees a replacement's, so a
    // file moved into place under its name is the file it moved.
    const std::string source = native_path(from);
    // The lock spans both the rename and its note, so a journal folder sync, which lists the
    // folder under the same lock, never sees one without the other.
    auto hold = hold_name_changes();
    if (::rename(source.c_str(), target.c_str()) != 0) return false;
    note_renamed(source, target);
    return true;
}

std::string make_temp_directory(std::string_view parent, std::string_view prefix) {
    std::string base;
    if (!parent.empty()) {
        base = native_path(parent);
    } else {
        const char* tmp = ::getenv("TMPDIR");
        base = tmp && *tmp ? tmp : "/tmp";
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    std::string templ = base + "/" + std::string(prefix) + "XXXXXX";
    // mkdtemp fills in the X's in place through data(). On failure the result is empty and errno
    // is left set.
    if (!::mkdtemp(templ.data())) return {};
    return templ;
}

}  // namespace os
