/*
 * Finds files by wildcard mask, optionally through subfolders, and collects each match with its
 * folder, size, attributes and packed time for sorting by name, numeric name or time. Helpers
 * built on the same listing remove, clear and create folders, read sizes and times, and normalise
 * names and paths. Text files load with retries and doubling pauses. Coding_count tallies byte
 * frequencies to judge whether Cyrillic text is in the 866 or 1251 code page.
 */
#include "library/file_finder.h"

#include "library/mapped_file.h"
#include "platform/os/directory.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/numbers.h"
#include "platform/rtl/string_list.h"
#include "platform/ui/dialogs.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <thread>

namespace lib {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

std::size_t last_separator(const AnsiString& path) { return path.find_last_of("/\\"); }

// The name read as an integer, 0 when it is not one.
int name_number(const AnsiString& name) { return rtl::StrToIntDef(name, 0); }

// Path keeps the folder prefix with its trailing separator, so path plus name rebuilds the full
// name. The write time is packed as a DOS date-time.
FindedFile finded(const os::FoundEntry& e, const AnsiString& folder) {
    FindedFile f;
    f.attributes = static_cast<int>(e.attributes);
    f.size = e.size;
    f.time = static_cast<int>(os::dos_date_time(e.write_time));
    f.name = e.name;
    f.path = folder;
    return f;
}

// Every byte of the 64 letters (А-Я, Ё, а-я, ё, without Й and й) in each
// code page.
std::array<bool, 256> letters_1251() {
    std::array<bool, 256> set{};
    for (int c = 0xC0; c <= 0xFF; ++c) set[static_cast<std::size_t>(c)] = true;
    set[0xC9] = set[0xE9] = false;  // Й й
    set[0xA8] = set[0xB8] = true;   // Ё ё
    return set;
}

std::array<bool, 256> letters_866() {
    std::array<bool, 256> set{};
    for (int c = 0x80; c <= 0xAF; ++c) set[static_cast<std::size_t>(c)] = true;  // А-Я а-п
    for (int c = 0xE0; c <= 0xEF; ++c) set[static_cast<std::size_t>(c)] = true;  // р-я
    set[0x89] = set[0xA9] = false;                                               // Й й
    set[0xF0] = set[0xF1] = true;                                                // Ё ё
    return set;
}

}  // namespace

AnsiString FindedFile::get_only_name() const {
    // Only the last dot cuts, so a.b.txt gives a.b, and a name without a dot comes back whole.
    std::size_t dot = name.rfind('.');
    return dot == AnsiString::npos ? name : name.substr(0, dot);
}

bool operator<(const FindedFile& a, const FindedFile& b) { return a.path + a.name < b.path + b.name; }

// Mask is split at its last separator into folder, which keeps the separator, and pattern.
// Subfolders are searched before this folder's own matches are added, so deeper results come first
// in files.
void FileFinder::find(const AnsiString& mask, int attributes, bool recursive) {
    std::size_t sep = last_separator(mask);
    AnsiString folder = sep == AnsiString::npos ? AnsiString() : mask.substr(0, sep + 1);
    AnsiString pattern = sep == AnsiString::npos ? mask : mask.substr(sep + 1);

    if (recursive) {
        // Only real folders come back, never links to them, so a link loop
        // cannot send the search round for ever.
        for (const auto& sub : os::find_entries(folder + "*.*", os::fa_directory)) {
            if (!(sub.attributes & os::fa_directory)) continue;
            find(folder + sub.name + "/" + pattern, attributes, true);
        }
    }
    const std::uint32_t wanted = static_cast<std::uint32_t>(attributes);
    for (const auto& e : os::find_entries(mask, wanted)) {
        // When folders are asked for, other entries the listing returns are dropped.
        if ((wanted & os::fa_directory) && !(e.attributes & os::fa_directory)) continue;
        files.push_back(finded(e, folder));
        // Total_size is not reset here, so repeated find calls on one finder add up.
        total_size += e.size;
    }
}

// Stable sorts keep equal keys in found order. For ffsNumber, a name that is not an integer counts
// as 0, so x.txt sorts beside 0.txt and before 2.txt.
void FileFinder::sort_results(ffSortStyles style) {
    switch (style) {
        case ffsName:
            std::stable_sort(files.begin(), files.end(),
                             [](const FindedFile& a, const FindedFile& b) { return a.name < b.name; });
            break;
        case ffsNumber:
            std::stable_sort(files.begin(), files.end(), [](const FindedFile& a, const FindedFile& b) {
                return name_number(a.get_only_name()) < name_number(b.get_only_name());
            });
            break;
        case ffsTime:
            // Unsigned: the packed year sets the top bit from 2044 on.
            std::stable_sort(files.begin(), files.end(), [](const FindedFile& a, const FindedFile& b) {
                return static_cast<std::uint32_t>(a.time) < static_cast<std::uint32_t>(b.time);
            });
            break;
    }
}

std::int64_t get_file_size(const AnsiString& file_name) {
    auto found = os::find_entries(file_name, 0);
    // With several matches, the first one's size is taken.
    return found.empty() ? -1 : found.front().size;
}

bool get_file_times(const AnsiString& file_name, FILETIME* last_access, FILETIME* last_write) {
    auto found = os::find_entries(file_name, os::fa_any);
    if (found.empty()) return false;
    // A null pointer skips that time.
    if (last_access) *last_access = found.front().access_time;
    if (last_write) *last_write = found.front().write_time;
    return true;
}

void clear_dir(const AnsiString& folder) {
    AnsiString dir = check_dir_string(folder);
    // Check_dir_string drops a trailing separator so the join does not double it. Only the
    // folder's own listing is removed, without descending.
    for (const auto& e : os::find_entries(dir + "/*.*", 0)) os::remove_file(dir + "/" + e.name);
}

