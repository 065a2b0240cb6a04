#include "platform/os/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <pwd.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/os/error_log.h"

namespace os {
namespace {

std::mutex g_mutex;
std::string g_program_dir_override;

bool usable_private_dir(const std::string& dir, std::string& why) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        why = std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) {
        why = std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        why = "not a folder";
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        why = "owned by another user";
        return false;
    }
    if ((st.st_mode & 0077) != 0) {
        why = "open to other users";
        return false;
    }
    return true;
}

}  // namespace

std::string program_path() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

std::string program_dir() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_program_dir_override.empty()) return g_program_dir_override;
    }
    std::string path = program_path();
    if (path.empty()) return ".";
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

void set_program_dir_override(const std::string& dir) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_program_dir_override = dir;
    while (g_program_dir_override.size() > 1 && g_program_dir_override.back() == '/') g_program_dir_override.pop_back();
}

namespace {

std::mutex g_fallback_mutex;
bool g_fallback_said = false;

// A folder is this user's own and private: a folder (not a link), owned by
// this user, closed to others. Nobody else can make such a folder, so one
// found is one this user's processes made.
bool own_private_folder(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 0077) == 0;
}

// The first by name of this user's private folders under base named
// prefix + six characters (as mkdtemp makes them); empty for none.
std::string first_own_folder(const std::string& base, const std::string& prefix) {
    std::vector<std::string> found;
    if (DIR* d = ::opendir(base.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0 &&
                own_private_folder(base + "/" + name))
                found.push_back(base + "/" + name);
        }
        ::closedir(d);
    }
    if (found.empty()) return {};
    return *std::min_element(found.begin(), found.end());
}

}  // namespace

std::string runtime_dir() {
    std::string why;
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg) {
        std::string dir = std::string(xdg) + "/station";
        if (usable_private_dir(dir, why)) return dir;
    }
    const std::string base = "/tmp";
    const std::string uid = std::to_string(::geteuid());
    std::string dir = base + "/station-" + uid;
    if (usable_private_dir(dir, why)) return dir;
    // Another account made the folder first (or opened it to all): its
    // locks and sockets are not to be trusted, and nobody is to be kept
    // from recording for want of it. This user's processes share a folder
    // made safely with a name nobody can foresee; the first by name, so
    // that all of them that start later meet in one.
    std::lock_guard<std::mutex> lock(g_fallback_mutex);
    const std::string prefix = "station-" + uid + ".";
    std::string own = first_own_folder(base, prefix);
    if (own.empty()) {
        std::string made = base + "/" + prefix + "XXXXXX";
        if (!::mkdtemp(made.data()))
            throw std::runtime_error("runtime_dir: can't use folder '" + dir + "': " + why +
                                     "; nor make one of this user's own in '" + base + "': " + std::strerror(errno));
        // Two made at once settle on the same one.
        own = first_own_folder(base, prefix);
        if (own.empty()) own = made;
    }
    if (!std::exchange(g_fallback_said, true))
        log_error("runtime_dir: can't use folder '" + dir + "' (" + why + "); using this user's own folder '" + own +
                  "' for the locks and sockets instead");
    return own;
}

std::string user_cache_dir() {
    std::string base;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        std::string home;
        if (const char* h = std::getenv("HOME"); h && h[0] == '/') home = h;
        if (home.empty())
            if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') home = pw->pw_dir;
        if (home.empty()) throw std::runtime_error("user_cache_dir: this user has no home folder");
        while (home.size() > 1 && home.back() == '/') home.pop_back();
        base = home + "/.cache";
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    // The cache folder itself is the user's, with whatever mode the user gave it.
    if (::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("user_cache_dir: can't make folder '" + base + "': " + std::strerror(errno));
    const std::string dir = base + "/station";
    std::string why;
    if (!usable_private_dir(dir, why))
        throw std::runtime_error("user_cache_dir: can't use folder '" + dir + "': " + why);
    return dir;
}

}  // namespace os
