#include "platform/os/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/os/error_log.h"
#include "platform/os/named_lock.h"
#include "platform/os/testing.h"

TEST(OsPaths, ProgramDirIsTheExecutablesFolderUnlessOverridden) {
    std::string dir = os::program_dir();
    EXPECT_NE(dir.find("bin"), std::string::npos) << dir;
    os::set_program_dir_override("/tmp/somewhere/");
    EXPECT_EQ(os::program_dir(), "/tmp/somewhere");
    os::set_program_dir_override("");
    EXPECT_EQ(os::program_dir(), dir);
}

TEST(OsPaths, RuntimeDirIsPrivate) {
    std::string dir = os::runtime_dir();
    struct stat st {};
    ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(os::runtime_dir(), dir);
}

namespace {

constexpr uid_t kOtherUser = 64999;

// Runs `check` in a child process of its own with a /tmp of its own (a
// mount namespace over a fresh tmpfs) and without XDG_RUNTIME_DIR; what it
// returns (empty: all is well) comes back. Root only.
std::string in_own_tmp(const std::function<std::string()>& check) {
    return os::testing::in_child([&]() -> std::string {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0)
            return std::string("no /tmp of its own: ") + std::strerror(errno);
        ::unsetenv("XDG_RUNTIME_DIR");
        return check();
    });
}

}  // namespace

// Without XDG_RUNTIME_DIR, a /tmp/station-<uid> that another account made
// first (or that is open to everyone) is not used, and nothing is refused
// for it: the user's own private folder stands in, the same on every call,
// never one that another account made under a name it could get, and it is
// said once. Locks work in it, and nothing goes into the planted folder.
TEST(OsPaths, AFolderAnotherAccountMadeGivesWayToAPrivateOneOfTheUsersOwn) {
    if (::geteuid() != 0) STATION_SKIP_UNLESS_CI("only root can make a folder that another account owns");
    for (const bool others_own : {true, false}) {
        SCOPED_TRACE(others_own ? "another account's" : "open to everyone");
        const std::string result = in_own_tmp([others_own]() -> std::string {
            std::vector<std::string> said;
            os::set_error_sink([&](std::string_view m) { said.emplace_back(m); });
            const std::string uid = std::to_string(::geteuid());
            const std::string planted = "/tmp/station-" + uid;
            const std::string decoy = planted + ".000000";
            if (::mkdir(planted.c_str(), 0700) != 0 || ::mkdir(decoy.c_str(), 0700) != 0) return "mkdir failed";
            if (::chown(decoy.c_str(), kOtherUser, kOtherUser) != 0) return "chown failed";
            const bool planted_so = others_own ? ::chown(planted.c_str(), kOtherUser, kOtherUser) == 0
                                               : ::chmod(planted.c_str(), 0777) == 0;
            if (!planted_so) return "chown or chmod failed";
            const std::string dir = os::runtime_dir();
            std::string wrong;
            if (dir.rfind(planted + ".", 0) != 0 || dir == decoy) wrong += "the folder is " + dir + "; ";
            struct stat st {};
            if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
                (st.st_mode & 0777) != 0700)
                wrong += "the folder is not private; ";
            if (os::runtime_dir() != dir) wrong += "a second call gives another folder; ";
            {
                os::NamedLock lock("station test lock");
                if (!lock.try_lock()) wrong += "the lock is not taken; ";
            }
            const std::string lock_file = "/" + os::NamedLock::file_name_for("station test lock");
            if (::access((dir + lock_file).c_str(), F_OK) != 0) wrong += "no lock file in the folder; ";
            if (::access((planted + lock_file).c_str(), F_OK) == 0) wrong += "a lock file in the planted folder; ";
            if (said.size() != 1)
                wrong += "said " + std::to_string(said.size()) + " times; ";
            else if (said[0].find(planted) == std::string::npos || said[0].find(dir) == std::string::npos)
                wrong += "said \"" + said[0] + "\"; ";
            return wrong;
        });
        EXPECT_EQ(result, "ok");
    }
}

// The cache folder lies with the user's own files: under XDG_CACHE_HOME
// when that is absolute, else in the home's .cache (made when missing),
// private; one open to others is refused, naming it.
TEST(OsPaths, UserCacheDirIsTheUsersOwnAndPrivate) {
    os::testing::TempDir home;
    struct Case {
        const char* xdg;  // nullptr: unset; "~" stands for the home
        std::string want;
    };
    const Case cases[] = {
        {nullptr, home.path() + "/.cache/station"},
        {"relative/cache", home.path() + "/.cache/station"},
        {"~/xdg", home.path() + "/xdg/station"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xdg ? c.xdg : "(unset)");
        const std::string result = os::testing::in_child([&]() -> std::string {
            ::setenv("HOME", home.path().c_str(), 1);
            if (!c.xdg)
                ::unsetenv("XDG_CACHE_HOME");
            else if (c.xdg[0] == '~')
                ::setenv("XDG_CACHE_HOME", (home.path() + (c.xdg + 1)).c_str(), 1);
            else
                ::setenv("XDG_CACHE_HOME", c.xdg, 1);
            const std::string dir = os::user_cache_dir();
            if (dir != c.want) return "the folder is " + dir;
            struct stat st {};
            if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_mode & 0777) != 0700)
                return dir + " is no private folder";
            if (::chmod(dir.c_str(), 0755) != 0) return "chmod failed";
            try {
                os::user_cache_dir();
                return "a folder open to others was taken";
            } catch (const std::runtime_error& e) {
                if (std::string(e.what()).find(dir) == std::string::npos) return std::string("unnamed: ") + e.what();
            }
            ::chmod(dir.c_str(), 0700);
            return "";
        });
        EXPECT_EQ(result, "ok");
    }
}