void remove_directory_with_files(const AnsiString& folder) {
    // An empty name would mean the current folder, and a name without its
    // separator would match the folder's neighbours: neither is meant.
    if (folder.empty()) return;
    // Files go first so folders are empty when removed. The recursive folder list is deepest
    // first, so each subfolder is removed after those inside it. The named folder itself stays.
    AnsiString dir = check_path_string(folder);
    FileFinder files;
    files.find(dir + "*.*", os::fa_hidden | os::fa_archive, true);
    for (const auto& f : files.files) os::remove_file(f.path + f.name);
    FileFinder folders;
    folders.find(dir + "*.*", os::fa_directory, true);
    for (const auto& f : folders.files) os::remove_directory(f.path + f.name);
}

// Walks up from path and collects every level that does not exist, stopping at the first one that
// does. It then creates them top down, since a folder can only be made inside an existing one.
// Example: with only a present, a/b/c collects a/b/c and a/b, then makes a/b and then a/b/c.
void create_dir_recursively(const AnsiString& path) {
    std::vector<AnsiString> missing;
    AnsiString p = path;
    while (!p.empty() && !os::path_exists(p)) {
        missing.push_back(p);
        std::size_t sep = last_separator(p);
        AnsiString parent = sep == AnsiString::npos ? AnsiString() : p.substr(0, sep);
        if (parent == p) break;
        p = parent;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) os::make_directory(*it);
}

// Characters not allowed in names are replaced rather than dropped. Only a double quote changes
// the length, becoming two single quotes.
AnsiString check_file_name(const AnsiString& text) {
    AnsiString out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '"': out += "''"; break;
            case '&':
            case '*':
            case '/':
            case ':':
            case '<':
            case '>':
            case '?':
            case '\\':
            case '|': out += '-'; break;
            case ',': out += '.'; break;
            default: out += c;
        }
    }
    return out;
}

AnsiString check_path_string(const AnsiString& path) {
    // An empty path stays empty, so callers appending a mask search the current folder.
    if (path.empty() || is_separator(path.back())) return path;
    if (path.size() == 2 && path[1] == ':') return path;  // a drive name, kept as stored
    return path + "/";
}

AnsiString check_dir_string(const AnsiString& path) {
    // One trailing separator is stripped, but paths of one or two characters, such as /, are kept
    // whole.
    if (path.size() > 2 && is_separator(path.back())) return path.substr(0, path.size() - 1);
    return path;
}

AnsiString get_only_name(const AnsiString& path) {
    std::size_t sep = last_separator(path);
    AnsiString name = sep == AnsiString::npos ? path : path.substr(sep + 1);
    std::size_t dot = name.rfind('.');
    return dot == AnsiString::npos ? name : name.substr(0, dot);
}

bool try_to_load_text_file(rtl::StringList& list, const AnsiString& file_name, int tries) {
    if (!os::file_exists(file_name)) return false;
    // Tries of zero or less report true without reading, leaving list untouched.
    if (tries <= 0) return true;
    // Pause doubles after each failed attempt, so three failures wait 20, 40 and 80 ms.
    std::chrono::milliseconds pause(20);
    for (int attempt = 0; attempt < tries; ++attempt) {
        // One try per attempt: the waiting between attempts is this
        // function's own.
        os::File file;
        if (file.open(file_name, os::File::Mode::read, false, os::RetryPolicy{1, {}}) == os::File::Status::ok) {
            std::int64_t size = file.size();
            std::string bytes(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)), '\0');
            std::int64_t got = size < 0 ? -1 : file.read(bytes.data(), bytes.size());
            // The whole file must arrive in one read. A short read counts as a failure and is
            // retried.
            if (got == size) {
                list.SetText(rtl::cp1251_to_utf8(bytes));
                return true;
            }
        }
        std::this_thread::sleep_for(pause);
        pause *= 2;
    }
    return false;
}

// True when the text looks like code page 866. It throws when the file cannot be mapped, unless it
// opens and is empty.
bool check_file_coding(const AnsiString& file_name) {
    mapped_file file;
    if (!file.open(file_name, om_read)) {
        // An empty file cannot be mapped, yet it holds no Cyrillic letters.
        os::File probe;
        if (probe.open(file_name, os::File::Mode::read, false, os::RetryPolicy{1, {}}) == os::File::Status::ok &&
            probe.size() == 0)
            return true;
        throw std::runtime_error("File not found");
    }
    coding_count count;
    count.add(std::string_view(file.get_pointer(), file.get_file_size()));
    return count.dos();
}

void coding_count::add(std::string_view bytes) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    // Counts accumulate across calls, so several chunks can be added before asking dos.
    for (std::size_t i = 0, n = bytes.size(); i < n; ++i) ++counts_[p[i]];
}

bool coding_count::dos() const {
    static const std::array<bool, 256> windows = letters_1251();
    static const std::array<bool, 256> dos = letters_866();
    std::uint64_t windows_score = 0, dos_score = 0;
    for (std::size_t b = 0; b < 256; ++b) {
        if (windows[b]) windows_score += counts_[b];
        if (dos[b]) dos_score += counts_[b];
    }
    // Both scores share the file size as divisor; the counts compare alike.
    return windows_score <= dos_score;
}

bool browse_for_folder(const AnsiString& title, AnsiString& folder, ui::TCustomForm*) {
    std::string chosen = folder;
    // Folder changes only when the dialog succeeds with a non-empty choice.
    if (!ui::SelectDirectory(title, "", chosen) || chosen.empty()) return false;
    folder = chosen;
    return true;
}

}  // namespace lib
